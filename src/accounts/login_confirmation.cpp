/*
 * Confirms a sign-in in two stages. The reading inspects the window, gathers cookies and page
 * data, obtains a verdict and settles the name, avatar and login address; it returns a closure and
 * stores nothing. complete_login then runs that closure with the AppState, where it claims the
 * window's pending session, builds the account and stores it. Because claiming comes last, a
 * reading that fails leaves the pending session in place for a later attempt.
 */
#include "accounts/login_confirmation.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/cookie_snapshot.hpp"
#include "accounts/display_name.hpp"
#include "accounts/identifiers.hpp"
#include "accounts/login_session.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/profile_fields.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/payload_limits.hpp"
#include "models/platform.hpp"

namespace marvento {

ConnectedAccount new_signed_in_account(const PendingLoginSession& session, PlatformKey platform,
                                       std::string_view source,
                                       const std::vector<StoredCookie>& cookies, std::uint64_t now) {
  ConnectedAccount account;
  // The session name becomes the id, so platform_data_store_identifier leads from the account back
  // to the store used for the sign-in. account_id below is only a short label derived from it.
  account.id = session.session_name;
  account.user_id = session.desktop_user_id;
  const PlatformDescriptor& described = descriptor(platform);
  account.platform = std::string(described.name);
  account.platform_key = std::string(described.key_text);
  account.account_id = derive_local_account_id(session.session_name, described.key_text);
  account.status = std::string(account_status::kConnected);
  // The text form serves as the fallback of stored_cookies_for_account when native_cookies is
  // empty.
  account.cookie_snapshot = serialize_cookie_snapshot(cookies);
  account.cookie_names = cookie_names_from_stored_cookies(cookies);
  account.native_cookies = cookies;
  account.profile_dir = session.session_dir.string();
  account.detection_mode = std::string(source);
  account.last_checked_at = now;
  account.last_login_at = now;
  account.created_at = now;
  account.updated_at = now;
  return account;
}

// A failed reading passes its error on with the kind intact and never touches the state.
LoginResult<std::string> complete_login(LoginReading reading, const AppState& state) {
  if (!reading) return std::unexpected(std::move(reading).error());
  return (*reading)(state);
}

LoginResult<LoginVerdict> judged_login_verdict(const JudgedLoginPlatform& platform, const LoginEvidence& evidence) {
  const std::optional<std::string> cookie_text = serialize_cookie_snapshot(evidence.cookies);
  // Without a snapshot there is no page text to judge, so `judge` is not called and the verdict
  // rests on the cookies and the page address.
  const bool confirmed =
      evidence.snapshot && platform.judge(evidence.snapshot->url, evidence.title, evidence.body_text,
                                          cookie_text.value_or("")).authenticated;

  std::optional<JudgedLoginProfile> profile;
  // The lookup is skipped when neither sign is present. It does run when the page is already
  // confirmed, because it also supplies the name and avatar.
  if (evidence.page_flag || evidence.auth_cookie) {
    auto fetched = platform.fetch_profile(evidence.cookies);
    if (fetched) {
      profile = std::move(*fetched);
    } else {
      // A failed lookup is not fatal by itself; the profile stays empty and the test below decides
      // on the other signs.
      spdlog::warn(fmt::runtime(platform.profile_warning), fetched.error());
    }
  }

  // With no confirmation and no profile, the cookie and the page address must both speak for a
  // sign-in. Just one of them gives NotConfirmed, neither gives NotSignedIn.
  if (!confirmed && !profile && !(evidence.auth_cookie && evidence.page_flag)) {
    if (!evidence.auth_cookie && !evidence.page_flag)
      return login_fail(LoginErrorKind::NotSignedIn, std::string(platform.not_signed_in));
    return login_fail(LoginErrorKind::NotConfirmed, std::string(platform.half_signed_in));
  }
  // False only when the cookie and the page address alone carried the sign-in; the account then
  // gets status_by_cookie.
  const bool confirmed_or_profile = confirmed || profile.has_value();
  return LoginVerdict{std::move(profile), confirmed_or_profile, std::nullopt};
}

LoginReading read_judged_login(const JudgedLoginPlatform& platform, Shell& app, std::string_view window_label,
                               std::string_view source, const std::optional<LoginCapturePayload>& snapshot) {
  const PlatformDescriptor& described = descriptor(platform.platform);
  // Checked before anything is read, so another platform's window is never asked for its address
  // or cookies.
  if (!window_label.starts_with(described.login_label_prefix))
    return login_fail(LoginErrorKind::WrongWindow, wrong_login_window_text(platform.platform));
  if (snapshot) MARVENTO_TRY_VOID(check_report_size(*snapshot));

  std::string page_url;
  if (snapshot) {
    page_url = trim(snapshot->url);
  } else {
    auto read = app.url(window_label);
    // The table's texts are formatted at run time, so the compiler cannot check their
    // placeholders; each must fit the arguments given where it is used.
    if (!read) return fail(fmt::format(fmt::runtime(platform.url_read_error), read.error()));
    page_url = trim(*read);
  }
  const bool page_flag = platform.page_flag(page_url);

  auto live = read_login_cookies([&] { return collect_platform_cookies(app, window_label, platform.platform); });
  // A failed live read is not reported here. The snapshot's cookie text takes its place, and only
  // an empty result from both ends the reading.
  const std::vector<StoredCookie> cookies = resolve_effective_cookies(
      std::move(live), snapshot ? std::optional<std::string>(snapshot->cookies) : std::nullopt, described.key_text);
  if (cookies.empty()) return login_fail(LoginErrorKind::NoCookies, std::string(platform.no_cookies));

  std::string title, body_text;
  if (snapshot) {
    title = snapshot->title;
    body_text = snapshot->body_text;
  } else {
    // The title only helps to find a name and judge the page, so a failed read becomes an empty
    // text and does not stop the sign-in.
    title = app.title(window_label).value_or("");
  }
  // Taken before the verdict, so time spent in its lookups does not count; when empty, the
  // completion takes the time itself.
  const std::optional<std::uint64_t> read_at =
      platform.stamp_on_claim ? std::nullopt : std::optional<std::uint64_t>(unix_timestamp_secs());

  // The evidence holds references and views into this function's locals and the snapshot, so a
  // verdict hook must not keep it after returning.
  const LoginEvidence evidence{snapshot, title, body_text, cookies, page_flag,
                               has_platform_auth_cookie(platform.platform, cookies)};
  LoginVerdict verdict =
      MARVENTO_TRY(platform.verdict ? platform.verdict(platform, evidence) : judged_login_verdict(platform, evidence));
  const std::optional<JudgedLoginProfile>& profile = verdict.profile;

  std::string display_name;
  // A name from the profile is taken as it stands, without the caption filter and length limit
  // that derived names go through here.
  if (profile && profile->display_name) {
    display_name = *profile->display_name;
  } else if (auto derived = derive_optional_display_name(snapshot ? snapshot->account_name : std::nullopt,
                                                         title, body_text)) {
    display_name = *derived;
  } else {
    display_name = std::string(platform.default_name);
  }

  std::optional<std::string> page_avatar = snapshot ? normalize_avatar_url(snapshot->avatar_url) : std::nullopt;
  std::optional<std::string> profile_avatar = profile ? profile->avatar_url : std::nullopt;
  // The references only set the order of preference. If the page's avatar is preferred but
  // missing, the profile's is used, and the other way round.
  std::optional<std::string>& preferred = platform.profile_avatar_first ? profile_avatar : page_avatar;
  std::optional<std::string>& fallback = platform.profile_avatar_first ? page_avatar : profile_avatar;
  std::optional<std::string> avatar_url = preferred ? std::move(preferred) : std::move(fallback);
  std::string login_url = verdict.login_url ? std::move(*verdict.login_url) : platform.login_url(page_url);
  // The closure runs after this function has returned, so the label, source and cookies are copied
  // in. The shell is held by pointer and must still exist when the closure runs.
  return LoginCompletion([&platform, shell = &app, label = std::string(window_label), source = std::string(source),
                          cookies, read_at, display_name = std::move(display_name), avatar_url = std::move(avatar_url),
                          confirmed = verdict.confirmed,
                          login_url = std::move(login_url)](const AppState& state) -> LoginResult<std::string> {
    // Claiming comes before building and storing, so a completion that finds the session gone ends
    // here and writes no account.
    const PendingLoginSession session = MARVENTO_TRY(claim_pending_login_session(state, label));
    const std::uint64_t now = read_at ? *read_at : unix_timestamp_secs();

    ConnectedAccount account = new_signed_in_account(session, platform.platform, source, cookies, now);
    account.display_name = display_name;
    account.avatar_url = avatar_url;
    account.status_message = std::string(confirmed ? platform.status_confirmed : platform.status_by_cookie);
    account.login_url = login_url;

    // Stays empty when the table has no log text. The lambda captures locals by reference, so it
    // may be called only while store_signed_in_account is running.
    std::function<void()> after_write;
    if (!platform.finalized_log.empty()) {
      after_write = [&] {
        spdlog::info(fmt::runtime(platform.finalized_log), label, source, account.id, display_name);
      };
    }
    // A failed write returns here, so the success reply is given only once the account has been
    // stored.
    MARVENTO_TRY_VOID(store_signed_in_account(*shell, state, label, account, after_write));
    return fmt::format(fmt::runtime(platform.reply), display_name);
  });
}

}  // namespace marvento
