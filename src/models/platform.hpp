#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace marvento {

enum class PlatformKey { Zhihu, Toutiao, Baijiahao };

// Which web-view cookies belong to a platform and which of them prove a sign-in.
struct PlatformCookieRules {
  // A cookie whose domain (less leading dots) is one of these or a subdomain of one.
  std::span<const std::string_view> base_domains;
  // ... or exactly one of these hosts.
  std::span<const std::string_view> named_hosts;
  // Sign-in cookie names, upper-case (names are compared with ASCII letters upper-cased).
  std::span<const std::string_view> auth_names;
  // The registrable domain: a cookie of the platform that came without a domain gets it,
  // with a leading dot.
  std::string_view default_domain;  // "zhihu.com"
  // Whose cookie it is in the failure texts ("Failed to clear a Baidu cookie: ").
  std::string_view owner;
};

// The environment switches read per platform; each has a general one (src/core/env_switches).
struct PlatformSwitches {
  std::string_view show_publish_window;
  std::string_view open_publish_devtools;
  std::string_view keep_publish_window_open;
  std::string_view disable_autorun;
};

// Everything that tells the platforms apart as data. Behaviour that differs (sign-in
// judgements, profile lookups, publish scripts) stays in its per-platform file; the code
// picks it by `key`.
struct PlatformDescriptor {
  PlatformKey key;
  std::string_view key_text;      // "zhihu": stored in accounts, names session directories
  std::string_view name;          // "Zhihu": window titles and log lines
  std::string_view tag;           // "ZH"
  std::string_view label;         // "知乎": shown to the user
  std::string_view account_code;  // "zh": account ids
  std::string_view console_tag;   // "[Marvento/ZH]": console lines
  std::string_view login_label_prefix;    // "zhihu-login-"
  std::string_view publish_label_prefix;  // "zhihu-publish-"
  std::string_view status_check_label;    // the status-check window; empty when there is none
  PlatformCookieRules cookies;
  PlatformSwitches switches;
};

// Every platform, in the order of `PlatformKey`.
std::span<const PlatformDescriptor> platforms();
const PlatformDescriptor& descriptor(PlatformKey key);
// The descriptor of an exact key ("zhihu"); null for anything else.
const PlatformDescriptor* find_platform(std::string_view key);

// "zhihu", "toutiao", "baijiahao"; nothing else is a platform key.
std::optional<PlatformKey> parse_platform_key(std::string_view key);
std::string_view platform_key_text(PlatformKey key);  // "zhihu"
std::string_view platform_name(PlatformKey key);      // "Zhihu"
std::string_view platform_tag(PlatformKey key);       // "ZH", "TT", "BJH"

// Shown to the user and used in account codes; any other key gets the generic forms.
std::string_view platform_label(std::string_view platform_key);         // "知乎", … or "媒体平台"
std::string_view platform_account_code(std::string_view platform_key);  // "zh", … or "media"

// "草稿同步" for "draft", "正式发布" for any other operation.
std::string_view operation_label(std::string_view operation);

namespace account_status {
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kVerificationRequired = "verification_required";
}  // namespace account_status

namespace sync_log_status {
inline constexpr std::string_view kProcessing = "processing";
inline constexpr std::string_view kSyncing = "syncing";  // older in-progress word
inline constexpr std::string_view kSuccess = "success";
inline constexpr std::string_view kFailure = "failure";
}  // namespace sync_log_status

namespace reported_publish_status {
inline constexpr std::string_view kSuccess = "success";
inline constexpr std::string_view kFailure = "failure";
inline constexpr std::string_view kAuthError = "auth_error";
inline constexpr std::string_view kPublished = "published";     // counts as success
inline constexpr std::string_view kDraftSaved = "draft_saved";  // counts as success
}  // namespace reported_publish_status

namespace publish_operation {
inline constexpr std::string_view kPublish = "publish";
inline constexpr std::string_view kDraft = "draft";
}  // namespace publish_operation

namespace cover_layout {
inline constexpr std::string_view kSingle = "single";
inline constexpr std::string_view kTriple = "triple";
}  // namespace cover_layout

namespace detection_mode {
inline constexpr std::string_view kWatchdog = "watchdog";
inline constexpr std::string_view kPageLoad = "page-load";
}  // namespace detection_mode

}  // namespace marvento
