/*
 * Pins down which texts count as valid publish values and addresses. Operation and cover layout
 * are normalised from user-style input and give an error for unknown words, while a reported
 * status is compared exactly and falls back to failure. The Zhihu address test trims its input
 * before matching, whereas the patterns beneath it see the raw text. The last test checks that
 * threads asking for a pattern together receive one shared object.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "publish/text_patterns.hpp"
#include "publish/value_sets.hpp"

namespace marvento {
namespace {

// An empty expected text can stand for the error because neither set has an empty member.
struct NormaliserCase {
  std::string input;
  std::string expected;  // empty: the set's error message
};

// Trimming follows Unicode white space, so U+3000, U+2029 and U+00A0 go. U+200B and U+FEFF lack
// that property, stay in the text and make it invalid.
TEST(PublishValueSets, OperationIsTrimmedAndCaseFolded) {
  const std::vector<NormaliserCase> cases = {
      {"publish", "publish"},
      {"  publish\t", "publish"},
      {"PUBLISH", "publish"},
      {"Draft", "draft"},
      {"\u3000draft", "draft"},
      {"draft\u2029\u00A0", "draft"},
      {"drafts", ""},
      {"发布", ""},
      {"", ""},
      {"   ", ""},
      {"publish\u200B", ""},  // a zero-width space is no white space
      {"\uFEFFdraft", ""},
      {"pub lish", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = normalize_publish_operation(c.input);
    if (c.expected.empty()) {
      // ASSERT stops here on an unexpected success, so error() is not read from a result that
      // holds a value.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "动作类型无效，只支持 publish 或 draft。");
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.expected);
    }
  }
}

// Same folding and trimming as for the operation, with its own error text: "SINGLE\n" gives
// "single", while "double" is refused.
TEST(PublishValueSets, CoverLayoutIsTrimmedAndCaseFolded) {
  const std::vector<NormaliserCase> cases = {
      {"single", "single"}, {"Triple", "triple"}, {"SINGLE\n", "single"},
      {" triple ", "triple"}, {"double", ""},     {"", ""},
      {"TRIPLE\u200B", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = normalize_cover_layout(c.input);
    if (c.expected.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "封面布局无效，只支持 single 或 triple。");
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST(PublishValueSets, DefaultsAreFreshCanonicalTexts) {
  EXPECT_EQ(default_publish_operation(), "publish");
  EXPECT_EQ(default_cover_layout(), "single");
  EXPECT_EQ(publish_operation_label("draft"), "草稿同步");
  EXPECT_EQ(publish_operation_label("publish"), "正式发布");
  // The label lookup does not fold case: whatever is not exactly "draft" gets the publish label,
  // so normalise the operation first.
  EXPECT_EQ(publish_operation_label("Draft"), "正式发布");
}

// No trimming or folding happens here. An unknown word, including "pending" and the empty text,
// becomes a failure, so a job is not taken as done by mistake.
TEST(PublishValueSets, ReportedStatusIsComparedExactly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"success", "success"},       {"published", "success"},   {"draft_saved", "success"},
      {"syncing", "processing"},    {"processing", "processing"}, {"failure", "failure"},
      {"auth_error", "failure"},    {"", "failure"},            {"Success", "failure"},
      {" success", "failure"},      {"SYNCING", "failure"},     {"pending", "failure"},
      {"success ", "failure"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(normalize_publish_status(input), expected);
  }
}

// After trimming, scheme and host must match in lower case, followed by digits and then the end,
// "?" or "#". A slash after the digits is refused, which keeps "/edit" drafts out.
// "zhuanlanxzhihu.com" catches a pattern whose dot is not escaped, and the line-break rows show
// that a query may not span lines.
TEST(PublishValueSets, PublishedZhihuArticleAddress) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://zhuanlan.zhihu.com/p/123456", true},
      {"https://zhuanlan.zhihu.com/p/123?utm=1&x=y", true},
      {"https://zhuanlan.zhihu.com/p/123#comments", true},
      {"https://zhuanlan.zhihu.com/p/123?", true},
      {" \n https://zhuanlan.zhihu.com/p/42\t\u3000", true},
      {"https://zhuanlan.zhihu.com/p/\uFF11\uFF12\uFF13", true},  // full-width digits are decimal digits
      {"https://zhuanlan.zhihu.com/p/123/edit", false},
      {"https://zhuanlan.zhihu.com/p/123/edit?draft=1", false},
      {"https://zhuanlan.zhihu.com/p/123/edit#x", false},
      {"https://zhuanlan.zhihu.com/p/123/", false},
      {"http://zhuanlan.zhihu.com/p/123", false},
      {"HTTPS://zhuanlan.zhihu.com/p/123", false},
      {"https://ZHUANLAN.zhihu.com/p/123", false},
      {"https://zhuanlan.zhihu.com:443/p/123", false},
      {"https://www.zhihu.com/p/123", false},
      {"https://zhuanlanxzhihu.com/p/123", false},
      {"https://zhuanlan.zhihu.com/p/", false},
      {"https://zhuanlan.zhihu.com/p/12a3", false},
      {"https://zhuanlan.zhihu.com/p/123?a\nb", false},
      {"https://zhuanlan.zhihu.com/p/123\n?a", false},
      {"https://zhuanlan.zhihu.com/write", false},
      {"x https://zhuanlan.zhihu.com/p/123", false},
      {"", false},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(is_zhihu_published_article_url(input), expected);
  }
}

// The last sample puts "/edit" inside the query, where a loose draft pattern could match as well
// as the article one.
TEST(PublishTextPatterns, ZhihuPatternsNeverBothMatch) {
  for (const char* text : {"https://zhuanlan.zhihu.com/p/1", "https://zhuanlan.zhihu.com/p/1/edit",
                           "https://zhuanlan.zhihu.com/p/1/edit?x", "https://zhuanlan.zhihu.com/p/1?/edit"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RE2::FullMatch(text, zhihu_article_url_regex()) && RE2::FullMatch(text, zhihu_draft_url_regex()));
  }
  EXPECT_TRUE(RE2::FullMatch("https://zhuanlan.zhihu.com/p/1/edit", zhihu_draft_url_regex()));
  EXPECT_FALSE(RE2::FullMatch("https://zhuanlan.zhihu.com/p/1/edit", zhihu_article_url_regex()));
  // The patterns see the text as it is; only the address test trims.
  EXPECT_FALSE(RE2::FullMatch(" https://zhuanlan.zhihu.com/p/1", zhihu_article_url_regex()));
}

TEST(PublishTextPatterns, AccessorsCompileOnceUnderConcurrentFirstUse) {
  // One slot per thread, sized up front, so the threads write to different elements and the vector
  // never reallocates under them.
  std::vector<const RE2*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while earlier threads may still
  // run.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &html_image_src_regex(); });
  // All writes must be finished before the slots are compared.
  for (auto& t : threads) t.join();
  for (const RE2* re : seen) EXPECT_EQ(re, seen.front());
  EXPECT_EQ(&html_tag_regex(), &html_tag_regex());
  EXPECT_EQ(html_tag_regex().pattern(), "<[^>]+>");
  EXPECT_EQ(html_image_src_regex().pattern(), "<img[^>]+src=[\"']([^\"']+)[\"']");
  // Counts the pattern's own characters; the escaped quotes in the C++ literal are one character
  // each.
  EXPECT_EQ(html_image_src_regex().pattern().size(), 29u);
}

}  // namespace
}  // namespace marvento
