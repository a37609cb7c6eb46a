/*
 * Polls an open sign-in window in the background until its user appears to be signed in, then
 * calls the platform's finalizer. A start function detaches a thread for the matching run
 * function, which hands run_login_watchdog a finalizer and a poll check. The pending entry under
 * the window's label is the signal shared with the other triggers: once it is gone, whoever took
 * it, the thread ends. The checks combine the window's cookies with the platform's answers, and
 * for Zhihu and Toutiao also with the window's address.
 */
#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/baijiahao_editor_access.hpp"
#include "accounts/baijiahao_profile.hpp"
#include "accounts/login_session.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/profile_fields.hpp"
#include "accounts/sign_in.hpp"
#include "accounts/toutiao_profile.hpp"
#include "accounts/zhihu_profile.hpp"
#include "core/background.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"

namespace marvento {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(900);
// 900 polls with a pause of 900 ms each make 810 s, so a watchdog waits at least 13.5 minutes
// before it gives up; the time spent in checks comes on top.
constexpr int kPolls = 900;

// One poll's verdict: whether to attempt a confirmation.
using PollCheck = bool (*)(Shell& app, std::string_view label);

struct WatchdogTexts {
  PlatformKey platform;  // its name is in the log lines and the wrong-window text
  LoginResult<std::string> (*finalize)(Shell&, std::string_view, const AppState&, std::string_view,
                                       const std::optional<LoginCapturePayload>&);
};

// The loop every watchdog shares. It holds the label, never the window: a window closed
// meanwhile answers every request with an error and the next poll ends the thread.
void run_login_watchdog(Shell& app, const AppState& state, const std::string& label, const WatchdogTexts& texts,
                        PollCheck check) {
  for (int polls_left = kPolls; polls_left > 0; --polls_left) {
    // The pause stands first so that a check answering "not yet" also waits before the next round.
    sleep_for(kPollInterval);
    // These two local tests come before the check, which may send requests to the platform.
    if (!has_pending_login_session(state, label)) return;
    if (!app.has_window(label)) return;
    if (!check(app, label)) continue;
    auto confirmed = texts.finalize(app, label, state, kWatchdogSource, std::nullopt);
    // A failure is not final: the loop goes on while the entry is pending. SessionExpired is what
    // a claim returns once another trigger has taken the session, so it is no news for the log.
    if (!confirmed &&
        !is_silent_login_error(confirmed.error(), {LoginErrorKind::SessionExpired, LoginErrorKind::WrongWindow})) {
      spdlog::warn("Failed to finalize the {} login from watchdog: {}", descriptor(texts.platform).name,
                   confirmed.error().text);
    }
    // Ends the thread after a success and also after a failure that used up the entry; if the
    // entry is still there, the next poll tries again.
    if (!has_pending_login_session(state, label)) return;
  }
  // Asked once more, because another trigger may have claimed the session during the last check,
  // and that is no timeout.
  if (has_pending_login_session(state, label)) {
    spdlog::warn("The {} login watchdog timed out before confirming the login for window {}.",
                 descriptor(texts.platform).name, label);
  }
}

template <class Fetch>
bool judged_platform_check(Shell& app, std::string_view label, PlatformKey platform,
                           bool (*address_signal)(std::string_view), Fetch fetch) {
  // A failed read of the address or the cookies becomes an empty value, so the poll answers "not
  // yet" instead of reporting an error.
  const std::string address = trim(app.url(label).value_or(""));
  const bool on_page = address_signal(address);
  const std::vector<StoredCookie> cookies =
      collect_platform_cookies(app, label, platform).value_or(std::vector<StoredCookie>{});
  const bool auth = has_platform_auth_cookie(platform, cookies);
  if (!on_page && !auth) return false;
  // Matters for a signed-in address without cookies; a sign-in cookie already implies a list that
  // is not empty.
  if (cookies.empty()) return false;
  const bool profile_found = static_cast<bool>(fetch(cookies, 2, 180));
  // One signal alone, address or cookie, needs a successful profile lookup to back it. Both
  // together suffice even if the lookup fails.
  return profile_found || (on_page && auth);
}

bool zhihu_poll(Shell& app, std::string_view label) {
  return judged_platform_check(
      app, label, PlatformKey::Zhihu, [](std::string_view url) { return is_zhihu_writer_url(url); },
      fetch_zhihu_profile_snapshot_with_retry);
}

bool toutiao_poll(Shell& app, std::string_view label) {
  return judged_platform_check(app, label, PlatformKey::Toutiao, is_toutiao_creator_home_url,
                               fetch_toutiao_profile_snapshot_with_retry);
}

// Baijiahao decides on the Baidu sign-in cookie and the platform's own answers alone.
bool baijiahao_poll(Shell& app, std::string_view label) {
  const std::vector<StoredCookie> cookies =
      collect_platform_cookies(app, label, PlatformKey::Baijiahao).value_or(std::vector<StoredCookie>{});
  // Without the sign-in cookie no request is sent.
  if (cookies.empty() || !has_platform_auth_cookie(PlatformKey::Baijiahao, cookies)) return false;
  const bool profile = static_cast<bool>(fetch_baijiahao_profile_snapshot(cookies));
  const bool editor = static_cast<bool>(fetch_baijiahao_editor_access_snapshot(cookies));
  // Both lookups must succeed in the same poll; if either fails, both are asked again at the next
  // one.
  return profile && editor;
}

}  // namespace

// Blocks its caller for the whole watch, which is why the start functions below give it a thread.
void run_zhihu_login_watchdog(Shell& app, AppState state, std::string window_label) {
  run_login_watchdog(app, state, window_label,
                     {PlatformKey::Zhihu, finalize_zhihu_login}, zhihu_poll);
}

void run_toutiao_login_watchdog(Shell& app, AppState state, std::string window_label) {
  run_login_watchdog(app, state, window_label,
                     {PlatformKey::Toutiao, finalize_toutiao_login},
                     toutiao_poll);
}

void run_baijiahao_login_watchdog(Shell& app, AppState state, std::string window_label) {
  run_login_watchdog(app, state, window_label,
                     {PlatformKey::Baijiahao, finalize_baijiahao_login},
                     baijiahao_poll);
}

void start_zhihu_login_watchdog(Shell& app, AppState state, std::string window_label) {
  // The thread owns its copies of state and label but holds the Shell by address, so the Shell
  // must outlive it. The same goes for the other two start functions.
  Shell* shell = &app;
  spawn_detached([shell, state, label = std::move(window_label)] { run_zhihu_login_watchdog(*shell, state, label); });
}

void start_toutiao_login_watchdog(Shell& app, AppState state, std::string window_label) {
  Shell* shell = &app;
  spawn_detached(
      [shell, state, label = std::move(window_label)] { run_toutiao_login_watchdog(*shell, state, label); });
}

void start_baijiahao_login_watchdog(Shell& app, AppState state, std::string window_label) {
  Shell* shell = &app;
  spawn_detached(
      [shell, state, label = std::move(window_label)] { run_baijiahao_login_watchdog(*shell, state, label); });
}

}  // namespace marvento
