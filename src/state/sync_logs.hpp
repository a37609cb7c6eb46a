#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace marvento {

// A job still in progress whose entry was last updated longer ago than this is failed.
inline constexpr std::uint64_t kStaleSyncLogSeconds = 180;

inline constexpr std::string_view kSyncLogsClearedMessage = "已清空同步日志。";
inline constexpr std::string_view kSyncLogsClearBlockedMessage = "仍有发布任务在执行，暂时不能清空同步日志。";

// The sequence part of sync-log ids; 1 at every start, never stored.
extern std::atomic<std::uint64_t> SYNC_LOG_ID_SEQUENCE;

// "sync-<unix microseconds>-<sequence>", unique within a run through the sequence and across
// runs through the time.
std::string next_sync_log_id();

// True for "syncing" and "processing" exactly.
bool is_processing_status(std::string_view status);

// Whether the user may still take the entry back to the editor: its job runs or has failed.
// Only these entries keep their retry drafts.
bool can_be_continued(const SyncLogEntry& entry);

// The cover files that the entries' retry drafts name.
std::unordered_set<std::string> cover_files_named(const SyncLogList& entries);

// Drops the retry drafts of finished entries, oldest first, until their indented text is about
// `bytes` smaller; answers how many went. For a store whose text comes near its cap.
std::size_t let_go_of_oldest_finished_drafts(SyncLogList& entries, std::uint64_t bytes);

// The list result and the event payload of `user`'s entries (none without a user): each
// without its retry draft, which the page asks for with get_sync_log_retry_draft.
std::string sync_log_listing(const SyncLogList& entries, const std::optional<std::string>& user);

// The text written into a job that did not finish in time, such as
// "头条号草稿同步超过 180 秒未完成，已自动标记为同步失败。".
std::string stale_sync_log_message(std::string_view platform_key, std::string_view operation);

// The active desktop user's entries after failing stale jobs (empty without an active user).
Result<SyncLogList> list_sync_logs(const AppState& state, EventSink& events);

// Deletes the active desktop user's entries unless one of that user's publish jobs is open.
Result<std::string> clear_sync_logs(const AppState& state, EventSink& events);

// Fails every job of every user still in progress whose entry is stale and brings every stored
// status to its normal word ("syncing" is "processing", "published" is "success", any other
// word but those is "failure"); writes and announces the list only when that changed it.
Result<void> finalize_stale_processing_logs(const AppState& state, EventSink& events);

// Fails the entry with this id with `message`, whatever its status; an unknown id succeeds
// and changes nothing.
Result<void> mark_sync_log_error(const AppState& state, EventSink& events, std::string_view log_id,
                                 std::string_view message);

// Removes every entry of one account in place (only those of `owner` when given), keeping the
// order of the others. Takes no lock: the caller holds the sync-log lock.
void remove_sync_logs_of_account(SyncLogList& entries, std::string_view account_id,
                                 std::optional<std::string_view> owner = std::nullopt);

}  // namespace marvento
