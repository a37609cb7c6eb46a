/*
 * Tests the HTTP client from its pure helpers to whole exchanges with a local HTTPS server.
 * LoopbackHosts maps real host names to that server, so requests keep their ordinary addresses
 * while the server records what arrived. A request passes through connecting, waiting for the
 * headers and following redirects inside get; the body is read afterwards through text or bytes,
 * with an error of its own. Many tests turn on that split, checking which of the two steps a
 * timeout, deadline or size cap makes fail.
 */
#include "core/http.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "fakes/https_server.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using fakes::FakeResponse;
using fakes::HttpsServer;
using fakes::LoopbackHosts;

constexpr const char* kHost = "www.zhihu.com";
// A second host under the same parent domain, for redirects that change host but stay on the
// platform.
constexpr const char* kOtherPlatformHost = "zhuanlan.zhihu.com";

// Tests below rely on these defaults: one expects a requested timeout of 8 s, another expects ten
// redirects to pass and eleven to fail.
http::HttpClient client(std::chrono::milliseconds timeout = 8s, int max_redirects = 10) {
  http::ClientOptions options;
  options.timeout = timeout;
  options.max_redirects = max_redirects;
  auto c = http::HttpClient::create(options);
  EXPECT_TRUE(c.has_value());
  return std::move(c).value();
}

