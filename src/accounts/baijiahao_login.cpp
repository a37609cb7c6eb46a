#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "accounts/baijiahao_editor_access.hpp"
#include "accounts/baijiahao_profile.hpp"
#include "accounts/cookie_snapshot.hpp"
#include "accounts/display_name.hpp"
#include "accounts/login_confirmation.hpp"
#include "accounts/login_session.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/profile_fields.hpp"
#include "accounts/sign_in.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/payload_limits.hpp"

namespace marvento {

// Baijiahao makes no judgement of the page: only the platform itself, answering the profile
// lookup and opening the editor with these cookies, proves a sign-in.
LoginReading read_baijiahao_login(Shell& app, std::string_view window_label, std::string_view source,
                                  const std::optional<LoginCapturePayload>& snapshot) {
  const PlatformDescriptor& platform = descriptor(PlatformKey::Baijiahao);
  if (!window_label.starts_with(platform.login_label_prefix))
    return login_fail(LoginErrorKind::WrongWindow, wrong_login_window_text(PlatformKey::Baijiahao));
  if (snapshot) MARVENTO_TRY_VOID(check_report_size(*snapshot));

  std::string page_url;
  if (snapshot) {
    page_url = trim(snapshot->url);
  } else {
    auto read = app.url(window_label);
    if (!read) return fail(fmt::format("Failed to read the Baijiahao login URL: {}", read.error()));
    page_url = trim(*read);
  }
  const bool creator_domain = is_baijiahao_creator_domain_url(page_url);

  auto live = read_login_cookies([&] { return collect_platform_cookies(app, window_label, platform.key); });
  const std::vector<StoredCookie> cookies = resolve_effective_cookies(
      std::move(live), snapshot ? std::optional<std::string>(snapshot->cookies) : std::nullopt, platform.key_text);
  if (cookies.empty()) return login_fail(LoginErrorKind::NoCookies, "已打开百家号页面，但还没有读取到可用 Cookie，请稍后再试。");

  std::string title, body_text;
  if (snapshot) {
    title = snapshot->title;
    body_text = snapshot->body_text;
  } else {
    title = app.title(window_label).value_or("");
  }

  const bool auth_cookie = has_platform_auth_cookie(platform.key, cookies);
  if (!creator_domain && !auth_cookie) {
    return login_fail(LoginErrorKind::NotSignedIn, "还没有检测到百家号登录成功，请先完成注册或登录后再同步账号。");
  }

  const auto profile = fetch_baijiahao_profile_snapshot(cookies);
  const auto editor = fetch_baijiahao_editor_access_snapshot(cookies);
  if (!editor) return fail(editor.error().message);
  if (!auth_cookie || !profile) {
    if (!profile) return fail(profile.error().message);
    return login_fail(
        LoginErrorKind::NotConfirmed,
        "已进入百家号创作域，并读取到登录 Cookie，但资料接口或发文页还没有确认登录成功，请继续完成登录后再试。");
  }

  std::optional<std::string> account_name = snapshot ? snapshot->account_name : std::nullopt;
  std::optional<std::string> snapshot_avatar = snapshot ? snapshot->avatar_url : std::nullopt;
  const bool from_snapshot = snapshot.has_value();
  return LoginCompletion([shell = &app, label = std::string(window_label), source = std::string(source), cookies,
                          title = std::move(title), body_text = std::move(body_text), profile = *profile,
                          login_url = editor->final_url, account_name = std::move(account_name),
                          snapshot_avatar = std::move(snapshot_avatar),
                          from_snapshot](const AppState& state) -> LoginResult<std::string> {
    const PlatformDescriptor& platform = descriptor(PlatformKey::Baijiahao);
    const PendingLoginSession session = MARVENTO_TRY(claim_pending_login_session(state, label));
    const std::uint64_t now = unix_timestamp_secs();

    std::string display_name;
    if (profile.display_name) {
      display_name = *profile.display_name;
    } else if (auto derived = derive_optional_display_name(account_name, title, body_text)) {
      display_name = *derived;
    } else {
      display_name = "百家号账号";
    }

    ConnectedAccount account = new_signed_in_account(session, platform.key, source, cookies, now);
    account.display_name = display_name;
    account.avatar_url = profile.avatar_url;
    if (!account.avatar_url && from_snapshot) account.avatar_url = normalize_avatar_url(snapshot_avatar);
    account.status_message = "百家号资料接口和发文页校验通过，已同步账号信息。";
    account.login_url = login_url;

    MARVENTO_TRY_VOID(store_signed_in_account(*shell, state, label, account, [&] {
      spdlog::info("Finalized Baijiahao login for window {} via {}. account_id={} display_name={}", label, source,
                   account.id, display_name);
    }));
    return fmt::format("百家号账号 {} 已连接，并绑定到独立会话目录。", display_name);
  });
}

LoginResult<std::string> finalize_baijiahao_login(Shell& app, std::string_view window_label, const AppState& state,
                                                  std::string_view source,
                                                  const std::optional<LoginCapturePayload>& snapshot) {
  return complete_login(read_baijiahao_login(app, window_label, source, snapshot), state);
}

}  // namespace marvento
