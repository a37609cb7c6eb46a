/*
 * Checks the text steps that run over an article body before publishing, mostly through tables of
 * input and expected output. Markup goes either to plain words through html_to_text or to lightly
 * cleaned markup through normalize_publish_html, and the large-body test chains the two. Tag lists
 * and the two shared regular expressions are tested on their own, without fixtures or shared
 * state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/text_normalization.hpp"
#include "publish/text_patterns.hpp"

namespace marvento {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// A tag becomes a blank, blank runs shrink to one, and the ends are trimmed: "<p>甲</p><p>乙</p>"
// gives "甲 乙". In "x < y and y > z" the stretch from "<" to ">" counts as a tag, leaving "x z". Of
// the entities here only &nbsp; is turned into a blank.
TEST(PublishTextNormalisation, HtmlToTextKeepsOnlyTheWords) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"<p><img src=\"https://a.example/x.png\"></p>", ""},
      {" <div><br></div>&nbsp;\u00A0<br/>\n\t<p></p><br />\u3000", ""},
      {"<p>甲</p><p>乙</p>", "甲 乙"},
      {"one<br>two", "one two"},
      {"one<BR>two</P>three", "one two three"},
      {"a &amp; b &lt;", "a &amp; b &lt;"},
      {"x < y and more", "x < y and more"},
      {"x < y and y > z", "x z"},
      {"a<>b", "a<>b"},
      {"a<b\nc>d", "a d"},
      {"<style>p{}</style>word", "p{} word"},
      {"  lots   of\u2003space\u00A0here  ", "lots of space here"},
      {"zero\u200Bwidth", "zero\u200Bwidth"},
      {"a&nbsp;&nbsp;b", "a b"},
      {"<b>bold</b>text", "bold text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(html_to_text(c.input), c.expected);
  }
}

// The empty-line block is matched literally, so upper case, attributes or "<br/>" keep it. The
// ends are trimmed, but a no-break space inside the text survives.
TEST(PublishTextNormalisation, NormalisedHtmlLosesOnlyEntitiesOfBlankAndEmptyLineDivs) {
  const std::vector<TextCase> cases = {
      {"&nbsp;<p>x</p>&nbsp;", "<p>x</p>"},
      {"\u00A0<p>x\u00A0y</p>\u00A0", "<p>x\u00A0y</p>"},
      {"<p>a</p><div><br></div><div><br></div><p>b</p>", "<p>a</p><p>b</p>"},
      {"<div>&nbsp;</div>", "<div> </div>"},
      {"<DIV><BR></DIV><div class=\"x\"><br></div><div><br/></div><p><br></p><div></div>",
       "<DIV><BR></DIV><div class=\"x\"><br></div><div><br/></div><p><br></p><div></div>"},
      // One pass: the block that removing the inner one forms is left.
      {"<div><div><br></div><br></div>", "<div><br></div>"},
      {"&amp;nbsp;", "&amp;nbsp;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalize_publish_html(c.input), c.expected);
  }
}

TEST(PublishTextNormalisation, TagsAreTrimmedAndDeduplicatedInOrder) {
  using Tags = std::vector<std::string>;
  EXPECT_EQ(normalize_tags({}), Tags{});
  // Comparison comes after trimming and respects case and inner blanks, so "Tech" and "tech" both
  // stay. The first occurrence fixes the position.
  EXPECT_EQ(normalize_tags({" 科技", "科技 ", "Tech", "tech", "\u3000", "", " \t", "two words", "two  words", "科技"}),
            (Tags{"科技", "Tech", "tech", "two words", "two  words"}));
  Tags many;
  for (int i = 0; i < 2000; ++i) many.push_back("tag-" + std::to_string(i));
  EXPECT_EQ(normalize_tags(many), many);
}

TEST(PublishTextNormalisation, HugeBodiesAreHandledInOnePass) {
  std::string body;
  for (int i = 0; i < 200000; ++i) body += "<p>字&nbsp;<b>x</b></p><div><br></div>";
  const std::string normalised = normalize_publish_html(body);
  EXPECT_EQ(normalised.find("<div><br></div>"), std::string::npos);
  const std::string text = html_to_text(normalised);
  // substr counts bytes: 字 takes three in UTF-8, so the two pairs with their blanks make 11.
  EXPECT_EQ(text.substr(0, 11), "字 x 字 x");
  EXPECT_EQ(text.size(), 200000u * 6 - 1);  // two words of 3 and 1 bytes per block, one blank between words
  // A "<" that nothing closes, far from any ">", stays.
  std::string open(1'000'000, '<');
  // A matcher that rescanned to the end from each "<" would need quadratic time on this input.
  EXPECT_EQ(html_to_text(open), open);
}

TEST(PublishTextPatterns, TagPatternMatches) {
  auto count = [](std::string text) {
    re2::StringPiece input(text);
    // FindAndConsume moves input past each match, and the pattern cannot match empty text, so the
    // loop ends.
    int n = 0;
    while (RE2::FindAndConsume(&input, html_tag_regex())) ++n;
    return n;
  };
  EXPECT_EQ(count("one <b>two</b> three"), 2);
  EXPECT_EQ(count("if a < b then c > d"), 1);
  EXPECT_EQ(count("<>"), 0);
  EXPECT_EQ(count("<!-- c -->"), 1);
}

TEST(PublishTextPatterns, ImagePatternTakesTheLastQuotedSrcOfATag) {
  auto first_capture = [](const std::string& text) -> std::string {
    std::string capture;
    if (!RE2::PartialMatch(text, html_image_src_regex(), &capture)) return "<none>";
    return capture;
  };
  EXPECT_EQ(first_capture("<img alt=\"x\" src='https://a.example/1.png'>"), "https://a.example/1.png");
  // The greedy part before "src=" runs to the last one in the tag, and "data-src=" ends in the
  // same letters.
  EXPECT_EQ(first_capture("<img src=\"https://a/1\" data-src=\"https://a/2\">"), "https://a/2");
  EXPECT_EQ(first_capture("<img data-src=\"https://a/2\" src=\"https://a/1\">"), "https://a/1");
  // The closing quote need not be the same kind as the opening one.
  EXPECT_EQ(first_capture("<img src=\"https://a/1'>"), "https://a/1");
  EXPECT_EQ(first_capture("<IMG SRC=\"https://a/1\">"), "<none>");
  EXPECT_EQ(first_capture("<img src=https://a/1>"), "<none>");
  EXPECT_EQ(first_capture("<img>"), "<none>");
  EXPECT_EQ(first_capture("<img srcset=\"https://a/1 2x\">"), "<none>");
}

}  // namespace
}  // namespace marvento
