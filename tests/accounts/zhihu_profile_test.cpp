/*
 * Drives the Zhihu profile lookup against a fake HTTPS server to pin down where the name and
 * avatar come from. Each test scripts answers by host and path, calls the fetch, then compares the
 * snapshot or error and often the requests the server recorded. The lookup asks the JSON API first
 * and turns to the writer page when the API fails or yields neither name nor avatar. If the writer
 * page gives nothing either, the API's own outcome stands, be it an error or an empty success.
 */
#include "accounts/zhihu_profile.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/profile_fixture.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using fakes::cookie;
using fakes::FakeResponse;
using Kind = ZhihuProfileCheckError::Kind;

constexpr const char* kMain = "www.zhihu.com";
constexpr const char* kColumn = "zhuanlan.zhihu.com";
constexpr const char* kApi = "/api/v4/me";

class ZhihuProfileTest : public ::testing::Test {
 protected:
  fakes::PlatformServer platform;
  fakes::HttpsServer& server = platform.server;
  // The order matters: the tests expect the Cookie header to be exactly z_c0=token-1; d_c0=abc, in
  // list order.
  std::vector<StoredCookie> cookies = {cookie("z_c0", "token-1"), cookie("d_c0", "abc")};

  size_t writer_requests() const { return server.requests_to(kColumn, "/write").size(); }
};

TEST_F(ZhihuProfileTest, ApiNameAndAvatarWinAndTheWriterPageIsNotAsked) {
  // The padded name must come back trimmed at both ends with its inner space kept, and must win
  // over url_token.
  server.on(kMain, kApi,
            FakeResponse::json(R"({"name":"  知乎 作者 ","url_token":"tok","avatar_url":"https://pic1.zhimg.com/a.jpg"})"));
  auto result = fetch_zhihu_profile_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->display_name, "知乎 作者");
  EXPECT_EQ(result->avatar_url, "https://pic1.zhimg.com/a.jpg");
  EXPECT_EQ(writer_requests(), 0u);

  const auto api = server.requests_to(kMain, kApi);
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].query(), "include=avatar_url,avatar_url_template,name,url_token");
  EXPECT_EQ(api[0].header("accept"), "application/json, text/plain, */*");
  EXPECT_EQ(api[0].header("cookie"), "z_c0=token-1; d_c0=abc");
  EXPECT_EQ(api[0].header("referer"), "https://www.zhihu.com/");
  EXPECT_EQ(api[0].header("user-agent"), "Marvento/0.1");
  // Reads the timeout of the latest request, which is the API call here because the writer page
  // was not asked.
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(8s));
}

TEST_F(ZhihuProfileTest, ApiAnswersAreReadInTheirOrder) {
  // An empty optional means the field must be absent from the snapshot. One usable field is enough
  // to skip the writer page: the first case has an avatar and no name, and its address
  // //pic.zhimg.com/b.jpg gains https:. The sign-in word 登录 is refused as a name, so nickname is
  // read next.
  struct Case {
    const char* name;
    FakeResponse api;
    std::optional<std::string> display_name;
    std::optional<std::string> avatar;
  } cases[] = {
      {"avatar only, no writer page", FakeResponse::json(R"({"avatar_url":"//pic.zhimg.com/b.jpg"})"), std::nullopt,
       "https://pic.zhimg.com/b.jpg"},
      {"nickname after a refused name", FakeResponse::json(R"({"name":"登录","nickname":"小明"})"), "小明",
       std::nullopt},
      {"url_token last", FakeResponse::json(R"({"url_token":"xiao-ming"})"), "xiao-ming", std::nullopt},
      {"gbk declared charset", FakeResponse::html("{\"name\":\"\xd6\xaa\xba\xf5\xd3\xc3\xbb\xa7\"}", "gbk"),
       "知乎用户", std::nullopt},
  };
  for (const auto& c : cases) {
    // Setting the same host and path again replaces the earlier answer, which lets one server
    // serve all the cases.
    server.on(kMain, kApi, c.api);
    auto result = fetch_zhihu_profile_snapshot(cookies);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->display_name, c.display_name) << c.name;
    EXPECT_EQ(result->avatar_url, c.avatar) << c.name;
  }
  EXPECT_EQ(writer_requests(), 0u);
}

