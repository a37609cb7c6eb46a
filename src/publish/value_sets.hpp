#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "models/publish.hpp"  // default_publish_operation, default_cover_layout

// The fixed vocabularies of publishing: the operation, the cover layout and the status a
// publish script reports.
namespace marvento {

inline constexpr std::string_view kInvalidPublishOperationMessage = "动作类型无效，只支持 publish 或 draft。";
inline constexpr std::string_view kInvalidCoverLayoutMessage = "封面布局无效，只支持 single 或 triple。";

// Trimmed and case-folded: "publish" or "draft".
Result<std::string> normalize_publish_operation(std::string_view operation);
// Trimmed and case-folded: "single" or "triple".
Result<std::string> normalize_cover_layout(std::string_view layout);
// The sync-log status for a reported status, compared exactly as sent: "success",
// "processing" or "failure" (every unknown word).
std::string normalize_publish_status(std::string_view reported);

// True for the address of a published column article, false for its draft editor and
// everything else; white space around the address is ignored.
bool is_zhihu_published_article_url(std::string_view url);

// "草稿同步" for exactly "draft", "正式发布" for every other operation text.
std::string_view publish_operation_label(std::string_view operation);

}  // namespace marvento
