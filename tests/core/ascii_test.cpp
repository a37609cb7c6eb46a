/*
 * Pins down the small text helpers: case folding, comparison, hex digits, replacement and marker
 * search. They work on bytes, so UTF-8 text passes through whole and only ASCII letters fold.
 */
#include "core/ascii.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace marvento {
namespace {

TEST(CoreAscii, CaseFoldingTouchesAsciiLettersOnly) {
  EXPECT_EQ(ascii::to_lower("Set-Cookie: ÄÖ 知乎 [Z]@"), "set-cookie: ÄÖ 知乎 [z]@");
  EXPECT_EQ(ascii::to_upper("bduss_bfess=é`{z}"), "BDUSS_BFESS=é`{Z}");
  EXPECT_TRUE(ascii::iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(ascii::iequals("content-type", "content-type "));
  EXPECT_FALSE(ascii::iequals("[", "{"));  // 0x5B and 0x7B differ by 32 but are no letters
  // The UTF-8 forms of ä and Ä also differ by 32 in their last byte, 0xA4 against 0x84, yet must
  // not fold.
  EXPECT_FALSE(ascii::iequals("\xc3\xa4", "\xc3\x84"));
  EXPECT_TRUE(ascii::istarts_with("HTTPS://x", "https:"));
  EXPECT_FALSE(ascii::istarts_with("http", "https"));
  EXPECT_TRUE(ascii::iends_with("pic1.ZHIMG.com", ".zhimg.COM"));
  // The suffix is longer than the text, which must give false and not read before its start.
  EXPECT_FALSE(ascii::iends_with("com", ".com"));
}

TEST(CoreAscii, HexDigits) {
  const std::string_view digits = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(ascii::hex_value(digits[i]), i);
    EXPECT_EQ(ascii::hex_value(ascii::to_upper(digits[i])), i);
  }
  // Most of these sit directly beside a digit or letter range, where an off-by-one bound would
  // show; 0xFF is negative where char is signed.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff'}) EXPECT_EQ(ascii::hex_value(c), -1) << c;
}

TEST(CoreText, ReplaceAllIsOneLeftToRightPass) {
  struct Case {
    std::string text, from, to, expected;
  } cases[] = {
      {"a&nbsp;b&nbsp;", "&nbsp;", " ", "a b "},
      {"aaa", "aa", "a", "aa"},            // what a replacement writes is not looked at again
      {"\\\\n", "\\\\", "\\", "\\n"},      // nor what it joins together
      {"xyz", "q", "r", "xyz"},
      {"知乎专栏|知乎", "知乎", "", "专栏|"},
      {"abc", "", "x", "abc"},             // nothing to look for: the text as it is
  };
  // For "aaa" the match at 0 writes "a", the search resumes at index 2, and the last "a" is
  // copied: "aa".
  for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text;
}

TEST(CoreText, ContainsAny) {
  constexpr std::string_view markers[] = {"登录知乎", "need_login"};
  EXPECT_TRUE(contains_any("<p>need_login</p>", markers));
  EXPECT_TRUE(contains_any("请登录知乎", markers));
  EXPECT_FALSE(contains_any("need login", markers));
  EXPECT_FALSE(contains_any("anything", std::span<const std::string_view>()));
}

}  // namespace
}  // namespace marvento
