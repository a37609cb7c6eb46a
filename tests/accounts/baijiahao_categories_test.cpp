/*
 * Drives list_baijiahao_categories() against a fake HTTPS server and checks both the tree it
 * returns and the exact error text of each way it can fail. A test registers an answer for a host
 * and path, makes the call, then inspects the result and, where it matters, the requests the
 * server recorded. The answer has to be registered before the call, since the call takes no
 * arguments and finds the server through the connection set up by the fixture.
 */
#include "accounts/baijiahao_categories.hpp"

#include <gtest/gtest.h>

#include "fakes/profile_fixture.hpp"
#include "models/json_forms.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using fakes::FakeResponse;

constexpr const char* kBackOffice = "baijiahao.baidu.com";
constexpr const char* kPath = "/pcui/article/cateusercms";

class BaijiahaoCategoriesTest : public ::testing::Test {
 protected:
  fakes::PlatformServer platform;
  // An alias into platform, so it has to be declared after it: members are initialised in
  // declaration order.
  fakes::HttpsServer& server = platform.server;
};

TEST_F(BaijiahaoCategoriesTest, NestedTreeComesBackUnchanged) {
  // The input carries more than the result keeps: "extra" at the top and "icon" on a node must
  // vanish, and the nodes "ai" and "finance" leave out "children" to show that the field is
  // optional.
  server.on(kBackOffice, kPath, FakeResponse::json(R"({"errno":0,"errmsg":"","extra":1,"data":[
      {"label":"科技","value":"tech","icon":"x","children":[
          {"label":"互联网","value":"internet","children":[{"label":"AI","value":"ai"}]},
          {"label":"数码","value":"digital","children":[]}]},
      {"label":"财经","value":"finance"}]})"));
  auto result = list_baijiahao_categories();
  ASSERT_TRUE(result.has_value()) << result.error();
  // Comparing the compact JSON text pins field order and nesting as well as values. A leaf comes
  // out with "children":[] whether the input had an empty list, as "digital" does, or none at all,
  // as "finance" does.
  EXPECT_EQ(write_json_compact(*result),
            R"([{"label":"科技","value":"tech","children":[{"label":"互联网","value":"internet","children":)"
            R"([{"label":"AI","value":"ai","children":[]}]},{"label":"数码","value":"digital","children":[]}]},)"
            R"({"label":"财经","value":"finance","children":[]}])");

  const auto requests = server.requests_to(kBackOffice, kPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query(), "");
  EXPECT_EQ(requests[0].header("user-agent"), "Marvento/0.1");
  // The category list is fetched without an account, so neither a cookie nor a referer may be
  // sent.
  EXPECT_FALSE(requests[0].header("cookie").has_value());
  EXPECT_FALSE(requests[0].header("referer").has_value());
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(20s));
}

TEST_F(BaijiahaoCategoriesTest, EachFailureHasItsMessage) {
  FakeResponse slow = FakeResponse::json(R"({"errno":0,"data":[{"label":"a","value":"a"}]})");
  slow.delay_before_headers = fakes::kAnswerHeldBack;
  // Copied after the header delay was set, so that delay has to be reset to zero; otherwise this
  // case would time out before the headers and yield the "fetch" message instead of the "read"
  // one.
  FakeResponse slow_body = slow;
  slow_body.delay_before_headers = 0ms;
  slow_body.delay_before_body = fakes::kAnswerHeldBack;
  // The rows also fix the order of checks: HTTP status first, then parsing, then errno, then an
  // empty list. With errno 3 the filled "data" is ignored and the trimmed errmsg is reported,
  // while a blank or absent errmsg becomes "unknown error".
  struct Case {
    const char* name;
    FakeResponse answer;
    std::string message;  // exact, or a prefix when it ends with ": "
  } cases[] = {
      {"404", FakeResponse::with_status(404), "百家号分类接口请求失败：HTTP 404 Not Found。"},
      {"unknown status", FakeResponse::with_status(520), "百家号分类接口请求失败：HTTP 520 <unknown status code>。"},
      {"redirect to an html page", FakeResponse::redirect("https://baijiahao.baidu.com/login"),
       "Failed to parse the Baijiahao categories: "},
      {"errno missing", FakeResponse::json(R"({"data":[]})"), "Failed to parse the Baijiahao categories: "},
      {"errno a text", FakeResponse::json(R"({"errno":"0","data":[]})"), "Failed to parse the Baijiahao categories: "},
      {"node without value", FakeResponse::json(R"({"errno":0,"data":[{"label":"a"}]})"),
       "Failed to parse the Baijiahao categories: "},
      {"errno set, data ignored", FakeResponse::json(R"({"errno":3,"errmsg":"  系统繁忙 ","data":[{"label":"a","value":"a"}]})"),
       "百家号分类接口返回异常：系统繁忙。"},
      {"errno set, blank errmsg", FakeResponse::json(R"({"errno":-1,"errmsg":" \t"})"), "百家号分类接口返回异常：unknown error。"},
      {"errno set, no errmsg", FakeResponse::json(R"({"errno":1})"), "百家号分类接口返回异常：unknown error。"},
      {"data absent", FakeResponse::json(R"({"errno":0})"), "百家号分类接口未返回任何分类。"},
      {"data empty", FakeResponse::json(R"({"errno":0,"data":[]})"), "百家号分类接口未返回任何分类。"},
      {"time-out before the answer", slow, "Failed to fetch the Baijiahao categories: "},
      {"time-out in the body", slow_body, "Failed to read the Baijiahao categories: "},
  };
  // The redirect row is followed to this page, which answers with HTML, so the failure shows up as
  // a parse error and not as an HTTP one.
  server.on(kBackOffice, "/login", FakeResponse::html("<html>请登录</html>"));
  for (const auto& c : cases) {
    // Each pass registers the same path again and counts on the newest answer being the one
    // served.
    server.on(kBackOffice, kPath, c.answer);
    auto result = list_baijiahao_categories();
    ASSERT_FALSE(result.has_value()) << c.name;
    if (c.message.ends_with(": "))
      EXPECT_TRUE(result.error().starts_with(c.message)) << c.name << ": " << result.error();
    else
      EXPECT_EQ(result.error(), c.message) << c.name;
  }
}

TEST_F(BaijiahaoCategoriesTest, UnreachableHostFailsTheFetch) {
  http::testing::ConnectionOverride nowhere;
  nowhere.ca_pem = fakes::TestCertificates::get().ca_pem;  // no host mapped: every connection is refused
  http::testing::set_connection_override(nowhere);
  auto result = list_baijiahao_categories();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Failed to fetch the Baijiahao categories: ")) << result.error();
}

}  // namespace
}  // namespace marvento
