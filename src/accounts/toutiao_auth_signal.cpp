/*
 * Judges from a page's URL, title, body text and cookies whether a Toutiao login holds, and
 * answers a verdict with a Chinese message. The title and body become one text, in which three
 * phrase lists are looked up. The tests then run in a fixed order, and the first that applies
 * decides.
 */
#include <array>

#include "accounts/auth_signal.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

using auth_signal_detail::count_present;

constexpr std::string_view kConfirmed = "头条号登录状态正常";
constexpr std::string_view kCookiesUnconfirmed = "已保存头条号 Cookie，但未确认当前登录是否仍然有效";
constexpr std::string_view kNothingDetected = "未检测到有效的头条号登录态";

// "抖音登录" only marks the surface; "注册头条号" and "短信验证码" only prompt.
constexpr std::array<std::string_view, 5> kSurfaceTexts = {"手机号登录", "验证码登录", "扫码登录", "抖音登录",
                                                           "登录头条号"};
constexpr std::array<std::string_view, 9> kSignedInTexts = {"创作首页", "内容管理", "发布文章", "发布图文", "作品管理",
                                                            "账号详情", "功能设置", "退出登录", "草稿箱"};
constexpr std::array<std::string_view, 6> kPromptTexts = {"手机号登录", "验证码登录", "扫码登录",
                                                          "登录头条号", "注册头条号", "短信验证码"};

AuthSignal verdict(bool authenticated, std::string_view message) { return {authenticated, std::string(message)}; }

}  // namespace

AuthSignal evaluate_toutiao_auth_signal(std::string_view url, std::string_view title, std::string_view body_text,
                                        std::string_view cookie_text) {
  const std::string text = auth_signal_detail::page_words(title, body_text);
  const bool on_creator_host = url.find(platform_hosts::kToutiaoCreatorHost) != std::string_view::npos;
  const bool surface = url.find("/auth/page/login") != std::string_view::npos || count_present(text, kSurfaceTexts) > 0;
  const int signed_in = count_present(text, kSignedInTexts);
  const int prompts = count_present(text, kPromptTexts);
  const bool has_cookies = !trim_view(cookie_text).empty();

  // Another host or a login page refuses first, whatever signed-in words the page holds; cookies
  // change only the message.
  if (!on_creator_host || surface) return verdict(false, has_cookies ? kCookiesUnconfirmed : kNothingDetected);
  if (signed_in > 0) return verdict(true, kConfirmed);
  if (!has_cookies) return verdict(false, kNothingDetected);
  // Reached only without signed-in words. The first four prompts are surface texts too and have
  // already returned, so only 注册头条号 and 短信验证码 can still decide here.
  if (prompts > 0) return verdict(false, kCookiesUnconfirmed);
  return verdict(true, kConfirmed);
}

}  // namespace marvento
