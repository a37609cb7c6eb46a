/*
 * Judges from a page's address, its words and the cookie text whether a Baijiahao author is signed
 * in. Four conditions must hold together: the back-office host, no sign-in surface, an auth
 * cookie, and more signed-in markers than sign-in markers.
 */
#include <array>

#include "accounts/auth_signal.hpp"
#include "core/ascii.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

using auth_signal_detail::count_present;

constexpr std::string_view kConfirmed = "百家号登录状态正常";
constexpr std::string_view kCookiesUnconfirmed = "已保存百家号 Cookie，但未确认当前登录是否仍然有效";
constexpr std::string_view kNothingDetected = "未检测到有效的百家号登录态";

// Sought in the upper-cased cookie text, so "bduss=" counts and so does a longer name ending in one.
constexpr std::array<std::string_view, 5> kAuthCookieMarkers = {"BDUSS=", "BDUSS_BFESS=", "STOKEN=", "PTOKEN=",
                                                                "BDSTOKEN="};
constexpr std::array<std::string_view, 4> kSurfaceTexts = {"账号密码登录", "扫码登录", "短信登录", "验证码登录"};
constexpr std::array<std::string_view, 10> kSignedInMarkers = {"退出登录", "作者中心", "创作中心", "发布内容",
                                                               "内容管理", "发文",     "我的收益", "作品管理",
                                                               "账号设置", "退出百度账号"};
// "登录" is among them, so "退出登录" scores on both counts.
constexpr std::array<std::string_view, 10> kSignInPageMarkers = {
    "立即入驻", "注册", "登录", "注册 / 登录", "注册/登录", "登录 / 注册", "登录/注册", "短信验证", "验证码登录", "扫码登录"};

}  // namespace

AuthSignal evaluate_baijiahao_auth_signal(std::string_view url, std::string_view title, std::string_view body_text,
                                          std::string_view cookie_text) {
  const std::string words = auth_signal_detail::page_words(title, body_text);
  const bool auth_cookie = count_present(ascii::to_upper(cookie_text), kAuthCookieMarkers) > 0;
  const bool back_office = url.find(platform_hosts::kBaijiahaoHost) != std::string_view::npos;
  const bool surface = url.find(platform_hosts::kBaiduPassportHost) != std::string_view::npos ||
                       count_present(words, kSurfaceTexts) > 0;
  // Each marker counts once, however often it occurs. A page with "退出登录", "作者中心" and "发布内容" scores
  // 3 here and 1 below, for "登录"; a page with only "注册 / 登录" scores 0 here and 3 below.
  const int signed_in = count_present(words, kSignedInMarkers);
  const int sign_in_page = count_present(words, kSignInPageMarkers);

  // The comparison is strict, so a page showing nothing but "退出登录" ties at 1 to 1 and is not
  // confirmed.
  if (back_office && !surface && auth_cookie && signed_in > sign_in_page) return {true, std::string(kConfirmed)};
  // The cookie alone picks the text, whichever condition failed.
  return {false, std::string(auth_cookie ? kCookiesUnconfirmed : kNothingDetected)};
}

}  // namespace marvento
