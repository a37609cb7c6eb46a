/*
 * Checks which WebView cookies belong to a publishing platform, which cookie names prove a
 * sign-in, and how cookies are converted, collected, cleared and applied. The first three tests
 * call plain functions on hand-built cookies. The fixture tests open one window of a fake shell on
 * one data store, so the code under test works through the window label while the test reads the
 * result back from the store. A fault hook on the shell sees the name of an operation and either
 * returns an error text, which makes the operation fail, or nothing, which lets it go on; some
 * tests use it just to count calls.
 */
#include "accounts/platform_cookies.hpp"

#include <gtest/gtest.h>

#include "accounts/cookie_snapshot.hpp"
#include "fakes/shell/fake_shell.hpp"
#include "fakes/web_cookie.hpp"

namespace marvento {
namespace {

// The error of a result, or a marker that cannot match any message when it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<succeeded>") : result.error();
}

// Leading dots are skipped in whatever number, then the domain must equal a platform domain or end
// in a dot and that domain: zhuanlan.zhihu.com passes, evilzhihu.com does not. The comparison is
// exact, so capitals, a trailing dot or a leading space lose the match, and a missing domain
// belongs to no platform.
TEST(AccountsPlatformCookies, DomainPredicates) {
  struct Case {
    std::optional<std::string> domain;
    // The baidu column is the expectation for PlatformKey::Baijiahao, whose cookies live on
    // Baidu's domain.
    bool zhihu, toutiao, baidu;
  } cases[] = {
      {"zhihu.com", true, false, false},
      {".zhihu.com", true, false, false},
      {"..zhihu.com", true, false, false},
      {"zhuanlan.zhihu.com", true, false, false},
      {"www.zhihu.com", true, false, false},
      {"ZHIHU.COM", false, false, false},
      {"zhihu.com.", false, false, false},
      {"evilzhihu.com", false, false, false},
      {" zhihu.com", false, false, false},
      {"", false, false, false},
      {"...", false, false, false},
      {std::nullopt, false, false, false},
      {"mp.toutiao.com", false, true, false},
      {".toutiao.com", false, true, false},
      {"log.snssdk.com", false, true, false},
      {"bytedance.com", false, true, false},
      {"baijiahao.baidu.com", false, false, true},
      {".baidu.com", false, false, true},
      {"passport.baidu.com", false, false, true},
      {"baidu.com.cn", false, false, false},
  };
  for (const auto& c : cases) {
    const WebCookie cookie = web("n", c.domain);
    EXPECT_EQ(is_platform_cookie(PlatformKey::Zhihu, cookie), c.zhihu) << c.domain.value_or("<none>");
    EXPECT_EQ(is_platform_cookie(PlatformKey::Toutiao, cookie), c.toutiao) << c.domain.value_or("<none>");
    EXPECT_EQ(is_platform_cookie(PlatformKey::Baijiahao, cookie), c.baidu) << c.domain.value_or("<none>");
  }
}

// The name alone decides, without regard to case; an empty value still counts. For Zhihu the start
// of the name is enough, so z_C0_refresh passes while a leading space fails. For the other two
// platforms near misses such as sessionid_ss2 and BDUSS_BFES are refused.
TEST(AccountsPlatformCookies, AuthCookieTests) {
  auto named = [](std::string name, std::string value = "") {
    return std::vector{StoredCookie{std::move(name), std::move(value), std::nullopt, std::nullopt, false, false}};
  };
  EXPECT_TRUE(has_platform_auth_cookie(PlatformKey::Zhihu, named("z_c0")));
  EXPECT_TRUE(has_platform_auth_cookie(PlatformKey::Zhihu, named("z_C0_refresh", "x")));
  EXPECT_FALSE(has_platform_auth_cookie(PlatformKey::Zhihu, named(" z_c0")));
  EXPECT_TRUE(has_platform_auth_cookie(PlatformKey::Toutiao, named("TtWid")));
  EXPECT_TRUE(has_platform_auth_cookie(PlatformKey::Toutiao, named("msToken")));
  EXPECT_TRUE(has_platform_auth_cookie(PlatformKey::Toutiao, named("passport_csrf_token_default")));
  EXPECT_FALSE(has_platform_auth_cookie(PlatformKey::Toutiao, named("sessionid_ss2")));
  EXPECT_TRUE(has_platform_auth_cookie(PlatformKey::Baijiahao, named("bduss_bfess")));
  EXPECT_FALSE(has_platform_auth_cookie(PlatformKey::Baijiahao, named("BDUSS_BFES")));
  EXPECT_FALSE(has_platform_auth_cookie(PlatformKey::Zhihu, {}));
  EXPECT_FALSE(has_platform_auth_cookie(PlatformKey::Toutiao, {}));
  EXPECT_FALSE(has_platform_auth_cookie(PlatformKey::Baijiahao, {}));
}

// One leading dot is removed and no more, so ..zhihu.com is stored as .zhihu.com. A missing path
// or domain stays missing instead of being filled in, and an empty name or value is carried over
// as it is.
TEST(AccountsPlatformCookies, StoredCookieFromNative) {
  WebCookie one_dot = web("a", ".zhihu.com");
  one_dot.secure = false;
  EXPECT_EQ(stored_cookie_from_native(one_dot), (StoredCookie{"a", "v", "zhihu.com", "/", false, false}));
  WebCookie two_dots = web("a", "..zhihu.com");
  two_dots.path.reset();
  two_dots.secure = true;
  two_dots.http_only = true;
  EXPECT_EQ(stored_cookie_from_native(two_dots), (StoredCookie{"a", "v", ".zhihu.com", std::nullopt, true, true}));
  EXPECT_EQ(stored_cookie_from_native(web("", std::nullopt, "")), (StoredCookie{"", "", std::nullopt, "/", false, false}));
}

// The window and the store are tied together in SetUp: the functions under test get the label, and
// the assertions look at store_. Both must keep naming the same window, or the tests would inspect
// a store that nothing writes to.
class AccountsPlatformCookiesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowOptions options;
    options.label = "zhihu-publish-1";
    options.data_store = store_;
    // A fatal assertion in SetUp keeps the test body from running without a window.
    ASSERT_TRUE(shell_.open_window(options));
  }
  void put(WebCookie cookie) { shell_.put_store_cookie(store_, std::move(cookie)); }
  std::vector<std::string> names_in_store() const {
    std::vector<std::string> names;
    for (const auto& c : shell_.store_cookies(store_)) names.push_back(c.name);
    return names;
  }

  FakeShell shell_;
  DataStoreId store_{1, 2, 3};
  const std::string label_ = "zhihu-publish-1";
};

