#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/poisonable.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "models/sessions.hpp"
#include "models/sync_log.hpp"
#include "state/list_store.hpp"

namespace marvento {

// The fixed texts of the state's field locks. A poisoned field answers one of these and is
// never read again.
namespace lock_failure {
inline constexpr std::string_view kActiveUserRead = "Failed to access the active desktop user.";
inline constexpr std::string_view kActiveUserUpdate = "Failed to update the active desktop user.";
inline constexpr std::string_view kAccountsRead = "Failed to read the account store.";
inline constexpr std::string_view kAccountsUpdate = "Failed to update the account store.";
inline constexpr std::string_view kAccountsReadForSmokeTest = "Failed to read the account store for smoke test.";
inline constexpr std::string_view kSyncLogsRead = "Failed to read the sync log store.";
inline constexpr std::string_view kSyncLogsUpdate = "Failed to update the sync log store.";
inline constexpr std::string_view kLoginSessions = "Failed to access the login session.";
inline constexpr std::string_view kStatusCheckSessions = "Failed to access the status check state.";
inline constexpr std::string_view kPublishSessions = "Failed to access the publish session state.";
inline constexpr std::string_view kPublishSessionStore = "Failed to store the publish session.";
inline constexpr std::string_view kPublishSessionRollback = "Failed to rollback the publish session.";
}  // namespace lock_failure

// Answers of the access helpers.
inline constexpr std::string_view kSignInRequiredMessage = "请先登录 Marvento 账号，再管理媒体账号。";
inline constexpr std::string_view kAccountAccessDeniedMessage = "当前用户无权访问该媒体账号。";
inline constexpr std::string_view kAccountNotFoundMessage = "未找到对应的媒体账号。";

// The program's one in-memory state. Each field sits behind a lock of its own, and nothing ever
// holds two of them at once: lock one, change or copy, release, and only then write files,
// send events, make requests or touch windows. The two lists change only through their
// store's `update`, which keeps that rule and writes and announces each change.
struct AppStateInner {
  // Web-service user id of the desktop user signed in to the user interface, stored trimmed.
  Poisonable<std::optional<std::string>> active_desktop_user;
  // Every desktop user's accounts, in the order of accounts.json.
  AccountStore accounts;
  // Every desktop user's sync-log entries, newest first.
  SyncLogStore sync_logs;
  // Sign-in windows waiting for confirmation, by window label.
  Poisonable<std::unordered_map<std::string, PendingLoginSession>> pending_login_sessions;
  // Status-check windows, by window label: the id of the account each one checks.
  Poisonable<std::unordered_map<std::string, std::string>> status_check_sessions;
  // Publish windows waiting for their result, by window label.
  Poisonable<std::unordered_map<std::string, PendingPublishSession>> pending_publish_sessions;

  AppStateInner() : AppStateInner(AccountList{}, SyncLogList{}) {}
  // `max_store_bytes` caps each store file's text: the stores' own cap unless a test asks for less.
  AppStateInner(AccountList loaded_accounts, SyncLogList loaded_sync_logs,
                std::uint64_t max_store_bytes = kMaxStoreFileBytes)
      : accounts(kAccountsFileName, kAccountStoreLabel, kAccountsUpdatedEvent, active_desktop_user,
                 std::move(loaded_accounts), max_store_bytes),
        sync_logs(kSyncLogsFileName, kSyncLogStoreLabel, kSyncLogsUpdatedEvent, active_desktop_user,
                  std::move(loaded_sync_logs), max_store_bytes) {}
};

// A copyable handle; every copy reaches the same AppStateInner, which lives as long as its
// last handle.
class AppState {
 public:
  // No active user, empty lists, empty session maps.
  AppState() : inner_(std::make_shared<AppStateInner>()) {}
  // No active user, the two lists as loaded, empty session maps.
  AppState(AccountList accounts, SyncLogList sync_logs, std::uint64_t max_store_bytes = kMaxStoreFileBytes)
      : inner_(std::make_shared<AppStateInner>(std::move(accounts), std::move(sync_logs), max_store_bytes)) {}

  AppStateInner& operator*() const { return *inner_; }
  AppStateInner* operator->() const { return inner_.get(); }
  AppStateInner& inner() const { return *inner_; }

  bool operator==(const AppState& other) const { return inner_ == other.inner_; }

 private:
  std::shared_ptr<AppStateInner> inner_;
};

// The state at start-up: both lists read from their files, a file that cannot be read moved
// aside (the list then starts empty). Fails only when the data directory cannot be had or a
// file cannot be moved aside.
Result<AppState> load_app_state();

// Absent stays absent; otherwise trimmed of Unicode white space, and an empty result is absent.
std::optional<std::string> normalize_optional_user_id(const std::optional<std::string>& user_id);

// The active desktop user, normalised.
Result<std::optional<std::string>> current_active_user_id(const AppState& state);
// The same for the active-user slot itself.
Result<std::optional<std::string>> active_user_of(Poisonable<std::optional<std::string>>& active_user);

// A copy of the first account with this `id`, whoever owns it.
Result<ConnectedAccount> find_account_by_id(const AppState& state, std::string_view account_id);

// One stored account as an owner check found it: the first record in list order with this `id`
// and this owner (`userId` equal byte for byte, or absent on both). Ids need not be unique, so
// every step of a request after its owner check names the record this way, never by id alone.
struct AccountKey {
  std::string id;
  std::optional<std::string> owner;

  bool matches(const ConnectedAccount& account) const { return account.id == id && account.user_id == owner; }
  bool operator==(const AccountKey&) const = default;
};

// The position of that record in `accounts`, if it holds one.
std::optional<std::size_t> account_position(const AccountList& accounts, const AccountKey& key);

// A copy of that record; "未找到对应的媒体账号。" when there is none.
Result<ConnectedAccount> find_account(const AppState& state, const AccountKey& key);

// Copies of the records whose `userId` equals `user_id` byte for byte, in list order; empty
// without a user. They take no lock: pass a list held under its lock or a copy.
AccountList filter_accounts_for_user(const AccountList& accounts, const std::optional<std::string>& user_id);
SyncLogList filter_sync_logs_for_user(const SyncLogList& entries, const std::optional<std::string>& user_id);
// The same records in place, for reading them while the list stays locked.
std::vector<const SyncLogEntry*> sync_logs_owned_by(const SyncLogList& entries, const std::optional<std::string>& user_id);

// Succeeds when a desktop user is active and owns an account with this `id`, and answers the key
// of that user's record. An unknown id and another user's account get the same answer, so ids
// of other users cannot be probed.
Result<AccountKey> ensure_active_user_can_access_account(const AppState& state, std::string_view account_id);

}  // namespace marvento
