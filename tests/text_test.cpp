#include "core/text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace marvento
