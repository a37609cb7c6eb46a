/*
 * Covers the conversion between lists of stored cookies and the one-line "name=value; name=value"
 * snapshot, and the choice of which cookies an account really uses. Text carries only names and
 * values, so reading it back fills in domain, path and flags from the platform key. Both selection
 * functions prefer structured cookies and fall back to the text when there are none. No server is
 * involved; each test calls the functions directly and compares whole cookies.
 */
#include "accounts/cookie_snapshot.hpp"

#include <gtest/gtest.h>

namespace marvento {
namespace {

// With the defaults this gives a bare cookie without domain or path and with both flags off, which
// is what the filling-in tests start from.
StoredCookie cookie(std::string name, std::string value, std::optional<std::string> domain = std::nullopt,
                    std::optional<std::string> path = std::nullopt, bool secure = false, bool http_only = false) {
  return StoredCookie{std::move(name), std::move(value), std::move(domain), std::move(path), secure, http_only};
}

// The shape the parser gives to each cookie read from text: path "/", secure, not HTTP-only, and
// the platform's domain.
StoredCookie from_text(std::string name, std::string value, std::string domain) {
  return cookie(std::move(name), std::move(value), std::move(domain), "/", true, false);
}

TEST(AccountsCookieSnapshot, Serialize) {
  // Cookies with a blank name are left out, and U+3000, the ideographic space, counts as blank. If
  // none is left the result is nullopt, not an empty string. Names and values that are kept are
  // written untouched, spaces included, and duplicates stay in list order.
  struct Case {
    std::vector<StoredCookie> cookies;
    std::optional<std::string> expected;
  } cases[] = {
      {{cookie("a", "1"), cookie("b", "")}, "a=1; b="},
      {{}, std::nullopt},
      {{cookie(" ", "1"), cookie("", "2"), cookie("\u3000", "3")}, std::nullopt},
      {{cookie(" a ", "1")}, " a =1"},
      {{cookie("a", "1"), cookie("a", "2")}, "a=1; a=2"},
      {{cookie("", "x"), cookie("k", " v=w ", ".zhihu.com", "/p", true, true)}, "k= v=w "},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_cookie_snapshot(c.cookies), c.expected);
}

TEST(AccountsCookieSnapshot, ParseText) {
  // The second row shows most of the rules. The text is split at ";" and each piece at its first
  // "=", so " k = x=y " becomes k with the value "x=y" after trimming. "flag" has no "=" and "=v"
  // has no name, so both are dropped, while "c=" is kept with an empty value. For a repeated name
  // the first one wins, and names differ by case. A platform key that is not known exactly as
  // written, such as "Zhihu", gives ".localhost".
  struct Case {
    std::string text;
    std::string key;
    std::vector<StoredCookie> expected;
  } cases[] = {
      {"a=1; b=2", "zhihu", {from_text("a", "1", ".zhihu.com"), from_text("b", "2", ".zhihu.com")}},
      {" k = x=y ;;flag; =v; c=", "zhihu", {from_text("k", "x=y", ".zhihu.com"), from_text("c", "", ".zhihu.com")}},
      {"a=1; a=2", "zhihu", {from_text("a", "1", ".zhihu.com")}},
      {"A=1; a=2", "zhihu", {from_text("A", "1", ".zhihu.com"), from_text("a", "2", ".zhihu.com")}},
      {"", "zhihu", {}},
      {";", "zhihu", {}},
      {" ; ; ", "zhihu", {}},
      {"novalue", "zhihu", {}},
      {"a=x;y", "zhihu", {from_text("a", "x", ".zhihu.com")}},
      {"a=1", "Zhihu", {from_text("a", "1", ".localhost")}},
      {"a=1", "", {from_text("a", "1", ".localhost")}},
      {"a=1", "weibo", {from_text("a", "1", ".localhost")}},
      {"a=1", "toutiao", {from_text("a", "1", ".toutiao.com")}},
      {"a=1", "baijiahao", {from_text("a", "1", ".baidu.com")}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cookie_snapshot_as_stored_cookies(c.text, c.key), c.expected) << c.text;
}

TEST(AccountsCookieSnapshot, SnapshotReadsBackToTheSameNamesAndValues) {
  const std::vector<StoredCookie> cookies = {cookie("z_c0", "2|1:0|abc==", "zhuanlan.zhihu.com", "/write", false, true),
                                             cookie("d_c0", "")};
  // Dereferencing the optional is allowed because the list has cookies with non-blank names. The
  // trip through text keeps the "=" signs inside the first value but loses its domain, path and
  // flags, so the expected cookies carry the platform's defaults.
  const auto back = parse_cookie_snapshot_as_stored_cookies(*serialize_cookie_snapshot(cookies), "zhihu");
  EXPECT_EQ(back, (std::vector<StoredCookie>{from_text("z_c0", "2|1:0|abc==", ".zhihu.com"),
                                              from_text("d_c0", "", ".zhihu.com")}));
}

TEST(AccountsCookieSnapshot, ResolveEffectiveCookies) {
  // Its domain and flags differ from what the parser would produce, so the first check proves that
  // live cookies pass through unchanged and that the snapshot text is ignored.
  const StoredCookie live = cookie("live", "1", "zhihu.com", "/", true, true);
  using Live = Result<std::vector<StoredCookie>>;
  EXPECT_EQ(resolve_effective_cookies(Live{std::vector{live}}, "a=1", "zhihu"), std::vector{live});
  EXPECT_EQ(resolve_effective_cookies(Live{fail("boom")}, "", "zhihu"), std::vector<StoredCookie>{});
  EXPECT_EQ(resolve_effective_cookies(Live{fail("boom")}, "a=1", "zhihu"),
            std::vector{from_text("a", "1", ".zhihu.com")});
  // A successful but empty live read is handled like a failed one: the snapshot is used, and
  // without a snapshot the result is an empty list, not an error.
  EXPECT_EQ(resolve_effective_cookies(Live{std::vector<StoredCookie>{}}, "a=1", "toutiao"),
            std::vector{from_text("a", "1", ".toutiao.com")});
  EXPECT_EQ(resolve_effective_cookies(Live{std::vector<StoredCookie>{}}, std::nullopt, "zhihu"),
            std::vector<StoredCookie>{});
}

TEST(AccountsCookieSnapshot, NormalizeForPlatform) {
  // Only an absent or blank domain or path is filled in. A value with content is kept exactly,
  // outer spaces included, and the secure and HTTP-only flags are not altered.
  struct Case {
    StoredCookie in;
    StoredCookie expected;
  } cases[] = {
      {cookie("a", "1"), cookie("a", "1", ".zhihu.com", "/")},
      {cookie("a", "1", "", ""), cookie("a", "1", ".zhihu.com", "/")},
      {cookie("a", "1", "  ", " "), cookie("a", "1", ".zhihu.com", "/")},
      {cookie("a", "1", " www.zhihu.com ", " /x "), cookie("a", "1", " www.zhihu.com ", " /x ")},
      {cookie("a", "1", "zhihu.com", "/", false, true), cookie("a", "1", "zhihu.com", "/", false, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_stored_cookie_for_platform(c.in, "zhihu"), c.expected);
}

TEST(AccountsCookieSnapshot, CookiesForAccount) {
  ConnectedAccount blank_native;
  blank_native.platform_key = "zhihu";
  // A native list that is not empty rules out the snapshot, even if its cookies are all dropped
  // for their blank names. The result is therefore empty although the snapshot holds a=1.
  blank_native.native_cookies = {cookie(" ", "1")};
  blank_native.cookie_snapshot = "a=1";
  EXPECT_TRUE(stored_cookies_for_account(blank_native).empty());

  ConnectedAccount snapshot_only;
  snapshot_only.platform_key = "toutiao";
  snapshot_only.cookie_snapshot = "a=1; b=2";
  EXPECT_EQ(stored_cookies_for_account(snapshot_only),
            (std::vector{from_text("a", "1", ".toutiao.com"), from_text("b", "2", ".toutiao.com")}));

  ConnectedAccount neither;
  neither.platform_key = "baijiahao";
  EXPECT_TRUE(stored_cookies_for_account(neither).empty());

  ConnectedAccount native;
  native.platform_key = "baijiahao";
  native.cookie_snapshot = "other=1";
  // Shows filtering and filling together: the nameless cookie goes, BDUSS keeps its own domain and
  // gains a path, and PTOKEN gains both. Nothing from the snapshot is mixed in.
  native.native_cookies = {cookie("BDUSS", "x", "baidu.com", std::nullopt, true, true), cookie("", "y"),
                           cookie("PTOKEN", "z")};
  EXPECT_EQ(stored_cookies_for_account(native), (std::vector{cookie("BDUSS", "x", "baidu.com", "/", true, true),
                                                             cookie("PTOKEN", "z", ".baidu.com", "/")}));
}

TEST(AccountsCookieSnapshot, CookieNames) {
  // A repeated name is listed once and an empty name is dropped. Unlike in serialising, a name of
  // one space is kept here, since only the empty name is filtered.
  EXPECT_EQ(cookie_names_from_stored_cookies({cookie("a", "1"), cookie("b", "1"), cookie("a", "2"), cookie("", "3")}),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cookie_names_from_stored_cookies({cookie(" ", "1")}), (std::vector<std::string>{" "}));
  EXPECT_TRUE(cookie_names_from_stored_cookies({}).empty());
}

}  // namespace
}  // namespace marvento
