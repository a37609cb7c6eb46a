#pragma once

#include <string>
#include <string_view>

namespace marvento {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// Removes leading and trailing Unicode White_Space from UTF-8 text. Bytes that are not
// valid UTF-8 are never treated as space, so invalid input is trimmed only around them.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);

}  // namespace marvento
