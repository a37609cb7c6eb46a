#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace marvento {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Removes leading and trailing Unicode White_Space from UTF-8 text. Bytes that are not
// valid UTF-8 are never treated as space, so invalid input is trimmed only around them.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);

// Text from a page made safe for one log record: line breaks (\n \r \v \f U+0085 U+2028
// U+2029) and the other control characters (C0 but tab, DEL, C1) become escapes, and text past
// `max_bytes` is cut at a character boundary with a note of the full size.
inline constexpr std::size_t kLogInputLimit = 4096;
std::string log_line_text(std::string_view text, std::size_t max_bytes = kLogInputLimit);

// Every occurrence of `from` replaced by `to` in one left-to-right pass: what a replacement
// writes, or joins together, is not looked at again. An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Whether `text` holds any of `markers` (byte for byte).
bool contains_any(std::string_view text, std::span<const std::string_view> markers);

}  // namespace marvento
