/*
 * Compares the built sign-in and publish scripts with texts assembled independently from the
 * JavaScript templates in the source tree and the DOMPurify text in the build tree. Helpers fill a
 * configuration from plain arguments and call a builder, while the expected side replaces the
 * tokens itself and inserts JSON written by hand, which pins member order, escaping and cover
 * handling to the byte. The builders read environment switches, so the fixture clears those around
 * its tests. Further tests cover tokens that occur inside article text and, on its own, the strict
 * Base64 decoder.
 */
#include "scripts/scripts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace marvento::scripts {
namespace {

// A file that cannot be opened gives an empty string, not an error, so callers have to notice
// missing text themselves. Binary mode keeps the line ends as they are on disk.
std::string source_text(const std::string& name) {
  std::ifstream in(std::string(MARVENTO_SOURCE_DIR) + "/src/scripts/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The builders' configuration filled as a publish job fills it.
PublishScriptConfig job_config(std::string_view account_id, std::string_view log_id, std::string_view title,
                               std::string_view html_content, const std::vector<PublishBinaryAsset>& covers,
                               std::string_view mode) {
  // extras is not touched here: the Zhihu builder gets the configuration in this form, and
  // form_config adds the extras for the other two platforms.
  PublishScriptConfig config;
  config.account_id = account_id;
  config.log_id = log_id;
  config.title = title;
  config.html_content = html_content;
  config.mode = mode;
  config.cover_images = covers;
  return config;
}

std::string zhihu_script(std::string_view account_id, std::string_view log_id, std::string_view title,
                         std::string_view html_content, const std::vector<PublishBinaryAsset>& covers,
                         std::string_view mode) {
  return build_zhihu_publish_script(job_config(account_id, log_id, title, html_content, covers, mode));
}

PublishScriptConfig form_config(std::string_view account_id, std::string_view log_id, std::string_view title,
                                std::string_view html_content, const std::vector<PublishAsset>& assets,
                                const std::vector<PublishBinaryAsset>& covers, std::string_view category,
                                const std::vector<std::string>& tags, std::string_view mode,
                                std::string_view cover_layout) {
  auto config = job_config(account_id, log_id, title, html_content, covers, mode);
  config.extras = PublishScriptExtras{assets, std::string(category), tags, std::string(cover_layout)};
  return config;
}

// Takes the same arguments in the same order as baijiahao_script, so one set of values can be run
// through both builders and checked against one JSON text.
std::string toutiao_script(std::string_view account_id, std::string_view log_id, std::string_view title,
                           std::string_view html_content, const std::vector<PublishAsset>& assets,
                           const std::vector<PublishBinaryAsset>& covers, std::string_view category,
                           const std::vector<std::string>& tags, std::string_view mode, std::string_view cover_layout) {
  return build_toutiao_publish_script(
      form_config(account_id, log_id, title, html_content, assets, covers, category, tags, mode, cover_layout));
}

std::string baijiahao_script(std::string_view account_id, std::string_view log_id, std::string_view title,
                             std::string_view html_content, const std::vector<PublishAsset>& assets,
                             const std::vector<PublishBinaryAsset>& covers, std::string_view category,
                             const std::vector<std::string>& tags, std::string_view mode,
                             std::string_view cover_layout) {
  return build_baijiahao_publish_script(
      form_config(account_id, log_id, title, html_content, assets, covers, category, tags, mode, cover_layout));
}

// What the build took from DOMPurify's browser build (web/node_modules), its source-map comment
// dropped.
std::string dompurify_text() { return file_text(std::string(MARVENTO_BINARY_DIR) + "/generated/scripts/dompurify.js"); }

// The template on disk with the article sanitiser (DOMPurify inside) and the platform page's
// reading in place of their tokens, then its configuration token replaced by the JSON the test
// spells out by hand.
std::string expected_script(const std::string& file, std::string_view token, const std::string& json) {
  // DOMPurify goes into the sanitiser first, since its token stands in that part, and the result
  // then goes into the template. The configuration is inserted last and at one position, so tokens
  // inside the article text are not replaced on the expected side either.
  const std::string markup = replace_all(source_text("article-markup.js"), kDomPurifyToken, dompurify_text());
  std::string text = replace_all(source_text(file), kArticleMarkupToken, markup);
  text = replace_all(text, kPlatformPageToken, source_text("platform-page.js"));
  const auto at = text.find(token);
  // A missing token is recorded as a failure here; the replace below then throws std::out_of_range
  // for npos, so no comparison is made with a half-built text.
  EXPECT_NE(at, std::string::npos) << file;
  EXPECT_EQ(text.find(token, at + 1), std::string::npos) << file << " holds its token twice";
  return text.replace(at, token.size(), json);
}

// A sign-in template with its shared parts, its tag and its hosts (spelled out by the test)
// written in, each token exactly where the template holds it.
std::string expected_sign_in_script(const std::string& file, const std::string& tag,
                                    const std::vector<std::pair<std::string_view, std::string>>& values) {
  // The flow and core tokens are replaced together with their indentation, semicolon and line
  // feed, as the shared parts stand in for the whole line. Tag and hosts are filled in afterwards,
  // so their tokens inside the inserted parts are replaced too.
  std::string text = source_text(file);
  text = replace_all(text, "  " + std::string(kSignInFlowToken) + ";\n", source_text("sign-in-flow.js"));
  text = replace_all(text, "  " + std::string(kSignInCoreToken) + ";\n", source_text("sign-in-core.js"));
  text = replace_all(text, kPlatformTagToken, "__MARVENTO_" + tag + "_");
  for (const auto& [token, value] : values) {
    // Without this check, a value whose token has gone from the template would drop out of the
    // expected text unnoticed.
    EXPECT_NE(text.find(token), std::string::npos) << file << " lacks " << token;
    text = replace_all(text, token, value);
  }
  return text;
}

// What no injected sign-in script may still hold once built.
void expect_fully_assembled(const std::string& script, std::string_view other_tag) {
  for (const auto token : {kSignInFlowToken, kSignInCoreToken, kPlatformTagToken, kAllowedHostsToken,
                           kSuccessHostToken, kSignInHostToken, kMonitorConfigToken}) {
    EXPECT_EQ(script.find(token), std::string::npos) << "still holds " << token;
  }
  // Names that start with the other platform's prefix would mean that the wrong tag was written
  // in.
  EXPECT_EQ(script.find("__MARVENTO_" + std::string(other_tag) + "_"), std::string::npos);
  // One program: a single function expression, called once, closed only at the end.
  EXPECT_EQ(script.rfind("(() => {\n", 0), 0u);
  // The ending "\n})();\n" is seven characters long, so a first match at size() - 7 proves that no
  // closing at the start of a line comes earlier.
  EXPECT_EQ(script.find("\n})();"), script.size() - 7);
  EXPECT_TRUE(script.ends_with("\n})();\n"));
}

// clear() unsets only the names listed here. A switch that a builder reads but this list lacks
// would let the environment of the test run change the results.
const char* const kSwitches[] = {
    "MARVENTO_KEEP_ZH_PUBLISH_WINDOW_OPEN", "MARVENTO_KEEP_TT_PUBLISH_WINDOW_OPEN",
    "MARVENTO_KEEP_BJH_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_ZH_AUTORUN",
    "MARVENTO_DISABLE_TT_AUTORUN", "MARVENTO_DISABLE_BJH_AUTORUN"};

// Every test starts with the six switches unset and leaves them unset.
class ScriptBuilders : public ::testing::Test {
 protected:
  // The environment belongs to the process, so a value left by one test would reach the next one.
  // Clearing before as well as after also removes what the shell passed in.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : kSwitches) ::unsetenv(name);
  }
  // nullopt removes the variable, while an empty string sets it to an empty value; the switch
  // tests treat these as two separate cases.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
};

TEST_F(ScriptBuilders, SignInScriptsAreTheirFilesAssembledByteForByte) {
  // Hosts are written out as JSON here instead of being taken from the program's constants, so a
  // change to a host list has to be repeated in this test.
  EXPECT_EQ(build_zhihu_login_script(),
            expected_sign_in_script("zhihu-login.js", "ZH",
                                    {{kAllowedHostsToken, R"(["zhihu.com"])"},
                                     {kSuccessHostToken, R"("zhuanlan.zhihu.com")"}}));
  EXPECT_EQ(build_toutiao_login_script(),
            expected_sign_in_script("toutiao-login.js", "TT",
                                    {{kAllowedHostsToken, R"(["mp.toutiao.com","toutiao.com","sso.toutiao.com"])"},
                                     {kSuccessHostToken, R"("mp.toutiao.com")"}}));
  // source_text gives an empty string for a missing file, so this shows that the template was
  // really read.
  EXPECT_FALSE(source_text("zhihu-login.js").empty());
  expect_fully_assembled(build_zhihu_login_script(), "TT");
  expect_fully_assembled(build_toutiao_login_script(), "ZH");
  expect_fully_assembled(build_baijiahao_login_script(), "ZH");
}

TEST_F(ScriptBuilders, MonitorAlwaysRunsInSignInModeWhateverTheEnvironment) {
  const auto expected = expected_sign_in_script(
      "baijiahao-monitor.js", "BJH",
      {{kAllowedHostsToken, R"(["baijiahao.baidu.com","passport.baidu.com","baidu.com"])"},
       {kSuccessHostToken, R"("baijiahao.baidu.com")"},
       {kSignInHostToken, R"("passport.baidu.com")"},
       {kMonitorConfigToken, R"({"accountId":null,"mode":"login"})"}});
  EXPECT_EQ(build_baijiahao_login_script(), expected);
  // With all six switches on, the text must stay the same to the byte, including the null account
  // and the login mode.
  for (const char* name : kSwitches) set(name, "1");
  EXPECT_EQ(build_baijiahao_login_script(), expected);
}

TEST_F(ScriptBuilders, TemplatesHoldTheirTokenOnTheSecondLine) {
  // The second line lies just inside the function opened on the first, which keeps the
  // configuration constant out of the page's global scope.
  const std::pair<const char*, std::string_view> templates[] = {
      {"baijiahao-monitor.js", kMonitorConfigToken},
      {"zhihu-publish.js", kZhihuPublishConfigToken},
      {"toutiao-publish.js", kToutiaoPublishConfigToken},
      {"baijiahao-publish.js", kBaijiahaoPublishConfigToken}};
  for (const auto& [file, token] : templates) {
    const std::string text = source_text(file);
    const auto first_break = text.find('\n');
    const auto second_break = text.find('\n', first_break + 1);
    // Takes the text between the first two line feeds, without either of them, so the comparison
    // covers the whole line including its indentation.
    const std::string line2 = text.substr(first_break + 1, second_break - first_break - 1);
    const std::string constant = std::string(file) == "baijiahao-monitor.js" ? "MARVENTO_CONFIG" : "MARVENTO_PUBLISH";
    EXPECT_EQ(line2, "  const " + constant + " = " + std::string(token) + ";") << file;
    // The search starts behind line two: a second copy of the token further down would make the
    // place of the configuration ambiguous.
    EXPECT_EQ(text.find(token, first_break + 1 + line2.size()), std::string::npos) << file;
    // No template carries another script's token.
    for (const auto& [other_file, other_token] : templates) {
      // Compares tokens, not file names, so a template is only skipped against its own entry.
      if (other_token != token) {
        EXPECT_EQ(text.find(other_token), std::string::npos) << file << " holds " << other_token;
      }
    }
  }
}

TEST_F(ScriptBuilders, ZhihuConfigurationHasNineMembersAndCoverEntriesWithDigests) {
  // Five of these nine covers are left out of the script without an error: inner-break, unpadded,
  // url-safe, data-url and dirty-bits. A cover stays if its text, trimmed at both ends, is strict
  // Base64, and the kept ones remain in the caller's order.
  const std::vector<PublishBinaryAsset> covers = {
      {"a.png", "image/png", " \r\naGk=\n\t"},   // trimmed for decoding, written untrimmed
      {"inner-break.png", "image/png", "aG\nk="},
      {"unpadded.png", "image/png", "aGk"},
      {"url-safe.png", "image/png", "-_8="},
      {"data-url.png", "image/png", "data:image/png;base64,aGk="},
      {"dirty-bits.png", "image/png", "aGl="},  // "hi" with a low bit set in the last digit
      {"empty.png", "image/png", ""},
      {"blank.png", "image/jpeg", " \u3000 "},
      {"b.jpg", "image/jpeg", "AAEC/w=="},
  };
  const std::string json =
      R"({"accountId":"zhihu-1","autorun":true,"coverImages":[)"
      R"({"bytesBase64":" \r\naGk=\n\t","imageHash":"49f68a5c8493ec2c0bf489821c21fc3b","mimeType":"image/png","name":"a.png"},)"
      R"({"bytesBase64":"","imageHash":"d41d8cd98f00b204e9800998ecf8427e","mimeType":"image/png","name":"empty.png"},)"
      "{\"bytesBase64\":\" \u3000 \",\"imageHash\":\"d41d8cd98f00b204e9800998ecf8427e\",\"mimeType\":\"image/jpeg\",\"name\":\"blank.png\"},"
      R"({"bytesBase64":"AAEC/w==","imageHash":"0416dab819887333af831f8c765ac2ae","mimeType":"image/jpeg","name":"b.jpg"}],)"
      R"("debug":false,"htmlContent":"<p>正文</p>","keepWindowOpen":false,"logId":"sync-1-1","mode":"draft","title":"标题"})";
  EXPECT_EQ(zhihu_script("zhihu-1", "sync-1-1", "标题", "<p>正文</p>", covers, "draft"),
            expected_script("zhihu-publish.js", kZhihuPublishConfigToken, json));
}

TEST_F(ScriptBuilders, ToutiaoAndBaijiahaoConfigurationsHaveThirteenMembersInKeyOrder) {
  // The initialisers give the address first and the Base64 text last, while the JSON sorts its
  // members by name, so bytesBase64 leads and originalUrl ends each entry.
  const std::vector<PublishAsset> assets = {{"https://img.example/a.png", "a.png", "image/png", "QUJD"},
                                            {"http://img.example/b", "b", "image/gif", "R0lG"}};
  // Not Base64 at all, and still written as it came: these two builders do not look inside.
  const std::vector<PublishBinaryAsset> covers = {{"c1.png", "image/png", "not base64!"},
                                                  {"c2.png", "image/png", " QUJD "}};
  const std::vector<std::string> tags = {"科技", "AI"};
  // Covers carry no imageHash here, unlike those in the Zhihu script, and " QUJD " keeps its
  // spaces. Tags stay in the caller's order, while the members around them are sorted.
  const std::string json =
      R"({"accountId":"acc","assets":[)"
      R"({"bytesBase64":"QUJD","mimeType":"image/png","name":"a.png","originalUrl":"https://img.example/a.png"},)"
      R"({"bytesBase64":"R0lG","mimeType":"image/gif","name":"b","originalUrl":"http://img.example/b"}],)"
      R"("autorun":true,"category":"科技/数码","coverImages":[)"
      R"({"bytesBase64":"not base64!","mimeType":"image/png","name":"c1.png"},)"
      R"({"bytesBase64":" QUJD ","mimeType":"image/png","name":"c2.png"}],)"
      R"("coverLayout":"triple","debug":false,"htmlContent":"<p>x</p>","keepWindowOpen":false,)"
      R"("logId":"sync-2-7","mode":"publish","tags":["科技","AI"],"title":"T"})";
  // Both builders must write the same JSON for the same input; only the template and its token
  // differ.
  EXPECT_EQ(toutiao_script("acc", "sync-2-7", "T", "<p>x</p>", assets, covers, "科技/数码",
                                         tags, "publish", "triple"),
            expected_script("toutiao-publish.js", kToutiaoPublishConfigToken, json));
  EXPECT_EQ(baijiahao_script("acc", "sync-2-7", "T", "<p>x</p>", assets, covers, "科技/数码",
                                           tags, "publish", "triple"),
            expected_script("baijiahao-publish.js", kBaijiahaoPublishConfigToken, json));
}

TEST_F(ScriptBuilders, EmptyListsAreEmptyArrays) {
  // Empty input still writes all the members, with lists as [] and strings as "", never null or
  // left out. The Zhihu text below lacks assets, category, coverLayout and tags because its
  // configuration has no such members.
  const std::string json =
      R"({"accountId":"","assets":[],"autorun":true,"category":"","coverImages":[],"coverLayout":"single",)"
      R"("debug":false,"htmlContent":"","keepWindowOpen":false,"logId":"","mode":"publish","tags":[],"title":""})";
  EXPECT_EQ(baijiahao_script("", "", "", "", {}, {}, "", {}, "publish", "single"),
            expected_script("baijiahao-publish.js", kBaijiahaoPublishConfigToken, json));
  EXPECT_EQ(zhihu_script("", "", "", "", {}, "publish"),
            expected_script("zhihu-publish.js", kZhihuPublishConfigToken,
                            R"({"accountId":"","autorun":true,"coverImages":[],"debug":false,"htmlContent":"",)"
                            R"("keepWindowOpen":false,"logId":"","mode":"publish","title":""})"));
}

TEST_F(ScriptBuilders, StringsCarryOnlyTheEscapesJsonRequires) {
  struct Case {
    std::string title;
    // Includes the surrounding quotes, so it can be searched for as a complete JSON string.
    std::string written;
  };
  const Case cases[] = {
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"a\tb\nc\rd\be\ff", R"("a\tb\nc\rd\be\ff")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"</script><!-- / \x7f", "\"</script><!-- / \x7f\""},
      {"line\u2028para\u2029end", "\"line\u2028para\u2029end\""},
      {"知乎 · 标题 😀", "\"知乎 · 标题 😀\""},
  };
  for (const auto& c : cases) {
    const std::string script = zhihu_script("a", "l", c.title, "", {}, "publish");
    // title sorts last, so its value is followed by the end of the object and of the statement.
    // Matching up to "};" proves that nothing was added after the expected text.
    EXPECT_NE(script.find(",\"title\":" + c.written + "};"), std::string::npos) << c.written;
  }
}

TEST_F(ScriptBuilders, TokenInsideTheArticleIsNotSubstitutedAgain) {
  const std::string tt_token(kToutiaoPublishConfigToken);
  // The token is passed as title, body, category and tag, so a builder that searched its own
  // output again would nest one configuration inside another.
  const std::string script = toutiao_script("a", "l", tt_token, "<p>" + tt_token + "</p>", {},
                                                          {}, tt_token, {tt_token}, "publish", "single");
  const std::string head = "  const MARVENTO_PUBLISH = {";
  // The template's own token must have given way to the opening brace of the object; the count
  // below then covers the article's copies alone.
  ASSERT_NE(script.find(head), std::string::npos);
  EXPECT_NE(script.find("\"title\":\"" + tt_token + "\"}"), std::string::npos);
  EXPECT_NE(script.find("\"tags\":[\"" + tt_token + "\"]"), std::string::npos);
  // Token in the title, the body, the category and the tag; none in the template any more.
  std::size_t count = 0;
  for (auto at = script.find(tt_token); at != std::string::npos; at = script.find(tt_token, at + 1)) ++count;
  EXPECT_EQ(count, 4u);

  // Inserted text is not scanned again, otherwise replacing TOK by TOKEN would never end. Matches
  // are taken from left to right without overlap: "aaaa" holds two pairs, each becomes one letter,
  // and the resulting "aa" is not reduced further.
  EXPECT_EQ(replace_all("xTOKy TOKTOK", "TOK", "TOKEN"), "xTOKENy TOKENTOKEN");
  EXPECT_EQ(replace_all("TOTOK", "TOTOK", "!"), "!");
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");
}

TEST_F(ScriptBuilders, PublishScriptsCarryDomPurifyInsideTheirOwnScope) {
  const std::string purify = dompurify_text();
  ASSERT_EQ(purify.rfind("/*! @license DOMPurify ", 0), 0u) << "the licence header leads the embedded text";
  // The source-map comment names a file that the embedded text does not come with.
  EXPECT_EQ(purify.find("sourceMappingURL"), std::string::npos);
  const std::string scripts[] = {
      zhihu_script("a", "l", "t", "<p>h</p>", {}, "publish"),
      toutiao_script("a", "l", "t", "<p>h</p>", {}, {}, "c", {}, "publish", "single"),
      baijiahao_script("a", "l", "t", "<p>h</p>", {}, {}, "c", {}, "publish", "single")};
  for (const auto& script : scripts) {
    // Searches for the complete library text, so a truncated or altered copy counts as missing.
    const auto at = script.find(purify);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(script.find(purify, at + 1), std::string::npos) << "DOMPurify once per script";
    EXPECT_EQ(script.find(kArticleMarkupToken), std::string::npos);
    EXPECT_EQ(script.find(kDomPurifyToken), std::string::npos);
    EXPECT_EQ(script.find(kPlatformPageToken), std::string::npos);
    // Inside the script's outer function, after the configuration on the second line.
    EXPECT_EQ(script.rfind("(() => {\n", 0), 0u);
    // The library must come after the opening of the articleMarkup function, which keeps its names
    // local. If that opening were missing, find would return npos and the comparison would fail as
    // well.
    EXPECT_GT(at, script.find("const articleMarkup = (() => {"));
  }
  // The sign-in scripts and the monitor clean no article.
  for (const auto& script : {build_zhihu_login_script(), build_toutiao_login_script(), build_baijiahao_login_script()}) {
    EXPECT_EQ(script.find("@license DOMPurify"), std::string::npos);
  }
}

TEST_F(ScriptBuilders, SharedPartTokensInsideTheArticleAreNotSubstituted) {
  const std::string tokens = std::string(kArticleMarkupToken) + " " + std::string(kDomPurifyToken) + " " +
                             std::string(kPlatformPageToken);
  // All three shared tokens are put into the four free text fields, so expanding any of them would
  // either break the expected strings or lower the counts below.
  const std::string script = baijiahao_script("a", "l", tokens, "<p>" + tokens + "</p>", {}, {},
                                                            tokens, {tokens}, "publish", "single");
  EXPECT_NE(script.find("\"title\":\"" + tokens + "\"}"), std::string::npos);
  EXPECT_NE(script.find("\"htmlContent\":\"<p>" + tokens + "</p>\""), std::string::npos);
  std::size_t count = 0;
  // Four hits mean that the article's copies survived and that the template's own token is gone; a
  // fifth would be one left unfilled.
  for (auto at = script.find(kDomPurifyToken); at != std::string::npos; at = script.find(kDomPurifyToken, at + 1)) ++count;
  EXPECT_EQ(count, 4u);  // title, body, category and tag
  count = 0;
  for (auto at = script.find(kPlatformPageToken); at != std::string::npos; at = script.find(kPlatformPageToken, at + 1))
    ++count;
  EXPECT_EQ(count, 4u);
  const std::string purify = dompurify_text();
  const auto at = script.find(purify);
  ASSERT_NE(at, std::string::npos);
  // The configuration stands on line two, ahead of the library. Had a token in the article been
  // expanded, the first match would lie there and the real copy would still follow it.
  EXPECT_EQ(script.find("@license DOMPurify", at + purify.size()), std::string::npos);
}

TEST_F(ScriptBuilders, SwitchesAreReadAtEveryBuild) {
  struct Case {
    std::optional<std::string> value;  // nullopt: the variable is absent
    bool keep_open;                    // as the keep switch
    bool autorun;                      // as the autorun-disable switch
  };
  // Surrounding spaces are ignored, but letter case is not: "yes" and "YES" count, "Yes" does not.
  // The two kinds of switch differ only for "on" and "ON", which turn on the keep switch alone.
  const Case cases[] = {
      {std::nullopt, false, true},
      {"", false, true},
      {"1", true, false},
      {" yes ", true, false},
      {"YES", true, false},
      {"true", true, false},
      {" TRUE ", true, false},
      {"on", true, true},  // "on" keeps the window open but does not disable autorun
      {"ON", true, true},
      {"Yes", false, true},
      {"0", false, true},
      {"off", false, true},
      {"\xff\xfe", false, true},  // not valid Unicode: unset
  };
  struct Platform {
    const char* keep;
    const char* disable;
    // A lambda without captures converts to this plain function pointer, and calling it builds the
    // script anew, after the variable has been changed.
    std::string (*build)();
  };
  const Platform platforms[] = {
      {"MARVENTO_KEEP_ZH_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_ZH_AUTORUN",
       [] { return zhihu_script("a", "l", "t", "h", {}, "publish"); }},
      {"MARVENTO_KEEP_TT_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_TT_AUTORUN",
       [] { return toutiao_script("a", "l", "t", "h", {}, {}, "c", {}, "publish", "single"); }},
      {"MARVENTO_KEEP_BJH_PUBLISH_WINDOW_OPEN", "MARVENTO_DISABLE_BJH_AUTORUN",
       [] { return baijiahao_script("a", "l", "t", "h", {}, {}, "c", {}, "publish", "single"); }},
  };
  auto has = [](const std::string& script, const std::string& member) {
    return script.find(member) != std::string::npos;
  };
  for (const auto& p : platforms) {
    for (const auto& c : cases) {
      const std::string shown = c.value ? "\"" + *c.value + "\"" : "absent";
      set(p.keep, c.value);
      // Only the keep switch is set at this point, so the autorun check below shows that it does
      // not affect the other setting. The variable is removed again before the disable switch gets
      // its turn.
      const std::string kept = p.build();
      EXPECT_TRUE(has(kept, c.keep_open ? "\"keepWindowOpen\":true" : "\"keepWindowOpen\":false"))
          << p.keep << " " << shown;
      EXPECT_TRUE(has(kept, "\"autorun\":true")) << p.keep << " " << shown;
      set(p.keep, std::nullopt);

      set(p.disable, c.value);
      const std::string disabled = p.build();
      EXPECT_TRUE(has(disabled, c.autorun ? "\"autorun\":true" : "\"autorun\":false"))
          << p.disable << " " << shown;
      // The reverse check: disabling autorun must not keep the window open.
      EXPECT_TRUE(has(disabled, "\"keepWindowOpen\":false")) << p.disable << " " << shown;
      set(p.disable, std::nullopt);
    }
  }
  // One platform's switches never reach another platform's script.
  set("MARVENTO_KEEP_TT_PUBLISH_WINDOW_OPEN", "1");
  set("MARVENTO_DISABLE_TT_AUTORUN", "1");
  // coverImages directly follows autorun only in the Zhihu configuration; the other two have
  // category in between, so this pattern would not fit them.
  EXPECT_TRUE(has(platforms[0].build(), "\"autorun\":true,\"coverImages\""));
  EXPECT_TRUE(has(platforms[2].build(), "\"keepWindowOpen\":false"));
  EXPECT_TRUE(has(platforms[1].build(), "\"autorun\":false"));
}

TEST_F(ScriptBuilders, SameArgumentsGiveTheSameText) {
  const std::vector<PublishBinaryAsset> covers = {{"c", "image/png", "QUJD"}};
  const std::vector<PublishAsset> assets = {{"https://x/a", "a", "image/png", "QUJD"}};
  // Two builds from equal input must agree to the byte, so nothing that varies between calls, such
  // as a time or a random value, may enter the text.
  EXPECT_EQ(zhihu_script("a", "l", "t", "h", covers, "publish"),
            zhihu_script("a", "l", "t", "h", covers, "publish"));
  EXPECT_EQ(toutiao_script("a", "l", "t", "h", assets, covers, "c", {"x", "y"}, "draft", "single"),
            toutiao_script("a", "l", "t", "h", assets, covers, "c", {"x", "y"}, "draft", "single"));
  // The tag order is the caller's, not sorted.
  EXPECT_NE(toutiao_script("a", "l", "t", "h", {}, {}, "c", {"y", "x"}, "publish", "single")
                .find("\"tags\":[\"y\",\"x\"]"),
            std::string::npos);
}

TEST(StrictBase64, DecodesOnlyCanonicalStandardBase64) {
  struct Case {
    std::string text;
    // nullopt stands for refused text and differs from an empty result: "" is valid and decodes to
    // zero bytes.
    std::optional<std::string> bytes;
  };
  // In "aGl=" three digits carry 18 bits for two bytes, so the last two must be zero; k is 100100
  // and passes, l is 100101 and is refused. In "aB==" the last four bits must be zero, but B is
  // 000001. "+/+/" gives 111110 111111 twice, which regroups to fb ff bf. The decoder does not
  // trim, so "aGk=\n" fails here although the Zhihu builder accepts a cover padded with
  // whitespace.
  const Case cases[] = {
      {"", std::string()},
      {"aGk=", std::string("hi")},
      {"aGVsbG8=", std::string("hello")},
      {"aGVsbG8h", std::string("hello!")},
      {"AA==", std::string(1, '\0')},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"aGk", std::nullopt},          // padding missing
      {"aGk==", std::nullopt},        // not a multiple of four
      {"aG=k", std::nullopt},         // data after padding
      {"a===", std::nullopt},         // three padding characters
      {"=aGk", std::nullopt},
      {"aGl=", std::nullopt},         // unused bits set
      {"aB==", std::nullopt},
      {"aGk=aGk=", std::nullopt},     // padding inside the text
      {"aG k", std::nullopt},
      {"aG\nk=", std::nullopt},
      {"-_8=", std::nullopt},
      {"aGk=\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64_strict(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace marvento::scripts
