/*
 * Extracts a display name from what a platform page reported, trying the sources in turn until one
 * gives a result. The explicit name and the page's lines are rejected when they equal a known
 * caption, while a title has platform words cut out of it instead. Lengths are counted in steps of
 * utf8::next_lenient, not in bytes, so that a cut falls between characters.
 */
#include "accounts/display_name.hpp"

#include <array>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace marvento {

namespace {

// Page captions and platform names that a page shows where a name might stand.
constexpr std::array<std::string_view, 31> kNonNameTexts = {
    "注册 / 登录", "注册/登录", "登录 / 注册", "登录/注册", "注册登录", "账号登录", "立即登录", "去登录",
    "登录",        "注册",      "作者中心",    "创作中心", "创作首页", "写文章",   "内容管理", "发布内容",
    "发布文章",    "账号设置",  "账号详情",    "功能设置", "退出登录", "同步账号", "我的收益", "作品管理",
    "发文",        "百家号",    "百度",        "头条号",   "今日头条", "知乎",     "知乎专栏",
};

// "知乎专栏" must go before "知乎" and "头条号" before "今日头条", or fragments of them stay.
constexpr std::array<std::string_view, 6> kTitlePlatformWords = {"百家号", "百度", "头条号", "今日头条", "知乎专栏", "知乎"};

// The loop relies on next_lenient returning a non-zero length for every position, malformed bytes
// included.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  char32_t cp;
  for (std::size_t pos = 0; pos < s.size(); pos += utf8::next_lenient(s, pos, cp)) ++n;
  return n;
}

// With "知乎ab" and a limit of 3, pos moves by 3, 3 and 1 bytes and the result is "知乎a". A shorter
// text comes back whole.
std::string first_chars(std::string_view s, std::size_t limit) {
  std::size_t pos = 0;
  char32_t cp;
  for (std::size_t n = 0; n < limit && pos < s.size(); ++n) pos += utf8::next_lenient(s, pos, cp);
  return std::string(s.substr(0, pos));
}

// Splits at white space, drops the empty pieces and joins the rest with single spaces.
std::string collapse_white_space(std::string_view s) {
  std::string out;
  bool pending_space = false;
  char32_t cp;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t len = utf8::next_lenient(s, pos, cp);
    if (is_unicode_white_space(cp)) {
      // White space is only remembered here and written before the next visible character, so
      // leading and trailing runs vanish: "  a \t b " becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(s.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

std::optional<std::string> name_from_title(std::string_view title) {
  std::string text(title);
  // "张三 - 知乎专栏" first loses the platform word, then the '-' turns into a space, and collapsing
  // leaves "张三". A title made of nothing but such words gives none, which lets the caller go on to
  // the page text.
  for (auto word : kTitlePlatformWords) text = replace_all(text, word, "");
  for (auto separator : {"|", "-", "_"}) text = replace_all(text, separator, " ");
  const std::string cleaned = collapse_white_space(text);
  if (cleaned.empty()) return std::nullopt;
  return first_chars(cleaned, kDisplayNameLimit);
}

std::optional<std::string> name_from_page_text(std::string_view page_text) {
  std::size_t start = 0;
  // start may equal the size, after a final '\n' or for an empty text; that pass sees one empty
  // line and ends through `last`.
  while (start <= page_text.size()) {
    std::size_t end = page_text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = page_text.size();
    std::string_view line = page_text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim_view(line);
    // A longer line is skipped, not cut, because it is more likely prose than a name. The length
    // is taken before inner white space is collapsed.
    if (!trimmed.empty() && char_count(trimmed) <= kDisplayNameLimit) {
      if (auto name = normalize_explicit_display_name(std::string(trimmed))) return name;
    }
    if (last) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_explicit_display_name(const std::optional<std::string>& candidate) {
  if (!candidate) return std::nullopt;
  const std::string cleaned = collapse_white_space(*candidate);
  if (cleaned.empty()) return std::nullopt;
  for (auto text : kNonNameTexts) {
    // The match is on the whole collapsed text: "登录  /  注册" becomes "登录 / 注册" and is rejected, but
    // a longer name that merely contains "登录" passes.
    if (cleaned == text) return std::nullopt;
  }
  return first_chars(cleaned, kDisplayNameLimit);
}

std::optional<std::string> derive_optional_display_name(const std::optional<std::string>& explicit_name,
                                                        std::string_view title, std::string_view page_text) {
  if (auto name = normalize_explicit_display_name(explicit_name)) return name;
  if (auto name = name_from_title(title)) return name;
  return name_from_page_text(page_text);
}

}  // namespace marvento
