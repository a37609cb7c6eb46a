/*
 * Opens a platform's sign-in window by filling a SignInWindowSpec with what is special to that
 * platform and handing it to open_sign_in_window. start_platform_login picks the function for a
 * platform key; the three functions behind it differ in the data they pass. The page-load handler
 * and the watchdog go along as functions, not called here, and both take the label of the window
 * they serve.
 */
#include <fmt/format.h>

#include "accounts/login_session.hpp"
#include "accounts/sign_in.hpp"
#include "core/text.hpp"
#include "models/platform.hpp"
#include "models/platform_hosts.hpp"
#include "scripts/scripts.hpp"

namespace marvento {

Result<std::string> start_platform_login(Shell& app, const AppState& state, std::string_view platform_key) {
  // Blanks around the key are ignored, so " zhihu " finds what "zhihu" finds.
  const auto* platform = find_platform(trim_view(platform_key));
  if (platform == nullptr) return fail("当前平台暂不支持登录。");
  // Has no default, so a compiler can warn when a new PlatformKey lacks a case; the return below
  // covers a value outside the enumeration.
  switch (platform->key) {
    case PlatformKey::Zhihu: return start_zhihu_login_impl(app, state);
    case PlatformKey::Toutiao: return start_toutiao_login_impl(app, state);
    case PlatformKey::Baijiahao: return start_baijiahao_login_impl(app, state);
  }
  return fail("当前平台暂不支持登录。");
}

// The designated initialisers have to keep the order of the struct's fields. The four error texts
// are patterns whose {} is still open here, so a changed text needs to keep its placeholder.
// opened_log is left empty, unlike Baijiahao's.
Result<std::string> start_zhihu_login_impl(Shell& app, const AppState& state) {
  return open_sign_in_window(
      app, state,
      SignInWindowSpec{
          .platform = PlatformKey::Zhihu,
          .title = "知乎注册 / 登录",
          .script = scripts::build_zhihu_login_script(),
          .sign_in_url = fmt::format("https://{}/signin", platform_hosts::kZhihuMainSite),
          .page_load_handler = zhihu_sign_in_page_load_handler,
          .start_watchdog = start_zhihu_login_watchdog,
          .reset_error = "Failed to reset the Zhihu session directory: {}",
          .create_error = "Failed to prepare the Zhihu session directory: {}",
          .window_error = "Failed to open the Zhihu login window: {}",
          .navigation_error = "Failed to load the Zhihu login page: {}",
          .reply = "已打开新的知乎登录窗口，本次登录会写入独立的会话目录。",
          .opened_log = {},
      });
}

// The host comes from platform_hosts, but the redirect_url value is a fixed literal: another
// landing page needs a newly encoded value.
Result<std::string> start_toutiao_login_impl(Shell& app, const AppState& state) {
  return open_sign_in_window(
      app, state,
      SignInWindowSpec{
          .platform = PlatformKey::Toutiao,
          .title = "头条号注册 / 登录",
          .script = scripts::build_toutiao_login_script(),
          // The sign-in returns to the creator home, /profile_v4/index, percent-encoded and
          // then Base64-encoded as the back office expects it.
          .sign_in_url = fmt::format("https://{}/auth/page/login?redirect_url=JTJGcHJvZmlsZV92NCUyRmluZGV4",
                                     platform_hosts::kToutiaoCreatorHost),
          .page_load_handler = toutiao_sign_in_page_load_handler,
          .start_watchdog = start_toutiao_login_watchdog,
          .reset_error = "Failed to reset the Toutiao session directory: {}",
          .create_error = "Failed to prepare the Toutiao session directory: {}",
          .window_error = "Failed to open the Toutiao login window: {}",
          .navigation_error = "Failed to load the Toutiao login page: {}",
          .reply = "已打开新的头条号登录窗口，本次登录会写入独立的会话目录。",
          .opened_log = {},
      });
}

// Reached through start_platform_login and also directly, by the start_baijiahao_login command.
// Its opened_log has two places, the window first and the user second, so a changed text has to
// keep that order.
Result<std::string> start_baijiahao_login_impl(Shell& app, const AppState& state) {
  return open_sign_in_window(
      app, state,
      SignInWindowSpec{
          .platform = PlatformKey::Baijiahao,
          .title = "百家号注册 / 登录",
          .script = scripts::build_baijiahao_login_script(),
          .sign_in_url = fmt::format("https://{}/", platform_hosts::kBaijiahaoHost),
          .page_load_handler = baijiahao_sign_in_page_load_handler,
          .start_watchdog = start_baijiahao_login_watchdog,
          .reset_error = "Failed to reset the Baijiahao session directory: {}",
          .create_error = "Failed to prepare the Baijiahao session directory: {}",
          .window_error = "Failed to open the Baijiahao login window: {}",
          .navigation_error = "Failed to load the Baijiahao login page: {}",
          .reply = "已打开新的百家号登录窗口，本次登录会写入独立的会话目录。",
          .opened_log = "Opened Baijiahao login window {} for user {}.",
      });
}

}  // namespace marvento
