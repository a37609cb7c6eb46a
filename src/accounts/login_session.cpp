/*
 * Carries a platform sign-in from its window to a stored account. open_sign_in_window makes a
 * session directory, records a pending session under the window's label and opens the window with
 * the spec's page-load handler and watchdog. The locked map of pending sessions is the shared
 * state: a claim takes the entry out, and closing the window takes it out too but also deletes the
 * directory. The claim must therefore come before store_signed_in_account, whose closer shuts the
 * window; an entry still pending then would cost the new account its directory.
 */
#include "accounts/login_session.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/account_session.hpp"
#include "accounts/identifiers.hpp"
#include "commands/shell_event_sink.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "models/platform_hosts.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

constexpr int kCookieReads = 8;
constexpr auto kCookieReadPause = std::chrono::milliseconds(250);
constexpr auto kCloserDelay = std::chrono::milliseconds(120);

}  // namespace

bool has_pending_login_session(const AppState& state, std::string_view window_label) {
  auto sessions = state->pending_login_sessions.lock(lock_failure::kLoginSessions);
  // A false answer also ends a watchdog, which takes it to mean that the sign-in is over.
  if (!sessions) return false;
  return (*sessions)->contains(std::string(window_label));
}

LoginResult<PendingLoginSession> claim_pending_login_session(const AppState& state, std::string_view window_label) {
  auto sessions = MARVENTO_TRY(state->pending_login_sessions.lock(lock_failure::kLoginSessions));
  // Finding and removing are one step under the lock, so when several triggers race for a label at
  // most one gets the session and the others get SessionExpired.
  auto node = sessions->extract(std::string(window_label));
  if (node.empty()) return login_fail(LoginErrorKind::SessionExpired, std::string(kLoginSessionExpiredMessage));
  return std::move(node.mapped());
}

CloseHandler sign_in_close_handler(AppState state) {
  // The handler outlives this call, so it keeps its own copy of the state handle.
  return [state](const std::string& label) {
    // Moved out of the map under the lock and used after the inner block has released it, so that
    // deleting files does not hold up other sign-ins.
    std::optional<PendingLoginSession> removed;
    {
      auto sessions = state->pending_login_sessions.lock(lock_failure::kLoginSessions);
      if (!sessions) return;
      auto node = (*sessions)->extract(label);
      if (!node.empty()) removed = std::move(node.mapped());
    }
    // Nothing was pending: the sign-in was claimed before the window closed, and the directory has
    // to stay.
    if (!removed) return;
    std::error_code ec;
    if (std::filesystem::symlink_status(removed->session_dir, ec).type() != std::filesystem::file_type::not_found &&
        !ec) {
      std::filesystem::remove_all(removed->session_dir, ec);
    }
  };
}

void start_login_window_closer(Shell& app, std::string window_label) {
  // The thread holds the Shell by address, so the Shell must outlive it.
  Shell* shell = &app;
  spawn_detached([shell, label = std::move(window_label)] {
    sleep_for(kCloserDelay);
    // Asked after the pause, because the user may have closed the window in the meantime.
    if (shell->has_window(label)) (void)shell->close(label);
  });
}

Result<std::vector<StoredCookie>> read_login_cookies(
    const std::function<Result<std::vector<StoredCookie>>()>& read) {
  Result<std::vector<StoredCookie>> last = std::vector<StoredCookie>{};
  // Eight reads have seven pauses between them, so an empty store costs 7 x 250 ms = 1.75 s plus
  // the time of the reads.
  for (int attempt = 1; attempt <= kCookieReads; ++attempt) {
    last = read();
    if (last && !last->empty()) return last;
    if (attempt < kCookieReads) sleep_for(kCookieReadPause);
  }
  // The outcome of the eighth read alone: its error if it failed, an empty list if it found
  // nothing. Errors of earlier reads are dropped.
  return last;
}

Result<void> store_signed_in_account(Shell& app, const AppState& state, std::string_view window_label,
                                     const ConnectedAccount& account, const std::function<void()>& after_write) {
  ShellEventSink events(app);
  MARVENTO_TRY_VOID(state->accounts.update(events, lock_failure::kAccountsUpdate,
                                           [&](AccountList& accounts) { accounts.push_back(account); }));
  if (after_write) after_write();
  // The account is already written here, so a main window that cannot be shown or focused does not
  // turn the result into a failure.
  if (app.has_window(kMainWindowLabel)) {
    (void)app.show(kMainWindowLabel);
    (void)app.focus(kMainWindowLabel);
  }
  // Copied into a string, since the closer's thread may outlast the text behind the view.
  start_login_window_closer(app, std::string(window_label));
  return {};
}

