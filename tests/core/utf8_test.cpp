/*
 * Checks the UTF-8 helpers against tables of byte strings: reading one character strictly and
 * leniently, validating whole strings, replacing malformed bytes under two policies, and encoding.
 * In the first table one variable receives both readings of a row, so each comparison has to
 * follow its own call. The last test feeds the encoder's output to the strict decoder, so each is
 * checked against the other.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace marvento {
namespace {

using namespace std::string_literals;

TEST(CoreUtf8, StrictAndLenientReadingsOfOneCharacter) {
  struct Case {
    std::string bytes;
    std::size_t strict_length;  // 0: not well-formed
    char32_t strict_cp;
    std::size_t lenient_length;
    char32_t lenient_cp;
  } cases[] = {
      {"a", 1, U'a', 1, U'a'},
      {"\xc2\x85", 2, 0x85, 2, 0x85},
      {"中", 3, 0x4E2D, 3, 0x4E2D},
      {"\xf0\x9f\x98\x80", 4, 0x1F600, 4, 0x1F600},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF, 4, 0x10FFFF},
      {"\xc0\xa0", 0, 0, 2, 0x20},             // overlong space: only the lenient reading sees one
      {"\xe0\x80\xa0", 0, 0, 3, 0x20},
      {"\xed\xa0\x80", 0, 0, 3, 0xD800},       // surrogate
      {"\xf4\x90\x80\x80", 0, 0, 4, 0x110000},  // above U+10FFFF
      {"\xe4\xb8", 0, 0, 1, 0xFFFD},           // truncated
      {"\xe4x", 0, 0, 1, 0xFFFD},
      {"\x80", 0, 0, 1, 0xFFFD},               // lone continuation byte
      {"\xff", 0, 0, 1, 0xFFFD},
      {"\xf8\x88\x80\x80\x80", 0, 0, 1, 0xFFFD},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(utf8::decode(c.bytes, 0, cp), c.strict_length) << c.bytes;
    // A malformed row has only a filler 0 as strict_cp; what decode leaves in cp then is not
    // pinned down.
    if (c.strict_length != 0) {
      EXPECT_EQ(std::uint32_t(cp), std::uint32_t(c.strict_cp)) << c.bytes;
    }
    EXPECT_EQ(utf8::sequence_length(c.bytes, 0), c.strict_length) << c.bytes;
    EXPECT_EQ(utf8::next_lenient(c.bytes, 0, cp), c.lenient_length) << c.bytes;
    EXPECT_EQ(std::uint32_t(cp), std::uint32_t(c.lenient_cp)) << c.bytes;
  }
}

// For E6 96 before an x, the per-byte policy writes one U+FFFD for each byte, while the other
// takes E6 96 as one unfinished character and writes a single one. ED A0 cannot begin a character,
// so both policies agree there.
TEST(CoreUtf8, ValidationAndTheTwoLossyPolicies) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string per_byte;
    std::string maximal_subpart;
  } cases[] = {
      {"", true, "", ""},
      {"plain ascii text, long enough for the word-wise scan", true,
       "plain ascii text, long enough for the word-wise scan", "plain ascii text, long enough for the word-wise scan"},
      {"知乎 😀", true, "知乎 😀", "知乎 😀"},
      {"\0nul"s, true, "\0nul"s, "\0nul"s},
      {"a\xe6\x96x", false, "a\uFFFD\uFFFDx", "a\uFFFDx"},
      {"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},  // E0-ED second-byte rule
      {"\xf0\x9f\x98", false, "\uFFFD\uFFFD\uFFFD", "\uFFFD"},
      {"\xc0\xaf", false, "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
      {"abcdefgh\xff" "abcdefgh", false, "abcdefgh\uFFFDabcdefgh", "abcdefgh\uFFFDabcdefgh"},
      {"\xf4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8::lossy_per_byte(c.bytes), c.per_byte) << c.bytes;
    EXPECT_EQ(utf8::lossy_maximal_subpart(c.bytes), c.maximal_subpart) << c.bytes;
  }
}

TEST(CoreUtf8, AppendWritesWhatDecodeReads) {
  // Values at the changes of length: 0x7FF takes two bytes and 0x800 three, 0xFFFF three and
  // 0x10000 four.
  for (char32_t cp : {U'\0', U'~', char32_t(0x80), char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFF),
                      char32_t(0x10000), char32_t(0x10FFFF)}) {
    std::string out;
    utf8::append(out, cp);
    char32_t back = 0;
    ASSERT_EQ(utf8::decode(out, 0, back), out.size()) << std::uint32_t(cp);
    EXPECT_EQ(std::uint32_t(back), std::uint32_t(cp));
  }
}

}  // namespace
}  // namespace marvento
