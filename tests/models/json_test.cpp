/*
 * Pins down the JSON forms of the model records: what the writers produce, what the text reader
 * accepts, and how the reader of parsed values differs from it. Sample records are written
 * compactly and indented, compared with Python's output, and read back to equal records.
 * Hand-written texts then cover defaults, array forms and exact error messages. The samples are
 * shared by several tests, so a changed field can alter more than one expectation, and the column
 * numbers in the messages count the characters of the literal beside them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/json_forms.hpp"
#include "support/indented_json.hpp"
#include "support/python_json_oracle.hpp"

namespace marvento {
namespace {

// Text that exercises every escaping rule: quotation mark, backslash, the named controls, other
// controls, solidus, DEL, U+2028/U+2029, Chinese text and a character beyond the BMP.
const std::string kAwkward = "名称\t\"引号\"\\ \b\f\n\r\x01\x1f/\x7f\u2028\u2029😀";

// The flag drives two fields. With a domain the cookie is secure but not http_only, so a reader or
// writer that swapped the two booleans would be noticed; without one the domain is absent and both
// are true.
StoredCookie cookie(std::string name, bool with_domain) {
  StoredCookie c;
  c.name = std::move(name);
  c.value = "v=" + kAwkward;
  if (with_domain) c.domain = ".zhihu.com";
  c.path = "/";
  c.secure = true;
  c.http_only = !with_domain;
  return c;
}

// The account with its optional fields filled in. Its texts carry kAwkward, and its two cookies
// differ in whether they have a domain, so a missing value also occurs inside the nested list.
ConnectedAccount full_account() {
  ConnectedAccount a;
  a.id = "zhihu-1718000000000000";
  a.user_id = "user-1";
  a.platform = "Zhihu";
  a.platform_key = "zhihu";
  a.display_name = kAwkward;
  a.avatar_url = "https://pic.zhimg.com/a/b.jpg";
  a.account_id = "zh-000000";
  a.status = "connected";
  a.status_message = "知乎账号已连接。";
  a.login_url = "https://www.zhihu.com/creator";
  a.cookie_snapshot = "z_c0=abc; d_c0=def";
  a.cookie_names = {"z_c0", "d_c0"};
  a.native_cookies = {cookie("z_c0", true), cookie("d_c0", false)};
  a.profile_dir = "/home/u/.local/share/app/sessions/zhihu/zhihu-1718000000000000";
  a.detection_mode = "page-load";
  a.last_checked_at = 1718000000;
  a.last_login_at = 1718000000;
  a.created_at = 1718000000;
  // The largest unsigned 64-bit number. Passing it through a signed integer or a double would
  // change it, so the round trip shows that the digits are kept exactly.
  a.updated_at = 18446744073709551615ULL;
  return a;
}

// The counterpart of full_account: optional fields and lists are left at their defaults, and
// several strings are set to "". An empty string must be written as "" and must not turn into
// null, which stands for an absent optional.
ConnectedAccount sparse_account() {
  ConnectedAccount a;
  a.id = "toutiao-1";
  a.platform = "Toutiao";
  a.platform_key = "toutiao";
  a.display_name = "";
  a.account_id = "tt-1";
  a.status = "expired";
  a.status_message = "";
  a.login_url = "";
  a.profile_dir = "";
  a.detection_mode = "watchdog";
  return a;
}

// With false the request id stays absent, which is the form entry() stores. The HTML brings
// quotation marks, a line break and a closing tag, and one image's base64 text contains "/", so
// the writer's treatment of the solidus is compared with Python's too.
RetryDraftPayload draft(bool with_request_id) {
  RetryDraftPayload d;
  if (with_request_id) d.publish_request_id = "req-1";
  d.account_ids = {"baijiahao-1", "baijiahao-2"};
  d.title = "标题 / " + kAwkward;
  d.html_content = "<p class=\"x\">正文</p>\n<script>a</script>";
  d.mode = "draft";
  d.category = "科技";
  d.tags = {"a", "标签"};
  d.cover_layout = "triple";
  d.cover_images = {{"a.png", "image/png", "iVBORw0KGgo="}, {"b.jpg", "image/jpeg", "/9j/4AAQ"}};
  return d;
}

// The two variants complement each other: true sets user_id and retry_draft and leaves
// published_url and finished_at empty, false does the reverse. A list of both therefore covers
// each of these optionals with and without a value.
SyncLogEntry entry(bool with_draft) {
  SyncLogEntry e;
  e.id = "sync-1718000000000000-1";
  e.user_id = with_draft ? std::optional<std::string>("user-1") : std::nullopt;
  e.account_id = "baijiahao-1";
  e.account_display_name = kAwkward;
  e.platform = "Baijiahao";
  e.platform_key = "baijiahao";
  e.operation = "publish";
  e.article_title = "标题";
  e.status = with_draft ? "processing" : "success";
  e.status_message = "进行中";
  e.editor_url = "https://baijiahao.baidu.com/builder/rc/edit";
  if (!with_draft) {
    e.published_url = "https://baijiahao.baidu.com/s?id=1";
    e.finished_at = 1718000100;
  }
  if (with_draft) e.retry_draft = draft(false);
  e.created_at = 1718000000;
  e.updated_at = 1718000050;
  return e;
}

// Three levels deep, with a leaf beside a branch on the lower two levels. Nested lists and empty
// children thus occur in the same text, which matters for the indented form.
BaijiahaoCategoryNode category_tree() {
  BaijiahaoCategoryNode leaf{"手机", "101", {}};
  BaijiahaoCategoryNode mid{"数码", "10", {leaf, {"电脑", "102", {}}}};
  return {"科技", "1", {mid, {"互联网", "11", {}}}};
}

// Key order of each written record, as the records declare it.
const std::vector<std::string> kAccountKeys = {
    "id", "userId", "platform", "platformKey", "displayName", "avatarUrl", "accountId",
    "status", "statusMessage", "loginUrl", "cookieSnapshot", "cookieNames", "nativeCookies",
    "profileDir", "detectionMode", "lastCheckedAt", "lastLoginAt", "createdAt", "updatedAt"};
// http_only keeps its underscore, while the other records use camel case for their keys. The order
// is also the order of positions in a cookie's array form.
const std::vector<std::string> kCookieKeys = {"name", "value", "domain", "path", "secure", "http_only"};
// finishedAt comes last, after the two required times. The positions in the array form follow this
// list, so moving a key here means moving elements in the array tests as well.
const std::vector<std::string> kEntryKeys = {
    "id", "userId", "accountId", "accountDisplayName", "platform", "platformKey", "operation",
    "articleTitle", "status", "statusMessage", "editorUrl", "publishedUrl", "retryDraft",
    "createdAt", "updatedAt", "finishedAt"};
const std::vector<std::string> kDraftKeys = {"publishRequestId", "accountIds", "title",
                                             "htmlContent", "mode", "category",
                                             "tags", "coverLayout", "coverImages"};

// Needs ordered_json, which keeps members as they stood in the text. The plain nlohmann::json type
// sorts its keys, and the order under test would be lost while parsing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Both written forms of every record match Python's json module byte for byte and read back
// to equal records.
TEST(ModelsJsonForms, WritersMatchPythonAndReadBack) {
  const std::vector<ConnectedAccount> accounts = {full_account(), sparse_account()};
  const std::vector<SyncLogEntry> entries = {entry(true), entry(false)};
  const std::vector<BaijiahaoCategoryNode> nodes = {category_tree(), {"体育", "2", {}}};
  DesktopRuntimeDiagnostics diagnostics{false, "linux", "/data/\"quoted\"\\dir", "/logs/目录"};

  // Both strings are produced while the table is built, so the loop further down only compares
  // texts.
  struct Case {
    std::string name, compact, indented;
  };
  // The checks after the oracle loop pick cases by index: 0 accounts, 1 empty list, 4 entries, 5
  // draft, 6 categories, 7 diagnostics. Add new cases at the end, or adjust those indexes.
  const std::vector<Case> cases = {
      {"accounts", write_json_compact(accounts), testing::indented_json(accounts)},
      {"empty accounts", write_json_compact(std::vector<ConnectedAccount>{}),
       testing::indented_json(std::vector<ConnectedAccount>{})},
      {"one account", write_json_compact(sparse_account()), testing::indented_json(sparse_account())},
      {"cookie", write_json_compact(cookie("c", true)), testing::indented_json(cookie("c", true))},
      {"entries", write_json_compact(entries), testing::indented_json(entries)},
      {"draft", write_json_compact(draft(true)), testing::indented_json(draft(true))},
      {"categories", write_json_compact(nodes), testing::indented_json(nodes)},
      {"diagnostics", write_json_compact(diagnostics), testing::indented_json(diagnostics)},
      {"cover", write_json_compact(PublishBinaryAsset{"a", "b", "c"}),
       testing::indented_json(PublishBinaryAsset{"a", "b", "c"})},
  };
  // Only the compact texts go to Python, in one call. It returns both of its own forms for each,
  // so our indented text is judged against one derived from our compact text.
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.compact);
  const auto python = testing::python_json_forms(texts);
  // Stops the test here, because the loop below indexes python by case number and would run past
  // the end of a short or empty answer.
  ASSERT_EQ(python.size(), cases.size()) << "python3 oracle did not run";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(cases[i].compact, python[i].compact);
    EXPECT_EQ(cases[i].indented, python[i].indented);
  }

  // Reads Python's indented text as well as our own two forms, so the reader isn't tested only on
  // what our writer happens to produce.
  for (const auto& text : {cases[0].compact, cases[0].indented, python[0].indented}) {
    auto back = read_json_text<std::vector<ConnectedAccount>>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, accounts);
  }
  for (const auto& text : {cases[4].compact, cases[4].indented}) {
    auto back = read_json_text<std::vector<SyncLogEntry>>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, entries);
  }
  // The category list is wrapped in an envelope by hand, as the value of its data member. errmsg
  // is left out and takes its default.
  auto cats = read_json_text<BaijiahaoCategoryEnvelope>(R"({"errno":0,"data":)" + cases[6].compact + "}");
  ASSERT_TRUE(cats) << cats.error();
  EXPECT_EQ(cats->data, nodes);
  auto d = read_json_text<RetryDraftPayload>(cases[5].indented);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, draft(true));

  // An empty list is "[]" in both forms; the indented writer puts no line break between the
  // brackets.
  EXPECT_EQ(cases[1].compact, "[]");
  EXPECT_EQ(cases[1].indented, "[]");
  // A literal check that doesn't lean on the oracle: quotation mark and backslash are escaped,
  // while "/" and the Chinese text are written as they are.
  EXPECT_EQ(cases[7].compact,
            R"({"debug":false,"platform":"linux","appDataDir":"/data/\"quoted\"\\dir","appLogDir":"/logs/目录"})");
}

// Checks the shape of the output by parsing it again: the keys stand in declared order, and an
// optional without a value still appears, as null. A reader of the files can therefore count on
// the same set of keys in each record of a type.
TEST(ModelsJsonForms, KeysComeInDeclaredOrderWithAbsentValuesAsNull) {
  const auto account = nlohmann::ordered_json::parse(write_json_compact(sparse_account()));
  EXPECT_EQ(keys_of(account), kAccountKeys);
  for (const char* key : {"userId", "avatarUrl", "cookieSnapshot", "lastCheckedAt", "lastLoginAt"})
    EXPECT_TRUE(account[key].is_null()) << key;
  // An empty list isn't an absent value: it is written as [] and not as null.
  EXPECT_EQ(account["nativeCookies"].dump(), "[]");
  EXPECT_EQ(keys_of(nlohmann::ordered_json::parse(write_json_compact(cookie("c", false)))), kCookieKeys);

  // Goes through the indented writer, so the key order is checked in that form too. entries[0] is
  // the one with a draft, and entries[1] has null in its place.
  const auto entries = nlohmann::ordered_json::parse(testing::indented_json(std::vector{entry(true), entry(false)}));
  EXPECT_EQ(keys_of(entries[0]), kEntryKeys);
  EXPECT_EQ(keys_of(entries[0]["retryDraft"]), kDraftKeys);
  EXPECT_TRUE(entries[0]["retryDraft"]["publishRequestId"].is_null());
  EXPECT_TRUE(entries[1]["retryDraft"].is_null());
  EXPECT_EQ(keys_of(entries[0]["retryDraft"]["coverImages"][0]),
            (std::vector<std::string>{"name", "mimeType", "bytesBase64"}));
  EXPECT_EQ(keys_of(nlohmann::ordered_json::parse(write_json_compact(BaijiahaoCategoryNode{"a", "b", {}}))),
            (std::vector<std::string>{"label", "value", "children"}));

  // Escapes as written, spot-checked beside the oracle.
  EXPECT_EQ(write_json_compact(PublishBinaryAsset{"\t\"\x01/名", "\u2028", "\x7f"}),
            "{\"name\":\"\\t\\\"\\u0001/名\",\"mimeType\":\"\u2028\",\"bytesBase64\":\"\x7f\"}");
}

// to_json_value builds a value in memory, and there the keys come in ascending order instead of
// declared order. The asset's first field, originalUrl, is therefore written last, after
// bytesBase64, mimeType and name. The text writers above keep the declared order, so the two paths
// give different texts for the same record.
TEST(ModelsJsonForms, InMemoryAssetObjectsKeepKeysInAscendingOrder) {
  const PublishAsset asset{"https://x/a.png", "a.png", "image/png", "AAAA"};
  EXPECT_EQ(json::write_compact(to_json_value(std::vector{asset})),
            R"([{"bytesBase64":"AAAA","mimeType":"image/png","name":"a.png","originalUrl":"https://x/a.png"}])");
  EXPECT_EQ(json::write_compact(to_json_value(PublishBinaryAsset{"n", "m", "b"})),
            R"({"bytesBase64":"b","mimeType":"m","name":"n"})");
}

// ---------------------------------------------------------------- the text reader

const std::string kAccountTail =
    R"("platform":"Zhihu","platformKey":"zhihu","displayName":"d","accountId":"zh-1","status":"connected",)"
    R"("statusMessage":"","loginUrl":"","cookieNames":[],"profileDir":"/p","detectionMode":"watchdog",)"
    R"("createdAt":1,"updatedAt":2)";

// kAccountTail holds the required members except id, so each case has to supply that one. It
// leaves out nativeCookies and the optional members, and the checks show what these become: an
// empty list and no value.
TEST(ModelsJsonText, AccountObjectDefaultsAndOptionals) {
  struct Case {
    std::string name, text;
    std::optional<std::string> user_id;
  };
  // An absent and a null userId both give no value. In the last case "note" is skipped both times,
  // whatever its type, because only declared keys are checked for duplicates, and "ID" doesn't
  // count as "id", because keys are matched with their case.
  const std::vector<Case> cases = {
      {"no userId", R"({"id":"a",)" + kAccountTail + "}", std::nullopt},
      {"null userId", R"({"id":"a","userId":null,)" + kAccountTail + "}", std::nullopt},
      {"extra keys", R"({"id":"a","note":1,"ID":"b","note":{"x":[1,2.5e3,null,true]},"userId":"u",)" +
                         kAccountTail + "}",
       "u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = read_json_text<ConnectedAccount>(c.text);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->id, "a");
    EXPECT_EQ(a->user_id, c.user_id);
    EXPECT_TRUE(a->native_cookies.empty());
    EXPECT_FALSE(a->cookie_snapshot);
    EXPECT_FALSE(a->last_checked_at);
    EXPECT_EQ(a->updated_at, 2U);
    // Undeclared keys never come back out.
    EXPECT_EQ(write_json_compact(*a).find("note"), std::string::npos);
  }
}

TEST(ModelsJsonText, ArrayForms) {
  // Positions 0 to 11 of an account: nativeCookies (12) takes its default, profileDir (13) is missing.
  const std::string first12 = R"(["a",null,"Zhihu","zhihu","d",null,"zh-1","connected","","",null,[])";
  // The reported length is the position of the first missing element that has no default, not the
  // number of elements given. Twelve are given, position 12 is filled by default, so the message
  // says 13. Its column is that of the closing bracket, one past the twelve elements.
  auto partial = read_json_text<ConnectedAccount>(first12 + "]");
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error(), "invalid length 13, expected struct ConnectedAccount with 19 elements at line 1 column " +
                                 std::to_string(first12.size() + 1));

  // Adds the remaining seven elements, positions 12 to 18. The cookie is itself in array form,
  // with null for its domain, and the 5 at position 16 is last_login_at, after the null for
  // last_checked_at.
  auto full = read_json_text<ConnectedAccount>(first12 + R"(,[["n","v",null,"/",true,false]],"/p","watchdog",null,5,1,2])");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->native_cookies.size(), 1U);
  EXPECT_EQ(full->native_cookies[0].path, "/");
  EXPECT_EQ(full->last_login_at, 5U);

  // All 16 positions are given. "draft" at position 6 and "syncing" at position 8 show that the
  // values land in operation and status, with the title between them.
  auto entry_text = read_json_text<SyncLogEntry>(
      R"(["sync-1",null,"acc","d","Zhihu","zhihu","draft","t","syncing","m","u",null,null,1,2,null])");
  ASSERT_TRUE(entry_text) << entry_text.error();
  EXPECT_EQ(entry_text->operation, "draft");
  EXPECT_EQ(entry_text->status, "syncing");

  // The last element, children, may be left out. The node is written back as an object with an
  // empty list, whichever form it was read from.
  auto node = read_json_text<BaijiahaoCategoryNode>(R"(["科技","1"])");
  ASSERT_TRUE(node) << node.error();
  EXPECT_TRUE(node->children.empty());
  EXPECT_EQ(write_json_compact(*node), R"({"label":"科技","value":"1","children":[]})");

  // A single element is enough for an envelope, since the other two have defaults. errno is
  // signed, so -1 is accepted here, unlike in the time fields.
  auto env = read_json_text<BaijiahaoCategoryEnvelope>("[-1]");
  ASSERT_TRUE(env) << env.error();
  EXPECT_EQ(env->err_no, -1);
  EXPECT_TRUE(env->errmsg.empty());
}

// Entries without an operation must still be readable: a missing one becomes "publish", and
// writing the entry puts the default into the text.
TEST(ModelsJsonText, SyncLogEntryDefaults) {
  const std::string base =
      R"("id":"sync-1","accountId":"a","accountDisplayName":"d","platform":"Zhihu","platformKey":"zhihu",)"
      R"("articleTitle":"t","status":"processing","statusMessage":"m","editorUrl":"u","createdAt":1,"updatedAt":2)";
  // Runs once with the optional members absent and once with two of them null; the results must be
  // the same. operation has a default but isn't optional, so null is refused for it, as the error
  // table shows.
  for (const std::string& extra : {std::string(), std::string(R"(,"retryDraft":null,"finishedAt":null)")}) {
    auto e = read_json_text<SyncLogEntry>("{" + base + extra + "}");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->operation, "publish");
    EXPECT_FALSE(e->retry_draft);
    EXPECT_FALSE(e->user_id);
    EXPECT_FALSE(e->finished_at);
    const std::string written = write_json_compact(*e);
    EXPECT_NE(written.find(R"("operation":"publish")"), std::string::npos);
    EXPECT_NE(written.find(R"("retryDraft":null)"), std::string::npos);
  }
  // A stored draft from which `publishRequestId` was removed reads back with none.
  auto d = read_json_text<SyncLogEntry>(
      "{" + base +
      R"(,"retryDraft":{"accountIds":["a"],"title":"t","htmlContent":"h","mode":"publish","category":"",)"
      R"("tags":[],"coverLayout":"single","coverImages":[["a.png","image/png","AAAA"]]}})");
  // The cover image inside this draft is in array form while the draft itself is an object, so the
  // two forms can be mixed within one text.
  ASSERT_TRUE(d) << d.error();
  ASSERT_TRUE(d->retry_draft);
  EXPECT_FALSE(d->retry_draft->publish_request_id);
  EXPECT_EQ(d->retry_draft->cover_images[0].bytes_base64, "AAAA");
}

// The undeclared "id" of a node is dropped, and the inner node, which has no children member, is
// written with an empty list. The second text shows that blanks, tabs and line breaks around the
// envelope are allowed.
TEST(ModelsJsonText, CategoryEnvelope) {
  auto a = read_json_text<BaijiahaoCategoryEnvelope>(
      R"({"errno":0,"data":[{"label":"科技","value":"1","id":77,"children":[{"label":"手机","value":"2"}]}]})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->errmsg, "");
  ASSERT_EQ(a->data.size(), 1U);
  EXPECT_EQ(write_json_compact(a->data),
            R"([{"label":"科技","value":"1","children":[{"label":"手机","value":"2","children":[]}]}])");
  auto b = read_json_text<BaijiahaoCategoryEnvelope>(" {\"errno\":0}\r\n\t ");
  ASSERT_TRUE(b) << b.error();
  EXPECT_TRUE(b->data.empty());
}

// Exact messages, with the place where the reader stopped.
TEST(ModelsJsonText, ErrorMessages) {
  // Names the type to read for each case, because a template argument can't be chosen from the
  // table at run time. A new kind needs its own branch in the switch below.
  enum Kind { Account, Accounts, Cookie, Entry, Draft, Envelope };
  struct Case {
    Kind kind;
    std::string text, message;
  };
  // Every other member of the draft that has no default is present. A missing field is reported
  // once the closing brace has been read, so the expected column equals the length of this text.
  const std::string draft_without_category =
      R"({"accountIds":[],"title":"t","htmlContent":"h","mode":"publish","tags":[],"coverLayout":"single","coverImages":[]})";
  // Columns count the bytes consumed when the reader stops. In {"createdAt":1.5} the number fills
  // columns 14 to 16, so its type error is at 16. An object of the wrong type is reported before
  // its brace is consumed, hence column 0 for "{}" as a list. A duplicate is noticed right after
  // the second key, at column 14 of {"id":"a","id":"b"}. One past the largest u64 becomes a
  // floating point number, while 9223372036854775808 is still an integer and merely too large for
  // i64. In the 200-bracket case five characters come first, so column 133 is the 128th bracket.
  const std::vector<Case> cases = {
      {Account, "", "EOF while parsing a value at line 1 column 0"},
      {Account, "   ", "EOF while parsing a value at line 1 column 3"},
      {Account, "null", "invalid type: null, expected struct ConnectedAccount at line 1 column 4"},
      {Account, R"("x")", "invalid type: string \"x\", expected struct ConnectedAccount at line 1 column 3"},
      {Account, "{}", "missing field `id` at line 1 column 2"},
      {Account, R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {Account, R"({"note":1,"note":2})", "missing field `id` at line 1 column 19"},
      {Account, R"({"id":"a","displayName":"d","createdAt":1})", "missing field `platform` at line 1 column 42"},
      {Account, R"({"createdAt":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 16"},
      {Account, R"({"createdAt":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {Account, R"({"createdAt":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 16"},
      {Account, R"({"createdAt":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 16"},
      {Account, R"({"createdAt":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 15"},
      {Account, R"({"createdAt":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 33"},
      {Account, R"({"createdAt":01})", "invalid number at line 1 column 15"},
      {Account, R"({"createdAt":1.})", "invalid number at line 1 column 16"},
      {Account, R"({"createdAt":-})", "invalid number at line 1 column 15"},
      {Account, R"({"createdAt":1e400})", "number out of range at line 1 column 18"},
      {Account, R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {Account, R"({"id":tru})", "expected ident at line 1 column 10"},
      {Account, R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {Account, R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {Account, R"({1:2})", "key must be a string at line 1 column 2"},
      {Account, R"({"id")", "EOF while parsing an object at line 1 column 5"},
      {Account, R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {Account, R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {Account, R"({"id":"a\q"})", "invalid escape at line 1 column 10"},
      {Account, "{\"id\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {Account, R"({"id":"\ud800"})", "unexpected end of hex escape at line 1 column 14"},
      {Account, R"({"id":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {Account, R"({"id":"\u12"})", "invalid escape at line 1 column 13"},
      {Account, "{\"id\":\"\xff\"}", "invalid unicode code point at line 1 column 9"},
      {Account, R"({"nativeCookies":null})", "invalid type: null, expected a sequence at line 1 column 21"},
      {Account, R"({"nativeCookies":[{"name":1}]})", "invalid type: integer `1`, expected a string at line 1 column 27"},
      {Account, R"({"createdAt":"x","id":5})", "invalid type: string \"x\", expected u64 at line 1 column 16"},
      {Account, "[]", "invalid length 0, expected struct ConnectedAccount with 19 elements at line 1 column 2"},
      {Account, R"(["a"])", "invalid length 2, expected struct ConnectedAccount with 19 elements at line 1 column 5"},
      {Account, R"(["a",null,"Zhihu","zhihu","d",null,"zh-1","connected","",""])",
       "invalid length 10, expected struct ConnectedAccount with 19 elements at line 1 column 60"},
      {Account, R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {Account, R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
      {Account, "[\n  {\n    \"id\": 5\n  }\n]", "invalid type: map, expected a string at line 2 column 2"},
      {Accounts, "[\n  {\n    \"id\": 5\n  }\n]", "invalid type: integer `5`, expected a string at line 3 column 11"},
      {Accounts, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {Accounts, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {Accounts, "[] x", "trailing characters at line 1 column 4"},
      {Cookie, R"(["n","v",null,null,true])", "invalid length 5, expected struct StoredCookie with 6 elements at line 1 column 24"},
      {Cookie, R"(["n","v",null,null,true,false,1])", "trailing characters at line 1 column 31"},
      {Cookie, R"(["n","v",null,null,true,false,])", "trailing comma at line 1 column 31"},
      {Cookie, R"({"name":"n","value":"v","secure":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 39"},
      {Cookie, R"({"x":)" + std::string(200, '['), "recursion limit exceeded at line 1 column 133"},
      {Entry, R"({"operation":null})", "invalid type: null, expected a string at line 1 column 17"},
      {Entry, R"({"finishedAt":-5})", "invalid value: integer `-5`, expected u64 at line 1 column 16"},
      {Entry, R"({"editorUrl":"u"})", "missing field `id` at line 1 column 17"},
      {Entry, R"(["sync-1","u","a","d","Zhihu","zhihu"])",
       "invalid length 7, expected struct SyncLogEntry with 16 elements at line 1 column 38"},
      {Entry, R"(["sync-1","u","a","d","Zhihu","zhihu","publish","t","processing","m","e","p"])",
       "invalid length 13, expected struct SyncLogEntry with 16 elements at line 1 column 77"},
      {Draft, draft_without_category,
       "missing field `category` at line 1 column " + std::to_string(draft_without_category.size())},
      {Draft, R"({"title":"a","title":"b"})", "duplicate field `title` at line 1 column 20"},
      {Draft, R"([null,[],"t","h"])", "invalid length 4, expected struct RetryDraftPayload with 9 elements at line 1 column 17"},
      {Draft, R"([null,[],"t","h","draft","","[]"])", "invalid type: string \"[]\", expected a sequence at line 1 column 32"},
      {Draft, R"([null,[],"t","h","draft","",[],"single",["x"]])",
       "invalid type: string \"x\", expected struct PublishBinaryAsset at line 1 column 44"},
      {Draft, R"([null,[],"t","h","draft","",[],"single",[["a","b"]]])",
       "invalid length 2, expected struct PublishBinaryAsset with 3 elements at line 1 column 50"},
      {Draft, R"([null,[],"t","h","draft","",[],"single",[],1])", "trailing characters at line 1 column 44"},
      {Envelope, R"({"data":[]})", "missing field `errno` at line 1 column 11"},
      {Envelope, "[]", "invalid length 0, expected struct BaijiahaoCategoryEnvelope with 3 elements at line 1 column 2"},
      {Envelope, R"({"errno":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {Envelope, R"({"errno":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 12"},
      {Envelope, R"({"errno":0,"data":[{"label":"a","value":12}]})",
       "invalid type: integer `12`, expected a string at line 1 column 42"},
      {Envelope, R"({"errno":0,"data":[{"value":"1"}]})", "missing field `label` at line 1 column 32"},
      {Envelope, R"({"errno":0,"data":[["a"]]})",
       "invalid length 1, expected struct BaijiahaoCategoryNode with 3 elements at line 1 column 24"},
      {Envelope, "{\"errno\":0}\n\n  x", "trailing characters at line 3 column 3"},
  };
  // Type errors come up in the order of the text, before missing fields are looked for:
  // {"createdAt":"1"} complains about the type although id is missing too. Missing fields are then
  // named in declared order, passing over the optional ones, so an account with only id,
  // displayName and createdAt lacks platform, not userId.
  for (const auto& c : cases) {
    // Puts the input into a failure's output, since the table has no names for its cases.
    SCOPED_TRACE(c.text);
    std::string got;
    // error() is taken without asking has_value() first, so each text in the table has to be one
    // that fails to read.
    switch (c.kind) {
      case Account: got = read_json_text<ConnectedAccount>(c.text).error(); break;
      case Accounts: got = read_json_text<std::vector<ConnectedAccount>>(c.text).error(); break;
      case Cookie: got = read_json_text<StoredCookie>(c.text).error(); break;
      case Entry: got = read_json_text<SyncLogEntry>(c.text).error(); break;
      case Draft: got = read_json_text<RetryDraftPayload>(c.text).error(); break;
      case Envelope: got = read_json_text<BaijiahaoCategoryEnvelope>(c.text).error(); break;
    }
    EXPECT_EQ(got, c.message);
  }
  // A comma where the first element should start is neither a value nor a trailing comma, and has
  // a message of its own.
  EXPECT_EQ(read_json_text<std::vector<ConnectedAccount>>("[,]").error(), "expected value at line 1 column 2");
}

// ---------------------------------------------------------------- the value reader

json::Value value_of(std::string_view text) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns one. After a failed parse the caller goes on with a default value, and the
  // failure is already recorded.
  auto v = json::parse(text);
  EXPECT_TRUE(v) << v.error();
  return v ? *v : json::Value();
}

// The same request in both forms, with only the members that have no default. The array gives 4 of
// 9 positions, starting with null for the absent request id, and the remaining five take the same
// defaults as in the object.
TEST(ModelsJsonValue, PublishRequestDefaults) {
  for (const char* text : {R"({"accountIds":["a"],"title":"t","htmlContent":"h"})", R"([null,["a"],"t","h"])"}) {
    SCOPED_TRACE(text);
    auto p = read_json_value<PublishContentPayload>(value_of(text));
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->publish_request_id);
    EXPECT_EQ(p->account_ids, std::vector<std::string>{"a"});
    EXPECT_EQ(p->mode, "publish");
    EXPECT_EQ(p->category, "");
    EXPECT_TRUE(p->tags.empty());
    EXPECT_EQ(p->cover_layout, "single");
    EXPECT_TRUE(p->cover_images.empty());
  }
  // "Title":1 is ignored although its type would be wrong for a title, because keys are matched
  // with their case. The two covers mix the array and the object form, and the undeclared "extra"
  // is skipped.
  auto covers = read_json_value<PublishContentPayload>(value_of(
      R"({"accountIds":[" a "],"title":"t","htmlContent":"h","mode":" DRAFT ","Title":1,"coverImages":[["n","image/png","AAAA"],{"name":"m","mimeType":"image/jpeg","bytesBase64":"BBBB","extra":0}]})"));
  ASSERT_TRUE(covers) << covers.error();
  EXPECT_EQ(covers->mode, " DRAFT ");  // taken unchanged; normalising is the starters' business
  // Account ids keep their surrounding blanks too; the reader doesn't trim.
  EXPECT_EQ(covers->account_ids[0], " a ");
  ASSERT_EQ(covers->cover_images.size(), 2U);
  EXPECT_EQ(covers->cover_images[1], (PublishBinaryAsset{"m", "image/jpeg", "BBBB"}));
}

// Covers the other command payloads, each with some member left out or null. Members with a
// default, such as the stage and the result type, may be missing; optional ones may be missing or
// null, and both come out as no value.
TEST(ModelsJsonValue, PayloadsReadWithTheirDefaults) {
  auto login = read_json_value<LoginCapturePayload>(value_of(
      R"({"url":"u","title":"t","cookies":"c","bodyText":"b","accountName":null,"accountId":"x","reason":"manual"})"));
  ASSERT_TRUE(login) << login.error();
  EXPECT_FALSE(login->account_name);
  EXPECT_EQ(login->reason, "manual");

  // Five of seven positions are given. The last two are left out and read as absent.
  auto status = read_json_value<StatusCapturePayload>(value_of(R"(["a","u","t","c","b"])"));
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->avatar_url);

  auto progress = read_json_value<PublishProgressPayload>(value_of(R"({"accountId":"a","logId":"l","statusMessage":"m"})"));
  ASSERT_TRUE(progress) << progress.error();
  EXPECT_EQ(progress->stage, "");

  auto result = read_json_value<PublishResultPayload>(value_of(
      R"({"accountId":"a","logId":"l","url":"u","title":"t","bodyText":"b","status":"published","statusMessage":"m","publishedUrl":null})"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->result_type, "publish");
  EXPECT_FALSE(result->published_url);

  // details takes any JSON value, so null is a value here and is kept as one. Leaving the member
  // out is an error instead, as the table below shows.
  auto debug = read_json_value<PublishDebugSnapshotPayload>(
      value_of(R"({"accountId":"a","logId":"l","stage":"s","url":"u","details":null})"));
  ASSERT_TRUE(debug) << debug.error();
  EXPECT_TRUE(debug->details.is_null());
  // The members of the kept object are given as z, a and written as a, z, because values in memory
  // hold their keys in ascending order.
  auto debug2 = read_json_value<PublishDebugSnapshotPayload>(
      value_of(R"(["a","l","s","u",{"z":1,"a":[true,"x"]}])"));
  ASSERT_TRUE(debug2) << debug2.error();
  EXPECT_EQ(json::write_compact(debug2->details), R"({"a":[true,"x"],"z":1})");

  // context is optional as well as free in type, so absent and null both mean no context. This
  // differs from details above, where null is kept.
  struct ContextCase {
    const char* text;
    std::optional<std::string> context;  // compact text of the kept context
  };
  // The last case passes null for level by position, so the check for an absent level covers both
  // a missing and a null one.
  for (const ContextCase& c : std::vector<ContextCase>{{R"({"category":"c","message":"m"})", std::nullopt},
                                                       {R"({"category":"c","message":"m","context":null})", std::nullopt},
                                                       {R"({"category":"c","message":"m","context":5})", "5"},
                                                       {R"(["c",null,"m",{"b":1}])", R"({"b":1})"}}) {
    SCOPED_TRACE(c.text);
    auto d = read_json_value<FrontendDiagnosticPayload>(value_of(c.text));
    ASSERT_TRUE(d) << d.error();
    EXPECT_FALSE(d->level);
    // Compares texts, with an absent context on one side matching nullopt on the other, so a
    // context that is wrongly kept or wrongly dropped fails as well.
    EXPECT_EQ(d->context ? std::optional(json::write_compact(*d->context)) : std::nullopt, c.context);
  }
}

// The reader of parsed values uses the wording of the text reader but adds no line or column,
// because a value no longer knows where it stood in a text.
TEST(ModelsJsonValue, ErrorMessages) {
  enum Kind { Request, Cover, Login, Status, Progress, Result, Debug, Diagnostic };
  struct Case {
    Kind kind;
    std::string text, message;
  };
  // The members of a request that have no default. Cases that append to it are complete otherwise,
  // so the appended member is what fails.
  const std::string request = R"("accountIds":["a"],"title":"t","htmlContent":"h")";
  // Lengths follow the rule of the text reader: both [] and [null] give 1, because position 0 has
  // a default and position 1 has none. Too many elements are an "invalid length" with the full
  // count here, where the text reader stops at "trailing characters". An optional member may be
  // missing from an object and still be needed in an array: seven elements of a publish result
  // pass the default at position 7 and fail at 8, the optional publishedUrl.
  const std::vector<Case> cases = {
      {Request, "{" + request + R"(,"mode":null})", "invalid type: null, expected a string"},
      {Request, "{" + request + R"(,"tags":null})", "invalid type: null, expected a sequence"},
      {Request, "{" + request + R"(,"coverImages":null})", "invalid type: null, expected a sequence"},
      {Request, R"({"accountIds":["a"],"htmlContent":"h"})", "missing field `title`"},
      {Request, R"({"accountIds":["a"],"Title":"t","htmlContent":"h"})", "missing field `title`"},
      {Request, R"({"htmlContent":"h"})", "missing field `accountIds`"},
      {Request, R"({"title":5,"htmlContent":"h"})", "invalid type: integer `5`, expected a string"},
      // Members are visited in ascending key order: `accountIds` fails before `title`.
      {Request, R"({"title":5,"accountIds":7})", "invalid type: integer `7`, expected a sequence"},
      {Request, R"([null,["a"],"t"])", "invalid length 3, expected struct PublishContentPayload with 9 elements"},
      {Request, "[]", "invalid length 1, expected struct PublishContentPayload with 9 elements"},
      {Request, "[null]", "invalid length 1, expected struct PublishContentPayload with 9 elements"},
      {Request, R"([null,[],"t","h","publish","",[],"single",[],"x"])", "invalid length 10, expected fewer elements in array"},
      {Request, R"("x")", "invalid type: string \"x\", expected struct PublishContentPayload"},
      {Request, "{" + request + R"(,"coverImages":[["a","b"]]})",
       "invalid length 2, expected struct PublishBinaryAsset with 3 elements"},
      {Request, "{" + request + R"(,"coverImages":["a"]})", "invalid type: string \"a\", expected struct PublishBinaryAsset"},
      {Request, "{" + request + R"(,"coverImages":[{"name":"n","bytesBase64":"b"}]})", "missing field `mimeType`"},
      {Cover, "true", "invalid type: boolean `true`, expected struct PublishBinaryAsset"},
      {Cover, R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
      {Login, R"({"url":"u","title":"t","cookies":"c","bodyText":"b"})", "missing field `reason`"},
      {Login, R"(["u","t","c","b","n"])", "invalid length 6, expected struct LoginCapturePayload with 7 elements"},
      {Login, R"(["u","t","c"])", "invalid length 3, expected struct LoginCapturePayload with 7 elements"},
      {Login, R"(["u","t","c","b",null,null,"r",1])", "invalid length 8, expected fewer elements in array"},
      {Status, R"(["a","u","t","c"])", "invalid length 4, expected struct StatusCapturePayload with 7 elements"},
      {Progress, R"({"accountId":"a","logId":"l","statusMessage":"m","stage":null})", "invalid type: null, expected a string"},
      {Progress, R"({"accountId":"a","logId":"l","statusMessage":1})", "invalid type: integer `1`, expected a string"},
      {Progress, R"(["a","l"])", "invalid length 2, expected struct PublishProgressPayload with 4 elements"},
      {Result, R"({"accountId":"a","title":"t"})", "missing field `logId`"},
      {Result, R"(["a","l","u","t","b","s","m"])", "invalid length 8, expected struct PublishResultPayload with 9 elements"},
      {Result, R"(["a","l","u","t","b","s","m","publish"])", "invalid length 8, expected struct PublishResultPayload with 9 elements"},
      {Result, R"("x")", "invalid type: string \"x\", expected struct PublishResultPayload"},
      {Debug, R"({"accountId":"a","logId":"l","stage":"s","url":"u"})", "missing field `details`"},
      {Debug, R"({"accountId":"a","logId":-3,"stage":"s","url":"u"})", "invalid type: integer `-3`, expected a string"},
      {Debug, R"({"accountId":"a","logId":1.25,"stage":"s","url":"u"})", "invalid type: floating point `1.25`, expected a string"},
      {Debug, R"({"accountId":["a"],"logId":"l","stage":"s","url":"u"})", "invalid type: sequence, expected a string"},
      {Debug, R"({"accountId":{},"logId":"l","stage":"s","url":"u"})", "invalid type: map, expected a string"},
      {Diagnostic, R"(["c",null,"m"])", "invalid length 3, expected struct FrontendDiagnosticPayload with 4 elements"},
      {Diagnostic, R"({"category":"c","message":"m","level":false})", "invalid type: boolean `false`, expected a string"},
      {Diagnostic, "null", "invalid type: null, expected struct FrontendDiagnosticPayload"},
  };
  // Each text must be valid JSON, since value_of records a failure of its own otherwise. Only the
  // step from the value to the payload is meant to fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const json::Value v = value_of(c.text);
    std::string got;
    // As in the text table, error() is read unchecked, so a case that reads successfully doesn't
    // belong here.
    switch (c.kind) {
      case Request: got = read_json_value<PublishContentPayload>(v).error(); break;
      case Cover: got = read_json_value<PublishBinaryAsset>(v).error(); break;
      case Login: got = read_json_value<LoginCapturePayload>(v).error(); break;
      case Status: got = read_json_value<StatusCapturePayload>(v).error(); break;
      case Progress: got = read_json_value<PublishProgressPayload>(v).error(); break;
      case Result: got = read_json_value<PublishResultPayload>(v).error(); break;
      case Debug: got = read_json_value<PublishDebugSnapshotPayload>(v).error(); break;
      case Diagnostic: got = read_json_value<FrontendDiagnosticPayload>(v).error(); break;
    }
    EXPECT_EQ(got, c.message);
  }
}

}  // namespace
}  // namespace marvento
