#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/publish.hpp"

namespace marvento {

// One publish job for one account. The sync log keeps the newest entry first.
struct SyncLogEntry {
  std::string id;                       // "sync-<unix micros>-<sequence>"
  std::optional<std::string> user_id;
  std::string account_id;               // the ConnectedAccount's `id`
  std::string account_display_name;
  std::string platform;
  std::string platform_key;
  std::string operation;                // PublishOperation; "publish" when the key is absent
  std::string article_title;
  std::string status;                   // SyncLogStatus
  std::string status_message;
  std::string editor_url;
  std::optional<std::string> published_url;
  std::optional<RetryDraftPayload> retry_draft;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::optional<std::uint64_t> finished_at;

  bool operator==(const SyncLogEntry&) const = default;
};

// Every desktop user's sync-log entries, newest first.
using SyncLogList = std::vector<SyncLogEntry>;

}  // namespace marvento
