/*
 * Holds the reports that pages send to fixed text lengths. Each check_report_size overload lists
 * the texts of one payload with their JSON keys and limits, and check goes through the list in
 * order and fails on the first text that is too long. Lengths are counted in Unicode characters,
 * not bytes. Nothing is cut or changed: a report passes whole or fails whole.
 */
#include "models/payload_limits.hpp"

#include <initializer_list>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace marvento {

namespace {

// Both views only borrow: `text` points into the payload, so a Field must not outlive the call
// that checks it.
struct Field {
  std::string_view key;
  std::string_view text;
  std::size_t limit;
};

Result<void> check(std::initializer_list<Field> fields) {
  for (const Field& field : fields) {
    // The message carries the key and the limit but not the text, which may be huge.
    if (!fits_characters(field.text, field.limit))
      return fail(fmt::format("The reported {} is longer than {} characters.", field.key, field.limit));
  }
  return {};
}

// An absent text becomes an empty one, which fits every limit. The view points into the optional's
// string, so the optional must outlive it; a temporary would leave it dangling.
std::string_view or_empty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

}  // namespace

bool fits_characters(std::string_view text, std::size_t limit) {
  // A text never has more characters than bytes, so a short one needs no counting.
  if (text.size() <= limit) return true;
  // A character takes at most four bytes.
  if (text.size() / 4 > limit) return false;
  // Only texts near the limit get here. With a limit of 64 these are texts of 65 to 259 bytes, as
  // 259 / 4 rounds down to 64; 64 Chinese characters of three bytes each take 192 bytes and fit.
  std::size_t characters = 0;
  for (const char byte : text) {
    // Every byte but a continuation byte starts a character.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 && ++characters > limit) return false;
  }
  return true;
}

Result<void> check_report_size(const LoginCapturePayload& payload) {
  using namespace report_limit;
  return check({{"url", payload.url, kUrl},
                {"title", payload.title, kTitle},
                {"cookies", payload.cookies, kCookies},
                {"bodyText", payload.body_text, kPageText},
                {"accountName", or_empty(payload.account_name), kAccountName},
                {"avatarUrl", or_empty(payload.avatar_url), kUrl},
                {"reason", payload.reason, kWord}});
}

Result<void> check_report_size(const StatusCapturePayload& payload) {
  using namespace report_limit;
  return check({{"accountId", payload.account_id, kId},
                {"url", payload.url, kUrl},
                {"title", payload.title, kTitle},
                {"cookies", payload.cookies, kCookies},
                {"bodyText", payload.body_text, kPageText},
                {"accountName", or_empty(payload.account_name), kAccountName},
                {"avatarUrl", or_empty(payload.avatar_url), kUrl}});
}

Result<void> check_report_size(const PublishProgressPayload& payload) {
  using namespace report_limit;
  return check({{"accountId", payload.account_id, kId},
                {"logId", payload.log_id, kId},
                {"statusMessage", payload.status_message, kStatusMessage},
                {"stage", payload.stage, kStage}});
}

Result<void> check_report_size(const PublishResultPayload& payload, std::size_t body_text_limit) {
  using namespace report_limit;
  // `status` and `resultType` are only measured here; whether they are known words is not checked.
  return check({{"accountId", payload.account_id, kId},
                {"logId", payload.log_id, kId},
                {"url", payload.url, kUrl},
                {"title", payload.title, kTitle},
                {"bodyText", payload.body_text, body_text_limit},
                {"status", payload.status, kWord},
                {"statusMessage", payload.status_message, kStatusMessage},
                {"resultType", payload.result_type, kWord},
                {"publishedUrl", or_empty(payload.published_url), kUrl}});
}

Result<void> check_report_size(const PublishDebugSnapshotPayload& payload) {
  using namespace report_limit;
  return check({{"accountId", payload.account_id, kId},
                {"logId", payload.log_id, kId},
                {"stage", payload.stage, kStage},
                {"url", payload.url, kUrl}});
}

}  // namespace marvento