Result<std::string> open_sign_in_window(Shell& app, const AppState& state, const SignInWindowSpec& spec) {
  const auto user_id = MARVENTO_TRY(current_active_user_id(state));
  // Tested before anything is created, so a refusal leaves no directory and no pending entry
  // behind.
  if (!user_id) return fail(std::string(kSignInRequiredMessage));

  const PlatformDescriptor& platform = descriptor(spec.platform);
  // This one name serves as directory name and session name and, sanitized and prefixed, as the
  // window label. The microseconds tell apart several sign-ins on the same platform.
  const std::string session_name = fmt::format("{}-{}", platform.key_text, unix_micros());
  const std::string label =
      fmt::format("{}{}", platform.login_label_prefix, sanitize_label_fragment(session_name));

  const auto sessions_dir = MARVENTO_TRY(platform_sessions_root_dir(platform.key_text));
  const auto session_dir = sessions_dir / session_name;
  const AccountSession session{std::string(platform.key_text), session_name, session_dir, {}};
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing too, and
  // remove_all then deletes the link and not its target.
  const auto existing = std::filesystem::symlink_status(session_dir, ec);
  if (!ec && existing.type() != std::filesystem::file_type::not_found) {
    std::filesystem::remove_all(session_dir, ec);
    if (ec) return fail(fmt::format(fmt::runtime(spec.reset_error), ec.message()));
  }
  // The directory and the store beside it will hold the account's cookies: owner only.
  if (auto created = make_platform_session_dir(platform.key_text, session_name); !created) {
    return fail(fmt::format(fmt::runtime(spec.create_error), created.error()));
  }

  {
    // Recorded before the window and the watchdog exist: the watchdog ends at its first poll if it
    // finds no entry under the label.
    auto pending = state->pending_login_sessions.lock(kLoginSessionCreateFailure);
    if (!pending) return fail(std::string(kLoginSessionCreateFailure));
    (**pending)[label] = PendingLoginSession{*user_id, session_name, session_dir};
  }

  // The window starts on a blank page because the clearing and the cookies below address it by
  // label, and both have to be done before the sign-in page loads.
  const std::string start = "about:blank";
  MARVENTO_TRY(url::parse_absolute(start));
  WindowOptions options;
  options.label = label;
  options.title = std::string(spec.title);
  options.width = kLoginWindowWidth;
  options.height = kLoginWindowHeight;
  options.visible = true;
  options.centered = true;
  options.url = start;
  options.init_script = spec.script;
  session.place(options);
  options.on_page_load = spec.page_load_handler(app, state, label);
  if (auto opened = app.open_window(std::move(options)); !opened) {
    return fail(fmt::format(fmt::runtime(spec.window_error), opened.error()));
  }
  (void)app.set_close_handler(label, sign_in_close_handler(state));

  // Waited for: the first page must not race the clearing of the store.
  (void)app.clear_browsing_data(label);
  // Comes after the clearing, which would otherwise wipe the cookies set here.
  MARVENTO_TRY_VOID(session.apply_cookies(app, label));

  const auto target = MARVENTO_TRY(url::parse_absolute(spec.sign_in_url));
  if (auto navigated = app.navigate(label, target.text); !navigated) {
    return fail(fmt::format(fmt::runtime(spec.navigation_error), navigated.error()));
  }
  (void)app.show(label);
  (void)app.focus(label);
  // Started last, so that its polls see the window on its way to the sign-in page and not on the
  // blank one.
  spec.start_watchdog(app, state, label);
  if (!spec.opened_log.empty()) spdlog::info(fmt::runtime(spec.opened_log), label, *user_id);
  return std::string(spec.reply);
}

bool is_toutiao_creator_home_url(std::string_view url) {
  const std::string home = fmt::format("https://{}/profile_v4", platform_hosts::kToutiaoCreatorHost);
  const std::string_view trimmed = trim_view(url);
  // The slash keeps longer names out: /profile_v4/index passes, /profile_v40 does not, and neither
  // does /profile_v4?a=1.
  return trimmed == home || trimmed.starts_with(home + "/");
}

bool is_toutiao_creator_index_url(std::string_view url) {
  // A plain prefix test, so whatever follows "index" is accepted, a query or a deeper path
  // included.
  return trim_view(url).starts_with(fmt::format("https://{}/profile_v4/index", platform_hosts::kToutiaoCreatorHost));
}

bool is_baijiahao_creator_domain_url(std::string_view url) {
  const std::string_view trimmed = trim_view(url);
  // The slash in the prefix ends the host name, so a longer host that merely begins the same
  // fails. The sign-in host is searched for in the whole address, so one carried in a query
  // parameter also rules the page out.
  return trimmed.starts_with(fmt::format("https://{}/", platform_hosts::kBaijiahaoHost)) &&
         trimmed.find(platform_hosts::kBaiduPassportHost) == std::string_view::npos;
}

std::string wrong_login_window_text(PlatformKey platform) {
  return fmt::format("Unexpected {} login callback window.", descriptor(platform).name);
}

bool is_silent_login_error(const LoginError& error, std::initializer_list<LoginErrorKind> silent) {
  return std::find(silent.begin(), silent.end(), error.kind) != silent.end();
}

}  // namespace marvento
