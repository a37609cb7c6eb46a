/*
 * Supplies the Baijiahao side of the shared sign-in flow: a platform description made of texts,
 * options and callbacks, and the verdict function it points to. The verdict takes the evidence
 * gathered from a window and puts its cookies to the profile lookup and the editor check.
 * Finalizing reads the login from the window first and then completes it against the application
 * state.
 */
#include "accounts/baijiahao_editor_access.hpp"
#include "accounts/baijiahao_profile.hpp"
#include "accounts/login_confirmation.hpp"
#include "accounts/login_session.hpp"
#include "accounts/sign_in.hpp"

namespace marvento {

namespace {

// Baijiahao makes no judgement of the page: only the platform itself, answering the profile
// lookup and opening the editor with these cookies, proves a sign-in. A refusal of either
// (a manual verification too) is told as the platform's own words, of no particular kind.
LoginResult<LoginVerdict> baijiahao_login_verdict(const JudgedLoginPlatform& platform, const LoginEvidence& evidence) {
  // One sign is enough to go on, a creator-domain page or an auth cookie. With neither, the user
  // is told to sign in first and no request is made.
  if (!evidence.page_flag && !evidence.auth_cookie)
    return login_fail(LoginErrorKind::NotSignedIn, std::string(platform.not_signed_in));

  // Both requests run before either result is examined, and the editor's failure is told first. If
  // both are refused, the user reads the editor's message, which can be the one asking for a
  // manual verification.
  const auto profile = platform.fetch_profile(evidence.cookies);
  const auto editor = fetch_baijiahao_editor_access_snapshot(evidence.cookies);
  if (!editor) return fail(editor.error().message);
  if (!profile) return fail(profile.error());
  // Both lookups passed, yet a missing auth cookie still withholds the verdict: a sign-in needs
  // all three.
  if (!evidence.auth_cookie) return login_fail(LoginErrorKind::NotConfirmed, std::string(platform.half_signed_in));
  return LoginVerdict{*profile, true, editor->final_url};
}

const JudgedLoginPlatform& baijiahao_login_platform() {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid. The two status texts are the same because a verdict is reached only after both
  // lookups have passed.
  static const JudgedLoginPlatform platform{
      .platform = PlatformKey::Baijiahao,
      .url_read_error = "Failed to read the Baijiahao login URL: {}",
      .no_cookies = "已打开百家号页面，但还没有读取到可用 Cookie，请稍后再试。",
      .profile_warning = {},
      .not_signed_in = "还没有检测到百家号登录成功，请先完成注册或登录后再同步账号。",
      .half_signed_in =
          "已进入百家号创作域，并读取到登录 Cookie，但资料接口或发文页还没有确认登录成功，请继续完成登录后再试。",
      .default_name = "百家号账号",
      .status_confirmed = "百家号资料接口和发文页校验通过，已同步账号信息。",
      .status_by_cookie = "百家号资料接口和发文页校验通过，已同步账号信息。",
      .reply = "百家号账号 {} 已连接，并绑定到独立会话目录。",
      .page_flag = is_baijiahao_creator_domain_url,
      .judge = nullptr,
      .fetch_profile = [](const std::vector<StoredCookie>& cookies) -> Result<JudgedLoginProfile> {
        // Only the message is passed on; whether the failure was auth or transient is dropped
        // here.
        auto fetched = fetch_baijiahao_profile_snapshot(cookies);
        if (!fetched) return fail(fetched.error().message);
        return JudgedLoginProfile{fetched->display_name, fetched->avatar_url};
      },
      .login_url = {},  // the editor's address, from the verdict
      .verdict = baijiahao_login_verdict,
      .profile_avatar_first = true,
      .stamp_on_claim = true,
      .finalized_log = "Finalized Baijiahao login for window {} via {}. account_id={} display_name={}",
  };
  return platform;
}

}  // namespace

LoginReading read_baijiahao_login(Shell& app, std::string_view window_label, std::string_view source,
                                  const std::optional<LoginCapturePayload>& snapshot) {
  return read_judged_login(baijiahao_login_platform(), app, window_label, source, snapshot);
}

LoginResult<std::string> finalize_baijiahao_login(Shell& app, std::string_view window_label, const AppState& state,
                                                  std::string_view source,
                                                  const std::optional<LoginCapturePayload>& snapshot) {
  return complete_login(read_baijiahao_login(app, window_label, source, snapshot), state);
}

}  // namespace marvento
