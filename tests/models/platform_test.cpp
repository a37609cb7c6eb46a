/*
 * Checks the platform descriptor table and the lookups around it: text to enum key, enum key to
 * descriptor, and label and code helpers that take raw text. The first test compares fixed
 * strings; the later platform tests walk platforms() itself, so their rules on window labels,
 * cookies and switch names also cover a newly added row. The expected strings and the table size
 * need editing by hand.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/platform.hpp"
#include "models/platform_hosts.hpp"
#include "models/publish.hpp"

namespace marvento {
namespace {

TEST(ModelsPlatform, NamesLabelsAndCodes) {
  struct Case {
    std::string key;
    std::string_view name, label, code, tag;
  };
  const std::vector<Case> cases = {
      {"zhihu", "Zhihu", "知乎", "zh", "ZH"},
      {"toutiao", "Toutiao", "头条号", "tt", "TT"},
      {"baijiahao", "Baijiahao", "百家号", "bjh", "BJH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = parse_platform_key(c.key);
    // ASSERT leaves the test here, so *key below is never read without a value.
    ASSERT_TRUE(key);
    EXPECT_EQ(descriptor(*key).key_text, c.key);
    EXPECT_EQ(descriptor(*key).name, c.name);
    EXPECT_EQ(descriptor(*key).tag, c.tag);
    EXPECT_EQ(platform_label(c.key), c.label);
    EXPECT_EQ(platform_account_code(c.key), c.code);
  }
  // Keys are exact: anything else is "another platform".
  for (const char* other : {"", "Zhihu", " zhihu", "weibo"}) {
    EXPECT_FALSE(parse_platform_key(other)) << other;
    EXPECT_EQ(platform_label(other), "媒体平台");
    EXPECT_EQ(platform_account_code(other), "media");
  }
}

TEST(ModelsPlatform, EveryDescriptorIsFoundByItsKeyAndSitsAtItsEnumPosition) {
  ASSERT_EQ(platforms().size(), 3u);
  for (const auto& platform : platforms()) {
    SCOPED_TRACE(platform.key_text);
    // Comparing addresses requires both lookups to return the table's own element, not an equal
    // copy.
    EXPECT_EQ(&descriptor(platform.key), &platform);
    EXPECT_EQ(find_platform(platform.key_text), &platform);
    EXPECT_EQ(parse_platform_key(platform.key_text), platform.key);
  }
  EXPECT_EQ(find_platform("Zhihu"), nullptr);
}

// The report commands accept a window by its prefix: a prefix that starts another platform's
// (or another role's) label would let one window report for the other.
TEST(ModelsPlatform, WindowLabelPrefixesNeverPrefixOneAnother) {
  std::vector<std::string_view> prefixes;
  for (const auto& platform : platforms()) {
    prefixes.push_back(platform.login_label_prefix);
    prefixes.push_back(platform.publish_label_prefix);
    // A platform may have no status check label. An empty one must stay out of the list, as the
    // emptiness assertion below would stop the test.
    if (!platform.status_check_label.empty()) prefixes.push_back(platform.status_check_label);
  }
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    ASSERT_FALSE(prefixes[i].empty());
    // starts_with works one way, so each pair is tried in both orders. Only the same index is
    // skipped, which means two equal labels fail as well.
    for (std::size_t j = 0; j < prefixes.size(); ++j) {
      if (i == j) continue;
      EXPECT_FALSE(prefixes[j].starts_with(prefixes[i])) << prefixes[i] << " / " << prefixes[j];
    }
  }
}

// Clearing one platform's cookies must never touch another's, and the rules compare names
// upper-cased and domains as lower-case bytes.
TEST(ModelsPlatform, CookieRulesAreDisjointLowerCaseAndUpperCaseNamed) {
  auto lower = [](std::string_view text) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') return false;
    }
    // Also rejects an empty domain and a leading dot: "zhihu.com" passes, ".zhihu.com" does not.
    return !text.empty() && !text.starts_with('.');
  };
  // Shared by all platforms, so a switch name used twice, within one platform or across two, makes
  // insert report false.
  std::set<std::string_view> switches;
  for (const auto& platform : platforms()) {
    SCOPED_TRACE(platform.key_text);
    const auto& rules = platform.cookies;
    EXPECT_TRUE(lower(rules.default_domain));
    for (auto host : rules.named_hosts) EXPECT_TRUE(lower(host)) << host;
    for (auto name : rules.auth_names) {
      EXPECT_FALSE(name.empty());
      EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos) << name;
    }
    for (const auto& other : platforms()) {
      if (&other == &platform) continue;
      for (auto base : rules.base_domains) {
        EXPECT_TRUE(lower(base)) << base;
        // The two platform loops reach each pair in both orders, so this one-way check catches
        // either domain being equal to or nested in the other.
        for (auto theirs : other.cookies.base_domains)
          EXPECT_FALSE(platform_hosts::host_in_domain(base, theirs)) << base << " / " << theirs;
        for (auto host : other.cookies.named_hosts)
          EXPECT_FALSE(platform_hosts::host_in_domain(host, base)) << host << " / " << base;
      }
    }
    for (auto name : {platform.switches.show_publish_window, platform.switches.open_publish_devtools,
                      platform.switches.keep_publish_window_open, platform.switches.disable_autorun}) {
      EXPECT_TRUE(name.starts_with("MARVENTO_")) << name;
      EXPECT_TRUE(switches.insert(name).second) << name;
    }
  }
}

TEST(ModelsPlatform, OperationLabelAndDefaults) {
  EXPECT_EQ(operation_label("draft"), "草稿同步");
  EXPECT_EQ(operation_label("publish"), "正式发布");
  EXPECT_EQ(operation_label("Draft"), "正式发布");
  EXPECT_EQ(operation_label(""), "正式发布");
  EXPECT_EQ(default_publish_operation(), "publish");
  EXPECT_EQ(default_cover_layout(), "single");
}

}  // namespace
}  // namespace marvento
