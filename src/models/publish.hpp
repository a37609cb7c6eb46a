#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marvento {

// One cover image.
struct PublishBinaryAsset {
  std::string name;
  std::string mime_type;
  std::string bytes_base64;
  // In a stored retry draft: the SHA-256 (64 lower-case hex digits) of the cover's bytes, which
  // then live once in the cover file of that name and not in `bytes_base64`, which stays empty.
  // Read from the store files only, never from a request.
  std::optional<std::string> sha256{};

  bool operator==(const PublishBinaryAsset&) const = default;
};

// One image of the article body, fetched for a publish script. Only ever written.
struct PublishAsset {
  std::string original_url;
  std::string name;
  std::string mime_type;
  std::string bytes_base64;

  bool operator==(const PublishAsset&) const = default;
};

// The publish request sent by the editor. Read from the command's `payload` value with the
// defaults of `mode`, `category`, `tags`, `coverLayout` and `coverImages`.
struct PublishContentPayload {
  std::optional<std::string> publish_request_id;
  std::vector<std::string> account_ids;
  std::string title;
  std::string html_content;
  std::string mode;           // PublishOperation
  std::string category;
  std::vector<std::string> tags;
  std::string cover_layout;   // CoverLayout
  std::vector<PublishBinaryAsset> cover_images;

  bool operator==(const PublishContentPayload&) const = default;
};

// The request kept with a sync-log entry. Same nine fields as the request, but when read back
// only `publishRequestId` may be absent.
struct RetryDraftPayload {
  std::optional<std::string> publish_request_id;
  std::vector<std::string> account_ids;
  std::string title;
  std::string html_content;
  std::string mode;
  std::string category;
  std::vector<std::string> tags;
  std::string cover_layout;
  std::vector<PublishBinaryAsset> cover_images;

  bool operator==(const RetryDraftPayload&) const = default;
};

// Always a new "publish"; the readers call it for every absent `operation`, `mode`, `resultType`.
std::string default_publish_operation();
// Always a new "single"; the request reader calls it for an absent `coverLayout`.
std::string default_cover_layout();

}  // namespace marvento
