/*
 * Lists, removes and re-marks stored accounts, and guards the deletion of their session
 * directories. Listing and removal are limited to the active user, while marking finds its record
 * by the key it is given. Removal copies the owned record under a read lock, erases it in a second
 * locked update, drops its sync logs and only then deletes its directory, so a failed store update
 * leaves the files in place.
 */
#include "accounts/account_list.hpp"

#include <algorithm>
#include <system_error>

#include "core/clock.hpp"
#include "models/platform.hpp"
#include "state/sync_logs.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace fs = std::filesystem;

namespace {

// A stored path is a user-editable string: resolve it fully before trusting it with a
// recursive delete.
void delete_session_directory(const ConnectedAccount& account) {
  // Best effort: an empty path, a missing directory or one outside the platform's session root
  // ends this quietly, since the account has already left the list and its removal stands.
  if (account.profile_dir.empty()) return;
  const fs::path dir(account.profile_dir);
  std::error_code ec;
  if (!fs::exists(dir, ec) || ec) return;
  if (!is_inside_platform_sessions_root(dir, account.platform_key)) return;
  // A link at the path itself goes, not what it points to.
  fs::remove_all(dir, ec);
}

// Serves both marking functions; a status of nullopt keeps the stored one. The record is looked up
// inside the update callback, so the position belongs to the list being changed.
Result<void> mark(const AppState& state, EventSink& events, const AccountKey& key,
                  std::optional<std::string_view> status, std::string_view status_message) {
  return state->accounts.update(events, lock_failure::kAccountsUpdate, [&](AccountList& accounts) {
    const auto position = account_position(accounts, key);
    if (!position) return false;
    ConnectedAccount* account = &accounts[*position];
    if (status) account->status = std::string(*status);
    account->status_message = std::string(status_message);
    account->updated_at = unix_timestamp_secs();
    return true;
  });
}

}  // namespace

bool is_inside_platform_sessions_root(const fs::path& path, std::string_view platform_key) {
  // Only the three platforms have a session root; any other stored key names none.
  if (!parse_platform_key(platform_key)) return false;
  auto root = platform_sessions_root_dir(platform_key);
  if (!root) return false;
  std::error_code ec;
  // A linked "sessions" directory or platform root would carry the delete elsewhere: the root
  // must resolve to itself under the resolved data directory.
  const fs::path sessions = root->parent_path();
  // symlink_status looks at the link itself, where status would follow it and report the target.
  if (fs::is_symlink(fs::symlink_status(sessions, ec)) || ec) return false;
  if (fs::is_symlink(fs::symlink_status(*root, ec)) || ec) return false;
  const fs::path real_root = fs::canonical(*root, ec);
  if (ec) return false;
  const fs::path real_data = fs::canonical(sessions.parent_path(), ec);
  // Links above the data directory are allowed, links below it are not: if /d resolves to /m/d,
  // the root /d/sessions/p must resolve to /m/d/sessions/p.
  if (ec || real_root != real_data / sessions.filename() / root->filename()) return false;
  const fs::path real_path = fs::canonical(path, ec);
  if (ec) return false;
  auto root_it = real_root.begin();
  auto path_it = real_path.begin();
  // Whole components are compared, not characters: under the root /d/sessions/p, the path
  // /d/sessions/pq fails at "pq", which a plain text prefix test would let through.
  for (; root_it != real_root.end(); ++root_it, ++path_it) {
    if (path_it == real_path.end() || *path_it != *root_it) return false;
  }
  // Something must be left over after the root: the root itself is refused, because deleting it
  // would take the other accounts' directories too.
  return path_it != real_path.end();
}

Result<AccountList> list_connected_accounts(const AppState& state) {
  const auto user = MARVENTO_TRY(current_active_user_id(state));
  // The user is looked up before the lock is taken, and the filter runs while it is held.
  auto accounts = state->accounts.lock(lock_failure::kAccountsRead);
  if (!accounts) return fail(accounts.error());
  return filter_accounts_for_user(**accounts, user);
}

Result<std::string> remove_connected_account(const AppState& state, EventSink& events, std::string_view account_id) {
  const auto user = MARVENTO_TRY(current_active_user_id(state));
  if (!user) return fail(std::string(kSignInRequiredMessage));

  ConnectedAccount removed;
  {
    auto accounts = state->accounts.lock(lock_failure::kAccountsRead);
    if (!accounts) return fail(accounts.error());
    const ConnectedAccount* found = nullptr;
    for (const auto& account : **accounts) {
      if (account.id == account_id && account.user_id == user) {
        found = &account;
        break;
      }
    }
    // An unknown id and an id owned by another user get the same answer.
    if (!found) return fail(std::string(kRemoveAccountDeniedMessage));
    // The copy outlives the lock, which the pointer into the list does not; the later steps still
    // need the id, owner, directory and name once the record is erased.
    removed = *found;
  }

  // The lock was released in between: look the record up again as it passed the owner check,
  // since another user's account may carry the same id.
  MARVENTO_TRY_VOID(state->accounts.update(events, lock_failure::kAccountsUpdate, [&](AccountList& list) -> Result<void> {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& a) { return a.id == removed.id && a.user_id == removed.user_id; });
    // The record vanished between the two locks: this call stops before it touches logs or files.
    if (it == list.end()) return fail("The account was not found.");
    list.erase(it);
    return {};
  }));

  MARVENTO_TRY_VOID(state->sync_logs.update(events, sync_log_store_update_error(), [&](SyncLogList& logs) {
    remove_sync_logs_of_account(logs, removed.id, *user);
  }));

  delete_session_directory(removed);
  return "已删除账号 " + removed.display_name + "。";
}

Result<void> mark_account_status(const AppState& state, EventSink& events, const AccountKey& account,
                                 std::string_view status, std::string_view status_message) {
  return mark(state, events, account, status, status_message);
}

Result<void> mark_account_status_message(const AppState& state, EventSink& events, const AccountKey& account,
                                         std::string_view status_message) {
  return mark(state, events, account, std::nullopt, status_message);
}

Result<fs::path> ensure_profile_dir(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail("Failed to prepare the platform profile directory: " + ec.message());
  return path;
}

std::string account_store_update_error() { return std::string(lock_failure::kAccountsUpdate); }
std::string sync_log_store_update_error() { return std::string(lock_failure::kSyncLogsUpdate); }

}  // namespace marvento
