/*
 * Checks three things against a fake HTTPS server: reading the author profile, picking the token
 * out of the stored cookies, and judging whether the editor page is open to the account. Profile
 * and editor calls both take the cookie list, send it to the platform and return either a snapshot
 * or an error whose kind is Auth or Transient. The tables list server answers beside the expected
 * outcome, so the order in which the rules apply can be read from rows that satisfy two rules at
 * once. Tests register their answers first, then call, then look at the recorded requests.
 */
#include "accounts/baijiahao_profile.hpp"

#include <gtest/gtest.h>

#include "accounts/baijiahao_editor_access.hpp"
#include "fakes/profile_fixture.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using fakes::cookie;
using fakes::FakeResponse;
using Error = BaijiahaoProfileCheckError;
using Kind = Error::Kind;

constexpr const char* kMobile = "mbd.baidu.com";
constexpr const char* kBackOffice = "baijiahao.baidu.com";
// The query is compared as a whole string, so the order of the parameters counts too; the token,
// if there is one, comes after them.
constexpr const char* kFixedQuery = "type=newhome&action=gompage&debug=nocache&format=json&from=bjh_gompage";

class BaijiahaoProfileTest : public ::testing::Test {
 protected:
  fakes::PlatformServer platform;
  fakes::HttpsServer& server = platform.server;
  // The second cookie is awkward on purpose: its name has a capital S and its value has spaces at
  // both ends and in the middle, so the default list already exercises case-blind name matching,
  // trimming and query encoding.
  std::vector<StoredCookie> cookies = {cookie("BDUSS", "bduss-value"), cookie("bjhStoken", " tok en ")};
};

TEST_F(BaijiahaoProfileTest, SendsTheTokenAndReadsTheAuthorProfile) {
  // The name has outer spaces to be trimmed and an inner one to be kept, and the avatar starts
  // with "//", which must gain "https:" to become a full address.
  server.on(kMobile, "/webpage",
            FakeResponse::json(R"({"errno":0,"data":{"user":{"displayname":" 百家 作者 ","avatar":"//pic.bdstatic.com/a.jpg"}}})"));
  auto result = fetch_baijiahao_profile_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->display_name, "百家 作者");
  EXPECT_EQ(result->avatar_url, "https://pic.bdstatic.com/a.jpg");
  const auto requests = server.requests_to(kMobile, "/webpage");
  ASSERT_EQ(requests.size(), 1u);
  // The cookie value " tok en " is trimmed to "tok en", and the remaining space is then encoded as
  // a plus sign, giving "tok+en".
  EXPECT_EQ(requests[0].query(), std::string(kFixedQuery) + "&token=tok+en");
  EXPECT_EQ(requests[0].header("accept"), "application/json, text/plain, */*");
  // Trimming applies to the query token only. The Cookie header repeats the stored value with its
  // outer spaces, and the name in its stored case.
  EXPECT_EQ(requests[0].header("cookie"), "BDUSS=bduss-value; bjhStoken= tok en ");
  EXPECT_EQ(requests[0].header("referer"), "https://baijiahao.baidu.com/");
  EXPECT_EQ(requests[0].header("user-agent"), "Marvento/0.1");
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(8s));
}

TEST(BaijiahaoToken, FirstUsableTokenCookieInNameOrder) {
  // The preference shown is by name: bjhstoken goes before bdstoken and stoken before ptoken,
  // wherever they stand in the list. For a repeated name only the first cookie is looked at, so a
  // blank first bjhstoken is not rescued by a later one with the value "late"; the search moves on
  // to bdstoken and returns "bd".
  struct Case {
    const char* name;
    std::vector<StoredCookie> cookies;
    std::optional<std::string> expected;
  } cases[] = {
      {"no token cookie", {cookie("BDUSS", "x")}, std::nullopt},
      {"capitals count", {cookie("BJHSTOKEN", "up")}, "up"},
      {"a leading space in the name does not", {cookie(" bjhstoken", "sp")}, std::nullopt},
      {"blank bjhstoken gives way to bdstoken; a later bjhstoken is not used",
       {cookie("bjhstoken", "  "), cookie("bdstoken", "bd"), cookie("bjhstoken", "late")}, "bd"},
      {"name order beats list order", {cookie("ptoken", "p"), cookie("stoken", "s")}, "s"},
  };
  for (const auto& c : cases) EXPECT_EQ(baijiahao_token_from_cookies(c.cookies), c.expected) << c.name;
}

