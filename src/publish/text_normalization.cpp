/*
 * Cleans article HTML, plain text and tags by string replacement, without parsing the HTML.
 * normalize_publish_html keeps the markup for sending, while html_to_text reduces it to words,
 * which also shows whether an article holds any text.
 */
#include "publish/text_normalization.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "publish/text_patterns.hpp"

namespace marvento {

namespace {

// Splits at runs of Unicode white space and joins the words with one blank. Bytes that are
// not UTF-8 count as part of a word.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    size_t len = utf8::decode(text, i, cp);
    const bool space = len != 0 && is_unicode_white_space(cp);
    // An undecodable byte is copied alone; a step of 0 would loop forever.
    if (len == 0) len = 1;
    if (space) {
      // A blank is written only before a following word, so leading and trailing white space
      // leaves none.
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out += ' ';
      pending_blank = false;
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string normalize_publish_html(std::string_view html) {
  std::string text = replace_all(html, "&nbsp;", " ");
  // Runs after the blanks are in, so "<div>&nbsp;<br></div>" is not matched and stays.
  text = replace_all(text, "<div><br></div>", "");
  return trim(text);
}

std::string html_to_text(std::string_view html) {
  std::string text(html);
  for (std::string_view line_end : {"<br>", "<br/>", "<br />", "</p>", "</div>", "</li>"})
    text = replace_all(text, line_end, "\n");
  text = replace_all(text, "&nbsp;", " ");
  text = replace_all(text, "\u00A0", " ");
  // Each tag leaves a blank, so "<p>a</p><p>b</p>" gives "a b", and "a<b>b</b>" gives "a b" too.
  RE2::GlobalReplace(&text, html_tag_regex(), " ");
  return collapse_white_space(text);
}

std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  for (const std::string& tag : tags) {
    const std::string_view trimmed = trim_view(tag);
    if (trimmed.empty()) continue;
    bool seen = false;
    for (const std::string& earlier : kept) {
      if (earlier.size() == trimmed.size() && earlier == trimmed) {
        seen = true;
        break;
      }
    }
    if (!seen) kept.emplace_back(trimmed);
  }
  return kept;
}

}  // namespace marvento
