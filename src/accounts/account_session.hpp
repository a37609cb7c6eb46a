#pragma once

// An account's web session: the cookie store and directory it signed in with, named by its
// platform and its session name (which becomes the account's id), so that every later window
// of the account, a publish window say, opens the same store with the account's cookies in it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "models/account.hpp"
#include "models/platform.hpp"
#include "shell/shell.hpp"

namespace marvento {

struct AccountSession {
  std::string platform_key;
  std::string name;  // the sign-in's session name; the account's id
  std::filesystem::path dir;
  std::vector<StoredCookie> cookies;  // what its windows are signed in with; none for a new sign-in

  // The session a stored account signed in with, for a window of `platform`, with the
  // account's cookies ready to be set.
  static AccountSession of(const ConnectedAccount& account, PlatformKey platform);

  // The window opens in the session's store and directory.
  void place(WindowOptions& options) const;
  // Creates the directory and its parents; an existing one is fine.
  Result<void> ensure_dir() const;
  // The store may still hold other platform cookies (a publish window shares its account's
  // sign-in store): they give way to the session's, set in order.
  Result<void> apply_cookies(Shell& shell, std::string_view window_label) const;
};

}  // namespace marvento