// Collecting and clearing must agree on what belongs to a platform, so the same five cookies go
// through both. Three are Zhihu's, one is Baidu's and one has no domain.
TEST_F(AccountsPlatformCookiesWindow, CollectAndClearTakeTheSameCookies) {
  put(web("z_c0", ".zhihu.com"));
  put(web("BDUSS", ".baidu.com"));
  // Ownership rests on the domain alone, so even a cookie with no name and no value is collected
  // and cleared.
  put(web("", "zhuanlan.zhihu.com", ""));
  put(web("nodomain", std::nullopt));
  // The same name on another domain is a separate cookie; both must be returned, in store order.
  put(web("z_c0", "www.zhihu.com", "second"));

  auto zhihu = collect_platform_cookies(shell_, label_, PlatformKey::Zhihu);
  ASSERT_TRUE(zhihu) << zhihu.error();
  ASSERT_EQ(zhihu->size(), 3u);
  EXPECT_EQ((*zhihu)[0], (StoredCookie{"z_c0", "v", "zhihu.com", "/", false, false}));
  EXPECT_EQ((*zhihu)[1].name, "");
  EXPECT_EQ((*zhihu)[2].value, "second");

  // Finding no cookie is a success with an empty list, not an error.
  auto toutiao = collect_platform_cookies(shell_, label_, PlatformKey::Toutiao);
  ASSERT_TRUE(toutiao);
  EXPECT_TRUE(toutiao->empty());

  ASSERT_TRUE(clear_platform_cookies(shell_, label_, "zhihu"));
  EXPECT_EQ(names_in_store(), (std::vector<std::string>{"BDUSS", "nodomain"}));
  ASSERT_TRUE(clear_platform_cookies(shell_, label_, "baijiahao"));
  EXPECT_EQ(names_in_store(), (std::vector<std::string>{"nodomain"}));
  // Clearing a platform that has no cookies left succeeds too, and the cookie without a domain
  // outlives all three clears.
  ASSERT_TRUE(clear_platform_cookies(shell_, label_, "toutiao"));
  EXPECT_EQ(names_in_store(), (std::vector<std::string>{"nodomain"}));
}

// The text key is compared exactly, without trimming or case folding. A key that names none of the
// platforms is a success that does nothing, and it returns before the cookies are even listed,
// which the zero count proves.
TEST_F(AccountsPlatformCookiesWindow, ClearingWithAnotherKeyTouchesNothing) {
  put(web("z_c0", ".zhihu.com"));
  int listings = 0;
  shell_.set_fault([&](std::string_view op, std::string_view) -> std::optional<std::string> {
    if (op == "cookies") ++listings;
    return std::nullopt;
  });
  for (auto key : {"Zhihu", " zhihu", "weibo", ""}) EXPECT_TRUE(clear_platform_cookies(shell_, label_, key)) << key;
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(names_in_store(), (std::vector<std::string>{"z_c0"}));
}

