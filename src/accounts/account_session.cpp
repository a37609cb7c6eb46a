/*
 * Carries a stored account's web session into a window. A session is built from the account
 * record, fills the window options with its store and directory, and later sets its cookies in the
 * open window by label.
 */
#include "accounts/account_session.hpp"

#include "accounts/account_list.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/identifiers.hpp"
#include "accounts/platform_cookies.hpp"

namespace marvento {

AccountSession AccountSession::of(const ConnectedAccount& account, PlatformKey platform) {
  return AccountSession{std::string(descriptor(platform).key_text), account.id,
                        std::filesystem::path(account.profile_dir), stored_cookies_for_account(account)};
}

void AccountSession::place(WindowOptions& options) const {
  options.data_store = platform_data_store_identifier(platform_key, name);
  options.data_dir = dir;
}

Result<void> AccountSession::ensure_dir() const {
  MARVENTO_TRY(ensure_profile_dir(dir));
  return {};
}

Result<void> AccountSession::apply_cookies(Shell& shell, std::string_view window_label) const {
  // Clearing comes first, as it would otherwise remove the session's own cookies too.
  MARVENTO_TRY_VOID(clear_platform_cookies(shell, window_label, platform_key));
  return apply_stored_cookies(shell, window_label, cookies);
}

}  // namespace marvento
