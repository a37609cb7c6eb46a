/*
 * Checks the helpers that pull a display name, an avatar address or a page field out of platform
 * JSON and HTML, and the test for the Zhihu writer address. The functions are pure, so each test
 * is a table of inputs and expected results walked by one loop that prints the case name or the
 * input on a failure. Apart from the yes-or-no address test, the results are optionals: a missing,
 * blank or refused value comes back as nullopt, so a caller need not test for an empty string.
 */
#include "accounts/profile_fields.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marvento {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

json::Value doc(const char* text) { return json::Value::parse(text); }

// In an object the member under the key is tried first. If it is absent, blank, not a string or a
// refused caption such as 登录, the search goes into the member values in name order, so a is
// visited before b wherever they stand in the text. The cut counts characters, not bytes: the
// forty characters of the last case become thirty-six, which are 108 bytes in UTF-8.
TEST(ProfileFields, FindStringFieldSearchesDepthFirstInKeyOrder) {
  struct Case {
    const char* name;
    const char* json;
    const char* key;
    Opt expected;
  } cases[] = {
      {"own member first", R"({"name":"张三","a":{"name":"李四"}})", "name", "张三"},
      {"cleaned by the display-name rules", R"({"name":"  张三 \t 李四 "})", "name", "张三 李四"},
      {"blank own member sends the search into nested values", R"({"name":"   ","z":{"name":"王五"}})", "name", "王五"},
      {"members visited by name, not document position", R"({"b":{"name":"second"},"a":{"name":"first"}})", "name",
       "first"},
      {"a refused caption goes on into nested values", R"({"name":"登录","user":{"name":"赵六"}})", "name", "赵六"},
      {"member named key holding an object is searched too", R"({"name":{"name":"inner"}})", "name", "inner"},
      {"bare string in an array never matches", R"(["name",{"name":"from object"}])", "name", "from object"},
      {"bare string", R"("name")", "name", nullopt},
      {"number under the key and nothing nested", R"({"name":42,"other":{"x":1}})", "name", nullopt},
      {"case counts", R"({"Name":"张三"})", "name", nullopt},
      {"arrays searched in order", R"([{"x":1},{"name":"one"},{"name":"two"}])", "name", "one"},
      {"long names cut to 36 characters", R"({"name":"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"})",
       "name", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六"},
  };
  for (const auto& c : cases) EXPECT_EQ(find_string_field(doc(c.json), c.key), c.expected) << c.name;
}

// All passes over one object finish before its nested values are entered: my_logo of the outer
// object beats a.avatar_url although a sorts first. Fragments match without regard to case, as
// userHeadPic shows. A value that is empty, not a string or refused as an address does not end the
// search, and a bare string in an array is not considered because it has no name.
TEST(ProfileFields, FindAvatarUrlFieldRunsExactNamesThenFragmentsThenNestedValues) {
  struct Case {
    const char* name;
    const char* json;
    Opt expected;
  } cases[] = {
      {"list order of exact names decides, not name order",
       R"({"icon_url":"https://a/icon.png","avatar":"https://a/avatar.png"})", "https://a/avatar.png"},
      {"empty exact name falls to a fragment name with capitals",
       R"({"avatar_url":"","userHeadPic":"https://a/head.png"})", "https://a/head.png"},
      {"fragment pass of the outer object before nested values",
       R"({"a":{"avatar_url":"https://a/nested.png"},"my_logo":"https://a/logo.png"})", "https://a/logo.png"},
      {"a path without scheme and host is passed over",
       R"({"avatar":"/img/a.png","b":{"avatar_url":"https://a/ok.png"}})", "https://a/ok.png"},
      {"protocol-relative address becomes https", R"({"portrait":"  //cdn/p.png "})", "https://cdn/p.png"},
      {"fragment names in name order", R"({"zlogo":"https://a/z.png","aicon":"https://a/a.png"})",
       "https://a/a.png"},
      {"non-string exact member skipped", R"({"avatar":{"url":"x"},"head":"https://a/h.png"})", "https://a/h.png"},
      {"nested values in name order", R"({"b":{"avatar":"https://a/b.png"},"a":[{"avatar":"https://a/a.png"}]})",
       "https://a/a.png"},
      {"nothing usable", R"({"avatar":"data:image/png;base64,xx","x":[1,2,"https://a/no.png"]})", nullopt},
      {"scheme in capitals refused", R"({"avatar":"HTTPS://a/b.png"})", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_avatar_url_field(doc(c.json)), c.expected) << c.name;
}

// The name or property attribute must stand before content, or the tag is not found. Either kind
// of quote opens and closes a value, whichever was used on the other side; that is why O'Brien
// yields O and why mixed quotes are accepted. The requested name is taken literally, so a+b does
// not act as a pattern.
TEST(ProfileFields, ExtractHtmlMetaContent) {
  struct Case {
    const char* name;
    const char* html;
    const char* meta;
    Opt expected;
  } cases[] = {
      {"og:image found by image", R"(<meta property="og:image" content="https://a/og.png">)", "image",
       "https://a/og.png"},
      {"case of tag and attributes ignored", "<META NAME='Author' CONTENT=' 张三 '>", "author", "张三"},
      {"content before property is not found", R"(<meta content="https://a/x.png" property="og:image">)", "image",
       nullopt},
      {"apostrophe inside double quotes ends the content", R"(<meta name="author" content="O'Brien">)", "author",
       "O"},
      {"blank content", R"(<meta name="author" content="   ">)", "author", nullopt},
      {"mixed quotes accepted", R"(<meta name='author" content="张三'>)", "author", "张三"},
      {"first matching tag wins", R"(<meta name="author" content="一"><meta name="author" content="二">)", "author",
       "一"},
      {"across lines", "<meta\nname=\"author\"\ncontent=\"多行\"\n>", "author", "多行"},
      {"name with pattern characters is literal", R"(<meta name="a.b" content="x"><meta name="a+b" content="y">)",
       "a+b", "y"},
      {"character references stay undecoded", R"(<meta name="author" content="A &amp; B">)", "author", "A &amp; B"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_html_meta_content(c.html, c.meta), c.expected) << c.name;
}

TEST(ProfileFields, ExtractHtmlStringField) {
  // The order of this list decides, not the order in the page: fullName is returned even when name
  // comes earlier. An empty string ends the search for its key, so the late second displayName is
  // not reached and nickname gives n. A null value does not match at all, so there a later
  // displayName is still found.
  const std::array<std::string_view, 4> name_keys = {"displayName", "nickname", "fullName", "name"};
  struct Case {
    const char* name;
    const char* html;
    Opt expected;
  } cases[] = {
      {"escaped slash and quotes", R"(<script>{"displayName":"a\/b \"q\""}</script>)", "a/b \"q\""},
      {"escaped newline and tab become spaces", R"({"displayName":"x\ny\tz"})", "x y z"},
      {"white space around the colon", "{\"nickname\" \u3000:\n \"昵称\"}", "昵称"},
      {"other escapes stay", R"({"name":"\u5f20\r"})", "\\u5f20\\r"},
      {"first key's empty value moves on to the next key", R"({"displayName":"","nickname":"n","displayName":"late"})",
       "n"},
      {"non-string value of a key does not match", R"({"displayName":null,"x":{"displayName":"later"}})", "later"},
      {"keys in list order, not page order", R"({"name":"plain","fullName":"full"})", "full"},
      {"case counts", R"({"DisplayName":"x"})", nullopt},
      {"nothing", "<html></html>", nullopt},
      {"blank value after trimming", R"({"displayName":"  \n "})", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_html_string_field(c.html, name_keys), c.expected) << c.name;
}

TEST(ProfileFields, NormalizeAvatarUrl) {
  struct Case {
    Opt input;
    Opt expected;
  } cases[] = {
      {" https://a/b.png \t", "https://a/b.png"},
      {"http://a/b.png", "http://a/b.png"},
      {"//cdn/x.png", "https://cdn/x.png"},
      {"http://", "http://"},
      {"\u3000//cdn/y.png", "https://cdn/y.png"},
      {"HTTPS://a/b.png", nullopt},
      {"/img/a.png", nullopt},
      {"data:image/png;base64,AAAA", nullopt},
      {"ftp://a/b", nullopt},
      {"", nullopt},
      {nullopt, nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_avatar_url(c.input), c.expected) << c.input.value_or("<none>");
}

// The trimmed address is compared by its beginning, so a query or a longer path such as
// /writer/abc still counts. The scheme and the host must match exactly, capitals included.
TEST(ProfileFields, IsZhihuWriterUrl) {
  struct Case {
    const char* url;
    bool expected;
  } cases[] = {
      {"https://zhuanlan.zhihu.com/write", true},
      {"https://zhuanlan.zhihu.com/write?draft=1", true},
      {"  https://zhuanlan.zhihu.com/write \n", true},
      {"https://zhuanlan.zhihu.com/writer/abc", true},
      {"http://zhuanlan.zhihu.com/write", false},
      {"https://ZHUANLAN.zhihu.com/write", false},
      {"xhttps://zhuanlan.zhihu.com/write", false},
      {"https://zhuanlan.zhihu.com/p/123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_zhihu_writer_url(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace marvento
