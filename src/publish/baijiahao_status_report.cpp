/*
 * Completes a status check of one Baijiahao account from what its window reports. The report must
 * come from the status-check window and name the account its session was opened for. Cookies and
 * page text decide whether the account is signed in, a profile lookup supplies name and avatar if
 * it is, and one store update writes the result. The session is removed after that update and the
 * window closed last, so an early failure leaves both in place.
 */
#include "publish/baijiahao_status_report.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/auth_signal.hpp"
#include "accounts/baijiahao_profile.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/display_name.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/profile_fields.hpp"
#include "accounts/quick_validation.hpp"
#include "commands/shell_event_sink.hpp"
#include "core/clock.hpp"
#include "models/platform.hpp"
#include "models/payload_limits.hpp"

namespace marvento {

Result<std::string> report_baijiahao_account_status(Shell& app, std::string_view window_label,
                                                    const AppState& state, const StatusCapturePayload& payload) {
  const PlatformDescriptor& platform = descriptor(PlatformKey::Baijiahao);
  if (window_label != platform.status_check_label) return fail("Unexpected Baijiahao status callback window.");
  MARVENTO_TRY_VOID(check_report_size(payload));
  {
    // This lock ends with the block, so it is not held while cookies are collected and the profile
    // is fetched.
    auto checks = MARVENTO_TRY(state->status_check_sessions.lock(lock_failure::kStatusCheckSessions));
    auto it = checks->find(std::string(platform.status_check_label));
    if (it == checks->end()) return fail("No active status check session was found.");
    if (it->second != payload.account_id) return fail("The status check result does not match the active account.");
  }

  const std::vector<StoredCookie> cookies =
      resolve_effective_cookies(collect_platform_cookies(app, window_label, platform.key), payload.cookies,
                                platform.key_text);
  const std::optional<std::string> snapshot = serialize_cookie_snapshot(cookies);
  const AuthSignal signal =
      evaluate_baijiahao_auth_signal(payload.url, payload.title, payload.body_text, snapshot.value_or(""));
  const std::uint64_t now = unix_timestamp_secs();

  std::optional<std::string> display_name;
  std::optional<std::string> avatar;
  // The profile is requested only for a signed-in account. If that fails, a warning is logged and
  // the check goes on without a new name. For a signed-out account the name is derived from the
  // report instead.
  if (signal.authenticated) {
    auto profile = fetch_baijiahao_profile_snapshot(cookies);
    if (profile) {
      display_name = profile->display_name;
      avatar = profile->avatar_url;
    } else {
      spdlog::warn("Failed to resolve the Baijiahao profile during status refresh: {}", profile.error().debug_text());
    }
  } else {
    display_name = derive_optional_display_name(payload.account_name, payload.title, payload.body_text);
  }
  // Covers both a signed-out account and a profile that brought no avatar.
  if (!avatar) avatar = normalize_avatar_url(payload.avatar_url);

  ConnectedAccount updated;
  ShellEventSink events(app);
  MARVENTO_TRY_VOID(state->accounts.update(events, lock_failure::kAccountsUpdate, [&](AccountList& accounts) -> Result<void> {
    auto position = account_position_by_id(accounts, payload.account_id);
    if (!position) return fail("The Baijiahao account no longer exists.");
    ConnectedAccount& account = accounts[*position];
    account.status = std::string(signal.authenticated ? account_status::kConnected : account_status::kExpired);
    account.status_message = signal.message;
    // A name or avatar that could not be found leaves the stored one unchanged.
    if (display_name) account.display_name = *display_name;
    if (avatar) account.avatar_url = avatar;
    account.login_url = payload.url;
    // The three cookie fields change together or not at all. An empty collection keeps the stored
    // cookies instead of wiping them.
    if (!cookies.empty()) {
      account.cookie_snapshot = snapshot;
      account.cookie_names = cookie_names_from_stored_cookies(cookies);
      account.native_cookies = cookies;
    }
    account.last_checked_at = now;
    account.updated_at = now;
    // Copied inside the update because the closing message needs the name and status after the
    // store has been left.
    updated = account;
    return {};
  }));

  {
    // Locked afresh, since the first lock was given up before the slow work. Getting here means
    // the account has been written; a failed update returns earlier and keeps the session.
    auto checks = state->status_check_sessions.lock(lock_failure::kStatusCheckSessions);
    if (!checks) return fail("Failed to finalize the status check.");
    (*checks)->erase(std::string(platform.status_check_label));
  }
  (void)app.close(window_label);
  return fmt::format("百家号账号 {} 当前状态：{}。", updated.display_name, updated.status);
}

}  // namespace marvento