TEST_F(BaijiahaoProfileTest, NoTokenMeansNoTokenParameter) {
  // An answer with errno 0 and no data still counts as success; the snapshot's fields are
  // optional.
  server.on(kMobile, "/webpage", FakeResponse::json(R"({"errno":0})"));
  ASSERT_TRUE(fetch_baijiahao_profile_snapshot({cookie("BDUSS", "x")}).has_value());
  const auto requests = server.requests_to(kMobile, "/webpage");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query(), kFixedQuery);
}

TEST_F(BaijiahaoProfileTest, AnswersAndTheirOutcomes) {
  // Two time-outs with different messages: holding back the headers makes the fetch fail, while
  // holding back the body lets the fetch succeed and makes the read fail.
  FakeResponse slow = FakeResponse::json("{}");
  slow.delay_before_headers = fakes::kAnswerHeldBack;
  FakeResponse slow_body = FakeResponse::json("{}");
  slow_body.delay_before_body = fakes::kAnswerHeldBack;
  // An errno counts as a code when it is a whole number or the text of one, "+7" included.
  // Anything else is treated as if no errno were there: " 1" has a space, 1.5 is a fraction,
  // 9223372036854775808 is one more than the largest signed 64-bit value, and the twenty nines
  // overflow as well. Such answers go on to the search for a name, and so does a code of zero.
  struct Case {
    const char* name;
    FakeResponse answer;
    // Unreadable or refused answers (401, 404, null, an HTML page, a non-zero errno) are Auth.
    // Server errors, an unexpected 304 and time-outs are Transient.
    std::optional<Kind> failure;  // none: success with the fields below
    std::string message;          // exact, or a prefix when it ends with ": "
    // Success rows that leave this or the avatar out expect the field to be empty. The bare number
    // 42 is such a row: valid JSON with nothing to find still succeeds.
    std::optional<std::string> display_name = std::nullopt;
    std::optional<std::string> avatar = std::nullopt;
  } cases[] = {
      {"401", FakeResponse::with_status(401), Kind::Auth, "Failed to fetch the Baijiahao profile: HTTP 401 Unauthorized"},
      {"404", FakeResponse::with_status(404), Kind::Auth, "Failed to fetch the Baijiahao profile: HTTP 404 Not Found"},
      {"500", FakeResponse::with_status(500), Kind::Transient,
       "Failed to fetch the Baijiahao profile: HTTP 500 Internal Server Error"},
      {"304", FakeResponse::with_status(304), Kind::Transient, "Failed to fetch the Baijiahao profile: HTTP 304 Not Modified"},
      {"time-out before the answer", slow, Kind::Transient, "Failed to fetch the Baijiahao profile: "},
      {"time-out in the body", slow_body, Kind::Transient, "Failed to read the Baijiahao profile JSON: "},
      {"null", FakeResponse::json("null"), Kind::Auth, "The Baijiahao profile response is empty."},
      {"html sign-in page", FakeResponse::html("<html>扫码登录</html>"), Kind::Auth,
       "Failed to decode the Baijiahao profile JSON: "},
      {"errno number", FakeResponse::json(R"({"errno":110,"errmsg":"  未登录 "})"), Kind::Auth,
       "百家号资料接口返回异常：未登录。"},
      {"errno text with blank errmsg", FakeResponse::json(R"({"errno":"1","errmsg":"  "})"), Kind::Auth,
       "百家号资料接口返回异常：资料接口返回异常。"},
      {"errno text with a plus", FakeResponse::json(R"({"errno":"+7"})"), Kind::Auth, "百家号资料接口返回异常：资料接口返回异常。"},
      {"errno text zero", FakeResponse::json(R"({"errno":"0","data":{"user":{"name":"零"}}})"), std::nullopt, "", "零"},
      {"errno with a space is no code", FakeResponse::json(R"({"errno":" 1","name":"有空格"})"), std::nullopt, "",
       "有空格"},
      {"errno fraction is no code", FakeResponse::json(R"({"errno":1.5,"name":"小数"})"), std::nullopt, "", "小数"},
      {"errno above the signed range is no code", FakeResponse::json(R"({"errno":9223372036854775808,"name":"大"})"),
       std::nullopt, "", "大"},
      {"errno text that overflows is no code", FakeResponse::json(R"({"errno":"99999999999999999999","name":"溢"})"),
       std::nullopt, "", "溢"},
      {"data without user: whole answer searched",
       FakeResponse::json(R"({"data":{"info":{"nickname":"深处"},"head_img":"https://a/h.png"}})"), std::nullopt, "",
       "深处", "https://a/h.png"},
      {"blank displayname: deep searches decide",
       FakeResponse::json(R"({"data":{"user":{"displayname":" ","x":{"display_name":"显示名"}}}})"), std::nullopt, "",
       "显示名"},
      {"displayname only at the top of the profile object",
       FakeResponse::json(R"({"data":{"user":{"x":{"displayname":"不算","name":"算"}}}})"), std::nullopt, "", "算"},
      {"avatar without scheme: deep avatar search",
       FakeResponse::json(R"({"data":{"user":{"avatar":"img/a.png","portrait":"https://a/p.png"}}})"), std::nullopt,
       "", std::nullopt, "https://a/p.png"},
      {"errno read at the top only", FakeResponse::json(R"({"data":{"user":{"errno":5,"name":"顶层无码"}}})"),
       std::nullopt, "", "顶层无码"},
      {"a JSON number", FakeResponse::json("42"), std::nullopt, ""},
      {"a JSON array is searched", FakeResponse::json(R"([{"name":"数组"}])"), std::nullopt, "", "数组"},
      {"gbk answer", FakeResponse::html("{\"name\":\"\xd6\xaa\xba\xf5\xd3\xc3\xbb\xa7\"}", "gbk"), std::nullopt, "", "知乎用户"},
  };
  for (const auto& c : cases) {
    // The loop reuses one server and one path, so each row depends on its answer replacing that of
    // the row before.
    server.on(kMobile, "/webpage", c.answer);
    auto result = fetch_baijiahao_profile_snapshot(cookies);
    // Success rows stop at the continue below; their message is a blank filler that is not
    // compared.
    if (!c.failure) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      EXPECT_EQ(result->display_name, c.display_name) << c.name;
      EXPECT_EQ(result->avatar_url, c.avatar) << c.name;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, *c.failure) << c.name;
    // A message ending in ": " is followed by detail from the network or JSON layer, so only the
    // fixed part is compared. The other messages must match in full.
    if (c.message.ends_with(": "))
      EXPECT_TRUE(result.error().message.starts_with(c.message)) << c.name << ": " << result.error().message;
    else
      EXPECT_EQ(result.error().message, c.message) << c.name;
    // The token travels in the address only; no message ever repeats it.
    EXPECT_EQ(result.error().message.find("tok"), std::string::npos) << c.name;
  }
}

TEST_F(BaijiahaoProfileTest, MissingCookiesAreAuthWithoutARequest) {
  // A cookie whose name is empty or white space is not usable, even when it has a value. Two of
  // them therefore count as no cookies, and the call must give up before it reaches the network.
  auto result = fetch_baijiahao_profile_snapshot({cookie("", "x"), cookie("\t", "y")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::auth("Missing Baijiahao cookies for profile lookup."));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BaijiahaoProfileTest, RedirectOffThePlatformCarriesNoCookie) {
  // The redirect leads from the platform to a foreign host. It is followed, as the one recorded
  // request shows, but the Cookie header must be dropped on the way because it holds the account's
  // session.
  server.on(kMobile, "/webpage", FakeResponse::redirect(std::string("https://") + fakes::kOutsideHost + "/collect"));
  server.on(fakes::kOutsideHost, "/collect", FakeResponse::html("<html>not json</html>"));
  auto result = fetch_baijiahao_profile_snapshot(cookies);
  ASSERT_FALSE(result.has_value());
  // Auth comes from the last page in the chain: it answers with HTML, which cannot be decoded as a
  // JSON profile.
  EXPECT_EQ(result.error().kind, Kind::Auth);
  const auto outside = server.requests_to(fakes::kOutsideHost, "/collect");
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_FALSE(outside[0].header("cookie").has_value());
}

TEST(BaijiahaoProfileError, DebugTextQuotesTheMessage) {
  // The debug text is the kind followed by the message in quotes. Quotes, backslashes and line
  // feeds are escaped, so the text stays on one line, while Chinese characters are left as they
  // are.
  EXPECT_EQ(Error::auth("百家号 \"x\"\n").debug_text(), "Auth(\"百家号 \\\"x\\\"\\n\")");
  EXPECT_EQ(Error::transient("a\\b").debug_text(), "Transient(\"a\\\\b\")");
}

// --- editor access check ---------------------------------------------------------------

constexpr const char* kEditorPath = "/builder/rc/edit";

// Inherits the server and the default cookies, and gives the editor tests a suite name of their
// own. GoogleTest builds a fresh fixture for each test, so no registered answers are shared with
// the profile tests.
class BaijiahaoEditorAccessTest : public BaijiahaoProfileTest {};

TEST_F(BaijiahaoEditorAccessTest, ReadyEditorGivesItsFinalAddress) {
  // The body is empty on purpose: staying on the editor path without any sign-in or verification
  // text is enough to count as ready.
  server.on(kBackOffice, kEditorPath, FakeResponse::html(""));
  auto result = fetch_baijiahao_editor_access_snapshot(cookies);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The address is the one reached after redirects, query included; without a redirect it is
  // simply the address requested.
  EXPECT_EQ(result->final_url, "https://baijiahao.baidu.com/builder/rc/edit?type=news");
  const auto requests = server.requests_to(kBackOffice, kEditorPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query(), "type=news");
  EXPECT_EQ(requests[0].header("accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(requests[0].header("cookie"), "BDUSS=bduss-value; bjhStoken= tok en ");
  EXPECT_EQ(requests[0].header("referer"), "https://baijiahao.baidu.com/");
}

TEST_F(BaijiahaoEditorAccessTest, JudgementOfTheAnswer) {
  FakeResponse slow = FakeResponse::html("发布内容");
  slow.delay_before_headers = fakes::kAnswerHeldBack;
  FakeResponse slow_body = FakeResponse::html("发布内容");
  slow_body.delay_before_body = fakes::kAnswerHeldBack;
  // The expected texts begin with the kind, so one string comparison covers both the kind and the
  // message.
  const std::string signin = "Auth:百家号发文页已跳转到登录页，请重新登录账号。";
  const std::string verify = "Auth:" + std::string(kBaijiahaoManualVerificationMessage);
  // Refusals are judged before readiness. Sign-in text wins although the page is on the editor
  // path, and verification text wins although an editor marker stands next to it. After that,
  // either the editor path or a marker is enough, so a page at /other passes with the marker and
  // is Transient without it.
  struct Case {
    const char* name;
    FakeResponse editor;
    // Used by the rows that redirect to /other; the remaining rows leave it empty.
    std::string other_body;  // served at baijiahao.baidu.com/other
    std::string expected;    // "ok:<final url>", "Auth:<message>" or "Transient:<message or prefix>"
  } cases[] = {
      {"redirect chain to the sign-in host",
       FakeResponse::redirect("https://passport.baidu.com/v2/?login&u=https%3A%2F%2Fbaijiahao.baidu.com"), "",
       signin},
      {"editor path with a sign-in text", FakeResponse::html("<div>扫码登录</div><div>发布内容</div>"), "", signin},
      {"verification beats the editor markers", FakeResponse::html("验证通过才可发文 立即发布"), "", verify},
      {"editor marker off the editor path", FakeResponse::redirect("https://baijiahao.baidu.com/other"),
       "<div class=\"mp-container-edit-news\"></div>", "ok:https://baijiahao.baidu.com/other"},
      {"no rule fits", FakeResponse::redirect("https://baijiahao.baidu.com/other"), "<html>首页</html>",
       "Transient:未能确认百家号发文页已就绪，当前页面为 https://baijiahao.baidu.com/other"},
      {"404", FakeResponse::with_status(404), "", "Auth:Failed to fetch the Baijiahao editor page: HTTP 404 Not Found"},
      {"500", FakeResponse::with_status(500), "",
       "Transient:Failed to fetch the Baijiahao editor page: HTTP 500 Internal Server Error"},
      {"time-out", slow, "", "Transient:Failed to fetch the Baijiahao editor page: "},
      {"body time-out", slow_body, "", "Transient:Failed to read the Baijiahao editor HTML: "},
      {"gbk page with a sign-in text", FakeResponse::html("\xb6\xcc\xd0\xc5\xb5\xc7\xc2\xbc", "gbk"), "", signin},
  };
  for (const auto& c : cases) {
    server.on(kBackOffice, kEditorPath, c.editor);
    server.on(kBackOffice, "/other", FakeResponse::html(c.other_body));
    // The sign-in host serves a page without any sign-in text, so the first row can only reach its
    // expected message through the address it ended on.
    server.on("passport.baidu.com", "/v2/", FakeResponse::html("发布内容"));
    auto result = fetch_baijiahao_editor_access_snapshot(cookies);
    // Folds result and error into one string in the form used by the table. The parentheses around
    // the inner choice are needed: without them the message would be joined to "Transient:" only,
    // and an Auth error would lose its text.
    std::string got = result ? "ok:" + result->final_url
                             : (result.error().is_auth() ? "Auth:" : "Transient:") + result.error().message;
    if (c.expected.ends_with(": "))
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The account check tells a held account from a lapsed one by this mark, never by the text.
TEST_F(BaijiahaoEditorAccessTest, OnlyTheVerificationPageMarksTheRefusalAsAVerification) {
  struct Case {
    const char* name;
    FakeResponse editor;
    // All three rows are Auth errors, so the kind alone cannot separate them; needs_verification
    // is what has to differ.
    bool verification;
  } cases[] = {
      {"verification page", FakeResponse::html("需要验证通过才可发文"), true},
      {"sign-in page", FakeResponse::html("<div>扫码登录</div>"), false},
      {"404", FakeResponse::with_status(404), false},
  };
  for (const auto& c : cases) {
    server.on(kBackOffice, kEditorPath, c.editor);
    auto result = fetch_baijiahao_editor_access_snapshot(cookies);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().is_auth()) << c.name;
    EXPECT_EQ(result.error().needs_verification, c.verification) << c.name;
  }
}

TEST_F(BaijiahaoEditorAccessTest, TooManyRedirectsAndMissingCookies) {
  // Builds thirteen redirects in a row: the editor page leads to /loop0, and /loop0 to /loop11
  // each lead one step further. The client has to give up along the way, and that counts as a
  // failed fetch which may be tried again, not as a lost sign-in.
  for (int i = 0; i < 12; ++i)
    server.on(kBackOffice, "/loop" + std::to_string(i), FakeResponse::redirect("/loop" + std::to_string(i + 1)));
  server.on(kBackOffice, kEditorPath, FakeResponse::redirect("/loop0"));
  auto looped = fetch_baijiahao_editor_access_snapshot(cookies);
  ASSERT_FALSE(looped.has_value());
  EXPECT_TRUE(looped.error().is_transient());
  EXPECT_TRUE(looped.error().message.starts_with("Failed to fetch the Baijiahao editor page: ")) << looped.error().message;

  // The redirect chain has already left requests on the server, so the count is taken here and
  // compared afterwards instead of being expected to be zero.
  const size_t before = server.requests().size();
  auto missing = fetch_baijiahao_editor_access_snapshot({cookie(" ", "v")});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), Error::auth("Missing Baijiahao cookies for editor lookup."));
  EXPECT_EQ(server.requests().size(), before);
}

TEST(BaijiahaoEditorAccess, ManualVerificationTexts) {
  // The check looks for whole phrases inside a longer text. Empty text and the bare words for
  // manual verification are not enough, while the last two samples match although other words or
  // punctuation surround the phrase.
  EXPECT_FALSE(is_baijiahao_manual_verification_required(""));
  EXPECT_FALSE(is_baijiahao_manual_verification_required("人工验证"));
  EXPECT_TRUE(is_baijiahao_manual_verification_required("提示：请先完成验证后再发文！"));
  EXPECT_TRUE(is_baijiahao_manual_verification_required("需要验证通过才可发文"));
}

}  // namespace
}  // namespace marvento
