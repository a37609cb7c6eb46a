/*
 * Runs one table of awkward addresses through the program's separate address decisions: command
 * admission, local page detection, the opener's filter, the configuration check and the absolute
 * reading. Each row holds an input and the expected outcome of every decision, so the three
 * looping tests share the same rows and differ only in the columns they compare. The decisions
 * deliberately disagree on some rows, which means that a change to shared parsing has to be
 * checked against all columns. Failure messages pass the input through show, so control bytes stay
 * visible.
 */
#include "core/url.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app_context.hpp"
#include "app/capabilities.hpp"
#include "support/capability_table.hpp"

namespace marvento {
namespace {

using namespace std::string_literals;

// Returns a reference, so the checks consult one table without copying it for every row.
const CapabilityTable& table() { return program_capability_table(); }

// The expected parts of a successful absolute reading. Scheme and host are in normalized form,
// while text can keep the host's original letter case: an upper-case host stays upper-case in text
// but is lower-case in host. A fragment appears in text only, never in path or query. query is
// empty when the address has no question mark, and otherwise holds what follows it, still
// percent-encoded.
struct Parsed {
  std::string text, scheme, host;
  // Port 0 is a real value and differs from no port: one app row expects 0, while app rows without
  // a port expect nullopt because that scheme has no default.
  std::optional<int> port;  // with the scheme's default filled in, as the reading used to give it
  std::string path;
  std::optional<std::string> query;
};

// One input with the expected answer of each decision. The columns are independent, so an address
// may be refused in one and accepted in another; for example, a web address with a user name is
// refused by all three admissions but still passes the opener and the configuration check.
struct Case {
  // Rows build this with the s suffix, which keeps bytes after an embedded NUL. A plain C string
  // would be cut there and the NUL rows would test a shorter, harmless-looking address.
  std::string url;
  // Admitted (A) or refused (R): list_sync_logs in "main", validate_zhihu_login_status in
  // "zhihu-login-1", shell|opener.open_url in "main".
  const char* admissions;
  // Holds for the app scheme with host localhost in any letter case, with or without a path. A
  // port, a user name or a longer host name makes it false. The app row with a single slash is
  // also true, although the absolute reading gives it an empty host and puts localhost in the
  // path.
  bool local_page;
  // Whether the address itself may be opened, which is a different question from the third
  // admission letter: that one asks whether the open command is admitted for a window at this
  // address. The first row shows both, with R for the command and true here. Accepted rows use
  // http, https, mailto or tel, whatever the host, while wss, ftp, file and app rows are refused.
  bool opener;
  // Unlike the opener, this accepts the file and ftp rows and refuses mailto and tel. It also
  // accepts https with a single slash, which the opener and the absolute reading both refuse.
  bool config_url;                // accepted as the service origin or development address
  // nullopt means the reading must fail. Otherwise it may normalize: surrounding spaces and
  // embedded tabs or newlines disappear, a default port is dropped from the text, and numeric
  // hosts are expanded, so 0x7f.0.0.2 becomes 127.0.0.2. Port 0443 therefore leaves no port in the
  // text, while 8443 stays. Being readable here says nothing about admission, as the javascript
  // and data rows show.
  std::optional<Parsed> absolute;  // url::parse_absolute
};

// The decisions were recorded by running the parsers this module replaced (the capability
// table's and the configuration check's own libcurl readings) and must never change. The
// absolute reading replaced a GLib one: where that answered otherwise, its answer follows.
const Case kCases[] = {
    {"https://www.zhihu.com/write"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/write", "https", "www.zhihu.com", 443, "/write", std::nullopt}},
    {"https://WWW.ZHIHU.COM/write"s, "RAR", false, true, true, Parsed{"https://WWW.ZHIHU.COM/write", "https", "www.zhihu.com", 443, "/write", std::nullopt}},  // GLib's reading: {"https://WWW.ZHIHU.COM/write", "https", "WWW.ZHIHU.COM", 443, "/write", std::nullopt}
    {"HTTPS://www.zhihu.com/"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://zhihu.com"s, "RAR", false, true, true, Parsed{"https://zhihu.com/", "https", "zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com./write"s, "RRR", false, true, true, Parsed{"https://www.zhihu.com./write", "https", "www.zhihu.com.", 443, "/write", std::nullopt}},
    {"https://user@www.zhihu.com/"s, "RRR", false, true, true, Parsed{"https://user@www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://user:pw@www.zhihu.com/"s, "RRR", false, true, true, Parsed{"https://user:pw@www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://:pw@www.zhihu.com/"s, "RRR", false, true, true, Parsed{"https://:pw@www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com@evil.example/"s, "RRR", false, true, true, Parsed{"https://www.zhihu.com@evil.example/", "https", "evil.example", 443, "/", std::nullopt}},
    {"https://evil.example\\@www.zhihu.com/"s, "RRR", false, true, true, Parsed{"https://evil.example\\@www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://evil.example\\.zhihu.com/"s, "RRR", false, false, false, std::nullopt},  // GLib's reading: {"https://evil.example\\.zhihu.com/", "https", "evil.example\\.zhihu.com", 443, "/", std::nullopt}
    {"https:\\\\www.zhihu.com\\write"s, "RRR", false, false, false, std::nullopt},
    {"https:/www.zhihu.com/"s, "RAR", false, false, true, std::nullopt},
    {"https:www.zhihu.com/"s, "RRR", false, false, false, std::nullopt},
    {"https://www.zhihu.com\x00.evil.example/"s, "RRR", false, false, true, std::nullopt},  // GLib's reading: {"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}
    {"https://www.zhihu.com/\x00"s, "RRR", false, false, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com:443/"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com:8443/"s, "RRR", false, true, true, Parsed{"https://www.zhihu.com:8443/", "https", "www.zhihu.com", 8443, "/", std::nullopt}},
    {"https://www.zhihu.com:0443/"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com:/"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com:99999/"s, "RRR", false, false, false, std::nullopt},
    {"https://www%2Ezhihu.com/"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://%77ww.zhihu.com/"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com%00.evil.example/"s, "RRR", false, false, false, std::nullopt},
    {"https://www.zh\x01ihu.com/"s, "RRR", false, false, false, std::nullopt},  // GLib's reading: {"https://www.zh\x01ihu.com/", "https", "www.zh\x01ihu.com", 443, "/", std::nullopt}
    {"https://www.zhihu.com/\x01"s, "RRR", false, false, false, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com/a b"s, "RRR", false, false, false, std::nullopt},  // GLib's reading: {"https://www.zhihu.com/a%20b", "https", "www.zhihu.com", 443, "/a%20b", std::nullopt}
    {"https://www.zhi\x0ahu.com/"s, "RRR", false, false, false, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com\x09/"s, "RRR", false, false, false, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {" https://www.zhihu.com/"s, "RRR", false, false, false, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com/ "s, "RRR", false, false, false, Parsed{"https://www.zhihu.com/", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://\xe4\xb8\xad\xe6\x96\x87.zhihu.com/"s, "RAR", false, true, true, Parsed{"https://\xe4\xb8\xad\xe6\x96\x87.zhihu.com/", "https", "\xe4\xb8\xad\xe6\x96\x87.zhihu.com", 443, "/", std::nullopt}},  // GLib's reading: {"https://xn--fiq228c.zhihu.com/", "https", "xn--fiq228c.zhihu.com", 443, "/", std::nullopt}
    {"https://www.zhihu.com/write?a=1#top"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/write?a=1#top", "https", "www.zhihu.com", 443, "/write", "a=1"}},
    {"https://www.zhihu.com#frag"s, "RAR", false, true, true, Parsed{"https://www.zhihu.com/#frag", "https", "www.zhihu.com", 443, "/", std::nullopt}},
    {"https://www.zhihu.com.evil.example/"s, "RRR", false, true, true, Parsed{"https://www.zhihu.com.evil.example/", "https", "www.zhihu.com.evil.example", 443, "/", std::nullopt}},
    {"https://xzhihu.com/"s, "RRR", false, true, true, Parsed{"https://xzhihu.com/", "https", "xzhihu.com", 443, "/", std::nullopt}},
    {"https://evil.example/https://www.zhihu.com/"s, "RRR", false, true, true, Parsed{"https://evil.example/https://www.zhihu.com/", "https", "evil.example", 443, "/https://www.zhihu.com/", std::nullopt}},
    {"http://www.zhihu.com/"s, "RRR", false, true, true, Parsed{"http://www.zhihu.com/", "http", "www.zhihu.com", 80, "/", std::nullopt}},
    {"wss://www.zhihu.com/"s, "RRR", false, false, false, Parsed{"wss://www.zhihu.com/", "wss", "www.zhihu.com", 443, "/", std::nullopt}},
    {"http://127.0.0.2:8787/"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},
    {"http://127.0.0.2:8787/sign-in?next=%2F"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/sign-in?next=%2F", "http", "127.0.0.2", 8787, "/sign-in", "next=%2F"}},
    {"http://127.0.0.2:8787"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},
    {"HTTP://127.0.0.2:8787/"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},
    {"http://127.0.0.2:08787/"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},
    {"http://127.0.0.2/"s, "RRR", false, true, true, Parsed{"http://127.0.0.2/", "http", "127.0.0.2", 80, "/", std::nullopt}},
    {"http://0x7f.0.0.2:8787/"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},  // GLib's reading: {"http://0x7f.0.0.2:8787/", "http", "0x7f.0.0.2", 8787, "/", std::nullopt}
    {"http://127.2:8787/"s, "ARA", false, true, true, Parsed{"http://127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},  // GLib's reading: {"http://127.2:8787/", "http", "127.2", 8787, "/", std::nullopt}
    {"http://user@127.0.0.2:8787/"s, "RRR", false, true, true, Parsed{"http://user@127.0.0.2:8787/", "http", "127.0.0.2", 8787, "/", std::nullopt}},
    {"http://[::1]:3000/"s, "RRR", false, true, true, Parsed{"http://[::1]:3000/", "http", "[::1]", 3000, "/", std::nullopt}},  // GLib's reading: {"http://[::1]:3000/", "http", "::1", 3000, "/", std::nullopt}
    {"http://[::1]/"s, "RRR", false, true, true, Parsed{"http://[::1]/", "http", "[::1]", 80, "/", std::nullopt}},  // GLib's reading: {"http://[::1]/", "http", "::1", 80, "/", std::nullopt}
    {"http://[::FFFF:127.0.0.1]/"s, "RRR", false, true, true, Parsed{"http://[::FFFF:127.0.0.1]/", "http", "[::ffff:127.0.0.1]", 80, "/", std::nullopt}},  // GLib's reading: {"http://[::FFFF:127.0.0.1]/", "http", "::FFFF:127.0.0.1", 80, "/", std::nullopt}
    {"http://[fe80::1%25eth0]/"s, "RRR", false, true, true, Parsed{"http://[fe80::1%25eth0]/", "http", "[fe80::1]", 80, "/", std::nullopt}},  // GLib's reading: {"http://[fe80::1%eth0]/", "http", "fe80::1%eth0", 80, "/", std::nullopt}
    {"http://[::1/"s, "RRR", false, false, false, std::nullopt},
    {"http://::1/"s, "RRR", false, false, false, std::nullopt},
    {"http://localhost:5173/"s, "RRR", false, true, true, Parsed{"http://localhost:5173/", "http", "localhost", 5173, "/", std::nullopt}},
    {"http://LOCALHOST:5173/"s, "RRR", false, true, true, Parsed{"http://LOCALHOST:5173/", "http", "localhost", 5173, "/", std::nullopt}},  // GLib's reading: {"http://LOCALHOST:5173/", "http", "LOCALHOST", 5173, "/", std::nullopt}
    {"http://127.0.0.1:5173/x"s, "RRR", false, true, true, Parsed{"http://127.0.0.1:5173/x", "http", "127.0.0.1", 5173, "/x", std::nullopt}},
    {"app://localhost/index.html"s, "ARA", true, false, false, Parsed{"app://localhost/index.html", "app", "localhost", std::nullopt, "/index.html", std::nullopt}},
    {"app://localhost"s, "ARA", true, false, false, Parsed{"app://localhost/", "app", "localhost", std::nullopt, "/", std::nullopt}},  // GLib's reading: {"app://localhost", "app", "localhost", std::nullopt, "", std::nullopt}
    {"app://LOCALHOST/"s, "ARA", true, false, false, Parsed{"app://LOCALHOST/", "app", "localhost", std::nullopt, "/", std::nullopt}},  // GLib's reading: {"app://LOCALHOST/", "app", "LOCALHOST", std::nullopt, "/", std::nullopt}
    {"APP://localhost/"s, "ARA", true, false, false, Parsed{"app://localhost/", "app", "localhost", std::nullopt, "/", std::nullopt}},
    {"app://localhost:80/"s, "RRR", false, false, false, Parsed{"app://localhost:80/", "app", "localhost", 80, "/", std::nullopt}},
    {"app://localhost:0/"s, "RRR", false, false, false, Parsed{"app://localhost:0/", "app", "localhost", 0, "/", std::nullopt}},
    {"app://user@localhost/"s, "RRR", false, false, false, Parsed{"app://user@localhost/", "app", "localhost", std::nullopt, "/", std::nullopt}},
    {"app://localhost.evil/"s, "RRR", false, false, false, Parsed{"app://localhost.evil/", "app", "localhost.evil", std::nullopt, "/", std::nullopt}},
    {"app://localhost\\@evil/"s, "RRR", false, false, false, Parsed{"app://localhost\\@evil/", "app", "evil", std::nullopt, "/", std::nullopt}},
    {"app:/localhost/"s, "ARA", true, false, false, Parsed{"app:/localhost/", "app", "", std::nullopt, "/localhost/", std::nullopt}},
    {"app:localhost"s, "RRR", false, false, false, Parsed{"app:localhost", "app", "", std::nullopt, "localhost", std::nullopt}},
    {"about:blank"s, "RRR", false, false, false, Parsed{"about:blank", "about", "", std::nullopt, "blank", std::nullopt}},
    {"about:srcdoc"s, "RRR", false, false, false, Parsed{"about:srcdoc", "about", "", std::nullopt, "srcdoc", std::nullopt}},
    {"data:text/html,x"s, "RRR", false, false, false, Parsed{"data:text/html,x", "data", "", std::nullopt, "text/html,x", std::nullopt}},
    {"javascript:alert(1)"s, "RRR", false, false, false, Parsed{"javascript:alert(1)", "javascript", "", std::nullopt, "alert(1)", std::nullopt}},
    {"mailto:a@b.example"s, "RRR", false, true, false, Parsed{"mailto:a@b.example", "mailto", "", std::nullopt, "a@b.example", std::nullopt}},
    {"tel:+8612345"s, "RRR", false, true, false, Parsed{"tel:+8612345", "tel", "", std::nullopt, "+8612345", std::nullopt}},
    {"MAILTO:a@b.example"s, "RRR", false, true, false, Parsed{"mailto:a@b.example", "mailto", "", std::nullopt, "a@b.example", std::nullopt}},
    {"file:///etc/passwd"s, "RRR", false, false, true, Parsed{"file:///etc/passwd", "file", "", std::nullopt, "/etc/passwd", std::nullopt}},
    {"ftp://ftp.example/"s, "RRR", false, false, true, Parsed{"ftp://ftp.example/", "ftp", "ftp.example", 21, "/", std::nullopt}},
    {"blob:https://www.zhihu.com/uuid"s, "RRR", false, false, false, Parsed{"blob:https://www.zhihu.com/uuid", "blob", "", std::nullopt, "https://www.zhihu.com/uuid", std::nullopt}},
    {""s, "RRR", false, false, false, std::nullopt},
    {"https://"s, "RRR", false, false, false, std::nullopt},
    {"https:///write"s, "RRR", false, true, true, Parsed{"https://write/", "https", "write", 443, "/", std::nullopt}},  // GLib's reading: std::nullopt
    {"/builder/rc/edit"s, "RRR", false, false, false, std::nullopt},
    {"//www.zhihu.com/"s, "RRR", false, false, false, std::nullopt},
    {"www.zhihu.com"s, "RRR", false, false, false, std::nullopt},
    {":"s, "RRR", false, false, false, std::nullopt},
    {"1http://x/"s, "RRR", false, false, false, std::nullopt},
};

// Makes an address printable for failure messages: bytes below 0x20 and from 0x7f up become \x and
// two hex digits, and the rest are copied. A byte of value 1 prints as \x01, and a three-byte
// Chinese character prints as three escapes.
std::string show(std::string_view text) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up stay positive and format as two
  // digits instead of as negative numbers.
  for (unsigned char c : text) out += c < 0x20 || c >= 0x7f ? fmt::format("\\x{:02x}", c) : std::string(1, char(c));
  return out;
}

// Compares the admission, local page and opener columns for every row. The checks in the loop are
// non-fatal, so one run reports all rows that differ.
TEST(CoreUrl, CapabilityDecisionsOnTrickyAddresses) {
  // The rows that expect ARA for an http address rely on this exact host and port. With another
  // origin they would all fail for a reason unrelated to parsing, so the test stops here first.
  ASSERT_EQ(config_text::service_origin, "http://127.0.0.2:8787") << "the rows name this service origin";
  // Reduces an admission to one letter, with anything other than Admitted counting as R, so three
  // results can be compared as one short string.
  const auto admitted = [](const char* command, const char* window, const std::string& url) {
    return table().admit(command, window, url) == Admission::Admitted ? 'A' : 'R';
  };
  for (const auto& c : kCases) {
    // The braces build the string from three characters, in the same order as the letters in the
    // table: log listing, login status, opener. RAR therefore means that only the login status
    // command is admitted, and only for its own window.
    const std::string got{admitted("list_sync_logs", "main", c.url),
                          admitted("validate_zhihu_login_status", "zhihu-login-1", c.url),
                          admitted("shell|opener.open_url", "main", c.url)};
    EXPECT_EQ(got, c.admissions) << show(c.url);
    EXPECT_EQ(is_local_page(c.url), c.local_page) << show(c.url);
    EXPECT_EQ(table().opener_allows(c.url), c.opener) << show(c.url);
  }
}

// Checks the stricter reading, in which any_scheme is false and so not every scheme is accepted.
TEST(CoreUrl, ConfigurationAddressCheck) {
  for (const auto& c : kCases) {
    // Two rows contain a NUL, and their config_url is true, which is not what the current check is
    // expected to answer. Without this skip both would be compared with that value.
    if (c.url.find('\0') != std::string::npos) continue;  // the one deliberate change, below
    EXPECT_EQ(url::parse(c.url, {.any_scheme = false}).has_value(), c.config_url) << show(c.url);
  }
  // The length counts 21 characters of origin, the NUL and the slash. Passing 23 keeps the tail,
  // so the check sees more than a valid origin; without the length the string would end at the NUL
  // and equal the accepted origin.
  EXPECT_FALSE(url::parse(std::string("http://127.0.0.2:8787\0/", 23), {.any_scheme = false}));
}

// Compares success or failure first, then either the form of the error or each part of the
// reading.
TEST(CoreUrl, AbsoluteAddresses) {
  for (const auto& c : kCases) {
    const auto got = url::parse_absolute(c.url);
    // The error text is added only when the reading failed, since a successful result has none to
    // give.
    EXPECT_EQ(got.has_value(), c.absolute.has_value()) << show(c.url) << (got ? "" : " " + got.error());
    // The mismatch is already reported above. Going on would dereference whichever side is empty,
    // so the loop moves to the next row.
    if (got.has_value() != c.absolute.has_value()) continue;
    if (!got) {
      // The error must repeat the input byte for byte, not a cleaned form. This includes the row
      // with a NUL inside the host, where the text after the NUL has to survive in the message.
      EXPECT_TRUE(got.error().starts_with("Invalid URL " + c.url + ": ")) << got.error();
      // Strictly longer than the prefix means that some reason follows the colon; its wording is
      // left open.
      EXPECT_GT(got.error().size(), ("Invalid URL " + c.url + ": ").size());
      continue;
    }
    const Parsed& want = *c.absolute;
    // The full text is compared as well as the parts because it holds details they lack, such as
    // the fragment, the user name and the zone of an IPv6 host. For the zone row the text keeps
    // %25eth0 while host is just [fe80::1].
    EXPECT_EQ(got->text, want.text) << show(c.url);
    EXPECT_EQ(got->scheme, want.scheme) << show(c.url);
    EXPECT_EQ(got->host, want.host) << show(c.url);
    // The table lists ports with defaults filled in, whereas the reading may leave a default port
    // out. The gap is closed on a local copy before comparing: an https row without a port becomes
    // 443, an explicit 8443 is left alone, and an app row without a port stays empty because none
    // of the four schemes matches.
    std::optional<int> port = got->port;
    if (!port && got->scheme == "https") port = 443;
    if (!port && got->scheme == "http") port = 80;
    if (!port && got->scheme == "wss") port = 443;
    if (!port && got->scheme == "ftp") port = 21;
    EXPECT_EQ(port, want.port) << show(c.url);
    // For addresses without an authority, such as mailto or data, everything after the scheme's
    // colon is expected here and host is empty.
    EXPECT_EQ(got->path, want.path) << show(c.url);
    EXPECT_EQ(got->query, want.query) << show(c.url);
  }
}

}  // namespace
}  // namespace marvento
