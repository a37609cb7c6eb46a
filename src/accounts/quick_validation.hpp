#pragma once

#include <string_view>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "state/app_state.hpp"

namespace marvento {

// Re-checks one stored account over HTTP with its stored cookies, without a window. On success
// the account is "connected" with refreshed profile, cookie fields and check time, and the
// stored record comes back; otherwise the outcome is recorded in the account's status and the
// user-facing error text comes back. Callers check access first and name the record their check
// found: another user's record of the same id is never read or changed.
Result<ConnectedAccount> quick_validate_zhihu_account(const AppState& state, EventSink& events,
                                                      const AccountKey& account);
Result<ConnectedAccount> quick_validate_toutiao_account(const AppState& state, EventSink& events,
                                                        const AccountKey& account);
Result<ConnectedAccount> quick_validate_baijiahao_account(const AppState& state, EventSink& events,
                                                          const AccountKey& account);

// The position of the first record with this id.
std::optional<std::size_t> account_position_by_id(const AccountList& accounts, std::string_view account_id);

namespace quick_validation_detail {

// Copy of the record `account` names, read under the account lock; `not_found` otherwise.
Result<ConnectedAccount> copy_account(const AppState& state, const AccountKey& account, std::string_view not_found);

// What a successful check writes into the stored record.
struct CheckOutcome {
  std::string status_message;
  std::string login_url;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::vector<StoredCookie> cookies;
};

// Writes the outcome into the record the key names now (records may have come and gone during
// the requests), then writes and announces the list.
Result<ConnectedAccount> store_success(const AppState& state, EventSink& events, const AccountKey& account,
                                       CheckOutcome outcome, std::string_view gone_message);

// The text to fail with after recording a failure: the failure text, or the mark's own error.
std::string after_mark(Result<void> marked, std::string failure_text);

}  // namespace quick_validation_detail

}  // namespace marvento