// 299 and 599 have no standard phrase, so they show the placeholder after the number.
TEST(HttpStatus, StatusTextUsesTheStandardPhraseOrThePlaceholder) {
  struct Case {
    long code;
    const char* expected;
  } cases[] = {
      {200, "200 OK"},
      {304, "304 Not Modified"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::status_text(c.code), c.expected);
}

TEST(HttpCharset, DecodesTheDeclaredCharsetLossily) {
  // Bad input is replaced, not refused. In "a\xc3(b" the lead byte lacks its continuation, so it
  // alone becomes U+FFFD and the bracket survives; the three bytes of an encoded surrogate become
  // three replacements. A GBK lead byte cut off at the end gives one. Byte 0x80 reads as the euro
  // sign because the Latin-1 label is taken as windows-1252.
  struct Case {
    const char* name;
    std::string bytes;
    std::string charset;
    std::string expected;
  } cases[] = {
      {"utf-8 by default", "\xe7\x9f\xa5\xe4\xb9\x8e", "", "知乎"},
      {"gbk", "\xd6\xaa\xba\xf5\xd3\xc3\xbb\xa7", "GBK", "知乎用户"},
      {"gb2312 label reads as gbk", "\xd6\xaa\xba\xf5", "gb2312", "知乎"},
      {"gb18030 four-byte", "\x95\x32\x82\x36", "gb18030", "\xf0\xa0\x80\x80"},
      {"big5", "\xaa\xbe\xa5\x47\xa5\xce\xa4\xe1", "big5", "知乎用戶"},
      {"latin1 reads as windows-1252", "caf\xe9 \x80", "ISO-8859-1", "café €"},
      {"unknown charset falls back to utf-8", "ok \xff", "x-no-such-charset", "ok \xef\xbf\xbd"},
      {"malformed utf-8 becomes U+FFFD", "a\xc3(b\xed\xa0\x80", "utf-8", "a\xef\xbf\xbd(b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"truncated gbk sequence", "\xd6\xaa\xba", "gbk", "知\xef\xbf\xbd"},
      {"utf-8 byte-order mark is dropped", "\xef\xbb\xbfhi", "", "hi"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::decode_to_utf8(c.bytes, c.charset), c.expected) << c.name;
}

// The parameter name is matched without case, blanks around the equals sign and quotes around the
// value are dropped, and the value keeps its case. Without the parameter the result is empty,
// which decode_to_utf8 reads as UTF-8.
TEST(HttpCharset, FindsTheCharsetParameter) {
  EXPECT_EQ(http::charset_of_content_type("text/html; charset=GBK"), "GBK");
  EXPECT_EQ(http::charset_of_content_type("text/html;Charset=\"big5\"; q=1"), "big5");
  EXPECT_EQ(http::charset_of_content_type("application/json"), "");
  EXPECT_EQ(http::charset_of_content_type("text/html; foo=bar ; charset = utf-8"), "utf-8");
}

TEST(HttpEncoding, FormEncodeAndRedact) {
  // Form encoding writes a blank as a plus sign, leaves * - . _ alone but escapes the tilde, and
  // encodes é as its two UTF-8 bytes.
  EXPECT_EQ(http::form_encode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
  // Both the query and the fragment go, since either may hold a secret.
  EXPECT_EQ(http::redact_url("https://mbd.baidu.com/webpage?token=secret#x"), "https://mbd.baidu.com/webpage");
}

TEST(HttpAddresses, OnlyPublicAddressesPass) {
  struct Case {
    const char* address;
    // No value means the text is not a full numeric address: host names and short forms such as
    // 127.1 are not judged at all.
    std::optional<bool> public_address;
    std::optional<bool> with_stand_ins;  // with admit_stand_in_loopback
  };
  const Case cases[] = {
      {"93.184.216.34", true, true},
      {"8.8.8.8", true, true},
      {"127.0.0.1", false, true},
      {"127.0.0.2", false, false},  // the local web service
      {"127.255.255.254", false, false},
      {"0.0.0.0", false, false},
      {"0.1.2.3", false, false},
      {"10.1.2.3", false, false},
      {"100.64.0.1", false, false},
      {"100.128.0.1", true, true},
      {"169.254.169.254", false, false},  // cloud metadata
      {"172.16.0.1", false, false},
      {"172.31.255.255", false, false},
      {"172.32.0.1", true, true},
      {"192.0.0.8", false, false},
      {"192.168.1.1", false, false},
      {"198.18.0.1", false, false},
      {"224.0.0.251", false, false},
      {"239.255.255.250", false, false},
      {"240.0.0.1", false, false},
      {"255.255.255.255", false, false},
      {"2606:4700::1111", true, true},
      {"::1", false, true},
      {"::", false, false},
      {"::ffff:127.0.0.1", false, true},
      {"::ffff:127.0.0.2", false, false},
      {"::ffff:169.254.169.254", false, false},
      {"::ffff:10.0.0.1", false, false},
      {"::ffff:93.184.216.34", true, true},
      {"::127.0.0.1", false, false},  // IPv4-compatible: refused whatever it holds
      {"::10.0.0.1", false, false},
      {"64:ff9b::a9fe:a9fe", false, false},  // NAT64 of 169.254.169.254
      {"64:ff9b::7f00:1", false, false},
      {"64:ff9b::5db8:d822", true, true},
      {"2002:7f00:0001::1", false, false},  // 6to4 of 127.0.0.1
      {"2002:5db8:d822::1", true, true},
      {"fe80::1", false, false},
      {"febf::1", false, false},
      {"fec0::1", false, false},
      {"fc00::1", false, false},
      {"fd12:3456::1", false, false},
      {"ff02::1", false, false},
      {"localhost", std::nullopt, std::nullopt},
      {"127.1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(http::is_public_address(c.address), c.public_address);
    EXPECT_EQ(http::is_public_address(c.address, true), c.with_stand_ins);
  }
}

// The stand-in server listens on 127.0.0.1, so a name mapped there is this machine's own.
TEST(HttpClientLoopback, PublicOnlyRefusesTheAddressAConnectionWouldReach) {
  HttpsServer server;
  HttpsServer service("127.0.0.2");
  LoopbackHosts hosts(server);
  hosts.add_host_at(fakes::kOutsideHost, "127.0.0.2", service);
  server.on(kHost, "/a", FakeResponse::html("here"));
  server.on(kHost, "/away", FakeResponse::redirect(std::string("https://") + fakes::kOutsideHost + "/b"));
  service.on(fakes::kOutsideHost, "/b", FakeResponse::json(R"({"secret":1})"));

  http::ClientOptions options;
  options.public_addresses_only = true;
  auto guarded = http::HttpClient::create(options);
  ASSERT_TRUE(guarded);
  auto refused = guarded->get({std::string("https://") + kHost + "/a?token=t", {}, {}});
  ASSERT_FALSE(refused);
  // The error names the numeric address and not the URL, whose query holds a token.
  EXPECT_EQ(refused.error(), "refused to connect to 127.0.0.1, which is not a public address");
  // The refusal comes before a request is sent, so the server has nothing recorded.
  EXPECT_TRUE(server.requests().empty());

  // Stand-ins on 127.0.0.1 admitted: a redirect to another loopback address is still refused.
  options.admit_stand_in_loopback = true;
  auto stand_ins = http::HttpClient::create(options);
  ASSERT_TRUE(stand_ins);
  auto direct = stand_ins->get({std::string("https://") + kHost + "/a", {}, {}});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(*direct->text(), "here");
  // The first hop is admitted and the second is not, which shows that the address is checked again
  // for the connection a redirect opens.
  auto redirected = stand_ins->get({std::string("https://") + kHost + "/away", {}, {}});
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error(), "refused to connect to 127.0.0.2, which is not a public address");
  EXPECT_TRUE(service.requests().empty());

  // The unguarded client reaches both, as the platform lookups do.
  auto plain = client().get({std::string("https://") + kHost + "/away", {}, {}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain->text(), R"({"secret":1})");
}

TEST(HttpClientLoopback, ADeadlineCutsEveryPhase) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  FakeResponse late_answer = FakeResponse::html("late");
  late_answer.delay_before_headers = 3s;
  server.on(kHost, "/late-answer", late_answer);
  FakeResponse late_body = FakeResponse::html("late");
  late_body.delay_before_body = 3s;
  server.on(kHost, "/late-body", late_body);

  http::ClientOptions options;
  // The timeout is far longer than the deadline, so only the deadline can end these requests
  // early.
  options.timeout = 20s;
  // The deadline is a fixed point in time, not a span per request: creating the client already
  // uses some of the 400 ms.
  options.deadline = std::chrono::steady_clock::now() + 400ms;
  auto c = http::HttpClient::create(options);
  ASSERT_TRUE(c);
  const auto started = std::chrono::steady_clock::now();
  auto answer = c->get({std::string("https://") + kHost + "/late-answer", {}, {}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the deadline passed while waiting for the answer");
  // The server holds its answer for 3 s, so finishing within 2.5 s proves the client did not wait
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);

  // The earlier deadline has passed by now, so the second client needs a new one.
  options.deadline = std::chrono::steady_clock::now() + 400ms;
  auto b = http::HttpClient::create(options);
  ASSERT_TRUE(b);
  auto body = b->get({std::string("https://") + kHost + "/late-body", {}, {}});
  // The headers arrive at once, so get succeeds; the delayed body runs into the deadline when
  // bytes reads it.
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->bytes().error(), "the deadline passed while reading the body");

  // The same client is used again. Its deadline ran out during the body read above, so this
  // request fails before it is sent.
  auto after = b->get({std::string("https://") + kHost + "/late-body", {}, {}});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "the deadline passed before the request was sent");
}

TEST(HttpClientLoopback, SendsUserAgentHeadersInOrderAndQuery) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  server.on(kHost, "/api", FakeResponse::json(R"({"ok":true})"));
  auto response = client().get({"https://www.zhihu.com/api?include=a,b",
                                {{"token", "x y/z"}},
                                {{"Accept", "application/json"}, {"Cookie", "a=1; b=2"}, {"Referer", "https://www.zhihu.com/"}}});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->status_text(), "200 OK");
  EXPECT_EQ(response->text().value(), R"({"ok":true})");
  EXPECT_EQ(response->header("content-type"), "application/json");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The query already in the address stays as written, comma included. The extra pair is joined
  // with an ampersand and form-encoded, turning "x y/z" into x+y%2Fz.
  EXPECT_EQ(requests[0].target, "/api?include=a,b&token=x+y%2Fz");
  // The request sets no User-Agent, so this value comes from the client itself.
  EXPECT_EQ(requests[0].header("User-Agent"), "Marvento/0.1");
  std::vector<std::string> names;
  // Other headers, such as Host, may be sent as well; the filter keeps the three given ones in the
  // order they arrived.
  for (const auto& h : requests[0].headers)
    if (h.name == "Accept" || h.name == "Cookie" || h.name == "Referer") names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Cookie", "Referer"}));
}

TEST(HttpClientLoopback, ReasonPhraseIsTheStandardOneWhateverTheServerSent) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  FakeResponse odd = FakeResponse::with_status(404, "gone");
  // The phrase from the wire must not surface: status_text is built from the number alone.
  odd.reason = "Nope";
  server.on(kHost, "/x", odd);
  auto response = client().get({"https://www.zhihu.com/x", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status_text(), "404 Not Found");
  // A 404 is still a response and not an error, so callers have to check is_success apart from
  // has_value.
  EXPECT_FALSE(response->is_success());
}

TEST(HttpClientLoopback, FollowsRedirectsAndReportsTheFinalAddress) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  // Covers both kinds of Location: a bare path resolved against the current host, then a full
  // address on another host.
  server.on(kHost, "/start", FakeResponse::redirect("/middle", 301));
  server.on(kHost, "/middle", FakeResponse::redirect("https://zhuanlan.zhihu.com/end?x=1", 302));
  server.on(kOtherPlatformHost, "/end", FakeResponse::html("<p>end</p>"));
  auto response = client().get({"https://www.zhihu.com/start", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  // The final address keeps the query of the last Location.
  EXPECT_EQ(response->final_url(), "https://zhuanlan.zhihu.com/end?x=1");
  EXPECT_EQ(response->text().value(), "<p>end</p>");
  // The final answer's headers only.
  EXPECT_FALSE(response->header("location").has_value());
}

TEST(HttpClientLoopback, RedirectLimitIsTenInARow) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  // Builds the chain /r0 to /r11, each page pointing to the next. Starting at /r1 takes ten
  // redirects to the end, starting at /r0 takes eleven.
  for (int i = 0; i < 11; ++i)
    server.on(kHost, "/r" + std::to_string(i), FakeResponse::redirect("/r" + std::to_string(i + 1)));
  server.on(kHost, "/r11", FakeResponse::html("done"));
  // Ten redirects: /r1 .. /r11.
  auto ten = client().get({"https://www.zhihu.com/r1", {}, {}});
  ASSERT_TRUE(ten.has_value()) << ten.error();
  EXPECT_EQ(ten->final_url(), "https://www.zhihu.com/r11");
  // Eleven redirects fail.
  auto eleven = client().get({"https://www.zhihu.com/r0", {}, {}});
  ASSERT_FALSE(eleven.has_value());
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
  // No redirects followed: the 302 itself is the answer.
  auto none = client(8s, 0).get({"https://www.zhihu.com/r0", {}, {}});
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(none->status(), 302);
}

// libcurl 7.88 keeps a custom Cookie header on a redirect to the same host but drops it
// for another host (also a host of the same platform); this pins that down, since a
// lookup's cookies must never reach a host outside the platform's domains.
TEST(HttpClientLoopback, CookieHeaderNeverFollowsARedirectToAnotherHost) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  server.on(kHost, "/same", FakeResponse::redirect("/landing"));
  server.on(kHost, "/landing", FakeResponse::html("ok"));
  server.on(kHost, "/away", FakeResponse::redirect(std::string("https://") + fakes::kOutsideHost + "/steal"));
  server.on(fakes::kOutsideHost, "/steal", FakeResponse::html("stolen?"));
  server.on(kHost, "/away-http", FakeResponse::redirect(std::string("http://") + kHost + "/plain"));

  const http::Request same{"https://www.zhihu.com/same", {}, {{"Cookie", "z_c0=secret"}}};
  ASSERT_TRUE(client().get(same).has_value());
  const auto landing = server.requests_to(kHost, "/landing");
  ASSERT_EQ(landing.size(), 1u);
  // The positive half of the rule: on the same host the cookie has to survive the redirect, or
  // logged-in lookups would lose their session midway.
  EXPECT_EQ(landing[0].header("cookie"), "z_c0=secret");

  const http::Request away{"https://www.zhihu.com/away", {}, {{"Cookie", "z_c0=secret"}}};
  auto response = client().get(away);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->final_url(), std::string("https://") + fakes::kOutsideHost + "/steal");
  const auto stolen = server.requests_to(fakes::kOutsideHost, "/steal");
  // Proves the outside host was really reached; without it, a missing cookie could just mean that
  // no request arrived.
  ASSERT_EQ(stolen.size(), 1u);
  // The dereference in the message runs only on failure, when the header does exist.
  EXPECT_FALSE(stolen[0].header("cookie").has_value()) << *stolen[0].header("cookie");
}

