#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marvento {

// The longest display name, in code points.
inline constexpr std::size_t kDisplayNameLimit = 36;

// Cleans one candidate name: white-space runs become single spaces, the ends are trimmed, and
// blanks or page captions ("登录", "创作中心", platform names, …) give none. The result is cut to
// the display-name limit.
std::optional<std::string> normalize_explicit_display_name(const std::optional<std::string>& candidate);

// Picks a name from what a platform page reported: the explicit name, else the title with the
// platform words and separators removed, else the first short line of the page text that is a
// name.
std::optional<std::string> derive_optional_display_name(const std::optional<std::string>& explicit_name,
                                                        std::string_view title, std::string_view page_text);

}  // namespace marvento
