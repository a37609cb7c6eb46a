#pragma once

// What every platform's sign-in shares: the sign-in window and its session, the claim that
// decides which trigger owns a sign-in, the storing of the new account, the closer, and the
// address tests of the platforms' signed-in pages.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/login_error.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "models/platform.hpp"
#include "models/payloads.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

inline constexpr std::string_view kLoginSessionExpiredMessage = "The login session has expired, please reopen it.";
inline constexpr std::string_view kLoginSessionCreateFailure = "Failed to create the login session.";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kLoginWindowWidth = 1180;
inline constexpr int kLoginWindowHeight = 860;

// Whether a sign-in still waits under this label; a poisoned map answers false.
bool has_pending_login_session(const AppState& state, std::string_view window_label);

// Removes the window's pending session: whoever gets it owns the sign-in's outcome.
LoginResult<PendingLoginSession> claim_pending_login_session(const AppState& state, std::string_view window_label);

// The close handler of every sign-in window: an unconfirmed sign-in loses its pending session
// and its session directory; a confirmed one keeps the directory, which its account holds.
CloseHandler sign_in_close_handler(AppState state);

// Closes the sign-in window 120 ms from now, on a thread of its own, if it is still open.
void start_login_window_closer(Shell& app, std::string window_label);

// The platform's cookies read from the window: up to 8 reads 250 ms apart, until one gives
// any cookie. A read that fails counts as none.
Result<std::vector<StoredCookie>> read_login_cookies(
    const std::function<Result<std::vector<StoredCookie>>()>& read);

// Appends the new account, writes the list and announces it; only after a good write runs
// `after_write`, brings the main window forward and has the sign-in window closed.
Result<void> store_signed_in_account(Shell& app, const AppState& state, std::string_view window_label,
                                     const ConnectedAccount& account,
                                     const std::function<void()>& after_write = {});

// What the sign-in windows of the platforms differ in.
struct SignInWindowSpec {
  PlatformKey platform;
  std::string_view title;
  std::string script;
  std::string sign_in_url;
  std::function<PageLoadHandler(Shell& app, AppState state, std::string label)> page_load_handler;
  std::function<void(Shell& app, AppState state, std::string label)> start_watchdog;
  std::string_view reset_error;       // {} = the system's cause
  std::string_view create_error;
  std::string_view window_error;
  std::string_view navigation_error;
  std::string_view reply;
  std::string_view opened_log;        // {} = label, user; empty for none
};

// Opens one more sign-in window for the active desktop user, with a session, directory and
// data store of its own, and starts its watchdog.
Result<std::string> open_sign_in_window(Shell& app, const AppState& state, const SignInWindowSpec& spec);

// The signed-in pages, judged on the address trimmed of white space, byte for byte.
// Toutiao's creator home: exactly the back office's /profile_v4, or below /profile_v4/.
bool is_toutiao_creator_home_url(std::string_view url);
// The Toutiao page that starts a page-load finalizer: the back office's /profile_v4/index...
bool is_toutiao_creator_index_url(std::string_view url);
// Any Baijiahao back-office page that is no sign-in redirect (the Baidu sign-in host nowhere in it).
bool is_baijiahao_creator_domain_url(std::string_view url);

// The source texts of a confirmation that no page reported.
inline constexpr std::string_view kWatchdogSource = "watchdog";
inline constexpr std::string_view kPageLoadSource = "page-load";

// A confirmation called for a window that is not one of the platform's sign-in windows.
std::string wrong_login_window_text(PlatformKey platform);

// Whether an error of a background confirmation goes unlogged: it is of one of the `silent` kinds.
bool is_silent_login_error(const LoginError& error, std::initializer_list<LoginErrorKind> silent);

}  // namespace marvento
