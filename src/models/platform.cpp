/*
 * Keeps what differs between the platforms as data in one constant table and answers lookups from
 * it. There are two ways in: descriptor indexes the table by enum value, and find_platform
 * searches it by key text; the parsing, label and account-code functions build on that search. The
 * table holds views of string literals and constant arrays, so the pointers, spans and texts
 * handed out stay valid for the whole run. A new platform needs an enum value, a row at the same
 * position and an assertion of its own.
 */
#include "models/platform.hpp"

#include <array>

#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

namespace hosts = platform_hosts;

// The descriptors hold spans, which do not own their elements, so these lists must be named
// constants with static storage.
constexpr std::array<std::string_view, 1> kZhihuCookieDomains = {hosts::kZhihuDomain};
constexpr std::array<std::string_view, 2> kZhihuCookieHosts = {hosts::kZhihuMainSite, hosts::kZhihuColumnSite};
// Cookie names are upper-cased before they are compared, so `z_c0` matches here, while an entry
// written in lower case would match nothing.
constexpr std::array<std::string_view, 2> kZhihuAuthNames = {"Z_C0", "Z_C0_REFRESH"};

// Cookies of all three domains count as Toutiao's, but one that arrives without a domain is given
// toutiao.com, the default in the table row.
constexpr std::array<std::string_view, 3> kToutiaoCookieDomains = {hosts::kToutiaoDomain, hosts::kBytedanceDomain,
                                                                   hosts::kSnssdkDomain};
constexpr std::array<std::string_view, 1> kToutiaoCookieHosts = {hosts::kToutiaoCreatorHost};
// The size must be kept in step with the list: too many names do not compile, but too few would
// silently leave empty names at the end.
constexpr std::array<std::string_view, 11> kToutiaoAuthNames = {
    "SESSIONID", "SESSIONID_SS",          "SID_TT",      "UID_TT",        "SID_TT_SS", "UID_TT_SS", "PASSPORT_CSRF_TOKEN",
    "PASSPORT_CSRF_TOKEN_DEFAULT", "PASSPORT_AUTH_STATUS", "TTWID", "MSTOKEN"};

constexpr std::array<std::string_view, 1> kBaiduCookieDomains = {hosts::kBaiduDomain};
constexpr std::array<std::string_view, 1> kBaiduCookieHosts = {hosts::kBaijiahaoHost};
constexpr std::array<std::string_view, 5> kBaijiahaoAuthNames = {"BDUSS", "BDUSS_BFESS", "STOKEN", "PTOKEN",
                                                                 "BDSTOKEN"};

// In the order of `PlatformKey`.
constexpr std::array<PlatformDescriptor, 3> kPlatforms = {{
    {
        .key = PlatformKey::Zhihu,
        .key_text = "zhihu",
        .name = "Zhihu",
        .tag = "ZH",
        .label = "知乎",
        .account_code = "zh",
        .console_tag = "[Marvento/ZH]",
        .login_label_prefix = "zhihu-login-",
        .publish_label_prefix = "zhihu-publish-",
        .status_check_label = {},
        .cookies = {kZhihuCookieDomains, kZhihuCookieHosts, kZhihuAuthNames, hosts::kZhihuDomain, "Zhihu"},
        .switches = {"MARVENTO_SHOW_ZH_PUBLISH_WINDOW", "MARVENTO_OPEN_ZH_PUBLISH_DEVTOOLS",
                     "MARVENTO_KEEP_ZH_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_ZH_AUTORUN"},
    },
    {
        .key = PlatformKey::Toutiao,
        .key_text = "toutiao",
        .name = "Toutiao",
        .tag = "TT",
        .label = "头条号",
        .account_code = "tt",
        .console_tag = "[Marvento/TT]",
        .login_label_prefix = "toutiao-login-",
        .publish_label_prefix = "toutiao-publish-",
        .status_check_label = {},
        .cookies = {kToutiaoCookieDomains, kToutiaoCookieHosts, kToutiaoAuthNames, hosts::kToutiaoDomain, "Toutiao"},
        .switches = {"MARVENTO_SHOW_TT_PUBLISH_WINDOW", "MARVENTO_OPEN_TT_PUBLISH_DEVTOOLS",
                     "MARVENTO_KEEP_TT_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_TT_AUTORUN"},
    },
    {
        .key = PlatformKey::Baijiahao,
        .key_text = "baijiahao",
        .name = "Baijiahao",
        .tag = "BJH",
        .label = "百家号",
        .account_code = "bjh",
        .console_tag = "[Marvento/BJH]",
        .login_label_prefix = "baijiahao-login-",
        .publish_label_prefix = "baijiahao-publish-",
        .status_check_label = "baijiahao-status-check",
        // Baijiahao signs in with Baidu's cookies.
        .cookies = {kBaiduCookieDomains, kBaiduCookieHosts, kBaijiahaoAuthNames, hosts::kBaiduDomain, "Baidu"},
        .switches = {"MARVENTO_SHOW_BJH_PUBLISH_WINDOW", "MARVENTO_OPEN_BJH_PUBLISH_DEVTOOLS",
                     "MARVENTO_KEEP_BJH_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_BJH_AUTORUN"},
    },
}};

// descriptor uses the enum value as an index, so swapping two rows would hand out the wrong
// platform's data; these assertions turn that into a compile error.
static_assert(kPlatforms[static_cast<std::size_t>(PlatformKey::Zhihu)].key == PlatformKey::Zhihu);
static_assert(kPlatforms[static_cast<std::size_t>(PlatformKey::Toutiao)].key == PlatformKey::Toutiao);
static_assert(kPlatforms[static_cast<std::size_t>(PlatformKey::Baijiahao)].key == PlatformKey::Baijiahao);

}  // namespace

std::span<const PlatformDescriptor> platforms() { return kPlatforms; }

// There is no range check: `key` must be one of the declared enum values, not an arbitrary integer
// cast to the type.
const PlatformDescriptor& descriptor(PlatformKey key) { return kPlatforms[static_cast<std::size_t>(key)]; }

// The comparison is exact and case-sensitive: "zhihu" is found, while "Zhihu" and an empty text
// give null.
const PlatformDescriptor* find_platform(std::string_view key) {
  for (const auto& platform : kPlatforms) {
    if (platform.key_text == key) return &platform;
  }
  return nullptr;
}

// Turns stored text into an enum value that descriptor can take; unknown text ends here as an
// empty optional.
std::optional<PlatformKey> parse_platform_key(std::string_view key) {
  if (const auto* platform = find_platform(key)) return platform->key;
  return std::nullopt;
}

std::string_view platform_label(std::string_view platform_key) {
  if (const auto* platform = find_platform(platform_key)) return platform->label;
  // An unknown key is no error here, so an account or log entry with such a key can still be
  // shown.
  return "媒体平台";
}

std::string_view platform_account_code(std::string_view platform_key) {
  if (const auto* platform = find_platform(platform_key)) return platform->account_code;
  // The generic code keeps the result non-empty for callers that build ids from it.
  return "media";
}

std::string_view operation_label(std::string_view operation) {
  // Only the exact word "draft" selects the first label; an empty operation gets the publishing
  // one.
  return operation == publish_operation::kDraft ? "草稿同步" : "正式发布";
}

}  // namespace marvento
