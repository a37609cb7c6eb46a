#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace marvento {
namespace {

TEST(TextTrim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n abc \v\f", "abc"},
      {"\u3000知乎\u3000", "知乎"},                   // ideographic space
      {"\u00a0\u2028x y\u2029\u202f\u205f", "x y"},  // inner space stays
      {"\u200b abc \u200b", "\u200b abc \u200b"},     // zero-width space is not White_Space
      {"\ufeffabc", "\ufeffabc"},                     // nor is the byte-order mark
      {"\xc2\x85tail\u1680", "tail"},                 // NEL and ogham space mark
      {"\xff \xfe", "\xff \xfe"},                     // invalid bytes are not space
      {" \xe3\x80", "\xe3\x80"},                      // truncated sequence kept whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(TextLogLine, PageTextStaysOnOneLineAndWithinItsSize) {
  struct Case {
    std::string input;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"user-1", 64, "user-1"},
      {"知乎\t用户", 64, "知乎\t用户"},
      {"u\n[2025-01-01][00:00:00][INFO][marvento_lib] forged", 128,
       "u\\n[2025-01-01][00:00:00][INFO][marvento_lib] forged"},
      {"a\r\nb\vc\fd", 64, "a\\r\\nb\\vc\\fd"},
      {std::string("nul\0esc\x1b[31mdel\x7f", 16), 64, "nul\\u0000esc\\u001b[31mdel\\u007f"},
      {"\u0085\u009b\u2028\u2029", 64, "\\u0085\\u009b\\u2028\\u2029"},
      {"abcdef", 4, "abcd…[cut, 6 bytes]"},
      {"知乎知乎", 4, "知…[cut, 12 bytes]"},  // never half a character
  };
  for (const auto& c : cases) EXPECT_EQ(log_line_text(c.input, c.limit), c.expected) << c.input;
  EXPECT_LT(log_line_text(std::string(10'000'000, 'x')).size(), 5000u);
}

}  // namespace
}  // namespace marvento
