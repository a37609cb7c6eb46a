/*
 * Table tests for three functions that judge from a page's address, title, text and cookies
 * whether a platform login is valid. Each row holds the four inputs followed by the expected flag
 * and message, and run_cases feeds them to the judge it is given. Every platform has three
 * messages: login confirmed, cookies saved but login unconfirmed, and no login found. Many rows
 * differ from a neighbour in one detail, which fixes how exactly the judge matches.
 */
#include "accounts/auth_signal.hpp"

#include <gtest/gtest.h>

namespace marvento {
namespace {

struct Case {
  const char* url;
  const char* title;
  const char* body;
  const char* cookies;
  bool authenticated;
  const char* message;
};

// The three judges share one signature, so a plain function pointer serves them all. Rows have no
// names and the loop continues after a mismatch, so each failure prints the four inputs to
// identify its row.
void run_cases(AuthSignal (*judge)(std::string_view, std::string_view, std::string_view, std::string_view),
               std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    const AuthSignal signal = judge(c.url, c.title, c.body, c.cookies);
    EXPECT_EQ(signal.authenticated, c.authenticated) << c.url << " | " << c.title << " | " << c.body << " | " << c.cookies;
    EXPECT_EQ(signal.message, c.message) << c.url << " | " << c.title << " | " << c.body << " | " << c.cookies;
  }
}

constexpr const char* kZhOk = "知乎登录状态正常";
constexpr const char* kZhSaved = "已保存知乎 Cookie，但未确认当前登录是否仍然有效";
constexpr const char* kZhNone = "未检测到有效的知乎登录态";

TEST(AccountsAuthSignal, ZhihuJudgement) {
  // On a write page either a cookie or the text 写文章 is enough, but a login sign in the address or
  // text overrules both; the cookie then only decides between the saved message and none. Cookies
  // made of blanks count as absent. Matching is exact about case, as need_login=true and
  // need_login=TRUE give opposite results.
  run_cases(evaluate_zhihu_auth_signal, {
      {"https://zhuanlan.zhihu.com/write", "", "", "z_c0=1", true, kZhOk},
      {"https://zhuanlan.zhihu.com/write", "", "", " \n ", false, kZhNone},
      {"https://zhuanlan.zhihu.com/write", "", "写文章", "", true, kZhOk},
      {"https://zhuanlan.zhihu.com/write", "", "need_login", "a=1", false, kZhSaved},
      {"https://zhuanlan.zhihu.com/write", "", "写文章 登录 / 注册", "a=1", false, kZhSaved},
      {"https://zhuanlan.zhihu.com/write", "", "写文章 登录 / 注册", "", false, kZhNone},
      {"https://zhuanlan.zhihu.com/write", "", "登录/注册", "a=1", true, kZhOk},  // no blanks: no surface text
      {"about:blank", "", "写文章", "a=1", false, kZhSaved},
      {"https://www.zhihu.com/signin?next=%2Fwrite", "", "写文章", "a=1", false, kZhSaved},
      {"  https://www.zhihu.com/signin", "", "写文章", "a=1", false, kZhSaved},
      {"https://www.zhihu.com/account/unhuman?type=x", "", "写文章", "", false, kZhNone},
      {"https://zhuanlan.zhihu.com/write?need_login=true", "", "写文章", "a=1", false, kZhSaved},
      {"https://zhuanlan.zhihu.com/write?need_login=TRUE", "", "写文章", "a=1", true, kZhOk},
      {"https://zhuanlan.zhihu.com/write?need_login", "", "", "a=1", true, kZhOk},  // the address is no page text
      {"https://zhuanlan.zhihu.com/write", "写", "文章", "", false, kZhNone},      // no match across the join
  });
  EXPECT_TRUE(is_zhihu_login_surface_url("https://www.zhihu.com/signin"));
  // The scheme is part of the match, so the same page under http is not recognised.
  EXPECT_FALSE(is_zhihu_login_surface_url("http://www.zhihu.com/signin"));
}

constexpr const char* kTtOk = "头条号登录状态正常";
constexpr const char* kTtSaved = "已保存头条号 Cookie，但未确认当前登录是否仍然有效";
constexpr const char* kTtNone = "未检测到有效的头条号登录态";

TEST(AccountsAuthSignal, ToutiaoJudgement) {
  // Many signed-in phrases at once, used to show that they cannot outweigh a login address or a
  // foreign host.
  const char* all_signed_in = "创作首页 内容管理 发布文章 发布图文 作品管理 账号详情 功能设置 退出登录 草稿箱";
  // One login phrase beats a signed-in phrase beside it: 扫码登录 with 创作首页 is not confirmed. The host
  // name is searched for in the whole address, so the sso page passes once its query contains
  // mp.toutiao.com. Upper case defeats both address checks: MP.TOUTIAO.COM is not accepted as the
  // host, and /AUTH/PAGE/LOGIN is not seen as the login page.
  run_cases(evaluate_toutiao_auth_signal, {
      {"", "", "", "", false, kTtNone},
      {"https://mp.toutiao.com/profile_v4/index", "", "内容管理", "", true, kTtOk},
      {"https://mp.toutiao.com/auth/page/login", "", all_signed_in, "sid_tt=1", false, kTtSaved},
      {"https://mp.toutiao.com/profile_v4/index", "", "扫码登录 创作首页", "", false, kTtNone},
      {"https://mp.toutiao.com/profile_v4/index", "", "扫码登录 创作首页", "a=1", false, kTtSaved},
      {"https://mp.toutiao.com/profile_v4/index", "", "", "a=1", true, kTtOk},
      {"https://mp.toutiao.com/profile_v4/index", "", "注册头条号", "a=1", false, kTtSaved},
      {"https://mp.toutiao.com/profile_v4/index", "", "短信验证码", "a=1", false, kTtSaved},
      {"https://mp.toutiao.com/profile_v4/index", "", "抖音登录", "a=1", false, kTtSaved},
      {"https://mp.toutiao.com/profile_v4/index", "", "", " \r\n", false, kTtNone},
      {"https://sso.toutiao.com/", "", all_signed_in, "a=1", false, kTtSaved},
      {"https://sso.toutiao.com/", "", all_signed_in, "", false, kTtNone},
      {"https://sso.toutiao.com/?next=mp.toutiao.com", "", "内容管理", "", true, kTtOk},
      {"https://mp.toutiao.com/x", "登录", "头条号", "a=1", true, kTtOk},  // no "登录头条号" across the join
      {"https://MP.TOUTIAO.COM/x", "", "内容管理", "a=1", false, kTtSaved},
      {"https://mp.toutiao.com/AUTH/PAGE/LOGIN", "", "内容管理", "a=1", true, kTtOk},
  });
}

constexpr const char* kBjhOk = "百家号登录状态正常";
constexpr const char* kBjhSaved = "已保存百家号 Cookie，但未确认当前登录是否仍然有效";
constexpr const char* kBjhNone = "未检测到有效的百家号登录态";

TEST(AccountsAuthSignal, BaijiahaoJudgement) {
  const char* office = "https://baijiahao.baidu.com/builder/rc/home";
  // Stricter than the other two: with a BDUSS cookie but no page text the login stays unconfirmed,
  // and one sign for against one sign is not enough either. Cookies count only by name: bduss= in
  // either case or bdstoken= will do, even inside a longer name such as MYBDUSS=, while PSTM and
  // BAIDUID are treated as no cookie at all. Unlike the sso row above, the right host inside
  // another address's query does not help.
  run_cases(evaluate_baijiahao_auth_signal, {
      {"", "", "", "", false, kBjhNone},
      {office, "", "作者中心 发布内容", "bduss=abc", true, kBjhOk},
      {office, "", "作者中心 发布内容 扫码登录", "BDUSS=abc", false, kBjhSaved},
      {office, "", "退出登录", "BDUSS=abc", false, kBjhSaved},  // 1 against 1
      {office, "", "", "BDUSS=abc", false, kBjhSaved},
      {"https://passport.baidu.com/?u=https://baijiahao.baidu.com/", "", "作者中心 发布内容", "BDUSS=1", false, kBjhSaved},
      {"https://BAIJIAHAO.BAIDU.COM/builder", "", "作者中心 发布内容", "BDUSS=1", false, kBjhSaved},
      {office, "", "作者中心 发布内容", "MYBDUSS=1", true, kBjhOk},
      {office, "", "作者中心 发布内容", "bdstoken=1", true, kBjhOk},
      {office, "", "作者中心 发布内容 我的收益", "PSTM=1; BAIDUID=2", false, kBjhNone},
      {office, "", "作者中心 发布内容", "BDUSS", false, kBjhNone},  // no "=" after the name
  });
}

}  // namespace
}  // namespace marvento
