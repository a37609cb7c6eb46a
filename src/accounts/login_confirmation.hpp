#pragma once

// The confirmation of a Zhihu or Toutiao sign-in, which judge the page and the platform's
// cookies the same way and differ only in what this table holds.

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

struct JudgedLoginPlatform {
  PlatformKey platform;  // key, name and sign-in window prefix come from its descriptor
  std::string_view url_read_error;  // {} = the shell's cause
  std::string_view no_cookies;
  std::string_view profile_warning;  // {} = the lookup's message
  std::string_view not_signed_in;
  std::string_view half_signed_in;
  std::string_view default_name;
  std::string_view status_confirmed;
  std::string_view status_by_cookie;
  std::string_view reply;  // {} = display name
  bool (*page_flag)(std::string_view trimmed_url);
  AuthSignal (*judge)(std::string_view, std::string_view, std::string_view, std::string_view);
  // The profile lookup with the platform's retries; the error's message on failure.
  std::function<Result<JudgedLoginProfile>(const std::vector<StoredCookie>&)> fetch_profile;
  // The account's loginUrl from the trimmed page address.
  std::function<std::string(const std::string& page_url)> login_url;
};

// `platform` must outlive the completion (the platforms' tables are static).
LoginReading read_judged_login(const JudgedLoginPlatform& platform, Shell& app, std::string_view window_label,
                               std::string_view source, const std::optional<LoginCapturePayload>& snapshot);

// The new account's fields that every platform fills alike.
ConnectedAccount new_signed_in_account(const PendingLoginSession& session, PlatformKey platform,
                                       std::string_view source,
                                       const std::vector<StoredCookie>& cookies, std::uint64_t now);

}  // namespace marvento
