/*
 * Supplies the Toutiao part of a login flow shared with Zhihu: one constant record of texts, a
 * page test, a sign-in judge and a profile lookup. Reading a login hands that record to
 * read_judged_login with the window, source and captured snapshot; finalizing does the same
 * reading and passes its result to complete_login with the application state.
 */
#include "accounts/login_confirmation.hpp"
#include "accounts/login_session.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/sign_in.hpp"
#include "accounts/toutiao_profile.hpp"

namespace marvento {

namespace {

const JudgedLoginPlatform& toutiao_login_platform() {
  // Built on the first call and then shared. Designated initializers must keep the order in which
  // the struct declares its fields.
  static const JudgedLoginPlatform platform{
      .platform = PlatformKey::Toutiao,
      .url_read_error = "Failed to read the Toutiao login URL: {}",
      .no_cookies = "已打开头条号创作首页，但还没有读取到可用 Cookie，请稍后再试。",
      .profile_warning = "Failed to enrich the Toutiao login profile during finalization: {}",
      .not_signed_in = "还没有检测到头条号登录成功，请先完成登录。",
      .half_signed_in = "已进入头条号创作域，但还没有确认到有效登录态，请稍等片刻后重试。",
      .default_name = "头条号账号",
      .status_confirmed = "头条号登录状态正常，已同步账号信息。",
      .status_by_cookie = "已获取头条号登录 Cookie，并同步账号信息。",
      .reply = "头条号账号 {} 已连接，并绑定到独立会话目录。",
      .page_flag = is_toutiao_creator_home_url,
      .judge = evaluate_toutiao_auth_signal,
      .fetch_profile = [](const std::vector<StoredCookie>& cookies) -> Result<JudgedLoginProfile> {
        // Eight attempts, 350 ms apart: up to seven pauses, about 2.45 s, on top of the requests.
        auto fetched = fetch_toutiao_profile_snapshot_with_retry(cookies, 8, 350);
        // Only the message goes on; whether the failure was auth or transient is dropped here.
        if (!fetched) return fail(fetched.error().message);
        return JudgedLoginProfile{fetched->display_name, fetched->avatar_url};
      },
      .login_url = [](const std::string& page_url) { return page_url; },
  };
  return platform;
}

}  // namespace

LoginReading read_toutiao_login(Shell& app, std::string_view window_label, std::string_view source,
                                const std::optional<LoginCapturePayload>& snapshot) {
  return read_judged_login(toutiao_login_platform(), app, window_label, source, snapshot);
}

LoginResult<std::string> finalize_toutiao_login(Shell& app, std::string_view window_label, const AppState& state,
                                                std::string_view source,
                                                const std::optional<LoginCapturePayload>& snapshot) {
  return complete_login(read_toutiao_login(app, window_label, source, snapshot), state);
}

}  // namespace marvento
