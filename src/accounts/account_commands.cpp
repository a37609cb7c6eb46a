/*
 * Fills the command table with the account commands. Three of them share one template that reads
 * the event sink, the state and the account id from the call and answers with the operation's
 * message. The two listing commands answer with compact JSON instead, and a failed argument or
 * operation becomes the command's failure.
 */
#include "accounts/account_commands.hpp"

#include "accounts/account_list.hpp"
#include "accounts/baijiahao_categories.hpp"
#include "accounts/status_refresh.hpp"
#include "models/json_forms.hpp"

namespace marvento {

namespace {

// The operations that take the application, the state and one account id.
template <Result<std::string> (*Operation)(const AppState&, EventSink&, std::string_view)>
CommandAnswer with_account_id(const CommandCall& call) {
  // The arguments are read in a fixed order, so a call that lacks several fails on the first of
  // them.
  EventSink* events = MARVENTO_TRY(events_argument(call));
  const AppState* state = MARVENTO_TRY(state_argument(call));
  const std::string account_id = MARVENTO_TRY(text_argument(call, "accountId"));
  return answer_message(MARVENTO_TRY(Operation(*state, *events, account_id)));
}

}  // namespace

void register_account_commands(CommandTable& table) {
  table.add("list_connected_accounts", [](const CommandCall& call) -> CommandAnswer {
    const AppState* state = MARVENTO_TRY(state_argument(call));
    return write_json_compact(MARVENTO_TRY(list_connected_accounts(*state)));
  });
  table.add("remove_connected_account", with_account_id<remove_connected_account>);
  table.add("refresh_connected_account_status", with_account_id<refresh_connected_account_status>);
  table.add("refresh_baijiahao_account_status", with_account_id<refresh_baijiahao_account_status>);
  // Ignores the call: the categories are fetched without any account's cookies.
  table.add("list_baijiahao_categories", [](const CommandCall&) -> CommandAnswer {
    return write_json_compact(MARVENTO_TRY(list_baijiahao_categories()));
  });
}

}  // namespace marvento
