/*
 * Reads, ages out, clears and fails sync-log entries, and offers helpers that work on a bare list
 * of them. A listing first runs the stale-job pass and then filters the list under its lock, so
 * what it returns has been through that pass. Changes to the stored list go through the store's
 * update: a lambda edits a copy, and one that answers false causes neither a write nor an event.
 * The helpers that take a SyncLogList lock nothing themselves.
 */
#include "state/sync_logs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "models/json_forms.hpp"
#include "models/platform.hpp"

namespace marvento {

std::atomic<std::uint64_t> SYNC_LOG_ID_SEQUENCE{1};

namespace {

// How the finalisation reads a stored status.
std::string_view normalized_stored_status(std::string_view status) {
  // Each of the three results maps to itself, so a list already normalised is left alone by the
  // next pass. An unknown or empty word falls through to failure.
  if (status == sync_log_status::kSyncing || status == sync_log_status::kProcessing) return sync_log_status::kProcessing;
  if (status == sync_log_status::kSuccess || status == reported_publish_status::kPublished) return sync_log_status::kSuccess;
  return sync_log_status::kFailure;
}

bool is_stale(std::uint64_t now, std::uint64_t updated_at) {
  // The subtraction is unsigned: after the clock is set back, an entry updated at 1005 and read at
  // 1000 would wrap to a huge age and fail a running job. It gets age 0 instead. An age of exactly
  // 180 is not yet stale, 181 is.
  const std::uint64_t age = now > updated_at ? now - updated_at : 0;
  return age > kStaleSyncLogSeconds;
}

}  // namespace

std::string next_sync_log_id() {
  // Relaxed order is enough, since only the number must differ between callers and no other data
  // is published through it.
  const std::uint64_t sequence = SYNC_LOG_ID_SEQUENCE.fetch_add(1, std::memory_order_relaxed);
  return fmt::format("sync-{}-{}", unix_micros(), sequence);
}

bool is_processing_status(std::string_view status) {
  return status == sync_log_status::kSyncing || status == sync_log_status::kProcessing;
}

bool can_be_continued(const SyncLogEntry& entry) {
  return normalized_stored_status(entry.status) != sync_log_status::kSuccess;
}

std::unordered_set<std::string> cover_files_named(const SyncLogList& entries) {
  std::unordered_set<std::string> names;
  for (const auto& entry : entries) {
    if (!entry.retry_draft) continue;
    for (const auto& cover : entry.retry_draft->cover_images)
      if (cover.sha256) names.insert(*cover.sha256);
  }
  return names;
}

std::size_t let_go_of_oldest_finished_drafts(SyncLogList& entries, std::uint64_t bytes) {
  std::size_t dropped = 0;
  std::uint64_t freed = 0;
  std::string text;
  // Walks from the back, so the list must be kept newest first. Whole drafts go until the sum
  // reaches `bytes`: for 1000, drafts of 600 and 700 both go. The list may run out first, so less
  // than asked can be freed.
  for (auto entry = entries.rbegin(); entry != entries.rend() && freed < bytes; ++entry) {
    if (!entry->retry_draft || is_processing_status(entry->status)) continue;
    text.clear();
    // The draft is written out only to measure it: 500 bytes with 20 line breaks count as 580.
    append_json_indented(text, *entry->retry_draft);
    // It stands one level deeper in the file than on its own.
    freed += text.size() + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) * 4;
    entry->retry_draft.reset();
    ++dropped;
  }
  return dropped;
}

std::string sync_log_listing(const SyncLogList& entries, const std::optional<std::string>& user) {
  return write_sync_log_listing(sync_logs_owned_by(entries, user));
}

std::string stale_sync_log_message(std::string_view platform_key, std::string_view operation) {
  return fmt::format("{}{}超过 {} 秒未完成，已自动标记为同步失败。", platform_label(platform_key),
                     operation_label(operation), kStaleSyncLogSeconds);
}

