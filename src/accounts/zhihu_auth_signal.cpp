/*
 * Decides whether a Zhihu page and its cookies show a live login, returning a flag and a Chinese
 * message. The URL check for login pages is also usable alone; the full judgement combines it with
 * phrases found in the title and body, then applies its tests in order, so an earlier test
 * overrules later ones.
 */
#include <array>

#include "accounts/auth_signal.hpp"
#include "core/text.hpp"
#include "models/platform_hosts.hpp"

namespace marvento {

namespace {

using auth_signal_detail::count_present;

constexpr std::string_view kConfirmed = "知乎登录状态正常";
constexpr std::string_view kCookiesUnconfirmed = "已保存知乎 Cookie，但未确认当前登录是否仍然有效";
constexpr std::string_view kNothingDetected = "未检测到有效的知乎登录态";

constexpr std::array<std::string_view, 4> kSurfaceTexts = {"登录知乎", "登录 / 注册", "手机号验证码登录", "安全验证"};
constexpr std::array<std::string_view, 7> kSignedInTexts = {"写文章", "保存草稿", "发布文章", "创作中心",
                                                            "专栏",   "草稿箱",   "我的内容"};
constexpr std::array<std::string_view, 5> kPromptTexts = {"登录知乎", "登录 / 注册", "手机号验证码登录", "安全验证",
                                                          "need_login"};

std::string signin_prefix() { return "https://" + std::string(platform_hosts::kZhihuMainSite) + "/signin"; }

AuthSignal verdict(bool authenticated, std::string_view message) { return {authenticated, std::string(message)}; }

}  // namespace

bool is_zhihu_login_surface_url(std::string_view url) {
  const std::string_view trimmed = trim_view(url);
  // The sign-in address must stand at the start, so one carried inside another URL's query does
  // not match; the other two marks count anywhere.
  return trimmed.starts_with(signin_prefix()) || trimmed.find("/account/unhuman") != std::string_view::npos ||
         trimmed.find("need_login=true") != std::string_view::npos;
}

AuthSignal evaluate_zhihu_auth_signal(std::string_view url, std::string_view title, std::string_view body_text,
                                      std::string_view cookie_text) {
  const std::string text = auth_signal_detail::page_words(title, body_text);
  const bool has_cookies = !trim_view(cookie_text).empty();
  const bool on_zhihu = url.find(platform_hosts::kZhihuDomain) != std::string_view::npos;
  const bool login_surface = is_zhihu_login_surface_url(url) || count_present(text, kSurfaceTexts) > 0;

  if (login_surface || !on_zhihu) return verdict(false, has_cookies ? kCookiesUnconfirmed : kNothingDetected);
  // Signed-in words are enough even without cookies.
  if (count_present(text, kSignedInTexts) > 0) return verdict(true, kConfirmed);
  if (!has_cookies) return verdict(false, kNothingDetected);
  // The four visible prompts are surface texts and returned above, so only need_login can still
  // match here.
  if (count_present(text, kPromptTexts) > 0) return verdict(false, kCookiesUnconfirmed);
  return verdict(true, kConfirmed);
}

}  // namespace marvento
