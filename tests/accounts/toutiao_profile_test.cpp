/*
 * Checks how a Toutiao account's name and avatar are read from the creator site's HTML, against a
 * fake HTTPS server. A lookup sends the stored cookies to the home page first and, if that gives
 * no profile, to the publish page; the failure of the last page asked is the one returned. The
 * profile is a JSON object cut out of the page after a marker, so some tests call the cutting
 * function alone, without a server. The retry wrapper repeats the whole lookup with pauses, which
 * a recording clock counts without waiting.
 */
#include "accounts/toutiao_profile.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/profile_fixture.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using fakes::cookie;
using fakes::FakeResponse;
using Error = ToutiaoProfileCheckError;
using Kind = Error::Kind;

constexpr const char* kCreator = "mp.toutiao.com";
constexpr const char* kHome = "/profile_v4/index";
constexpr const char* kPublish = "/profile_v4/graphic/publish";

// Puts the JSON inside a script, as one value in a larger page, so the object has to be found by
// its marker and cut off before the text that follows.
std::string page(const std::string& inline_json) {
  return "<html><script>window.__INIT__ = " + inline_json + ";</script></html>";
}

// The reference is bound to a member of platform, so platform must be declared first. The two
// cookies are sent in this order in one header, joined by a semicolon and a space.
class ToutiaoProfileTest : public ::testing::Test {
 protected:
  fakes::PlatformServer platform;
  fakes::HttpsServer& server = platform.server;
  std::vector<StoredCookie> cookies = {cookie("sessionid", "s1"), cookie("sid_tt", "s2")};
};

