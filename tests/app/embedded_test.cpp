/*
 * These tests check how Brotli-compressed embedded files are looked up by key, matched to request
 * paths and given a content type. The fixture compresses small bodies into storage it owns, sorts
 * the entries by key and wraps them in a table, which the path tests then query through
 * serve_embedded and embedded_lookup. Separate tests cover a table with no index page and percent
 * decoding on its own. The last test applies the same lookups to the table linked into the program
 * and checks the rules that table must keep: ascending unique keys, shared storage for equal
 * contents and one digest per script.
 */
#include "app/embedded.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace marvento {
namespace {

// The size variable works both ways: it goes in as the buffer's capacity and comes back as the
// compressed length, so the final resize drops the unused tail. The buffer starts at Brotli's own
// worst-case bound plus 16 spare bytes.
std::string brotli(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Starts with the eight-byte PNG signature; the text after it is filler, since only the leading
// bytes matter when a type is chosen by signature.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "logo";

// A small export laid out like the real one.
class EmbeddedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "landing");
    add("/404.html", "not found page");
    add("/web.html", "workbench");
    add("/web.txt", "workbench payload");
    add("/web/accounts.html", "accounts");
    add("/web/accounts.txt", "accounts payload");
    add("/web/editor.html", "editor");
    add("/login.html", "login");
    add("/docs/index.html", "docs index");
    add("/\xE6\x96\x87\xE6\xA1\xA3.html", "chinese name");
    add("/_next/static/chunks/main-abc.js", "console.log(1)");
    add("/_next/static/css/app.css", "body{}");
    add("/_next/static/media/font.woff2", "wOF2....");
    // The explicit length is needed because the literal begins with a NUL byte; built from a plain
    // C string, the body would be empty.
    add("/favicon.ico", std::string("\0\0\1\0\6\0", 6));
    add("/_headers", "/_next/static/*\n");
    add("/site.webmanifest", "{}");
    // Two keys sharing one compressed value, as the generator writes identical files.
    blobs_.push_back(brotli(kPng));
    files_.push_back({"/apple-touch-icon.png", blobs_.back()});
    files_.push_back({"/marvento-logo.png", blobs_.back()});
    // The key is valid but its value is not a Brotli stream, which lets the tests tell a failed
    // decompression from a missing key.
    blobs_.push_back("\x01\x02not brotli");
    files_.push_back({"/broken.html", blobs_.back()});
    // Entries are added in reading order, so they must be sorted before the table is built. The
    // order is ascending by key, the same one the generated table is checked for in the last test.
    std::sort(files_.begin(), files_.end(),
              [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.key < b.key; });
    table_ = EmbeddedTable{files_, {}};
  }

  // The key and the compressed body are stored first, and the entry is then built from the stored
  // strings, not from the arguments or a temporary.
  void add(std::string_view key, std::string_view body) {
    keys_.emplace_back(key);
    blobs_.push_back(brotli(body));
    files_.push_back({keys_.back(), blobs_.back()});
  }

  // A deque keeps references to its elements valid when more are pushed at the back. In a vector,
  // growth could move the strings, and with them the inline bytes of short ones, under an entry
  // that points at them.
  std::deque<std::string> keys_;
  std::deque<std::string> blobs_;
  std::vector<EmbeddedFile> files_;
  EmbeddedTable table_;
};

TEST_F(EmbeddedFixture, RequestPathsFindTheirFiles) {
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  // Several rules meet here. "/web" is answered from "/web.html", while "/docs" has no
  // "/docs.html" and is answered from "/docs/index.html". A trailing slash makes no difference,
  // and "%2F" in either case is decoded before the search, so "/web%2Feditor" reaches
  // "/web/editor.html".
  const std::vector<Case> cases = {
      {"/web", "workbench", "text/html"},
      {"/web/", "workbench", "text/html"},
      {"/", "landing", "text/html"},
      {"", "landing", "text/html"},
      {"/web/accounts", "accounts", "text/html"},
      {"/web/accounts.txt", "accounts payload", "text/plain; charset=utf-8"},
      {"/web.txt", "workbench payload", "text/plain; charset=utf-8"},
      {"/web%2Feditor", "editor", "text/html"},
      {"/web%2feditor", "editor", "text/html"},
      {"/login", "login", "text/html"},
      {"/login.html", "login", "text/html"},
      {"/docs", "docs index", "text/html"},
      {"/%E6%96%87%E6%A1%A3", "chinese name", "text/html"},
      // Unknown paths get the landing page, never the not-found page.
      {"/no/such/page", "landing", "text/html"},
      {"/404", "not found page", "text/html"},
      // A value that does not decompress counts as absent and the search goes on.
      {"/broken", "landing", "text/html"},
      {"/_next/static/chunks/main-abc.js", "console.log(1)", "text/javascript"},
      {"/_next/static/css/app.css", "body{}", "text/css"},
      {"/_next/static/media/font.woff2", "wOF2....", "font/woff2"},
      {"/favicon.ico", std::string("\0\0\1\0\6\0", 6), "image/x-icon"},
      {"/marvento-logo.png", kPng, "image/png"},
      {"/apple-touch-icon.png", kPng, "image/png"},
      {"/site.webmanifest", "{}", "application/manifest+json"},
  };
  for (const auto& c : cases) {
    const auto served = serve_embedded(table_, c.path);
    // This has to be an assertion that stops the test, because the next lines dereference the
    // result.
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->body, c.body) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
}

