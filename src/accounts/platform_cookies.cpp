/*
 * Moves a platform's cookies between a window's web view and the stored form, and judges which
 * cookies belong to the platform. Collecting and clearing both list the whole store of the window
 * and keep to the cookies that domain_matches accepts under the platform's rules, so the two
 * always agree on the selection. Applying goes the other way and sets the given cookies without a
 * domain test. The sign-in test works on an already collected list and needs no window.
 */
#include "accounts/platform_cookies.hpp"

#include <fmt/format.h>

#include "accounts/cookie_snapshot.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"

namespace marvento {

namespace {

bool domain_matches(const WebCookie& cookie, const PlatformCookieRules& rules) {
  if (!cookie.domain) return false;
  std::string_view domain = *cookie.domain;
  while (domain.starts_with('.')) domain.remove_prefix(1);
  if (domain.empty()) return false;
  // A named host matches only as a whole; its subdomains count only if a base domain covers them.
  for (auto host : rules.named_hosts) {
    if (domain == host) return true;
  }
  for (auto base : rules.base_domains) {
    if (domain == base) return true;
    if (domain.size() > base.size() && domain.ends_with(base) && domain[domain.size() - base.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

Result<std::vector<StoredCookie>> collect(Shell& shell, std::string_view label, const PlatformCookieRules& rules) {
  auto listed = shell.cookies(label);
  if (!listed) return fail("Failed to read WebView cookies: " + listed.error());
  std::vector<StoredCookie> out;
  for (const auto& cookie : *listed) {
    if (domain_matches(cookie, rules)) out.push_back(stored_cookie_from_native(cookie));
  }
  // An empty list is a success: the store was read but held nothing of this platform.
  return out;
}

Result<void> clear(Shell& shell, std::string_view label, const PlatformCookieRules& rules) {
  auto listed = shell.cookies(label);
  if (!listed) return fail("Failed to list WebView cookies: " + listed.error());
  for (const auto& cookie : *listed) {
    if (!domain_matches(cookie, rules)) continue;
    auto deleted = shell.delete_cookie(label, cookie);
    // Cookies deleted before the failure stay deleted, so the store may be left partly cleared.
    if (!deleted) return fail(fmt::format("Failed to clear a {} cookie: {}", rules.owner, deleted.error()));
  }
  return {};
}

const PlatformCookieRules& rules_of(PlatformKey key) { return descriptor(key).cookies; }

}  // namespace

bool is_platform_cookie(PlatformKey platform, const WebCookie& cookie) {
  return domain_matches(cookie, rules_of(platform));
}

Result<std::vector<StoredCookie>> collect_platform_cookies(Shell& shell, std::string_view window_label,
                                                           PlatformKey platform) {
  return collect(shell, window_label, rules_of(platform));
}

Result<void> clear_platform_cookies(Shell& shell, std::string_view window_label, std::string_view platform_key) {
  if (const auto* platform = find_platform(platform_key)) return clear(shell, window_label, platform->cookies);
  return {};
}

WebCookie web_cookie_for_stored(const StoredCookie& cookie) {
  WebCookie web;
  web.name = cookie.name;
  web.value = cookie.value;
  web.path = cookie.path.value_or("/");
  if (cookie.domain) {
    // Stored domains lost their leading dot on capture; a host-only cookie of "zhihu.com"
    // would never reach the column site, where the editor lives.
    web.domain = cookie.domain->empty() || cookie.domain->starts_with('.') ? *cookie.domain : "." + *cookie.domain;
  }
  // Both flags are set only when true; otherwise the web cookie keeps its own default.
  if (cookie.secure) web.secure = true;
  if (cookie.http_only) web.http_only = true;
  return web;
}

Result<void> apply_stored_cookies(Shell& shell, std::string_view window_label, const std::vector<StoredCookie>& cookies) {
  for (const auto& cookie : cookies) {
    if (trim_view(cookie.name).empty()) continue;
    auto set = shell.set_cookie(window_label, web_cookie_for_stored(cookie));
    // Stops at the first failure, and the cookies set before it remain in the web view.
    if (!set) return fail("Failed to inject a platform cookie: " + set.error());
  }
  return {};
}

bool has_platform_auth_cookie(PlatformKey platform, const std::vector<StoredCookie>& cookies) {
  const auto& names = rules_of(platform).auth_names;
  for (const auto& cookie : cookies) {
    const std::string upper = ascii::to_upper(cookie.name);
    for (auto name : names) {
      // Only the cookie's name is upper-cased, so the names in the platform's rules must be in
      // upper case to match at all. The cookie's value and expiry play no part.
      if (upper == name) return true;
    }
  }
  return false;
}

}  // namespace marvento