TEST_F(ToutiaoProfileTest, ReadsTheMediaProfileFromTheHomePage) {
  server.on(kCreator, kHome,
            FakeResponse::html(page(R"({"user":{"screen_name":"用户名"},"media":{"id":1,"name":"头条作者","avatar_url":"https://p3.pstatp.com/a.png","note":"{\"x\":\"}\"}"}})")));
  // The note field in the page holds braces inside a string, so a cut that only counted braces
  // could end too early. The media name is preferred to the user's screen_name.
  auto result = fetch_toutiao_profile_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->display_name, "头条作者");
  EXPECT_EQ(result->avatar_url, "https://p3.pstatp.com/a.png");
  // The home page was enough, so the second page must not be asked.
  EXPECT_TRUE(server.requests_to(kCreator, kPublish).empty());
  const auto home = server.requests_to(kCreator, kHome);
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].header("accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(home[0].header("cookie"), "sessionid=s1; sid_tt=s2");
  EXPECT_EQ(home[0].header("referer"), "https://mp.toutiao.com/profile_v4/index");
  EXPECT_EQ(home[0].header("user-agent"), "Marvento/0.1");
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(8s));
}

// Order of keys counts for more than depth: a name nested inside the media object wins over a
// screen_name at its top. In the user object it is the other way round, and screen_name wins over
// name. An avatar that starts with two slashes gets https in front.
TEST_F(ToutiaoProfileTest, NameKeysAndAvatarSources) {
  // An empty optional means the field must be absent from a lookup that still succeeds, as with a
  // media object that holds only an id.
  struct Case {
    const char* name;
    std::string html;
    std::optional<std::string> display_name;
    std::optional<std::string> avatar;
  } cases[] = {
      {"whole media object searched for name before screen_name",
       page(R"({"media":{"screen_name":"顶层","inner":{"name":"内层"}}})"), "内层", std::nullopt},
      {"user screen_name when the media object has no name",
       page(R"({"media":{"id":7},"user":{"name":"乙","screen_name":"甲","avatar":"//p1.x/u.png"}})"), "甲",
       "https://p1.x/u.png"},
      {"media_name", page(R"({"media":{"media_name":"媒体名"}})"), "媒体名", std::nullopt},
      {"neither field", page(R"({"media":{"id":7}})"), std::nullopt, std::nullopt},
      {"white space before the object", "\"media\":  \n {\"name\":\"空白后\"}", "空白后", std::nullopt},
      {"gbk page", "\"media\":{\"name\":\"\xd6\xaa\xba\xf5\xd3\xc3\xbb\xa7\"}", "知乎用户", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each round sets the same path again and relies on the new answer taking the place of the
    // last. Wrapping the literal in std::string compares the text, not two pointers.
    server.on(kCreator, kHome, FakeResponse::html(c.html, c.name == std::string("gbk page") ? "gbk" : "utf-8"));
    auto result = fetch_toutiao_profile_snapshot(cookies);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    EXPECT_EQ(result->display_name, c.display_name) << c.name;
    EXPECT_EQ(result->avatar_url, c.avatar) << c.name;
  }
}

// The kind follows the last failure, not the gravest: a 500 followed by a 403 is Auth, while a 403
// followed by a time-out is Transient.
TEST_F(ToutiaoProfileTest, TheLastPageFailureIsReturned) {
  // One answer stalls before its headers and the other before its body. They lead to different
  // messages, a failed fetch and a failed read.
  FakeResponse slow = FakeResponse::html(page(R"({"media":{"name":"x"}})"));
  slow.delay_before_headers = fakes::kAnswerHeldBack;
  FakeResponse slow_body = FakeResponse::html(page(R"({"media":{"name":"x"}})"));
  slow_body.delay_before_body = fakes::kAnswerHeldBack;
  const std::string signed_out = "<html><title>登录</title>扫码登录</html>";
  // One row has a usable media object on the home page and a null one elsewhere in it, and the
  // page still counts as having no profile. An array or an object that is never closed counts the
  // same way.
  struct Case {
    const char* name;
    FakeResponse home;
    FakeResponse publish;
    Kind kind;
    std::string message;  // a prefix when it ends with ": "
  } cases[] = {
      {"both pages signed out", FakeResponse::html(signed_out), FakeResponse::html(signed_out), Kind::Auth,
       "The Toutiao publish page did not expose an active media profile."},
      {"500 then 403", FakeResponse::with_status(500), FakeResponse::with_status(403), Kind::Auth,
       "Failed to fetch the Toutiao publish page: HTTP 403 Forbidden"},
      {"403 then a time-out", FakeResponse::with_status(403), slow, Kind::Transient,
       "Failed to fetch the Toutiao publish page: "},
      {"media null anywhere", FakeResponse::html(page(R"({"media":{"name":"甲"},"other":{"media":null}})")),
       FakeResponse::html(page(R"({"media":  null})")), Kind::Auth,
       "The Toutiao publish page did not expose an active media profile."},
      {"object never closed", FakeResponse::html("\"media\":{\"name\":\"甲\""), FakeResponse::html("\"media\":[1]"),
       Kind::Auth, "The Toutiao publish page did not expose an active media profile."},
      {"body time-out", FakeResponse::with_status(502), slow_body, Kind::Transient,
       "Failed to read the Toutiao publish page: "},
  };
  for (const auto& c : cases) {
    server.on(kCreator, kHome, c.home);
    server.on(kCreator, kPublish, c.publish);
    auto result = fetch_toutiao_profile_snapshot(cookies);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    // Time-out messages end in text from the transport, so only the part before it is compared.
    if (c.message.ends_with(": "))
      EXPECT_TRUE(result.error().message.starts_with(c.message)) << c.name << ": " << result.error().message;
    else
      EXPECT_EQ(result.error().message, c.message) << c.name;
  }
}

// The braces balance, so the object is cut out, but its key has no quotes and parsing fails. That
// ends the lookup with a Transient error, unlike a page with no object, after which the publish
// page is asked.
TEST_F(ToutiaoProfileTest, UndecodableMediaObjectStopsAtOnce) {
  server.on(kCreator, kHome, FakeResponse::html(page(R"({"media":{name:"no quotes"}})")));
  server.on(kCreator, kPublish, FakeResponse::html(page(R"({"media":{"name":"never asked"}})")));
  auto result = fetch_toutiao_profile_snapshot(cookies);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::Transient);
  EXPECT_TRUE(result.error().message.starts_with("Failed to decode the Toutiao profile JSON: ")) << result.error().message;
  EXPECT_TRUE(server.requests_to(kCreator, kPublish).empty());
}

// A cookie with a blank name does not count, so this list is treated like an empty one and refused
// before any request.
TEST_F(ToutiaoProfileTest, MissingCookiesAreAuthWithoutARequest) {
  auto result = fetch_toutiao_profile_snapshot({cookie(" ", "x")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::auth("Missing Toutiao cookies for profile lookup."));
  EXPECT_TRUE(server.requests().empty());
}

// The result has two layers: the outer one says that nothing went wrong, the inner one whether an
// object was found. A missing, null or unclosed object is an empty inner value, not an error.
TEST(ToutiaoProfileJson, CutsTheObjectAtItsRealClosingBrace) {
  struct Case {
    const char* name;
    const char* html;
    std::optional<std::string> expected;  // compact JSON of the object
  } cases[] = {
      {"braces and escaped quotes inside strings", R"(x "media":{"a":"}{\"}","b":{"c":[1,{"d":2}]}} tail})",
       R"({"a":"}{\"}","b":{"c":[1,{"d":2}]}})"},
      {"first marker only", R"("media":{"n":1} "media":{"n":2})", R"({"n":1})"},
      {"null", R"("media": null)", std::nullopt},
      {"array", R"("media":[{"n":1}])", std::nullopt},
      {"nothing after the marker", R"("media":   )", std::nullopt},
      {"no marker", R"({"user":{}})", std::nullopt},
      {"never closed", R"("media":{"n":{"m":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    // The marker includes the colon, and white space after it is skipped. In the unclosed case two
    // braces open and one closes, so the end of the text comes with one still open.
    auto result = extract_toutiao_profile_json(c.html, "\"media\":");
    ASSERT_TRUE(result.has_value()) << c.name;
    if (!c.expected) {
      EXPECT_FALSE(result->has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(result->has_value()) << c.name;
    // Compares parsed values, so spacing in the page does not matter.
    EXPECT_EQ(**result, json::Value::parse(*c.expected)) << c.name;
  }
}

// Eight attempts have seven pauses of 350 ms between them and none after the last. An Auth failure
// does not end the retries early.
TEST_F(ToutiaoProfileTest, RetryMakesEveryAttemptAndReturnsTheLastFailure) {
  auto clock = std::make_shared<fakes::RecordingClock>();
  ScopedClock scoped(clock);
  // Atomic because the handler may run on a server thread while the test reads the count. One home
  // page call stands for one attempt.
  std::atomic<int> home_calls{0};
  server.on(kCreator, kHome, [&](const fakes::RecordedRequest&) {
    ++home_calls;
    return FakeResponse::html("<html>signed out</html>");
  });
  server.on(kCreator, kPublish, FakeResponse::html("<html>signed out</html>"));
  auto result = fetch_toutiao_profile_snapshot_with_retry(cookies, 8, 350);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::auth("The Toutiao publish page did not expose an active media profile."));
  EXPECT_EQ(home_calls.load(), 8);
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::milliseconds>(7, 350ms));

  home_calls = 0;
  // Zero attempts still makes one. It adds no pause, so the recorded sleeps stay at the seven from
  // before.
  fetch_toutiao_profile_snapshot_with_retry(cookies, 0, 350);
  EXPECT_EQ(home_calls.load(), 1);
  EXPECT_EQ(clock->sleeps().size(), 7u);
}

}  // namespace
}  // namespace marvento
