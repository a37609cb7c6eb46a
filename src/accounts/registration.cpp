/*
 * Passes one table through both registrars, so their commands end up side by side.
 */
#include "accounts/registration.hpp"

#include "accounts/account_commands.hpp"
#include "accounts/sign_in_commands.hpp"

namespace marvento {

void register_accounts_commands(CommandTable& table) {
  register_account_commands(table);
  register_sign_in_commands(table);
}

}  // namespace marvento
