#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/account.hpp"
#include "shell/shell.hpp"

namespace marvento {

// A web view's cookie as stored with an account: the domain without one leading dot, the
// flags true only when set to true.
StoredCookie stored_cookie_from_native(const WebCookie& cookie);

// The domain a cookie of the platform gets when it came without one: the platform's
// registrable domain with a leading dot, ".localhost" for any other key.
std::string platform_cookie_domain(std::string_view platform_key);

// "name=value" pairs of the cookies with a non-blank name, joined by "; "; none rather than an
// empty text when there is no such cookie.
std::optional<std::string> serialize_cookie_snapshot(const std::vector<StoredCookie>& cookies);

// Reads a cookie snapshot or a page's cookie text back into cookies of the platform: one per
// distinct name (the first pair wins), with the platform's domain, "/", Secure and not HttpOnly.
std::vector<StoredCookie> parse_cookie_snapshot_as_stored_cookies(std::string_view text, std::string_view platform_key);

// The cookies a sign-in captured: the live read when it gave any cookie, else the page's cookie
// text when there is one, else none. A failed read counts as no cookie.
std::vector<StoredCookie> resolve_effective_cookies(Result<std::vector<StoredCookie>> live,
                                                    const std::optional<std::string>& page_cookie_text,
                                                    std::string_view platform_key);

// Fills a blank domain with the platform's cookie domain and a blank path with "/".
StoredCookie normalize_stored_cookie_for_platform(const StoredCookie& cookie, std::string_view platform_key);

// The account's cookies ready to be set or sent: its `nativeCookies`, else its snapshot read
// back, without blank names, each with a domain and a path.
std::vector<StoredCookie> stored_cookies_for_account(const ConnectedAccount& account);

// The distinct non-empty names in first-seen order.
std::vector<std::string> cookie_names_from_stored_cookies(const std::vector<StoredCookie>& cookies);

}  // namespace marvento
