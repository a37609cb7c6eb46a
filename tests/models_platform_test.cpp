/*
 * Checks the platform helpers and the operation label and defaults against fixed strings. Text
 * first goes through parse_platform_key, and the resulting key feeds the key text, name and tag
 * helpers. The label and account code helpers take the raw text instead, which is why they can
 * still answer with a fallback when parsing gives no key.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/platform.hpp"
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
    ASSERT_TRUE(key);
    EXPECT_EQ(platform_key_text(*key), c.key);
    EXPECT_EQ(platform_name(*key), c.name);
    EXPECT_EQ(platform_tag(*key), c.tag);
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

TEST(ModelsPlatform, OperationLabelAndDefaults) {
  EXPECT_EQ(operation_label("draft"), "草稿同步");
  EXPECT_EQ(operation_label("publish"), "正式发布");
  // Matching is case-sensitive, so "Draft" falls through to the same label as "publish", as does
  // empty text.
  EXPECT_EQ(operation_label("Draft"), "正式发布");
  EXPECT_EQ(operation_label(""), "正式发布");
  EXPECT_EQ(default_publish_operation(), "publish");
  EXPECT_EQ(default_cover_layout(), "single");
}

}  // namespace
}  // namespace marvento
