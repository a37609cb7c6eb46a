#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

// list_connected_accounts, remove_connected_account, list_baijiahao_categories,
// refresh_connected_account_status and refresh_baijiahao_account_status.
void register_account_commands(CommandTable& table);

}  // namespace marvento
