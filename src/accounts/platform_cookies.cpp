#include "accounts/platform_cookies.hpp"

#include <array>
#include <initializer_list>

#include "accounts/cookie_snapshot.hpp"
#include "accounts/platform_hosts.hpp"
#include "core/ascii.hpp"
#include "core/text.hpp"

namespace marvento {

namespace {

namespace hosts = platform_hosts;

using Predicate = bool (*)(const WebCookie&);

bool domain_matches(const WebCookie& cookie, std::initializer_list<std::string_view> base_domains,
                    std::initializer_list<std::string_view> named_hosts) {
  if (!cookie.domain) return false;
  std::string_view domain = *cookie.domain;
  while (domain.starts_with('.')) domain.remove_prefix(1);
  if (domain.empty()) return false;
  for (auto host : named_hosts) {
    if (domain == host) return true;
  }
  for (auto base : base_domains) {
    if (domain == base) return true;
    if (domain.size() > base.size() && domain.ends_with(base) && domain[domain.size() - base.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

Result<std::vector<StoredCookie>> collect(Shell& shell, std::string_view label, Predicate belongs) {
  auto listed = shell.cookies(label);
  if (!listed) return fail("Failed to read WebView cookies: " + listed.error());
  std::vector<StoredCookie> out;
  for (const auto& cookie : *listed) {
    if (belongs(cookie)) out.push_back(stored_cookie_from_native(cookie));
  }
  return out;
}

Result<void> clear(Shell& shell, std::string_view label, Predicate belongs, std::string_view failure_prefix) {
  auto listed = shell.cookies(label);
  if (!listed) return fail("Failed to list WebView cookies: " + listed.error());
  for (const auto& cookie : *listed) {
    if (!belongs(cookie)) continue;
    auto deleted = shell.delete_cookie(label, cookie);
    if (!deleted) return fail(std::string(failure_prefix) + deleted.error());
  }
  return {};
}

template <std::size_t N>
bool has_auth_cookie(const std::vector<StoredCookie>& cookies, const std::array<std::string_view, N>& names) {
  for (const auto& cookie : cookies) {
    const std::string upper = ascii::to_upper(cookie.name);
    for (auto name : names) {
      if (upper == name) return true;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 2> kZhihuAuthNames = {"Z_C0", "Z_C0_REFRESH"};
constexpr std::array<std::string_view, 11> kToutiaoAuthNames = {
    "SESSIONID", "SESSIONID_SS",          "SID_TT",      "UID_TT",        "SID_TT_SS", "UID_TT_SS", "PASSPORT_CSRF_TOKEN",
    "PASSPORT_CSRF_TOKEN_DEFAULT", "PASSPORT_AUTH_STATUS", "TTWID", "MSTOKEN"};
constexpr std::array<std::string_view, 5> kBaijiahaoAuthNames = {"BDUSS", "BDUSS_BFESS", "STOKEN", "PTOKEN",
                                                                 "BDSTOKEN"};

}  // namespace

bool is_zhihu_cookie(const WebCookie& cookie) {
  return domain_matches(cookie, {hosts::kZhihuDomain}, {hosts::kZhihuMainSite, hosts::kZhihuColumnSite});
}

bool is_toutiao_cookie(const WebCookie& cookie) {
  return domain_matches(cookie, {hosts::kToutiaoDomain, hosts::kBytedanceDomain, hosts::kSnssdkDomain},
                        {hosts::kToutiaoCreatorHost});
}

bool is_baidu_cookie(const WebCookie& cookie) {
  return domain_matches(cookie, {hosts::kBaiduDomain}, {hosts::kBaijiahaoHost});
}

Result<std::vector<StoredCookie>> collect_zhihu_cookies(Shell& shell, std::string_view window_label) {
  return collect(shell, window_label, is_zhihu_cookie);
}

Result<std::vector<StoredCookie>> collect_toutiao_cookies(Shell& shell, std::string_view window_label) {
  return collect(shell, window_label, is_toutiao_cookie);
}

Result<std::vector<StoredCookie>> collect_baidu_cookies(Shell& shell, std::string_view window_label) {
  return collect(shell, window_label, is_baidu_cookie);
}

Result<void> clear_platform_cookies(Shell& shell, std::string_view window_label, std::string_view platform_key) {
  if (platform_key == "zhihu") return clear(shell, window_label, is_zhihu_cookie, "Failed to clear a Zhihu cookie: ");
  if (platform_key == "toutiao") {
    return clear(shell, window_label, is_toutiao_cookie, "Failed to clear a Toutiao cookie: ");
  }
  if (platform_key == "baijiahao") return clear_baidu_cookies(shell, window_label);
  return {};
}

Result<void> clear_baidu_cookies(Shell& shell, std::string_view window_label) {
  return clear(shell, window_label, is_baidu_cookie, "Failed to clear a Baidu cookie: ");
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
  if (cookie.secure) web.secure = true;
  if (cookie.http_only) web.http_only = true;
  return web;
}

Result<void> apply_stored_cookies(Shell& shell, std::string_view window_label, const std::vector<StoredCookie>& cookies) {
  for (const auto& cookie : cookies) {
    if (trim_view(cookie.name).empty()) continue;
    auto set = shell.set_cookie(window_label, web_cookie_for_stored(cookie));
    if (!set) return fail("Failed to inject a platform cookie: " + set.error());
  }
  return {};
}

bool has_zhihu_auth_cookie(const std::vector<StoredCookie>& cookies) { return has_auth_cookie(cookies, kZhihuAuthNames); }
bool has_toutiao_auth_cookie(const std::vector<StoredCookie>& cookies) {
  return has_auth_cookie(cookies, kToutiaoAuthNames);
}
bool has_baijiahao_auth_cookie(const std::vector<StoredCookie>& cookies) {
  return has_auth_cookie(cookies, kBaijiahaoAuthNames);
}

}  // namespace marvento
