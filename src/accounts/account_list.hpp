#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace marvento {

inline constexpr std::string_view kRemoveAccountDeniedMessage = "当前用户无权删除该媒体账号。";

// The active desktop user's accounts, in stored order; empty without an active user.
Result<AccountList> list_connected_accounts(const AppState& state);

// Deletes one of the active user's accounts, every sync-log entry of it (any user's) and its
// session directory; answers "已删除账号 {displayName}。".
Result<std::string> remove_connected_account(const AppState& state, EventSink& events, std::string_view account_id);

// Sets status, message and `updatedAt` of the account record `account` names, writes the list
// and announces it. A record that is gone succeeds without writing.
Result<void> mark_account_status(const AppState& state, EventSink& events, const AccountKey& account,
                                 std::string_view status, std::string_view status_message);

// The same, keeping whatever status the stored record holds at the moment of the change.
Result<void> mark_account_status_message(const AppState& state, EventSink& events, const AccountKey& account,
                                         std::string_view status_message);

// Creates the directory and its parents; an existing one is fine. Answers the same path.
Result<std::filesystem::path> ensure_profile_dir(const std::filesystem::path& path);

// The texts a poisoned account or sync-log lock turns into when a change was asked for.
std::string account_store_update_error();
std::string sync_log_store_update_error();

// True when `path`, with `..` and links resolved, lies strictly below the platform's session
// root. Only such a directory is ever deleted on behalf of an account.
bool is_inside_platform_sessions_root(const std::filesystem::path& path, std::string_view platform_key);

}  // namespace marvento
