/*
 * Loads the state and answers questions about who owns which record. The lookups that take the
 * state hold one field's lock at a time and return copies, so callers work on after the lock is
 * gone. The filters take a list the caller already has. A request first obtains a key from the
 * access check, and the key then finds the same record again in later steps.
 */
#include "state/app_state.hpp"

#include "core/text.hpp"

namespace marvento {

namespace {

// The pointers lead into `records` and hold only while that vector stays unchanged. No user yields
// nothing, not the ownerless records.
template <class Record>
std::vector<const Record*> owned_by(const std::vector<Record>& records, const std::optional<std::string>& user_id) {
  std::vector<const Record*> owned;
  if (!user_id) return owned;
  for (const auto& record : records) {
    if (record.user_id && *record.user_id == *user_id) owned.push_back(&record);
  }
  return owned;
}

template <class Record>
std::vector<Record> filter_for_user(const std::vector<Record>& records, const std::optional<std::string>& user_id) {
  std::vector<Record> owned;
  for (const Record* record : owned_by(records, user_id)) owned.push_back(*record);
  return owned;
}

}  // namespace

// The first failure ends the start, so the sync logs are not read when the accounts fail.
Result<AppState> load_app_state() {
  AppState state;
  MARVENTO_TRY_VOID(state->accounts.load_or_set_aside());
  MARVENTO_TRY_VOID(state->sync_logs.load_or_set_aside());
  return state;
}

// " u1 " becomes "u1", and "  " becomes absent, so a present result is never empty.
std::optional<std::string> normalize_optional_user_id(const std::optional<std::string>& user_id) {
  if (!user_id) return std::nullopt;
  std::string trimmed = trim(*user_id);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Copies the value out under the lock and trims it after release, keeping the hold short.
Result<std::optional<std::string>> active_user_of(Poisonable<std::optional<std::string>>& active_user) {
  std::optional<std::string> stored;
  {
    auto user = MARVENTO_TRY(active_user.lock(lock_failure::kActiveUserRead));
    stored = *user;
  }
  return normalize_optional_user_id(stored);
}

Result<std::optional<std::string>> current_active_user_id(const AppState& state) {
  return active_user_of(state->active_desktop_user);
}

Result<ConnectedAccount> find_account_by_id(const AppState& state, std::string_view account_id) {
  auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsRead));
  for (const auto& account : *accounts) {
    if (account.id == account_id) return account;
  }
  return fail(std::string(kAccountNotFoundMessage));
}

// For accounts ("a", "u1") and ("a", "u2"), the key ("a", "u2") gives 1. A key without an owner
// matches only ownerless accounts.
std::optional<std::size_t> account_position(const AccountList& accounts, const AccountKey& key) {
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (key.matches(accounts[i])) return i;
  }
  return std::nullopt;
}

// The position is found and used under one lock, because an index may go stale once the list can
// change.
Result<ConnectedAccount> find_account(const AppState& state, const AccountKey& key) {
  auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsRead));
  if (auto position = account_position(*accounts, key)) return (*accounts)[*position];
  return fail(std::string(kAccountNotFoundMessage));
}

AccountList filter_accounts_for_user(const AccountList& accounts, const std::optional<std::string>& user_id) {
  return filter_for_user(accounts, user_id);
}

SyncLogList filter_sync_logs_for_user(const SyncLogList& entries, const std::optional<std::string>& user_id) {
  return filter_for_user(entries, user_id);
}

std::vector<const SyncLogEntry*> sync_logs_owned_by(const SyncLogList& entries, const std::optional<std::string>& user_id) {
  return owned_by(entries, user_id);
}

// The user's lock is released before the accounts are locked. The key records the user at this
// moment; the account may vanish afterwards, so a later find_account with it can still fail.
Result<AccountKey> ensure_active_user_can_access_account(const AppState& state, std::string_view account_id) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  if (!user_id) return fail(std::string(kSignInRequiredMessage));
  AccountKey key{std::string(account_id), user_id};
  auto accounts = MARVENTO_TRY(state->accounts.lock(lock_failure::kAccountsRead));
  if (account_position(*accounts, key)) return key;
  return fail(std::string(kAccountAccessDeniedMessage));
}

}  // namespace marvento