TEST_F(EmbeddedFixture, SignaturesDecideBeforeExtensions) {
  EXPECT_EQ(embedded_content_type("/logo.html", kPng), "image/png");
  EXPECT_EQ(embedded_content_type("/web", "<html>"), "text/html");
  // The dot belongs to the directory name, not to the last segment, so the path counts as having
  // no extension and gets the HTML type.
  EXPECT_EQ(embedded_content_type("/a.b/c", "x"), "text/html");
}

// Unlike serve_embedded, the lookup adds no ".html", no leading slash and no fallback page.
// "/broken.html" is in the table, yet it yields nothing because its value does not decompress.
TEST_F(EmbeddedFixture, LookupIsExactAndDecompresses) {
  EXPECT_EQ(embedded_lookup(table_, "/web.html"), "workbench");
  EXPECT_FALSE(embedded_lookup(table_, "/web"));
  EXPECT_FALSE(embedded_lookup(table_, "web.html"));
  EXPECT_FALSE(embedded_lookup(table_, "/broken.html"));
  // This key would sort between "/web/editor.html" and the Chinese name, whose first byte after
  // the slash is 0xE6, since string comparison treats chars as unsigned.
  EXPECT_FALSE(embedded_lookup(table_, "/zzz"));
}

TEST(EmbeddedTest, NotFoundWithoutAnIndex) {
  const std::string blob = brotli("a");
  const EmbeddedFile files[] = {{"/a.html", blob}};
  const EmbeddedTable table{files, {}};
  EXPECT_TRUE(serve_embedded(table, "/a"));
  // With no "/index.html" to fall back on, an unknown path gives no result at all.
  EXPECT_FALSE(serve_embedded(table, "/b"));
}

TEST(EmbeddedTest, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_lossy("a%41%2f"), "aA/");
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
  // E6 96 is the start of a three-byte sequence that is cut short by the x, so the two bytes
  // together become one replacement character and the x survives.
  EXPECT_EQ(percent_decode_lossy("%E6%96x"), "\xEF\xBF\xBDx");
  // These bytes would encode the surrogate U+D800. ED may not be followed by A0 in UTF-8, so no
  // valid prefix forms and each of the three bytes is replaced separately.
  EXPECT_EQ(percent_decode_lossy("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // An escape without two hex digits is left as it was written.
  EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode_lossy("%E4%BD%A0"), "\xE4\xBD\xA0");
}

// The table the program links: generated from the export (or the stand-in page) at build time.
TEST(EmbeddedTest, GeneratedTableIsSortedCompleteAndDeduplicated) {
  const auto& table = embedded_front_end();
  ASSERT_FALSE(table.files.empty());
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    EXPECT_TRUE(table.files[i].key.starts_with("/")) << table.files[i].key;
    if (i > 0) {
      // A strict comparison of neighbours proves both the order and the absence of duplicate keys.
      EXPECT_LT(table.files[i - 1].key, table.files[i].key);
    }
    EXPECT_TRUE(embedded_lookup(table, table.files[i].key)) << table.files[i].key;
  }
  EXPECT_TRUE(embedded_lookup(table, "/index.html"));
  const auto web = serve_embedded(table, "/web");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->content_type, "text/html");
  EXPECT_NE(web->body.find("<html"), std::string::npos);

  // Identical contents share one compressed value.
  for (std::size_t i = 0; i < table.files.size(); ++i)
    for (std::size_t j = i + 1; j < table.files.size(); ++j)
      if (embedded_lookup(table, table.files[i].key) == embedded_lookup(table, table.files[j].key)) {
        // Addresses are compared, not bytes: two equal but separate copies would fail here.
        EXPECT_EQ(table.files[i].compressed.data(), table.files[j].compressed.data())
            << table.files[i].key << " and " << table.files[j].key;
      }

  std::size_t scripts = 0;
  for (const auto& file : table.files) scripts += file.key.ends_with(".js") ? 1 : 0;
  // Digests are counted per key ending in ".js", so two scripts with the same contents still need
  // two digests.
  EXPECT_EQ(table.script_digests.size(), scripts);
  for (const auto& digest : table.script_digests) {
    // The opening quote and "sha256-" take 8 characters, the Base64 form of a 32-byte hash takes
    // 44 including one "=", and the closing quote takes 1, which makes 53.
    EXPECT_EQ(digest.size(), 53u);
    EXPECT_TRUE(digest.starts_with("'sha256-") && digest.ends_with("='")) << digest;
  }
}

}  // namespace
}  // namespace marvento