TEST_F(AccountsPlatformCookiesWindow, FailuresCarryTheShellsText) {
  put(web("a", ".zhihu.com"));
  put(web("b", ".zhihu.com"));
  put(web("c", ".zhihu.com"));
  int deletions = 0;
  shell_.set_fault([&](std::string_view op, std::string_view) -> std::optional<std::string> {
    // The counter moves just on deletions, because the name is tested first. With three cookies
    // the first deletion succeeds and the second fails, so a is gone while b and c stay: a failed
    // clear is not rolled back.
    if (op == "delete_cookie" && ++deletions == 2) return "store gone";
    return std::nullopt;
  });
  auto cleared = clear_platform_cookies(shell_, label_, "zhihu");
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "Failed to clear a Zhihu cookie: store gone");
  EXPECT_EQ(names_in_store(), (std::vector<std::string>{"b", "c"}));

  // This hook replaces the counting one. A failed listing is reported as a read error when
  // collecting and as a list error when clearing, so the two texts tell the callers apart.
  shell_.set_fault([](std::string_view op, std::string_view) -> std::optional<std::string> {
    if (op == "cookies") return "no view";
    if (op == "set_cookie") return "refused";
    return std::nullopt;
  });
  EXPECT_EQ(error_of(collect_platform_cookies(shell_, label_, PlatformKey::Baijiahao)), "Failed to read WebView cookies: no view");
  EXPECT_EQ(error_of(clear_platform_cookies(shell_, label_, "toutiao")), "Failed to list WebView cookies: no view");
  EXPECT_EQ(error_of(clear_platform_cookies(shell_, label_, "baijiahao")), "Failed to list WebView cookies: no view");
  EXPECT_EQ(error_of(apply_stored_cookies(shell_, label_, {StoredCookie{"x", "1", std::nullopt, std::nullopt, false, false}})),
            "Failed to inject a platform cookie: refused");
}

TEST_F(AccountsPlatformCookiesWindow, ClearingBaiduStopsAtTheFirstFailedDeletion) {
  put(web("BDUSS", ".baidu.com"));
  put(web("STOKEN", "passport.baidu.com"));
  shell_.set_fault([](std::string_view op, std::string_view) -> std::optional<std::string> {
    return op == "delete_cookie" ? std::optional<std::string>("locked") : std::nullopt;
  });
  // The key is baijiahao but the message speaks of a Baidu cookie.
  EXPECT_EQ(error_of(clear_platform_cookies(shell_, label_, "baijiahao")), "Failed to clear a Baidu cookie: locked");
  EXPECT_EQ(names_in_store().size(), 2u);
}

TEST_F(AccountsPlatformCookiesWindow, ApplySetsEveryNamedCookieAsADomainCookie) {
  int sets = 0;
  shell_.set_fault([&](std::string_view op, std::string_view) -> std::optional<std::string> {
    if (op == "set_cookie") ++sets;
    return std::nullopt;
  });
  // An empty list succeeds without one set_cookie call.
  ASSERT_TRUE(apply_stored_cookies(shell_, label_, {}));
  EXPECT_EQ(sets, 0);

  // A blank name is skipped, but a name with spaces around it is set unchanged. A domain gains a
  // leading dot unless it has one already. A missing path becomes /, while an empty path stays
  // empty.
  const std::vector<StoredCookie> cookies = {
      {"z_c0", "1", "zhihu.com", std::nullopt, true, true},
      {" \t", "skipped", "zhihu.com", "/", false, false},
      {" d_c0 ", "2", ".zhihu.com", "", false, false},
      {"host", "3", std::nullopt, "/write", false, false},
  };
  // The page must be set before applying, since a cookie without a domain takes its host from the
  // page that is open.
  shell_.set_page(label_, "https://zhuanlan.zhihu.com/write", "写文章");
  ASSERT_TRUE(apply_stored_cookies(shell_, label_, cookies));
  const auto stored = shell_.store_cookies(store_);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].domain, ".zhihu.com");
  EXPECT_EQ(stored[0].path, "/");
  EXPECT_EQ(stored[0].secure, true);
  EXPECT_EQ(stored[0].http_only, true);
  EXPECT_EQ(stored[1].name, " d_c0 ");
  EXPECT_EQ(stored[1].domain, ".zhihu.com");
  EXPECT_EQ(stored[1].path, "");
  // A stored false is handed on as an unset flag, not as an explicit false; just true is passed
  // through.
  EXPECT_FALSE(stored[1].secure.has_value());
  EXPECT_FALSE(stored[1].http_only.has_value());
  EXPECT_EQ(stored[2].domain, "zhuanlan.zhihu.com");  // set without a domain: the page's host
  EXPECT_EQ(stored[2].path, "/write");
  EXPECT_FALSE(stored[2].expires.has_value());
  EXPECT_FALSE(stored[2].same_site.has_value());
}

}  // namespace
}  // namespace marvento
