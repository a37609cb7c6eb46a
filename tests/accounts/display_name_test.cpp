/*
 * Checks how a display name is cleaned up and, when no usable one is given, guessed from the page
 * title and then from the lines of the page text. Both functions return nullopt when nothing
 * usable is left, and names are limited to 36 characters.
 */
#include "accounts/display_name.hpp"

#include <gtest/gtest.h>

namespace marvento {
namespace {

using Opt = std::optional<std::string>;

// The count is in units, not bytes: 36 copies of a Chinese character are 108 bytes in UTF-8, which
// shows that the limit counts characters.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(AccountsDisplayName, NormalizeExplicitName) {
  // White space is collapsed before a name is compared with the refused captions, so the
  // spaced-out register/sign-in caption is refused, while the variant without a space after the
  // slash is kept. A caption inside a longer name does no harm.
  struct Case {
    Opt input;
    Opt expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n  ", std::nullopt},
      {" 张三 \t李四\n", "张三 李四"},
      {"张三\u3000李四", "张三 李四"},
      {"张三\u200b", "张三\u200b"},  // a zero-width space is no white space
      {"登录", std::nullopt},
      {" 注册   /  登录 ", std::nullopt},
      {"注册 /登录", "注册 /登录"},
      {"去登录吧", "去登录吧"},
      {"知乎用户", "知乎用户"},
      {"知乎专栏", std::nullopt},
      {repeat("a", 40), repeat("a", 36)},
      {repeat("a", 36), repeat("a", 36)},
      {repeat("张", 36), repeat("张", 36)},
      {repeat("张", 37), repeat("张", 36)},
      {repeat("a", 35) + " bcd", repeat("a", 35) + " "},  // a cut after a space keeps the space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_explicit_display_name(c.input), c.expected) << c.input.value_or("<none>");
  }
}

TEST(AccountsDisplayName, DeriveFromExplicitNameTitleOrPageText) {
  // Titles are cut to 36 characters, but longer text lines are skipped. Length is measured before
  // spaces are collapsed: 15 + 7 + 15 is 37, so that line is passed over although it would shrink
  // to 31. Only the ASCII separators are stripped from titles, so the full-width bar stays.
  struct Case {
    Opt explicit_name;
    std::string title;
    std::string text;
    Opt expected;
  } cases[] = {
      {"王五", "李四 | 知乎", "", "王五"},
      {"登录", "李四 | 知乎", "", "李四"},
      {std::nullopt, "知乎专栏 - 张三", "", "张三"},
      {std::nullopt, "张三_百家号", "", "张三"},
      {std::nullopt, "今日头条号", "", "今日"},
      {std::nullopt, "张三｜知乎", "", "张三｜"},
      {std::nullopt, "登录 - 百家号", "", "登录"},  // titles are not checked against captions
      {std::nullopt, "头条号", "\n  \n登录\r\n王五", "王五"},
      {std::nullopt, "", repeat("a", 37) + "\n" + repeat("b", 36), repeat("b", 36)},
      {std::nullopt, "", repeat("a", 15) + "       " + repeat("a", 15) + "\n赵六", "赵六"},
      {std::nullopt, "", "  钱七  ", "钱七"},  // a last line without a line feed counts
      {std::nullopt, " 百度 | - _ 知乎 ", "\n" + repeat("x", 50) + "\n创作中心\n  ", std::nullopt},
      {std::nullopt, repeat("名", 40), "", repeat("名", 36)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_optional_display_name(c.explicit_name, c.title, c.text), c.expected)
        << c.explicit_name.value_or("<none>") << " / " << c.title << " / " << c.text;
  }
}

}  // namespace
}  // namespace marvento
