#pragma once

#include <string>
#include <string_view>
#include <vector>

// The article's text as every platform publisher cleans it before validating and sending it.
namespace marvento {

// "&nbsp;" becomes a blank, every "<div><br></div>" goes, white space is trimmed at both
// ends; nothing else changes.
std::string normalize_publish_html(std::string_view html);

// The words of an HTML text joined by single blanks; empty when it holds no text. Only tags
// and "&nbsp;" go: other entities and the contents of elements count as words.
std::string html_to_text(std::string_view html);

// Trimmed, blank tags dropped, later duplicates (exact comparison) dropped, order kept.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

}  // namespace marvento
