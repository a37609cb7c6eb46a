#pragma once

// What the three publish starters share: the checks of a request, the cover selection, the
// entries they record and the answer they give.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "models/publish.hpp"
#include "models/sync_log.hpp"
#include "state/app_state.hpp"

namespace marvento::publish_request {

// An article body larger than this is refused before anything is checked over HTTP: the
// whole text travels into every window's script.
inline constexpr std::size_t kMaxArticleHtmlBytes = 20u * 1024u * 1024u;

// Every field of a cover holds something other than white space.
bool is_complete_cover(const PublishBinaryAsset& cover);
// The complete covers in request order, at most `limit` of them.
std::vector<PublishBinaryAsset> retained_covers(const std::vector<PublishBinaryAsset>& covers, std::size_t limit);

// Refuses what the windows cannot carry: a body over the size limit (checked first, before the
// body is even cleaned), a cover whose data is not Base64 or is larger than its cover file could
// be read back.
Result<void> check_article_size(std::string_view html);
Result<void> check_cover_data(const std::vector<PublishBinaryAsset>& covers);

// Trimmed, blank ids dropped, later duplicates dropped, order kept.
std::vector<std::string> unique_account_ids(const std::vector<std::string>& ids);

// Copies of the active user's accounts for the ids, in order; the first id that names no
// account of the user, or one of another platform, ends the lookup.
Result<std::vector<ConnectedAccount>> select_accounts(const AppState& state, std::string_view user_id,
                                                      const std::vector<std::string>& ids,
                                                      std::string_view platform_key,
                                                      std::string_view other_platform_message);

// Inserts the entries at the head of the sync log in turn, then writes and announces the
// log once. A log that cannot be written keeps none of them.
Result<void> record_entries(const AppState& state, EventSink& events, const std::vector<SyncLogEntry>& entries);

// A new "processing" entry of one checked account.
SyncLogEntry new_entry(const ConnectedAccount& account, std::string_view operation, std::string_view title,
                       std::string status_message, std::string editor_url, RetryDraftPayload retry_draft,
                       std::uint64_t now);

// The starter's answer once at least one job started.
std::string started_message(std::string_view platform_label, std::size_t started, std::string_view operation,
                            std::size_t failed_starts, std::size_t failed_checks);

}  // namespace marvento::publish_request
