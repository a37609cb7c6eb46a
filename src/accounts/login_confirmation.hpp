#pragma once

// The confirmation of a sign-in: one flow for every platform, which differ only in what this
// table holds. Zhihu and Toutiao judge the page and the cookies alike; Baijiahao brings a
// verdict of its own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/auth_signal.hpp"
#include "accounts/login_error.hpp"
#include "accounts/sign_in.hpp"
#include "core/result.hpp"
#include "models/account.hpp"
#include "models/payloads.hpp"
#include "models/platform.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

struct JudgedLoginProfile {
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
};

// What a reading found, for the platform's verdict.
struct LoginEvidence {
  const std::optional<LoginCapturePayload>& snapshot;
  std::string_view title;
  std::string_view body_text;
  const std::vector<StoredCookie>& cookies;
  bool page_flag;    // the page is the platform's signed-in page
  bool auth_cookie;  // the cookies hold the platform's sign-in cookie
};

// A verdict that lets the sign-in through.
struct LoginVerdict {
  std::optional<JudgedLoginProfile> profile;
  bool confirmed = false;                // status_confirmed, else status_by_cookie
  std::optional<std::string> login_url;  // {} = the table's login_url of the page address
};

struct JudgedLoginPlatform;
using LoginVerdictHook = LoginResult<LoginVerdict> (*)(const JudgedLoginPlatform& platform,
                                                       const LoginEvidence& evidence);

struct JudgedLoginPlatform {
  PlatformKey platform;  // key, name and sign-in window prefix come from its descriptor
  std::string_view url_read_error;  // {} = the shell's cause
  std::string_view no_cookies;
  std::string_view profile_warning;  // {} = the lookup's message (judged_login_verdict only)
  std::string_view not_signed_in;
  std::string_view half_signed_in;
  std::string_view default_name;
  std::string_view status_confirmed;
  std::string_view status_by_cookie;
  std::string_view reply;  // {} = display name
  bool (*page_flag)(std::string_view trimmed_url);
  // The page judgement of judged_login_verdict; a verdict of its own may have none.
  AuthSignal (*judge)(std::string_view, std::string_view, std::string_view, std::string_view);
  // The profile lookup with the platform's retries; the error's message on failure.
  std::function<Result<JudgedLoginProfile>(const std::vector<StoredCookie>&)> fetch_profile;
  // The account's loginUrl from the trimmed page address.
  std::function<std::string(const std::string& page_url)> login_url;
  // {} = judged_login_verdict: the page judgement, the cookies and a lookup that may fail.
  LoginVerdictHook verdict = nullptr;
  bool profile_avatar_first = false;  // the profile's avatar over the page's
  bool stamp_on_claim = false;        // the account's times taken when the session is claimed
  std::string_view finalized_log = {};  // after the write: label, source, account id, name; {} = none
};

// The sign-in shows on the page (`judge` of the snapshot), or a profile lookup answers (its
// failure logged as `profile_warning`), or the page and the cookie both say so.
LoginResult<LoginVerdict> judged_login_verdict(const JudgedLoginPlatform& platform, const LoginEvidence& evidence);

// `platform` must outlive the completion (the platforms' tables are static).
LoginReading read_judged_login(const JudgedLoginPlatform& platform, Shell& app, std::string_view window_label,
                               std::string_view source, const std::optional<LoginCapturePayload>& snapshot);

// The new account's fields that every platform fills alike.
ConnectedAccount new_signed_in_account(const PendingLoginSession& session, PlatformKey platform,
                                       std::string_view source,
                                       const std::vector<StoredCookie>& cookies, std::uint64_t now);

}  // namespace marvento
