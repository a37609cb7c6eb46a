/*
 * Switches the active desktop user in a fixed order: store the id, hand over ownerless records,
 * then announce both lists. The handover treats accounts before sync logs, because an ownerless
 * entry follows the account it names. For each list a read-only look decides whether the changing
 * pass runs at all. A failure at any step returns at once and leaves the earlier steps in place.
 */
#include "state/active_user.hpp"

#include <algorithm>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/text.hpp"

namespace marvento {

Result<void> set_active_desktop_user(const AppState& state, EventSink& events,
                                     const std::optional<std::string>& user_id) {
  const auto normalized = normalize_optional_user_id(user_id);
  const std::string shown = normalized ? log_line_text(*normalized, 256) : "<none>";
  spdlog::info("Syncing active desktop user context. user_id={}", shown);

  {
    // The block releases this lock before the announcements, which lock the same field themselves
    // to learn whose records to send.
    auto active = MARVENTO_TRY(state->active_desktop_user.lock(lock_failure::kActiveUserUpdate));
    *active = normalized;
  }

  // A failure here returns with the new user already active and neither list announced.
  if (normalized) MARVENTO_TRY_VOID(migrate_legacy_desktop_data_for_user(state, *normalized));

  // Must follow the migration: its updates send no events, so these payloads are what carries the
  // adopted records.
  MARVENTO_TRY_VOID(state->accounts.announce(events, lock_failure::kAccountsRead));
  MARVENTO_TRY_VOID(state->sync_logs.announce(events, lock_failure::kSyncLogsRead));

  spdlog::info("Finished syncing active desktop user context. user_id={}", shown);
  return {};
}

Result<void> migrate_legacy_desktop_data_for_user(const AppState& state, std::string_view user_id) {
  const std::string owner = trim(user_id);
  if (owner.empty()) return {};

  // Every page load of a signed-in page runs this and it mostly finds nothing to adopt: a look
  // comes first, so such a run costs no copy of either list.
  std::vector<std::string> owned_account_ids;
  // With owner "u1" and stored owners absent, " u1 " and "u2", the first two ask for a change and
  // all but the third are collected. When nothing needs changing, the collected ids serve the
  // sync-log pass as they are.
  const bool accounts_need = MARVENTO_TRY(state->accounts.with(lock_failure::kAccountsUpdate, [&](const AccountList& accounts) {
    bool need = false;
    for (const auto& account : accounts) {
      const auto normalized = normalize_optional_user_id(account.user_id);
      if (!normalized || *normalized != account.user_id) need = true;
      if (!normalized || *normalized == owner) owned_account_ids.push_back(account.id);
    }
    return need;
  }));
  if (accounts_need) {
    // The lock was released after the look, so the list may have changed; the ids are gathered
    // afresh from the list being updated.
    owned_account_ids.clear();
    MARVENTO_TRY_VOID(state->accounts.update_unannounced(lock_failure::kAccountsUpdate, [&](AccountList& accounts) {
      bool accounts_changed = false;
      for (auto& account : accounts) {
        const auto normalized = normalize_optional_user_id(account.user_id);
        if (!normalized) {
          account.user_id = owner;
          accounts_changed = true;
        } else if (*normalized != account.user_id) {
          account.user_id = normalized;
          accounts_changed = true;
        }
        // Tested after the owner was rewritten, so adopted and freshly trimmed accounts count as
        // well.
        if (account.user_id == owner) owned_account_ids.push_back(account.id);
      }
      return accounts_changed;
    }));
  }

  const auto is_owned_account = [&](const std::string& account_id) {
    return std::find(owned_account_ids.begin(), owned_account_ids.end(), account_id) != owned_account_ids.end();
  };
  const bool entries_need = MARVENTO_TRY(state->sync_logs.with(lock_failure::kSyncLogsUpdate, [&](const SyncLogList& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const SyncLogEntry& entry) {
      const auto normalized = normalize_optional_user_id(entry.user_id);
      if (normalized) return *normalized != entry.user_id;
      // A blank owner needs a change even when the account is someone else's, since the update
      // turns it into an absent one.
      return entry.user_id.has_value() || is_owned_account(entry.account_id);
    });
  }));
  if (!entries_need) return {};
  return state->sync_logs.update_unannounced(lock_failure::kSyncLogsUpdate, [&](SyncLogList& entries) {
    bool entries_changed = false;
    for (auto& entry : entries) {
      const auto normalized = normalize_optional_user_id(entry.user_id);
      if (normalized) {
        if (*normalized != entry.user_id) {
          entry.user_id = normalized;
          entries_changed = true;
        }
        // An entry with an owner keeps it, even if its account now belongs to `user_id`.
        continue;
      }
      if (entry.user_id) {
        entry.user_id.reset();
        entries_changed = true;
      }
      if (is_owned_account(entry.account_id)) {
        entry.user_id = owner;
        entries_changed = true;
      }
    }
    return entries_changed;
  });
}

}  // namespace marvento