TEST_F(ZhihuProfileTest, MissingCookiesAreAuthWithoutARequest) {
  // Cookies with an empty or blank name count as none even though they carry values, so both lists
  // take the same early exit.
  for (const auto& list : {std::vector<StoredCookie>{}, std::vector<StoredCookie>{cookie("  ", "x"), cookie("", "y")}}) {
    auto result = fetch_zhihu_profile_snapshot(list);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ZhihuProfileCheckError::auth("Missing Zhihu cookies for profile lookup."));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ZhihuProfileTest, ApiRefusalStaysAuthWhenTheWriterPageRedirectsToSignIn) {
  // The 401 decides the final error. The writer page is still tried, but its redirect leads to a
  // sign-in page whose title holds the writer word 写文章, and that must not pass for a session.
  server.on(kMain, kApi, FakeResponse::with_status(401, R"({"error":"need login"})"));
  server.on(kColumn, "/write", FakeResponse::redirect("https://www.zhihu.com/signin?next=%2Fwrite"));
  server.on(kMain, "/signin", FakeResponse::html("<title>写文章</title>登录知乎"));
  auto result = fetch_zhihu_profile_snapshot(cookies);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ZhihuProfileCheckError::auth("Failed to fetch the Zhihu profile API: HTTP 401 Unauthorized"));
  // Same-platform hosts, but another host: the cookie stayed behind.
  const auto signin = server.requests_to(kMain, "/signin");
  ASSERT_EQ(signin.size(), 1u);
  EXPECT_FALSE(signin[0].header("cookie").has_value());
}

TEST_F(ZhihuProfileTest, WriterPageStandsInForAFailedOrEmptyApi) {
  server.on(kMain, kApi, FakeResponse::with_status(500));
  // The raw string keeps the backslashes, so the lookup has to undo the JSON escape itself: 专栏\/作者
  // becomes 专栏/作者.
  server.on(kColumn, "/write",
            FakeResponse::html(R"(<script>{"displayName":"专栏\/作者","avatarUrl":"https:\/\/pic2.zhimg.com\/w.jpg"}</script>)"));
  auto result = fetch_zhihu_profile_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->display_name, "专栏/作者");
  EXPECT_EQ(result->avatar_url, "https://pic2.zhimg.com/w.jpg");
  const auto writer = server.requests_to(kColumn, "/write");
  ASSERT_EQ(writer.size(), 1u);
  EXPECT_EQ(writer[0].header("accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(writer[0].header("cookie"), "z_c0=token-1; d_c0=abc");
  EXPECT_EQ(writer[0].header("referer"), "https://www.zhihu.com/");
}

TEST_F(ZhihuProfileTest, WriterPageSessionJudgement) {
  // The address reached after redirects is judged before the text. The writer address counts as a
  // session even with need_login on it, while the sign-in and unhuman addresses do not, whatever
  // writer words they show. On another address need_login denies the session unless a writer word
  // such as 草稿箱 stands beside it.
  struct Case {
    const char* name;
    FakeResponse writer;
    const char* other_page;  // body of zhuanlan.zhihu.com/other when redirected there
    bool shows_session;
  } cases[] = {
      {"writer address itself shows a session whatever its text",
       FakeResponse::html(R"(need_login 登录知乎 {"displayName":"甲"})"), nullptr, true},
      {"sign-in surface with writer words", FakeResponse::redirect("https://www.zhihu.com/signin"), nullptr, false},
      {"unhuman surface", FakeResponse::redirect("https://zhuanlan.zhihu.com/account/unhuman?x=1"), nullptr, false},
      {"elsewhere with need_login only", FakeResponse::redirect("https://zhuanlan.zhihu.com/other"),
       R"(need_login {"displayName":"甲"})", false},
      {"elsewhere with need_login and a writer word", FakeResponse::redirect("https://zhuanlan.zhihu.com/other"),
       R"(need_login 草稿箱 {"displayName":"甲"})", true},
      {"elsewhere without prompt texts", FakeResponse::redirect("https://zhuanlan.zhihu.com/other"),
       R"({"displayName":"甲"})", true},
  };
  // With the API failing in every case, a name can only come from the writer page, and a rejected
  // page must bring back this 503 as a transient error.
  server.on(kMain, kApi, FakeResponse::with_status(503));
  // Both refused pages carry a readable displayName, so wrongly accepting one would show up as a
  // success with the name 甲.
  server.on(kMain, "/signin", FakeResponse::html(R"(写文章 {"displayName":"甲"})"));
  server.on(kColumn, "/account/unhuman", FakeResponse::html(R"(写文章 {"displayName":"甲"})"));
  for (const auto& c : cases) {
    server.on(kColumn, "/write", c.writer);
    if (c.other_page) server.on(kColumn, "/other", FakeResponse::html(c.other_page));
    auto result = fetch_zhihu_profile_snapshot(cookies);
    if (c.shows_session) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      EXPECT_EQ(result->display_name, "甲") << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(),
                ZhihuProfileCheckError::transient("Failed to fetch the Zhihu profile API: HTTP 503 Service Unavailable"))
          << c.name;
    }
  }
}

