#pragma once

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/account.hpp"
#include "models/platform.hpp"
#include "shell/shell.hpp"

namespace marvento {

// Whether a web view's cookie belongs to the platform: its domain, less any leading dots, is
// one of the platform's domains or a subdomain of one (byte for byte, case-sensitive), or one
// of its named hosts. Baijiahao's are Baidu's cookies.
bool is_platform_cookie(PlatformKey platform, const WebCookie& cookie);

// The platform's cookies of the window's web view, in the store's order.
Result<std::vector<StoredCookie>> collect_platform_cookies(Shell& shell, std::string_view window_label,
                                                           PlatformKey platform);

// Deletes the platform's cookies from the window's web view ("zhihu", "toutiao", "baijiahao";
// any other key touches nothing). Stops at the first failed deletion.
Result<void> clear_platform_cookies(Shell& shell, std::string_view window_label, std::string_view platform_key);

// Sets every cookie with a non-blank name into the window's web view, in order. A cookie with
// a domain is set as a domain cookie (leading dot), so it reaches the platform's subdomains.
Result<void> apply_stored_cookies(Shell& shell, std::string_view window_label, const std::vector<StoredCookie>& cookies);

// The web view's form of one stored cookie, as apply_stored_cookies sets it.
WebCookie web_cookie_for_stored(const StoredCookie& cookie);

// Whether the list holds one of the platform's sign-in cookies (names compared with ASCII
// letters upper-cased).
bool has_platform_auth_cookie(PlatformKey platform, const std::vector<StoredCookie>& cookies);

}  // namespace marvento
