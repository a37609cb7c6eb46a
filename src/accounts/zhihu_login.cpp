/*
 * Describes Zhihu to the common login flow: its messages, its judge, its profile lookup and the
 * address an account is opened at. The reading function passes this record and the captured page
 * data to read_judged_login; the finalizing one calls the reading function and gives the outcome,
 * with the application state, to complete_login.
 */
#include <fmt/format.h>

#include "accounts/login_confirmation.hpp"
#include "accounts/platform_cookies.hpp"
#include "accounts/profile_fields.hpp"
#include "accounts/sign_in.hpp"
#include "accounts/zhihu_profile.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

const JudgedLoginPlatform& zhihu_login_platform() {
  // One instance for the program, initialized on first use; the language makes that initialization
  // thread-safe, and callers share it through a const reference.
  static const JudgedLoginPlatform platform{
      .platform = PlatformKey::Zhihu,
      .url_read_error = "Failed to read the Zhihu login URL: {}",
      .no_cookies = "已打开知乎页面，但还没有读取到可用 Cookie，请稍后再试。",
      .profile_warning = "Failed to enrich the Zhihu login profile during finalization: {}",
      .not_signed_in = "还没有检测到知乎登录成功，请先完成登录。",
      .half_signed_in = "已进入知乎专栏写作域，但还没有确认到有效登录态，请稍等片刻后重试。",
      .default_name = "知乎账号",
      .status_confirmed = "知乎登录状态正常，已同步账号信息。",
      .status_by_cookie = "已获取知乎登录 Cookie，并同步账号信息。",
      .reply = "知乎账号 {} 已连接，并绑定到独立会话目录。",
      .page_flag = [](std::string_view url) { return is_zhihu_writer_url(url); },
      .judge = evaluate_zhihu_auth_signal,
      .fetch_profile = [](const std::vector<StoredCookie>& cookies) -> Result<JudgedLoginProfile> {
        // Six attempts, 300 ms apart, add at most five pauses, or 1.5 s, to the time of the
        // requests.
        auto fetched = fetch_zhihu_profile_snapshot_with_retry(cookies, 6, 300);
        // The error kind is lost here and only its text is passed on.
        if (!fetched) return fail(fetched.error().message);
        return JudgedLoginProfile{fetched->display_name, fetched->avatar_url};
      },
      // Whatever page confirmed it, a Zhihu account is used from the column writer.
      .login_url = [](const std::string&) { return fmt::format("https://{}/write", platform_hosts::kZhihuColumnSite); },
  };
  return platform;
}

}  // namespace

LoginReading read_zhihu_login(Shell& app, std::string_view window_label, std::string_view source,
                              const std::optional<LoginCapturePayload>& snapshot) {
  return read_judged_login(zhihu_login_platform(), app, window_label, source, snapshot);
}

LoginResult<std::string> finalize_zhihu_login(Shell& app, std::string_view window_label, const AppState& state,
                                              std::string_view source,
                                              const std::optional<LoginCapturePayload>& snapshot) {
  return complete_login(read_zhihu_login(app, window_label, source, snapshot), state);
}

}  // namespace marvento