TEST(HttpClientLoopback, TimeOutWhileWaitingForTheAnswerFailsTheRequest) {
  HttpsServer server;
  // The 300 ms replace the client's own timeout for the test, so it need not wait 8 s.
  LoopbackHosts hosts(server, 300ms);
  FakeResponse slow = FakeResponse::html("late");
  slow.delay_before_headers = 3s;
  server.on(kHost, "/slow", slow);
  const auto started = std::chrono::steady_clock::now();
  auto response = client().get({"https://www.zhihu.com/slow", {}, {}});
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
  // Well under the server's delay of 3 s, so the client gave up by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  // The shortened timeout hides what the client asked for, so the requested 8 s is checked
  // separately.
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(8s));
}

TEST(HttpClientLoopback, TimeOutWhileReadingTheBodyFailsOnlyTheBody) {
  HttpsServer server;
  LoopbackHosts hosts(server, 300ms);
  FakeResponse slow = FakeResponse::with_status(200, "late body");
  // Headers go out at once and just the body is held back, so status and headers are usable even
  // though the text cannot be read.
  slow.delay_before_body = 3s;
  server.on(kHost, "/slow-body", slow);
  auto response = client().get({"https://www.zhihu.com/slow-body", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  auto text = response->text();
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().find("timed out"), std::string::npos) << text.error();
}

TEST(HttpClientLoopback, BodyTimeOutStartsAfterTheHeaders) {
  HttpsServer server;
  LoopbackHosts hosts(server, 1000ms);
  // 700 ms for the answer and 700 ms more for the body: each phase is within its own
  // second although together they are not.
  FakeResponse r = FakeResponse::html("fine");
  r.delay_before_headers = 700ms;
  r.delay_before_body = 700ms;
  server.on(kHost, "/two-phases", r);
  auto response = client().get({"https://www.zhihu.com/two-phases", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  // A failed read shows up as "<error>" in the comparison, where calling value() would break off
  // the test.
  EXPECT_EQ(response->text().value_or("<error>"), "fine");
}

TEST(HttpClientLoopback, TruncatedBodyAndBodyCapFailTheRead) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  FakeResponse cut = FakeResponse::html("short");
  // Promises 100 bytes but sends the 5 of "short". The missing rest has to count as a failed read,
  // or callers would parse half a page as a whole one.
  cut.declared_length = 100;
  server.on(kHost, "/cut", cut);
  server.on(kHost, "/big", FakeResponse::html(std::string(5000, 'x')));
  auto response = client().get({"https://www.zhihu.com/cut", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_FALSE(response->text().has_value());

  http::ClientOptions capped;
  // The cap acts on the body read: get still succeeds for the 5000-byte page, and bytes then fails
  // with the limit of 1000 in its text.
  capped.max_body_bytes = 1000;
  auto big = http::HttpClient::create(capped)->get({"https://www.zhihu.com/big", {}, {}});
  ASSERT_TRUE(big.has_value()) << big.error();
  // bytes is called again for the error text, so a failed read must keep reporting its failure.
  ASSERT_FALSE(big->bytes().has_value());
  EXPECT_NE(big->bytes().error().find("1000 bytes"), std::string::npos);
}

TEST(HttpClientLoopback, BodyTextFollowsTheDeclaredCharset) {
  HttpsServer server;
  LoopbackHosts hosts(server);
  server.on(kHost, "/gbk", FakeResponse::html("<b>\xd6\xaa\xba\xf5</b>", "gbk"));
  auto response = client().get({"https://www.zhihu.com/gbk", {}, {}});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->text().value(), "<b>知乎</b>");
  // Asked for after text, bytes still returns the raw GBK, so decoding neither consumes nor
  // changes the stored body.
  EXPECT_EQ(response->bytes().value(), "<b>\xd6\xaa\xba\xf5</b>");
}

TEST(HttpClientLoopback, UnmappedHostsAndUntrustedCertificatesFail) {
  HttpsServer server;
  {
    // Maps a single host and leaves the timeout alone, so the other host below has no server to go
    // to.
    LoopbackHosts hosts(server, std::nullopt, {"www.zhihu.com"});
    // Not mapped: refused, never resolved on the network.
    auto response = client().get({"https://mp.toutiao.com/", {}, {}});
    EXPECT_FALSE(response.has_value());
  }
  {
    // The host is mapped to the running server as usual and only the trusted authority differs, so
    // the failure comes from checking the certificate.
    http::testing::ConnectionOverride wrong_ca;
    wrong_ca.hosts = {{"www.zhihu.com", server.port()}};
    wrong_ca.ca_pem = fakes::TestCertificates::unrelated_ca_pem();
    http::testing::set_connection_override(wrong_ca);
    auto response = client().get({"https://www.zhihu.com/", {}, {}});
    // The override is global, so it is cleared before the check; left in place, it would affect
    // later tests.
    http::testing::set_connection_override(std::nullopt);
    EXPECT_FALSE(response.has_value());
  }
}

TEST(HttpClientLoopback, ErrorTextsNeverCarryTheRequestAddress) {
  HttpsServer server;
  LoopbackHosts hosts(server, 300ms);
  FakeResponse slow = FakeResponse::html("late");
  // A delay beyond the 300 ms limit forces an error whose text can be examined.
  slow.delay_before_headers = 2s;
  server.on("mbd.baidu.com", "/webpage", slow);
  auto response = client().get({"https://mbd.baidu.com/webpage", {{"token", "SECRET-TOKEN"}}, {}});
  ASSERT_FALSE(response.has_value());
  // The token is handed over as a query pair, so it becomes part of the address; neither it nor
  // the path may appear in a text that could end up in a log.
  EXPECT_EQ(response.error().find("SECRET-TOKEN"), std::string::npos) << response.error();
  EXPECT_EQ(response.error().find("webpage"), std::string::npos) << response.error();
}

}  // namespace
}  // namespace marvento
