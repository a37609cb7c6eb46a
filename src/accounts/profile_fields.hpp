#pragma once

// Finding an account's display name and avatar address in the JSON answers and HTML pages
// of the platforms, whose shapes differ from platform to platform and page to page.
// Stateless; none of the searches fails: what they cannot find or use is none.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace marvento {

// Exact avatar member names, tried first and in this order.
inline constexpr std::array<std::string_view, 20> AVATAR_URL_KEYS = {
    "avatar_url",     "avatar",         "avatar_large", "avatar_large_url", "avatar_medium",
    "avatar_medium_url", "avatar_thumb", "avatar_thumb_url", "head_url",     "head_image",
    "head_image_url", "head_img",       "profile_image", "profile_image_url", "portrait",
    "portrait_url",   "icon_url",       "logo_url",     "thumb_url",        "image_url"};

// Any other member whose ASCII-lowered name holds one of these counts as an avatar name.
inline constexpr std::array<std::string_view, 6> AVATAR_KEY_FRAGMENTS = {"avatar",  "head", "portrait",
                                                                         "profile", "icon", "logo"};

// Depth first, an object's own member before anything nested in it, members in ascending
// byte order of their names: the first string under exactly `key` that the display-name
// rules accept, cleaned.
std::optional<std::string> find_string_field(const json::Value& value, std::string_view key);

// Depth first: in an object the exact avatar names in list order, then fragment-named
// members in name order, then nested values in name order; normalised.
std::optional<std::string> find_avatar_url_field(const json::Value& value);

// The trimmed content of the first meta tag whose name or property attribute contains
// `name` (case ignored) and that carries a content attribute after it.
std::optional<std::string> extract_html_meta_content(std::string_view html, std::string_view name);

// The first non-empty string value, unescaped and trimmed, of `"key": "…"` in a page's
// embedded JSON, the keys tried in order.
std::optional<std::string> extract_html_string_field(std::string_view html,
                                                     const std::array<std::string_view, 4>& keys);

// Trimmed; an http(s) address as it is, "//host/…" made https, anything else none.
std::optional<std::string> normalize_avatar_url(const std::optional<std::string>& text);
std::optional<std::string> normalize_avatar_url(std::string_view text);

// True when the trimmed address begins with the Zhihu column writer's https address.
bool is_zhihu_writer_url(std::string_view url);

// The client of the Zhihu lookups: the program's user agent and an 8 s time-out; redirects,
// proxies and trust anchors as the client has them by default.
Result<http::HttpClient> build_zhihu_http_client();

}  // namespace marvento
