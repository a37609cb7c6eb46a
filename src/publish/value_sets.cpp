#include "publish/value_sets.hpp"

#include <array>

#include "core/ascii.hpp"
#include "core/text.hpp"
#include "publish/text_patterns.hpp"

namespace marvento {

namespace {

// Case folding for a comparison with ASCII words: of all the full lower-case mappings, only
// that of KELVIN SIGN turns a non-ASCII character into ASCII ("k"), and none of the
// canonical words holds a "k", so ASCII folding answers exactly as the full mapping would.
Result<std::string> pick(std::string_view text, const std::array<std::string_view, 2>& words,
                         std::string_view error) {
  const std::string folded = ascii::to_lower(trim_view(text));
  for (std::string_view word : words)
    if (folded == word) return std::string(word);
  return fail(std::string(error));
}

}  // namespace

Result<std::string> normalize_publish_operation(std::string_view operation) {
  return pick(operation, {"publish", "draft"}, kInvalidPublishOperationMessage);
}

Result<std::string> normalize_cover_layout(std::string_view layout) {
  return pick(layout, {"single", "triple"}, kInvalidCoverLayoutMessage);
}

std::string normalize_publish_status(std::string_view reported) {
  if (reported == "success" || reported == "published" || reported == "draft_saved") return "success";
  if (reported == "syncing" || reported == "processing") return "processing";
  return "failure";
}

bool is_zhihu_published_article_url(std::string_view url) {
  const std::string_view trimmed = trim_view(url);
  const re2::StringPiece input(trimmed.data(), trimmed.size());
  return RE2::FullMatch(input, zhihu_article_url_regex()) && !RE2::FullMatch(input, zhihu_draft_url_regex());
}

std::string_view publish_operation_label(std::string_view operation) {
  return operation == "draft" ? "草稿同步" : "正式发布";
}

}  // namespace marvento
