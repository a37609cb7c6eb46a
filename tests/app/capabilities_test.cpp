/*
 * Checks the table that decides which window, on which page, may call which command. A query
 * passes the command, the window label and the page address to admit, which answers admitted,
 * refused or unknown; unknown is for names that are no command, whatever the window or page. The
 * first test walks through hand-written rows. Later ones look at the resolved entries behind those
 * answers, run every platform's windows against every platform's pages, and try the matching rules
 * and the loading errors by themselves.
 */
#include "app/capabilities.hpp"

#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "models/platform.hpp"
#include "support/capability_table.hpp"

namespace marvento {
namespace {

const CapabilityTable& table() { return program_capability_table(); }

// Joins origin and path as they are, so the path has to bring its leading slash. The view carries
// its length, which keeps a NUL inside the path.
std::string service_page(std::string_view path) {
  return std::string(config_text::service_origin) + std::string(path);
}

constexpr std::string_view kLocal = "app://localhost/web";
constexpr Admission A = Admission::Admitted;
constexpr Admission R = Admission::Refused;
constexpr Admission U = Admission::Unknown;

// The fields run window, page, command, while admit takes command, window, page; the check in the
// loop reorders them.
struct Case {
  std::string window;
  std::string url;
  std::string command;
  Admission expected;
};

TEST(CapabilitiesTest, TableJudgesWindowLabelPageOriginAndCommand) {
  // Many rows differ in one detail from an admitted one, and that detail decides. The host is
  // compared without regard to case and an explicit :443 equals no port, but :8443 is refused. A
  // platform's name in the query or fragment does not count as the host. In the last row the
  // length 15 covers the NUL and the 14 characters after it; without it the string would end at
  // the NUL and be empty.
  const std::vector<Case> cases = {
      // The main window on the embedded site: the user-interface group, events and the opener.
      {"main", std::string(kLocal), "list_connected_accounts", A},
      {"main", "app://localhost/web/editor?x=1#top", "publish_content_to_connected_accounts", A},
      {"main", std::string(kLocal), "open_macos_app", A},
      {"main", std::string(kLocal), "shell|event.listen", A},
      {"main", std::string(kLocal), "shell|event.unlisten", A},
      {"main", std::string(kLocal), "shell|opener.open_url", A},
      {"main", std::string(kLocal), "shell|log", R},
      {"main", std::string(kLocal), "report_zhihu_publish_result", R},
      {"main", std::string(kLocal), "capture_baijiahao_login", R},
      // ...and on the service origin.
      {"main", service_page("/web"), "list_connected_accounts", A},
      {"main", service_page("/login?next=%2Fweb"), "shell|event.listen", A},
      {"main", service_page("/"), "shell|opener.open_url", A},
      {"main", service_page("/web"), "report_zhihu_publish_result", R},
      {"main", service_page("/web/sync-log"), "get_sync_log_retry_draft", A},
      {"main", std::string(kLocal), "get_sync_log_retry_draft", A},
      {"main", "https://www.zhihu.com/", "get_sync_log_retry_draft", R},
      // The main window on any other page may call nothing at all.
      {"main", "https://www.zhihu.com/", "list_connected_accounts", R},
      {"main", "https://www.zhihu.com/", "report_zhihu_publish_result", R},
      {"main", "https://www.zhihu.com/", "shell|event.listen", R},
      {"main", "https://www.zhihu.com/", "shell|opener.open_url", R},
      {"main", "http://127.0.0.1:9/", "list_sync_logs", R},
      {"main", "http://127.0.0.1:9/", "shell|event.listen", R},
      {"main", "file:///web.html", "list_sync_logs", R},
      {"main", "app://localhost:8080/web", "list_sync_logs", R},
      {"main", "app://evil/web", "list_sync_logs", R},
      {"main", "", "list_sync_logs", R},
      // Labels: exact "main" only.
      {"mainx", std::string(kLocal), "list_connected_accounts", R},
      {"main-2", std::string(kLocal), "shell|opener.open_url", R},
      {"Main", std::string(kLocal), "list_connected_accounts", R},
      // Publish and sign-in windows on the platforms' HTTPS pages: the callback group.
      {"zhihu-publish-acc-1-job-2", "https://zhuanlan.zhihu.com/write", "report_zhihu_publish_result", A},
      {"zhihu-publish-x", "https://zhihu.com/", "report_zhihu_debug_snapshot", A},
      {"zhihu-publish-x", "https://ZHUANLAN.ZHIHU.COM/write", "report_zhihu_publish_progress", A},
      {"zhihu-publish-x", "https://zhihu.com:443/write", "report_zhihu_publish_result", A},
      {"toutiao-publish-x", "https://mp.toutiao.com/profile_v4/graphic/publish", "report_toutiao_publish_result", A},
      {"baijiahao-publish-x", "https://baijiahao.baidu.com/builder/rc/edit", "report_baijiahao_publish_result", A},
      {"baijiahao-login-7", "https://passport.baidu.com/v2/?login", "capture_baijiahao_login", A},
      {"toutiao-login-7", "https://sso.toutiao.com/", "validate_toutiao_login_status", A},
      {"toutiao-login", "https://mp.toutiao.com/", "capture_toutiao_login", A},
      {"zhihu-login", "https://www.zhihu.com/signin", "validate_zhihu_login_status", A},
      {"zhihu-login-", "https://www.zhihu.com/signin", "validate_zhihu_login_status", A},
      {"baijiahao-status-check", "https://baijiahao.baidu.com/", "report_baijiahao_account_status", A},
      // A platform's windows call back from that platform's hosts only.
      {"toutiao-publish-x", "https://www.zhihu.com/", "report_zhihu_publish_result", R},
      // ...but never on plain HTTP, other hosts, other ports or with credentials.
      {"zhihu-publish-x", "http://zhuanlan.zhihu.com/write", "report_zhihu_publish_result", R},
      {"zhihu-publish-x", "https://evilzhihu.com/", "report_zhihu_publish_result", R},
      {"zhihu-publish-x", "https://zhihu.com.evil.example/", "report_zhihu_publish_result", R},
      {"zhihu-publish-x", "https://zhihu.com:8443/", "report_zhihu_publish_result", R},
      {"zhihu-publish-x", "https://user:pw@zhihu.com/", "report_zhihu_publish_result", R},
      {"zhihu-publish-x", "https://example.com/?u=https://zhihu.com/", "report_zhihu_publish_result", R},
      {"zhihu-publish-x", "https://example.com/#zhihu.com", "report_zhihu_publish_result", R},
      // Platform windows get neither the user-interface group, the opener nor events.
      {"zhihu-publish-x", "https://www.zhihu.com/", "list_connected_accounts", R},
      {"zhihu-publish-x", "https://www.zhihu.com/", "publish_content_to_connected_accounts", R},
      {"toutiao-publish-x", "https://mp.toutiao.com/", "get_sync_log_retry_draft", R},
      {"baijiahao-login-1", "https://baijiahao.baidu.com/", "open_macos_app", R},
      {"zhihu-publish-x", "https://www.zhihu.com/", "shell|opener.open_url", R},
      {"zhihu-publish-x", "https://www.zhihu.com/", "shell|event.listen", R},
      {"zhihu-publish-x", "https://www.zhihu.com/", "shell|log", R},
      // Platform windows on the embedded site: only the opener.
      {"zhihu-login-1", std::string(kLocal), "shell|opener.open_url", A},
      {"zhihu-login-1", std::string(kLocal), "validate_zhihu_login_status", R},
      {"zhihu-login-1", std::string(kLocal), "list_connected_accounts", R},
      {"zhihu-loginx", std::string(kLocal), "shell|opener.open_url", R},
      // Other labels nowhere.
      {"settings", std::string(kLocal), "shell|opener.open_url", R},
      {"weibo-publish-1", "https://weibo.com/", "report_zhihu_publish_result", R},
      // Names that are no command go to the dispatch whatever the caller.
      {"main", std::string(kLocal), "List_sync_logs", U},
      {"main", std::string(kLocal), "list_sync_logs ", U},
      {"zhihu-publish-x", "https://evil.example/", "no_such_command", U},
      {"main", std::string(kLocal), "shell|window.close", U},
      // A NUL ends the text for a C parser; the address after it must not vanish.
      {"main", service_page(std::string("/web") + '\0' + ".evil.example/"), "list_sync_logs", R},
      {"main", std::string(config_text::service_origin) + std::string("\0.evil.example/", 15), "list_sync_logs", R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table().admit(c.command, c.window, c.url), c.expected)
        << c.window << " on " << c.url << " calling " << c.command;
  }
}

TEST(CapabilitiesTest, ResolvedEntriesFollowTheSets) {
  // User-interface commands: the main window, local and on the service origin.
  const auto& ui = table().entries("list_sync_logs");
  // Checked with ASSERT because the lines below index the list: the local entry comes first, then
  // the service origin.
  ASSERT_EQ(ui.size(), 2u);
  EXPECT_TRUE(ui[0].local);
  EXPECT_EQ(ui[1].url_pattern, std::string(config_text::service_origin) + "/*");
  EXPECT_EQ(ui[1].windows, std::vector<std::string>{"main"});
  // Callbacks: six platform patterns, each with its own platform's labels only.
  const auto& callbacks = table().entries("report_baijiahao_publish_result");
  // Three platforms with two patterns each, one for the bare domain and one for its subdomains,
  // since a *. pattern does not match the bare domain.
  ASSERT_EQ(callbacks.size(), 6u);
  // Sums label and pattern pairs, not distinct labels: 10 labels under 2 patterns each give 20,
  // while putting all ten under all six patterns would give 60.
  std::size_t labels = 0;
  for (const auto& entry : callbacks) {
    EXPECT_FALSE(entry.local);
    labels += entry.windows.size();
  }
  EXPECT_EQ(labels, 2u * 10u);  // the ten platform labels, each under its platform's two patterns
  EXPECT_EQ(callbacks[5].url_pattern, "https://*.baidu.com/*");
  // The plain baijiahao-login is listed beside baijiahao-login-* because the glob needs the last
  // dash and would not match the plain label. The comparison also fixes the order.
  EXPECT_EQ(callbacks[5].windows, (std::vector<std::string>{"baijiahao-login-*", "baijiahao-publish-*",
                                                            "baijiahao-login", "baijiahao-status-check"}));
  // The opener: every local-pages label locally, then the main window's two contexts.
  const auto& opener = table().entries("shell|opener.open_url");
  ASSERT_EQ(opener.size(), 3u);
  EXPECT_EQ(opener[0].windows.size(), 11u);
  // shell|log is a known name without entries. That makes admit answer refused for it, where a
  // name that is not known, such as shell|window.close, gets unknown.
  EXPECT_TRUE(table().entries("shell|log").empty());
  EXPECT_TRUE(table().is_builtin("shell|log"));
  for (const char* command : {"list_connected_accounts", "capture_toutiao_login", "open_macos_app"})
    EXPECT_TRUE(table().is_own_command(command)) << command;
}

// Every window kind of every platform (by the descriptors' label prefixes) against pages of every
// platform's hosts (the descriptors' cookie domains and named hosts): callbacks are admitted
// exactly when the window's platform and the page's platform are the same.
TEST(CapabilitiesTest, PlatformWindowsCallBackFromTheirOwnPlatformsHostsOnly) {
  // Each callback is tried from every platform's windows: only window and page have to agree, so a
  // Zhihu window on a Zhihu page is expected to be allowed capture_toutiao_login as well.
  const std::vector<std::string> callbacks = {
      "validate_zhihu_login_status",    "validate_toutiao_login_status",   "capture_toutiao_login",
      "capture_baijiahao_login",        "report_baijiahao_account_status", "report_zhihu_publish_progress",
      "report_toutiao_publish_progress", "report_zhihu_publish_result",    "report_toutiao_publish_result",
      "report_baijiahao_publish_result", "report_zhihu_debug_snapshot",    "report_toutiao_debug_snapshot",
      "report_baijiahao_debug_snapshot"};
  const auto windows_of = [](const PlatformDescriptor& platform) {
    const std::string login(platform.login_label_prefix);
    const std::string publish(platform.publish_label_prefix);
    // Dropping the last character turns the login prefix into the plain label, as zhihu-login-
    // into zhihu-login; this relies on the prefix ending in one separator. The bare prefixes are
    // tried too, since a star may match nothing.
    std::vector<std::string> labels = {login + "a1b2", login, login.substr(0, login.size() - 1),
                                       publish + "acc-1-log-2", publish};
    // A platform may lack this window; its empty label, if added, would be expected to be admitted
    // on the platform's own pages.
    if (!platform.status_check_label.empty()) labels.emplace_back(platform.status_check_label);
    return labels;
  };
  const auto pages_of = [](const PlatformDescriptor& platform) {
    const std::string domain(platform.cookies.default_domain);
    // One page on the bare domain and one on a subdomain, so that both pattern forms are used;
    // default_domain must therefore hold no leading dot.
    std::vector<std::string> urls = {"https://" + domain + "/", "https://passport." + domain + "/login?x=1"};
    for (const auto host : platform.cookies.named_hosts) urls.push_back("https://" + std::string(host) + "/p");
    return urls;
  };
  std::size_t admitted = 0, refused = 0;
  for (const auto& window_platform : platforms()) {
    for (const auto& page_platform : platforms()) {
      // With three platforms, 3 of the 9 pairs are expected to be admitted and 6 refused.
      const Admission expected = window_platform.key == page_platform.key ? A : R;
      for (const auto& window : windows_of(window_platform))
        for (const auto& url : pages_of(page_platform))
          for (const auto& command : callbacks) {
            EXPECT_EQ(table().admit(command, window, url), expected)
                << window << " on " << url << " calling " << command;
            // The conditional yields the counter itself, so the increment lands in one of the two.
            // They count expected answers, not the table's.
            ++(expected == A ? admitted : refused);
          }
    }
  }
  // If platforms() were empty the loops would check nothing and still pass; these counts catch
  // that.
  EXPECT_GT(admitted, 0u);
  EXPECT_GT(refused, admitted);

  // Cross-platform pages that were once admitted.
  EXPECT_EQ(table().admit("capture_toutiao_login", "toutiao-login-1", "https://www.baidu.com/"), R);
  EXPECT_EQ(table().admit("validate_toutiao_login_status", "toutiao-login-1", "https://passport.baidu.com/"), R);
  // The label does fit zhihu-publish-*, so the refusal comes from the page.
  EXPECT_EQ(table().admit("report_zhihu_publish_progress", "zhihu-publish-acc-log", "https://www.baidu.com/"), R);
  // The status-check window is Baijiahao's alone.
  EXPECT_EQ(table().admit("report_baijiahao_account_status", "baijiahao-status-check", "https://www.zhihu.com/"), R);
}

TEST(CapabilitiesTest, RefusalNamesTheCommand) {
  EXPECT_EQ(refusal_message("list_sync_logs"), "Command list_sync_logs not allowed by ACL");
}

TEST(CapabilitiesTest, OpenerScopeAdmitsWebMailAndTelephoneOnly) {
  struct Url {
    std::string url;
    bool allowed;
  };
  // The scheme is compared without regard to case. Web addresses need the two slashes, so
  // https:example.com fails, while mailto: and tel: pass without them. Text with no scheme is
  // refused, the empty string included.
  const std::vector<Url> urls = {
      {"https://example.com/a?b#c", true}, {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},      {"mailto:someone@example.com", true},
      {"tel:+8613800000000", true},        {"file:///etc/passwd", false},
      {"ftp://example.com/", false},       {"javascript:alert(1)", false},
      {"app://localhost/web", false},      {"https:example.com", false},
      {"", false},                         {"example.com", false},
  };
  // Judges the address alone; whether a window may call the opener at all is a matter for admit.
  for (const auto& u : urls) EXPECT_EQ(table().opener_allows(u.url), u.allowed) << u.url;
}

TEST(CapabilitiesTest, LabelGlobAndUrlPatterns) {
  // A star matches any run of characters, the empty one included, but the fixed parts must all be
  // there.
  EXPECT_TRUE(label_matches("zhihu-login-*", "zhihu-login-"));
  EXPECT_TRUE(label_matches("zhihu-login-*", "zhihu-login-a-b-c"));
  EXPECT_FALSE(label_matches("zhihu-login-*", "zhihu-login"));
  // The stars take XX and YY. The next label lacks the final c and fails, as the pattern has to
  // cover the whole label.
  EXPECT_TRUE(label_matches("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(label_matches("a*b*c", "aXXbYY"));
  // In the host a star may span dots, here a.b, but the dot after it is still required.
  EXPECT_TRUE(url_matches("https://*.baidu.com/*", "https://a.b.baidu.com/x"));
  EXPECT_FALSE(url_matches("https://*.baidu.com/*", "https://baidu.com/x"));
  EXPECT_TRUE(url_matches("http://127.0.0.1:3100/*", "http://127.0.0.1:3100/web"));
  // The port must be the one in the pattern; an http address without one means port 80, not 3100.
  EXPECT_FALSE(url_matches("http://127.0.0.1:3100/*", "http://127.0.0.1:3101/web"));
  EXPECT_FALSE(url_matches("http://127.0.0.1:3100/*", "http://127.0.0.1/web"));
}

TEST(CapabilitiesTest, ResolveRefusesUnknownPermissionsAndBadPatterns) {
  // These permissions are valid and define p alone, so each failure below comes from the
  // capability text.
  const std::string_view permissions = R"({"builtins": [], "permissions": {"p": {"commands": ["c"]}}})";
  // One permission name that is not defined fails the whole resolve; the set is not loaded without
  // it.
  EXPECT_FALSE(CapabilityTable::resolve({R"({"identifier": "s", "windows": ["main"], "local": true,
                                            "permissions": ["missing"]})"},
                                        permissions));
  // Here p exists, which leaves the remote pattern as the only cause.
  EXPECT_FALSE(CapabilityTable::resolve({R"({"identifier": "s", "windows": ["main"],
                                            "remote": ["not a pattern"], "permissions": ["p"]})"},
                                        permissions));
  // An unclosed brace is not JSON, and resolve reports that through its result as well.
  EXPECT_FALSE(CapabilityTable::resolve({"{"}, permissions));
}

}  // namespace
}  // namespace marvento
