#pragma once

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/publish.hpp"
#include "state/app_state.hpp"
#include "storage/cover_files.hpp"

// The covers of the sync log's retry drafts live in cover files (storage/cover_files.hpp), each
// once, and the drafts name them: a request's covers are written once for all its entries, and
// lists and events of the sync log never carry them.
namespace marvento {

inline constexpr std::string_view kNoRetryDraftMessage = "这条同步日志没有可继续编辑的草稿。";

// Moves each cover's bytes into its cover file, held by `hold` until the entries that name it are
// in the sync log; the cover keeps its name and type. A cover whose text is not strict Base64
// stays as it came, and so does every cover when its file cannot be written (logged): the
// request goes on either way.
void move_covers_to_files(std::vector<PublishBinaryAsset>& covers, CoverFileHold& hold);

// The whole retry draft of the active user's entry `log_id`, every cover's bytes read back from
// its file, as the editor takes it. Fails without an active user, for an entry that is not the
// user's or has no draft, and when a cover file is gone or does not hold its cover.
Result<RetryDraftPayload> get_sync_log_retry_draft(const AppState& state, std::string_view log_id);

// At start-up, once the sync log is read: covers that an earlier sync-logs.json held inline move
// to their files and the log is written without them (and without the drafts of succeeded jobs,
// which it still kept); then every cover file that no entry names goes. Fails only when the sync
// log cannot be written.
Result<void> settle_cover_files_at_start(const AppState& state);

}  // namespace marvento
