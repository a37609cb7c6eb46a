#pragma once

// The texts injected into platform pages. The sign-in scripts are assembled from shared parts
// and the platform table; the monitor and the three publish automations also get their
// configuration written, as compact JSON, in place of the placeholder token on their second
// line. The publish automations also get the article sanitiser (with DOMPurify inside it) in
// place of their sanitiser token and the reading of the platform's page without the article in
// place of its token, before the configuration goes in. The builders know no
// account and no window: callers hand in plain values, already normalised for publishing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_value.hpp"
#include "models/publish.hpp"

namespace marvento::scripts {

inline constexpr std::string_view kMonitorConfigToken = "__MARVENTO_MONITOR_CONFIG__";
inline constexpr std::string_view kZhihuPublishConfigToken = "__MARVENTO_ZH_PUBLISH_CONFIG__";
inline constexpr std::string_view kToutiaoPublishConfigToken = "__MARVENTO_TOUTIAO_PUBLISH_CONFIG__";
inline constexpr std::string_view kBaijiahaoPublishConfigToken = "__MARVENTO_PUBLISH_CONFIG__";
inline constexpr std::string_view kArticleMarkupToken = "__MARVENTO_ARTICLE_MARKUP__";
inline constexpr std::string_view kDomPurifyToken = "__MARVENTO_DOMPURIFY__";
inline constexpr std::string_view kPlatformPageToken = "__MARVENTO_PLATFORM_PAGE__";

// The three sign-in scripts are assembled from their platform's template: a line holding
// `kSignInFlowToken;` takes the flow the Zhihu and Toutiao scripts share, a line holding
// `kSignInCoreToken;` the page reading all three share, `kPlatformTagToken` becomes the
// platform's window-global prefix ("__MARVENTO_ZH_"), and the host tokens become the hosts of
// the platform table as JSON.
inline constexpr std::string_view kSignInFlowToken = "__MARVENTO_SIGN_IN_FLOW__";
inline constexpr std::string_view kSignInCoreToken = "__MARVENTO_SIGN_IN_CORE__";
inline constexpr std::string_view kPlatformTagToken = "__MARVENTO_TAG_";
inline constexpr std::string_view kAllowedHostsToken = "__MARVENTO_ALLOWED_HOSTS__";  // where the script acts
inline constexpr std::string_view kSuccessHostToken = "__MARVENTO_SUCCESS_HOST__";    // the signed-in page's host
inline constexpr std::string_view kSignInHostToken = "__MARVENTO_SIGN_IN_HOST__";     // the sign-in page's host

// The monitor's configuration; the builder always writes the sign-in mode.
struct MonitorScriptConfig {
  std::optional<std::string> account_id;
  std::string mode = "login";
};

// A cover as the Zhihu automation gets it: the image as given plus the MD5 of its bytes, which
// the automation needs to register the cover with the image API.
struct ZhihuCoverEntry {
  std::string name;
  std::string mime_type;
  std::string bytes_base64;
  std::string image_hash;
};

// Members that only the Toutiao and Baijiahao automations get.
struct PublishScriptExtras {
  std::vector<PublishAsset> assets;
  std::string category;
  std::vector<std::string> tags;
  std::string cover_layout;  // CoverLayout
};

// One publish job's configuration: Zhihu cover entries for Zhihu, the covers as given for the
// other two, which also carry the extras. The switches are the builder's to fill in.
struct PublishScriptConfig {
  std::string account_id;
  std::string log_id;
  std::string title;
  std::string html_content;
  std::string mode;  // PublishOperation
  std::variant<std::vector<ZhihuCoverEntry>, std::vector<PublishBinaryAsset>> cover_images;
  std::optional<PublishScriptExtras> extras;
  bool keep_window_open = false;
  bool autorun = true;
};

json::Value to_json_value(const MonitorScriptConfig& config);
json::Value to_json_value(const PublishScriptConfig& config);

// The Zhihu cover entries: images whose trimmed Base64 text does not decode strictly are left
// out; the others keep their untrimmed text.
std::vector<ZhihuCoverEntry> zhihu_cover_entries(const std::vector<PublishBinaryAsset>& covers);

// Strict standard Base64 (padding required, no foreign characters, unused bits zero).
std::optional<std::string> decode_base64_strict(std::string_view text);
// Standard Base64 with padding.
std::string encode_base64(std::string_view bytes);

std::string build_zhihu_login_script();
std::string build_toutiao_login_script();
std::string build_baijiahao_login_script();

// The publish automations with `config` written in, its switches read now. The Zhihu builder
// turns covers given as images into Zhihu cover entries and writes no extras.
std::string build_zhihu_publish_script(PublishScriptConfig config);
std::string build_toutiao_publish_script(PublishScriptConfig config);
std::string build_baijiahao_publish_script(PublishScriptConfig config);

}  // namespace marvento::scripts
