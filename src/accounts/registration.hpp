#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

// Every command of the accounts folder: the account list's and the sign-in's.
void register_accounts_commands(CommandTable& table);

}  // namespace marvento
