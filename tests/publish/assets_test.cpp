/*
 * Runs collect_publish_assets on small pieces of HTML and checks three things: the assets it
 * returns, the requests that reached a local HTTPS server, and the log lines about images left
 * out. The fixture points the image host and an outside host at that server and sets the switch
 * that admits 127.0.0.1. Each test registers its answers first and collects afterwards; a
 * CapturedLog has to exist before the collecting call. The last test needs no server and hands
 * bytes straight to sniff_publish_image.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/env_switches.hpp"
#include "core/http.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/https_server.hpp"
#include "fakes/temp_dir.hpp"
#include "publish/publish_assets.hpp"

namespace marvento {
namespace {

using fakes::FakeResponse;
using fakes::HttpsServer;
using fakes::LoopbackHosts;

constexpr const char* kImageHost = "pic1.zhimg.com";
const std::string kOrigin = std::string("https://") + kImageHost;

// The first bytes of each format the platforms take, and a little more.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
// The explicit length keeps the zero bytes: built from the literal alone, the string would end at
// the first one, after 4 of its 10 bytes.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
const std::string kGif = std::string("GIF89a\x01\0\x01\0", 10);
const std::string kWebp = std::string("RIFF\x1A\0\0\0WEBPVP8 ", 16);

// Without a content type the answer is set up with no such header, which leaves the body as the
// only hint of the format.
FakeResponse image(std::string body, std::optional<std::string> content_type) {
  FakeResponse r;
  if (content_type) r.headers = {{"Content-Type", *content_type}};
  r.body = std::move(body);
  return r;
}

// A name holds the image's position and the extension found for it, so comparing names checks
// order, survivors and format in one go.
std::vector<std::string> names_of(const std::vector<PublishAsset>& assets) {
  std::vector<std::string> names;
  for (const auto& asset : assets) names.push_back(asset.name);
  return names;
}

class PublishAssets : public ::testing::Test {
 protected:
  // The default argument lets TEST_F construct the fixture without parameters. With nullopt the
  // clients keep their own limit, which the first test reads back as 20000 ms.
  explicit PublishAssets(std::optional<std::chrono::milliseconds> timeout = std::nullopt)
      : hosts_(server_, timeout, {kImageHost, fakes::kOutsideHost}) {}

  // Declared before hosts_, whose constructor takes it: members are built in this order and
  // destroyed in reverse.
  HttpsServer server_;
  LoopbackHosts hosts_;
  // The server stands in on 127.0.0.1, which only the test switch admits.
  testing::ScopedEnv stand_ins_{std::string(kAllowLoopbackImages).c_str(), "1"};
};

// The clients wait this long instead of their 20 seconds.
class PublishAssetsTimeOut : public PublishAssets {
 protected:
  PublishAssetsTimeOut() : PublishAssets(std::chrono::milliseconds(800)) {}
};

TEST_F(PublishAssets, DownloadsEachDistinctWebImageOnceAndTypesItByItsBytes) {
  server_.on(kImageHost, "/a.png", image(kPng, "image/png; charset=binary"));
  server_.on(kImageHost, "/b", image(kJpeg, std::nullopt));
  server_.on(kImageHost, "/c.svg", image(kGif, "image/svg+xml"));
  server_.on(kImageHost, "/d", image(kWebp, "image/jpeg"));
  server_.on(kImageHost, "/e", image(kPng, "image/png\x80"));

  const std::string html =
      "<p><img alt=\"a\" src=\"" + kOrigin + "/a.png\"></p>"
      "<img src='" + kOrigin + "/a.png'>"                       // the same address again
      "<img src=\"  " + kOrigin + "/b?x=1&amp;y=2 \">"          // spaces inside the quotes
      "<img src=\"data:image/png;base64,AAAA\"><img src=\"/rel.png\"><img src=\"//" + kImageHost + "/a.png\">"
      "<img src=\"HTTPS://" + kImageHost + "/a.png\"><IMG SRC=\"" + kOrigin + "/a.png\">"
      "<img src=\"" + kOrigin + "/c.svg\"><img src=\"" + kOrigin + "/d\"><img src=\"" + kOrigin + "/e\">";
  const auto assets = collect_publish_assets(html);

  ASSERT_EQ(assets.size(), 5u);
  // 16 bytes encode to 24 characters: five groups of three bytes, then one byte padded with "==".
  EXPECT_EQ(assets[0], (PublishAsset{kOrigin + "/a.png", "marvento-image-1.png", "image/png", "iVBORw0KGgoAAAANSUhEUg=="}));
  // The spaces around the address are gone from original_url, but "&amp;" stays as it was in the
  // HTML. The extension comes from the bytes, since neither the path nor a header gives one.
  EXPECT_EQ(assets[1], (PublishAsset{kOrigin + "/b?x=1&amp;y=2", "marvento-image-2.jpg", "image/jpeg", "/9j/4AAQSkZJRg=="}));
  // The bytes decide, whatever the type or the name says.
  EXPECT_EQ(assets[2], (PublishAsset{kOrigin + "/c.svg", "marvento-image-3.gif", "image/gif", "R0lGODlhAQABAA=="}));
  EXPECT_EQ(assets[3], (PublishAsset{kOrigin + "/d", "marvento-image-4.webp", "image/webp", "UklGRhoAAABXRUJQVlA4IA=="}));
  EXPECT_EQ(assets[4].mime_type, "image/png");  // a header byte outside visible ASCII

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 5u);
  // The images are fetched side by side, so the order of the requests is not fixed; the flag looks
  // for this target among all of them.
  bool sent_as_written = false;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "Marvento/0.1");
    EXPECT_FALSE(request.header("Cookie").has_value());
    sent_as_written |= request.target == "/b?x=1&amp;y=2";  // the reference is sent as written
  }
  EXPECT_TRUE(sent_as_written);
  EXPECT_EQ(http::testing::last_requested_timeout(), std::chrono::milliseconds(20000));
}

// The types declared here mislead in both directions: bodies that are no raster image claim to be
// one, and a JPEG claims to be text/html. Seven refused images come first, so the kept one is
// named image 8: a refused image still uses up its number.
TEST_F(PublishAssets, OnlyRasterImageBodiesAreKept) {
  struct Case {
    std::string path;
    std::string body;
    std::string content_type;
  };
  // Near misses are included: the first 6 of the 8 PNG signature bytes, and a RIFF container that
  // holds WAVE instead of WEBP.
  const std::vector<Case> refused = {
      {"/service.json", R"({"accounts":[{"cookieSnapshot":"BDUSS=secret"}]})", "image/png"},
      {"/page", "<!doctype html><title>Marvento</title>", "image/jpeg"},
      {"/drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>parent.x()</script></svg>", "image/svg+xml"},
      {"/short.png", std::string("\x89PNG\r\n", 6), "image/png"},
      {"/riff", std::string("RIFF\0\0\0\0WAVEfmt ", 16), "image/webp"},
      {"/empty", "", "image/gif"},
      {"/bmp", "BM\x3A\0\0\0", "image/bmp"},
  };
  std::string html;
  for (const auto& c : refused) {
    server_.on(kImageHost, c.path, image(c.body, c.content_type));
    html += "<img src=\"" + kOrigin + c.path + "\">";
  }
  server_.on(kImageHost, "/photo", image(kJpeg, "text/html"));
  html += "<img src=\"" + kOrigin + "/photo\">";

  testing::CapturedLog log;
  const auto assets = collect_publish_assets(html);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].name, "marvento-image-8.jpg");
  EXPECT_EQ(assets[0].mime_type, "image/jpeg");
  EXPECT_NE(log.text().find("Skipped article image 1: the body is no JPEG, PNG, GIF or WebP image"), std::string::npos)
      << log.text();
  // The first refused body contains this word; the log may give the reason but not the content.
  EXPECT_EQ(log.text().find("secret"), std::string::npos);
}

// This machine's own services are never reached: a name that resolves to loopback, and a
// redirect to the local web service's address, even while the test switch admits the stand-ins.
TEST_F(PublishAssets, AddressesOfThisMachineAreRefusedOnEveryHop) {
  HttpsServer service("127.0.0.2");
  hosts_.add_host_at(fakes::kOutsideHost, "127.0.0.2", service);
  service.on(fakes::kOutsideHost, "/api/mirror", image(kPng, "image/png"));
  server_.on(kImageHost, "/to-service", FakeResponse::redirect(std::string("https://") + fakes::kOutsideHost + "/api/mirror"));
  server_.on(kImageHost, "/ok", image(kGif, "image/gif"));

  {
    testing::CapturedLog log;
    // Image 1 reaches the address through a redirect from an admitted host, image 2 names it
    // directly. Both must fail, and the third keeps its own number.
    const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/to-service\"><img src=\"https://" +
                                               fakes::kOutsideHost + "/api/mirror\"><img src=\"" + kOrigin + "/ok\">");
    EXPECT_EQ(names_of(assets), (std::vector<std::string>{"marvento-image-3.gif"}));
    EXPECT_NE(log.text().find("Skipped article image 1: refused to connect to 127.0.0.2, which is not a public address"),
              std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Skipped article image 2: refused to connect to 127.0.0.2"), std::string::npos);
    // The refusal has to come before any request is sent, not after an answer.
    EXPECT_TRUE(service.requests().empty());
  }

  // Without the switch, 127.0.0.1 is refused like the rest: no request reaches the stand-in.
  const size_t before = server_.requests().size();
  // No value and "0" both have to leave the switch off, in place of the fixture's "1".
  for (const std::optional<std::string>& off : {std::optional<std::string>(), std::optional<std::string>("0")}) {
    testing::ScopedEnv switch_off(std::string(kAllowLoopbackImages).c_str(), off);
    testing::CapturedLog log;
    EXPECT_TRUE(collect_publish_assets("<img src=\"" + kOrigin + "/ok\">").empty());
    EXPECT_NE(log.text().find("refused to connect to 127.0.0.1, which is not a public address"), std::string::npos)
        << log.text();
  }
  EXPECT_EQ(server_.requests().size(), before);
}

// One slow image holds none of the others: each waits for the next to be asked for.
TEST_F(PublishAssets, ImagesAreFetchedAtTheSameTime) {
  // Shared by the three handler calls, which wait at the same time; asked is read and changed only
  // under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  int asked = 0;
  // Holds back each answer until all three images have been asked for. If they were fetched one
  // after another, the first call would wait its 8 seconds alone and answer "alone", which is no
  // image, so the list of names below would come out short.
  const auto together = [&](const fakes::RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++asked;
    changed.notify_all();
    // Waiting releases the mutex, which lets the other calls count themselves. The 8 seconds stay
    // below the clients' 20, so a fetch in sequence shows up as a bad body and not as a timeout.
    const bool all_asked = changed.wait_for(lock, std::chrono::seconds(8), [&] { return asked == 3; });
    return image(all_asked ? kPng : std::string("alone"), "image/png");
  };
  for (const char* path : {"/1", "/2", "/3"}) server_.on(kImageHost, path, together);
  const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/1\"><img src=\"" + kOrigin + "/2\"><img src=\"" +
                                             kOrigin + "/3\">");
  EXPECT_EQ(names_of(assets),
            (std::vector<std::string>{"marvento-image-1.png", "marvento-image-2.png", "marvento-image-3.png"}));
}

TEST_F(PublishAssets, NoWebAddressMeansNoRequest) {
  const std::vector<std::string> bodies = {"", "<p>text only</p>",
                                           "<img src=\"data:image/gif;base64,R0lGOD\"><img src=\"x.png\">",
                                           "<img src=\"ftp://" + std::string(kImageHost) + "/a.png\">"};
  for (const std::string& html : bodies) {
    EXPECT_TRUE(collect_publish_assets(html).empty()) << html;
  }
  // Each round adds 35 characters, 7,000,000 in total, and ends in a tag that is cut off right
  // after "src=".
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "<img alt=\"x\" src=\"data:,\"><img src=";
  EXPECT_TRUE(collect_publish_assets(huge).empty());
  EXPECT_TRUE(server_.requests().empty());
}

// Nothing is registered for /2. The third image stays number 3 and does not move up.
TEST_F(PublishAssets, AFailedImageIsLeftOutAndTheOthersKeepTheirPositions) {
  server_.on(kImageHost, "/1", image(kPng, "image/png"));
  server_.on(kImageHost, "/3", image(kWebp, "image/webp"));
  const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/1\"><img src=\"" + kOrigin +
                                             "/2\"><img src=\"" + kOrigin + "/3\">");
  EXPECT_EQ(names_of(assets), (std::vector<std::string>{"marvento-image-1.png", "marvento-image-3.webp"}));
}

// Each failing image is paired with a good one behind it, so a failure that spread would also lose
// image 2.
TEST_F(PublishAssets, UnsafeOrFailingDownloadsFailOnlyTheirImage) {
  // A chain of n redirects on the image host, ending in an image.
  server_.on(kImageHost, "/hop", [](const fakes::RecordedRequest& request) {
    // The query holds the number of redirects still to come: /hop?2 leads to /hop?1, then to
    // /hop?0, which answers with the image.
    const int left = std::stoi(request.query());
    if (left == 0) return image(kGif + "end", "image/png");
    return FakeResponse::redirect("/hop?" + std::to_string(left - 1));
  });
  server_.on(kImageHost, "/to-file", FakeResponse::redirect("file:///etc/passwd"));
  server_.on(kImageHost, "/to-ftp", FakeResponse::redirect("ftp://127.0.0.1/image.png"));
  // 21 MiB is 22,020,096 bytes, just past the limit of 20,971,520 (20 MiB).
  server_.on(kImageHost, "/huge", image(std::string(21u * 1024u * 1024u, 'x'), "image/png"));
  server_.on(kImageHost, "/missing", FakeResponse::with_status(404, "secret body"));
  server_.on(kImageHost, "/ok", image(kGif, "image/gif"));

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
    testing::CapturedLog log;
    const auto assets = collect_publish_assets("<img src=\"" + kOrigin + c.path + "\"><img src=\"" + kOrigin + "/ok\">");
    EXPECT_EQ(names_of(assets), (std::vector<std::string>{"marvento-image-2.gif"}));
    EXPECT_NE(log.text().find(c.log_says), std::string::npos) << log.text();
    // Neither the body of the error page nor, in the next check, that of the oversized image may
    // show up in the log.
    EXPECT_EQ(log.text().find("secret body"), std::string::npos);
    EXPECT_EQ(log.text().find("xxxx"), std::string::npos);
  }

  // Ten redirects are still followed, where eleven failed above. The asset keeps the address from
  // the article, not the one the chain ended at.
  const auto ten_hops = collect_publish_assets("<img src=\"" + kOrigin + "/hop?10\">");
  ASSERT_EQ(ten_hops.size(), 1u);
  EXPECT_EQ(ten_hops[0].original_url, kOrigin + "/hop?10");
  EXPECT_EQ(ten_hops[0].bytes_base64, "R0lGODlhAQABAGVuZA==");
}

// The delays of 2500 ms are well past the fixture's 800 ms limit and hit two phases: one answer
// sends its headers and stalls before the body, the other sends nothing at all. The log has to
// tell them apart.
TEST_F(PublishAssetsTimeOut, ASlowServerFailsOnlyItsImage) {
  FakeResponse slow_body = image(kPng, "image/png");
  slow_body.delay_before_body = std::chrono::milliseconds(2500);
  server_.on(kImageHost, "/slow-body", slow_body);
  FakeResponse slow_answer = image(kPng, "image/png");
  slow_answer.delay_before_headers = std::chrono::milliseconds(2500);
  server_.on(kImageHost, "/slow-answer", slow_answer);
  server_.on(kImageHost, "/ok", image(kGif, "image/gif"));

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
  server_.on(fakes::kOutsideHost, "/img", image(kPng, "image/png"));
  const auto assets = collect_publish_assets("<img src=\"" + kOrigin + "/away\">");
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].original_url, kOrigin + "/away");
  // Both hops end at the same server, so this covers the request before the redirect and the one
  // after it.
  for (const auto& request : server_.requests()) EXPECT_FALSE(request.header("Cookie").has_value());
}

// A missing mime means the bytes must not be recognized. Three bytes are enough for JPEG and six
// for GIF, while seven of the eight PNG signature bytes are not. Case matters, and leading spaces
// are not skipped.
TEST(PublishImageSniffing, TheFirstBytesNameTheFormat) {
  struct Case {
    std::string body;
    std::optional<std::string> mime;
    std::string extension;
  };
  const std::vector<Case> cases = {
      {kPng, "image/png", "png"},
      {kJpeg, "image/jpeg", "jpg"},
      {"\xFF\xD8\xFF", "image/jpeg", "jpg"},
      {kGif, "image/gif", "gif"},
      {"GIF87a", "image/gif", "gif"},
      {kWebp, "image/webp", "webp"},
      {"\xFF\xD8", std::nullopt, ""},
      {"GIF88a", std::nullopt, ""},
      {"gif89a", std::nullopt, ""},
      {std::string("\x89PNG\r\n\x1A", 7), std::nullopt, ""},
      {"RIFF\0\0\0\0WEB", std::nullopt, ""},
      {"<svg/>", std::nullopt, ""},
      {"  \xFF\xD8\xFF", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto sniffed = sniff_publish_image(c.body);
    // Stops the test on a mismatch, so past the next line both optionals are known to hold a
    // value.
    ASSERT_EQ(sniffed.has_value(), c.mime.has_value());
    if (!sniffed) continue;
    EXPECT_EQ(sniffed->mime_type, *c.mime);
    EXPECT_EQ(sniffed->extension, c.extension);
  }
}

}  // namespace
}  // namespace marvento