TEST_F(ZhihuProfileTest, WriterPageFallsBackToMetaTagsAfterARefusedValue) {
  server.on(kMain, kApi, FakeResponse::json("{}"));
  // The first key found settles the script lookup: displayName is refused for being the writer
  // word 写文章, and nickname is then not tried, unlike in the API answer. The author meta tag comes
  // next and is trimmed. The avatar goes the same way, from the relative avatarUrl past the avatar
  // key to og:image.
  server.on(kColumn, "/write",
            FakeResponse::html(R"({"displayName":"写文章","nickname":"不该用"} <meta name="author" content=" 作者名 ">)"
                               R"({"avatarUrl":"/relative.png","avatar":"https://x/no.png"})"
                               R"(<meta property="og:image" content="//pic3.zhimg.com/m.jpg">)"));
  auto result = fetch_zhihu_profile_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->display_name, "作者名");
  EXPECT_EQ(result->avatar_url, "https://pic3.zhimg.com/m.jpg");
}

TEST_F(ZhihuProfileTest, ApiFailuresWhenTheWriterPageGivesNothing) {
  FakeResponse slow_headers = FakeResponse::json(R"({"name":"x"})");
  slow_headers.delay_before_headers = fakes::kAnswerHeldBack;
  FakeResponse slow_body = FakeResponse::json(R"({"name":"x"})");
  slow_body.delay_before_body = fakes::kAnswerHeldBack;
  struct Case {
    const char* name;
    FakeResponse api;
    Kind kind;
    // Only the beginning of the message is compared. It tells the failing step: fetch for a bad
    // status or a time-out before the headers, read for a time-out in the body, decode for text
    // that is not exactly one JSON value.
    std::string prefix;
  } cases[] = {
      {"not JSON", FakeResponse::html("<html>登录知乎</html>"), Kind::Transient,
       "Failed to decode the Zhihu profile API response: "},
      {"trailing text", FakeResponse::json(R"({"name":"x"} tail)"), Kind::Transient,
       "Failed to decode the Zhihu profile API response: "},
      {"forbidden", FakeResponse::with_status(403), Kind::Auth, "Failed to fetch the Zhihu profile API: HTTP 403 Forbidden"},
      {"unknown status", FakeResponse::with_status(599), Kind::Transient,
       "Failed to fetch the Zhihu profile API: HTTP 599 <unknown status code>"},
      {"time-out before the answer", slow_headers, Kind::Transient, "Failed to fetch the Zhihu profile API: "},
      {"time-out in the body", slow_body, Kind::Transient, "Failed to read the Zhihu profile API response: "},
  };
  server.on(kColumn, "/write", FakeResponse::with_status(404));
  for (const auto& c : cases) {
    server.on(kMain, kApi, c.api);
    auto result = fetch_zhihu_profile_snapshot(cookies);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_TRUE(result.error().message.starts_with(c.prefix)) << c.name << ": " << result.error().message;
  }
}

TEST_F(ZhihuProfileTest, EmptyApiSuccessStaysASuccessWhenTheWriterPageGivesNothing) {
  server.on(kMain, kApi, FakeResponse::json(R"({"id":"1"})"));
  server.on(kColumn, "/write", FakeResponse::with_status(404));
  auto result = fetch_zhihu_profile_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Finding nothing in a valid API answer is not an error, even after the writer page has failed
  // too.
  EXPECT_EQ(*result, ZhihuProfileSnapshot{});
  EXPECT_EQ(writer_requests(), 1u);
}

TEST_F(ZhihuProfileTest, RetryRepeatsEveryFailureAndSleepsBetweenTries) {
  // The recorded sleeps pile up over the three parts of this test, so the later counts are totals:
  // 2 after the first part, still 2 after the second, 3 after the third.
  auto clock = std::make_shared<fakes::RecordingClock>();
  ScopedClock scoped(clock);
  std::atomic<int> calls{0};
  server.on(kMain, kApi, [&](const fakes::RecordedRequest&) {
    const int n = ++calls;
    // A 401 is an auth error and is retried all the same.
    return FakeResponse::with_status(400 + n);  // 401, 402, 403: the last one is returned
  });
  server.on(kColumn, "/write", FakeResponse::with_status(404));

  // Three tries need two pauses of 250 ms; there is none after the last try.
  auto result = fetch_zhihu_profile_snapshot_with_retry(cookies, 3, 250);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ZhihuProfileCheckError::auth("Failed to fetch the Zhihu profile API: HTTP 403 Forbidden"));
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{250ms, 250ms}));

  calls = 0;
  // A count of zero still makes one try, and with no second try there is no sleep.
  fetch_zhihu_profile_snapshot_with_retry(cookies, 0, 250);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(clock->sleeps().size(), 2u);

  calls = 0;
  server.on(kMain, kApi, [&](const fakes::RecordedRequest&) {
    return ++calls == 1 ? FakeResponse::with_status(500) : FakeResponse::json(R"({"name":"第二次"})");
  });
  // The 404 from the writer page is still set, so the first try fails as a whole. The second
  // succeeds and ends the loop after one sleep, with four of the six tries unused.
  auto second = fetch_zhihu_profile_snapshot_with_retry(cookies, 6, 300);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->display_name, "第二次");
  EXPECT_EQ(clock->sleeps().size(), 3u);
}

}  // namespace
}  // namespace marvento
