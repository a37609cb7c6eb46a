/*
 * Feeds article markup to collect_publish_assets and checks which images are downloaded, how they
 * are named and typed, and what reaches the log. Requests for the two test hosts are answered by a
 * local HTTPS server, which also records them for later checks. Each test registers its answers
 * first, then collects, then compares assets, requests or log text. A failed download costs only
 * its own image, while the others keep the number of their place in the article. The file
 * extension rule is tested separately without a server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/http.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/https_server.hpp"
#include "publish/publish_assets.hpp"

namespace marvento {
namespace {

using fakes::FakeResponse;
using fakes::HttpsServer;
using fakes::LoopbackHosts;

constexpr const char* kImageHost = "pic1.zhimg.com";
const std::string kOrigin = std::string("https://") + kImageHost;

// Passing nullopt leaves the Content-Type header out altogether, which differs from sending an
// empty one.
FakeResponse image(std::string body, std::optional<std::string> content_type) {
  FakeResponse r;
  if (content_type) r.headers = {{"Content-Type", *content_type}};
  r.body = std::move(body);
  return r;
}

std::vector<std::string> names_of(const std::vector<PublishAsset>& assets) {
  std::vector<std::string> names;
  for (const auto& asset : assets) names.push_back(asset.name);
  return names;
}

class PublishAssets : public ::testing::Test {
 protected:
  // Without a timeout the client keeps its normal limit, which the first test checks to be 20
  // seconds.
  explicit PublishAssets(std::optional<std::chrono::milliseconds> timeout = std::nullopt)
      : hosts_(server_, timeout, {kImageHost, fakes::kOutsideHost}) {}

  // Must stay above hosts_: members are built in declaration order, and hosts_ takes server_ in
  // its constructor.
  HttpsServer server_;
  LoopbackHosts hosts_;
};

// The clients wait this long instead of their 20 seconds.
class PublishAssetsTimeOut : public PublishAssets {
 protected:
  // 800 ms lies well below the 2500 ms delays used in the slow-server test, so those answers are
  // sure to miss the limit.
  PublishAssetsTimeOut() : PublishAssets(std::chrono::milliseconds(800)) {}
};

TEST_F(PublishAssets, DownloadsEachDistinctWebImageOnceAndTypesIt) {
  server_.on(kImageHost, "/a.png", image("\x89PNG\r\n", "image/png; charset=binary"));
  server_.on(kImageHost, "/b", image("raw", std::nullopt));
  server_.on(kImageHost, "/c.svg", image("<svg/>", "image/svg+xml"));
  server_.on(kImageHost, "/d", image("jpeg", "image/jpeg"));
  // The byte 0x80 makes the header value unusable, so the type falls back to image/jpeg even
  // though it begins with image/png.
  server_.on(kImageHost, "/e", image("?", "image/png\x80"));

  // Repeats, data: and relative sources, "//" addresses, an upper-case scheme and an upper-case
  // tag take no number. That is why c.svg, in the ninth tag, becomes image 3.
  const std::string html =
      "<p><img alt=\"a\" src=\"" + kOrigin + "/a.png\"></p>"
      "<img src='" + kOrigin + "/a.png'>"                       // the same address again
      "<img src=\"  " + kOrigin + "/b?x=1&amp;y=2 \">"          // spaces inside the quotes
      "<img src=\"data:image/png;base64,AAAA\"><img src=\"/rel.png\"><img src=\"//" + kImageHost + "/a.png\">"
      "<img src=\"HTTPS://" + kImageHost + "/a.png\"><IMG SRC=\"" + kOrigin + "/a.png\">"
      "<img src=\"" + kOrigin + "/c.svg\"><img src=\"" + kOrigin + "/d\"><img src=\"" + kOrigin + "/e\">";
  const auto assets = collect_publish_assets(html);

  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(assets.size(), 5u);
  // The "; charset=binary" parameter is dropped from the type. The six body bytes encode to eight
  // base64 characters without padding.
  EXPECT_EQ(assets[0], (PublishAsset{kOrigin + "/a.png", "marvento-image-1.png", "image/png", "iVBORw0K"}));
  // Without a Content-Type the image counts as JPEG. The address is stored without the blanks
  // inside the quotes, but its &amp; is not decoded.
  EXPECT_EQ(assets[1], (PublishAsset{kOrigin + "/b?x=1&amp;y=2", "marvento-image-2.jpg", "image/jpeg", "cmF3"}));
  EXPECT_EQ(assets[2], (PublishAsset{kOrigin + "/c.svg", "marvento-image-3.svg", "image/svg+xml", "PHN2Zy8+"}));
  EXPECT_EQ(assets[3], (PublishAsset{kOrigin + "/d", "marvento-image-4.jpg", "image/jpeg", "anBlZw=="}));
  EXPECT_EQ(assets[4].mime_type, "image/jpeg");  // a header byte outside visible ASCII

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 5u);
  // The requests arrive in article order, so index 1 is the second distinct address.
  EXPECT_EQ(requests[1].target, "/b?x=1&amp;y=2");  // the reference is sent as written
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "Marvento/0.1");
    EXPECT_FALSE(request.header("Cookie").has_value());
  }
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(20000));
}

TEST_F(PublishAssets, NoWebAddressMeansNoRequest) {
  const std::vector<std::string> bodies = {"", "<p>text only</p>",
                                           "<img src=\"data:image/gif;base64,R0lGOD\"><img src=\"x.png\">",
                                           "<img src=\"ftp://" + std::string(kImageHost) + "/a.png\">"};
  for (const std::string& html : bodies) {
    EXPECT_TRUE(collect_publish_assets(html).empty()) << html;
  }
  std::string huge;
  // The only quoted sources are data: addresses, and the half tag after each has no source at all,
  // so even 200000 repeats must cause no request.
  for (int i = 0; i < 200000; ++i) huge += "<img alt=\"x\" src=\"data:,\"><img src=";
  EXPECT_TRUE(collect_publish_assets(huge).empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PublishAssets, AFailedImageIsLeftOutAndTheOthersKeepTheirPositions) {
  server_.on(kImageHost, "/1", image("one", "image/png"));
  server_.on(kImageHost, "/3", image("three", "image/webp"));
  // "/2" is not registered on the server, so its download fails. The third image is still called
  // 3, because the number comes from the place in the article and not from the count of successes.
  const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/1\"><img src=\"" + kOrigin +
                                             "/2\"><img src=\"" + kOrigin + "/3\">");
  EXPECT_EQ(names_of(assets), (std::vector<std::string>{"marvento-image-1.png", "marvento-image-3.webp"}));
}

TEST_F(PublishAssets, UnsafeOrFailingDownloadsFailOnlyTheirImage) {
  // A chain of n redirects on the image host, ending in an image.
  server_.on(kImageHost, "/hop", [](const fakes::RecordedRequest& request) {
    // The query holds the number of redirects still to come: "/hop?2" leads to "/hop?1", then
    // "/hop?0", which answers with the image.
    const int left = std::stoi(request.query());
    if (left == 0) return image("end", "image/png");
    return FakeResponse::redirect("/hop?" + std::to_string(left - 1));
  });
  // A redirect must not lead from the web to a local file or to another protocol, so this and the
  // next one have to fail.
  server_.on(kImageHost, "/to-file", FakeResponse::redirect("file:///etc/passwd"));
  server_.on(kImageHost, "/to-ftp", FakeResponse::redirect("ftp://127.0.0.1/image.png"));
  // 21 MiB is 22020096 bytes, just over the limit of 20971520.
  server_.on(kImageHost, "/huge", image(std::string(21u * 1024u * 1024u, 'x'), "image/png"));
  server_.on(kImageHost, "/missing", FakeResponse::with_status(404, "secret body"));
  server_.on(kImageHost, "/ok", image("fine", "image/gif"));

  struct Case {
    std::string path;
    std::string log_says;  // part of the Warn line about the left-out image
  };
  const std::vector<Case> failing = {
      {"/to-file", "Skipped article image 1: "},
      {"/to-ftp", "Skipped article image 1: "},
      {"/hop?11", "too many redirects (more than 10)"},
      {"/huge", "larger than 20971520 bytes"},
      {"/missing", "HTTP 404 Not Found"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.path);
    // A fresh capture for each row, so a message from an earlier case cannot satisfy the search.
    testing::CapturedLog log;
    const auto assets = collect_publish_assets("<img src=\"" + kOrigin + c.path + "\"><img src=\"" + kOrigin + "/ok\">");
    // The second image always works, which shows that the failure before it did not stop the run.
    EXPECT_EQ(names_of(assets), (std::vector<std::string>{"marvento-image-2.gif"}));
    EXPECT_NE(log.text().find(c.log_says), std::string::npos) << log.text();
    // The log may name the failure but must not quote the response body; the "xxxx" check does the
    // same for the oversized one.
    EXPECT_EQ(log.text().find("secret body"), std::string::npos);
    EXPECT_EQ(log.text().find("xxxx"), std::string::npos);
  }

  // Ten redirects are the most that is followed: this succeeds where "/hop?11" failed above.
  const auto ten_hops = collect_publish_assets("<img src=\"" + kOrigin + "/hop?10\">");
  ASSERT_EQ(ten_hops.size(), 1u);
  // The asset keeps the address written in the article, not the one where the redirects ended, so
  // it can still be matched to its tag.
  EXPECT_EQ(ten_hops[0].original_url, kOrigin + "/hop?10");
  EXPECT_EQ(ten_hops[0].bytes_base64, "ZW5k");
}

TEST_F(PublishAssetsTimeOut, ASlowServerFailsOnlyItsImage) {
  FakeResponse slow_body = image("late", "image/png");
  // The headers come at once and only the body is late, which shows that the limit also covers
  // reading the body.
  slow_body.delay_before_body = std::chrono::milliseconds(2500);
  server_.on(kImageHost, "/slow-body", slow_body);
  FakeResponse slow_answer = image("late", "image/png");
  // Here not even the headers arrive in time, so the log names a different phase than for the
  // first image.
  slow_answer.delay_before_headers = std::chrono::milliseconds(2500);
  server_.on(kImageHost, "/slow-answer", slow_answer);
  server_.on(kImageHost, "/ok", image("fine", "image/gif"));

  testing::CapturedLog log;
  const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/slow-body\"><img src=\"" + kOrigin +
                                             "/slow-answer\"><img src=\"" + kOrigin + "/ok\">");
  EXPECT_EQ(names_of(assets), (std::vector<std::string>{"marvento-image-3.gif"}));
  EXPECT_NE(log.text().find("Skipped article image 1: operation timed out after 800 ms while reading the body"),
            std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Skipped article image 2: operation timed out after 800 ms while waiting for the answer"),
            std::string::npos) << log.text();
}

TEST_F(PublishAssets, RedirectsToAnotherHostCarryNoCookie) {
  server_.on(kImageHost, "/away", FakeResponse::redirect(std::string("https://") + fakes::kOutsideHost + "/img"));
  // The outside host is served by the same local server, so the request after the redirect is
  // recorded and can be checked too.
  server_.on(fakes::kOutsideHost, "/img", image("elsewhere", "image/png"));
  const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/away\">");
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].original_url, kOrigin + "/away");
  for (const auto& request : server_.requests()) EXPECT_FALSE(request.header("Cookie").has_value());
}

// A type starting with exactly "image/" supplies the extension, with jpeg shortened to jpg and
// svg+xml to svg. Only image/octet-stream consults the address, where the query is cut before the
// last dot is sought: "photo.webp?size=2&v=a.b" gives webp, not b. Other types give jpg whatever
// the address says.
TEST(PublishAssetExtension, FollowsTheTypeThenTheAddress) {
  struct Case {
    std::string mime;
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"image/png", "https://a/x.gif", "png"},
      {"image/jpeg", "https://a/x.png", "jpg"},
      {"image/svg+xml", "https://a/x", "svg"},
      {"image/webp", "https://a/x", "webp"},
      {"image/", "https://a/x.png", ""},
      {"image/PNG ", "https://a/x", "PNG "},
      {"application/octet-stream", "https://a/photo.webp", "jpg"},
      {"text/html", "https://a/photo.webp", "jpg"},
      {"", "https://a/photo.webp", "jpg"},
      {"IMAGE/png", "https://a/photo.webp", "jpg"},
      {"image/octet-stream", "https://a/dir/photo.webp?size=2&v=a.b", "webp"},
      {"image/octet-stream", "https://a/dir/photo", "photo"},
      {"image/octet-stream", "https://a/dir/", "jpg"},
      {"image/octet-stream", "https://a/dir/Photo.JPG#frag", "JPG#frag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mime + " " + c.url);
    EXPECT_EQ(publish_asset_extension(c.mime, c.url), c.expected);
  }
}

}  // namespace
}  // namespace marvento