Result<SyncLogList> list_sync_logs(const AppState& state, EventSink& events) {
  MARVENTO_TRY_VOID(finalize_stale_processing_logs(state, events));
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  // The guard lives until the result is built, so no update can swap the list during the
  // filtering.
  auto entries = MARVENTO_TRY(state->sync_logs.lock(lock_failure::kSyncLogsRead));
  return filter_sync_logs_for_user(*entries, user_id);
}

Result<std::string> clear_sync_logs(const AppState& state, EventSink& events) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));

  const bool job_open = MARVENTO_TRY(state->pending_publish_sessions.with(
      lock_failure::kPublishSessions, [&](const auto& sessions) {
        return std::any_of(sessions.begin(), sessions.end(),
                           [&](const auto& item) { return item.second.owner_user_id == user_id; });
      }));
  if (job_open) return fail(std::string(kSyncLogsClearBlockedMessage));

  // The lambda returns void, which the store takes as a change, so the list is written and
  // announced even when nothing matched. If the write fails, its error is returned although the
  // entries are already gone from memory.
  MARVENTO_TRY_VOID(state->sync_logs.update(events, lock_failure::kSyncLogsUpdate, [&](SyncLogList& entries) {
    std::erase_if(entries, [&](const SyncLogEntry& entry) { return entry.user_id == user_id; });
  }));
  return std::string(kSyncLogsClearedMessage);
}

Result<void> finalize_stale_processing_logs(const AppState& state, EventSink& events) {
  // Read once for both passes, so the look and the update agree on which entries are stale.
  const std::uint64_t now = unix_timestamp_secs();
  // Every listing runs this and it mostly finds nothing to do: a look comes first, so such a run
  // costs no copy of the list.
  const bool needed = MARVENTO_TRY(state->sync_logs.with(lock_failure::kSyncLogsRead, [&](const SyncLogList& entries) {
    // Must cover every case the update below changes, or such an entry would wait until another
    // one triggers the update.
    return std::any_of(entries.begin(), entries.end(), [&](const SyncLogEntry& entry) {
      const std::string_view status = normalized_stored_status(entry.status);
      return entry.status != status || (status == sync_log_status::kProcessing && is_stale(now, entry.updated_at));
    });
  }));
  if (!needed) return {};
  // The lock was free since the look, so every entry is judged again here.
  return state->sync_logs.update(events, lock_failure::kSyncLogsRead, [&](SyncLogList& entries) {
    bool changed = false;
    for (auto& entry : entries) {
      const std::string_view status = normalized_stored_status(entry.status);
      if (entry.status != status) {
        entry.status = std::string(status);
        changed = true;
      }
      // Comes after the normalising, so a "syncing" entry last updated 200 seconds ago turns into
      // processing and then fails in the same pass. An unknown word became failure above and
      // leaves here with its message and times untouched.
      if (entry.status != sync_log_status::kProcessing || !is_stale(now, entry.updated_at)) continue;
      entry.status = std::string(sync_log_status::kFailure);
      entry.status_message = stale_sync_log_message(entry.platform_key, entry.operation);
      entry.updated_at = now;
      entry.finished_at = now;
      changed = true;
    }
    return changed;
  });
}

Result<void> mark_sync_log_error(const AppState& state, EventSink& events, std::string_view log_id,
                                 std::string_view message) {
  return state->sync_logs.update(events, lock_failure::kSyncLogsUpdate, [&](SyncLogList& entries) {
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const SyncLogEntry& candidate) { return candidate.id == log_id; });
    if (entry == entries.end()) return false;
    const std::uint64_t now = unix_timestamp_secs();
    entry->status = std::string(sync_log_status::kFailure);
    entry->status_message = std::string(message);
    entry->updated_at = now;
    entry->finished_at = now;
    return true;
  });
}

void remove_sync_logs_of_account(SyncLogList& entries, std::string_view account_id,
                                 std::optional<std::string_view> owner) {
  std::erase_if(entries, [&](const SyncLogEntry& entry) {
    // The missing owner is tested first, so an empty optional is never dereferenced.
    return entry.account_id == account_id && (!owner || entry.user_id == *owner);
  });
}

}  // namespace marvento
