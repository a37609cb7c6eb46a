#pragma once

#include <filesystem>
#include <string_view>

#include "core/poisonable.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"
#include "storage/event_sink.hpp"

namespace marvento {

// The two store files, directly in the app data directory, and the labels that name them in
// every message about them.
inline constexpr std::string_view kAccountsFileName = "accounts.json";
inline constexpr std::string_view kSyncLogsFileName = "sync-logs.json";
inline constexpr std::string_view kAccountStoreLabel = "account store";
inline constexpr std::string_view kSyncLogStoreLabel = "sync log store";

// Read a store file: a missing file is an empty list; a file that cannot be read or is not a
// JSON array of valid records fails ("Failed to read the {}: {}", "Failed to parse the {}: {}")
// and is left as it is.
Result<AccountList> load_accounts();
Result<SyncLogList> load_sync_logs();

// The start-up form of the loaders: a file that exists but cannot be read or parsed is renamed
// beside itself (bytes intact, "<name>.unreadable-<unix seconds>"), a Warn line says where,
// and the list starts empty, so the next write cannot destroy the records it may still hold.
// Fails only when the data directory cannot be had or the file cannot be moved aside.
Result<AccountList> load_accounts_or_set_aside();
Result<SyncLogList> load_sync_logs_or_set_aside();

// Write the whole list of all desktop users to its file (indented JSON, mode 0600, replaced
// atomically). Copies are written in the order they were taken: a copy older than one
// already written is dropped as superseded (success, and its event is then skipped too).
// They send no event.
Result<void> persist_accounts(const Versioned<AccountList>& accounts);
Result<void> persist_sync_logs(const Versioned<SyncLogList>& entries);

// Send "accounts-updated" / "sync-logs-updated" with the part of the list owned by the
// desktop user active at the moment of sending (an empty array without one). A copy older
// than one already written or announced is not announced.
void emit_accounts_updated(const AppState& state, EventSink& events, const Versioned<AccountList>& accounts);
void emit_sync_logs_updated(const AppState& state, EventSink& events, const Versioned<SyncLogList>& entries);

// Write, and only after a successful write announce. The write's error is returned unchanged
// and then nothing is announced. The names tell their callers apart; they behave alike.
Result<void> persist_account_update(const AppState& state, EventSink& events, const Versioned<AccountList>& accounts);
Result<void> persist_accounts_and_emit(const AppState& state, EventSink& events, const Versioned<AccountList>& accounts);
Result<void> persist_sync_log_update(const AppState& state, EventSink& events, const Versioned<SyncLogList>& entries);
Result<void> persist_sync_logs_and_emit(const AppState& state, EventSink& events, const Versioned<SyncLogList>& entries);
Result<void> persist_sync_logs_and_notify_updates(const AppState& state, EventSink& events,
                                                  const Versioned<SyncLogList>& entries);

}  // namespace marvento
