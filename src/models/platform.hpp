#pragma once

#include <optional>
#include <string_view>

namespace marvento {

enum class PlatformKey { Zhihu, Toutiao, Baijiahao };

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
