/*
 * Follows the covers of a publish request from inline Base64 into files named after their content,
 * through the sync log, and back into the draft that a user continues. Requests go through the
 * command table as the main window would send them, and the tests compare the log's file, the
 * entries in memory and the names in the covers directory. The rule behind them is that a cover
 * file lives as long as an entry's draft names it, and entries may share one. At start,
 * interrupted writes are removed first, then the state is loaded, then inline covers move to files
 * and unnamed files go.
 */
#include "publish/retry_drafts.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <sys/stat.h>
#include <set>

#include "app/commands.hpp"
#include "core/json.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/fake_desktop.hpp"
#include "scripts/scripts.hpp"
#include "storage/store_file.hpp"
#include "support/indented_json.hpp"
#include "support/publish_fixture.hpp"

namespace marvento {
namespace {

// The same seed gives the same bytes in every run, and other seeds give other images, so file
// names and the number of files can be predicted. Only the low eight bits of each generated number
// are used.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Tells a file left alone from one replaced by a new file with the same bytes. It gives 0 when the
// file cannot be read, which a test would see as a change.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The form in which a request brings a cover: the bytes are in the Base64 field, and the field
// that names a file stays empty.
PublishBinaryAsset inline_cover(std::string name, const std::string& bytes) {
  return {std::move(name), "image/png", scripts::encode_base64(bytes)};
}

// Writes covers as a request sends them and as the draft command returns them. The file's name is
// left out, so comparing a whole answer with this also shows that no such name is given out.
json::Value cover_values(const std::vector<PublishBinaryAsset>& covers) {
  json::Value list = json::Value::array();
  for (const auto& cover : covers)
    list.push_back({{"name", cover.name}, {"mimeType", cover.mime_type}, {"bytesBase64", cover.bytes_base64}});
  return list;
}

// A text that occurs only in the body, so finding it in a list or an event means that a draft was
// carried along.
constexpr const char* kBodyMarker = "整篇正文只在草稿里";

// The layout follows the number of covers, "triple" for exactly three and "single" otherwise, so
// the requests of these tests fit their images.
std::string publish_args(const std::vector<std::string>& ids, const std::vector<PublishBinaryAsset>& covers) {
  const json::Value payload = {{"accountIds", ids},
                               {"title", "带封面的文章"},
                               {"htmlContent", std::string("<p>") + kBodyMarker + "</p>"},
                               {"mode", "publish"},
                               {"category", "科技"},
                               {"tags", json::Value::array()},
                               {"coverLayout", covers.size() == 3 ? "triple" : "single"},
                               {"coverImages", cover_values(covers)}};
  return json::write_compact(json::Value{{"payload", payload}});
}

// A failed answer is recorded and then read as "null", so the test goes on to its own checks
// without touching a value that is not there.
json::Value parsed(const Result<std::string>& answer) {
  EXPECT_TRUE(answer) << answer.error();
  auto value = json::parse(answer.value_or("null"));
  EXPECT_TRUE(value) << value.error();
  return value.value_or(json::Value());
}

// Runs the real commands on top of the publish fixture, with helpers for what they leave on disk.
// The three images differ in seed and size, so each has a file name of its own.
class RetryDrafts : public testing::PublishFixture {
 protected:
  // Commands reach the fake shell only through the table, so it has to be in place before the
  // first call.
  void SetUp() override { ASSERT_TRUE(serve_calls(table_)); }

  std::filesystem::path covers_dir() const { return data_dir() / "covers"; }
  // With the error code form, a covers directory that does not exist reads as an empty one, so a
  // test need not care whether any cover was ever stored.
  std::set<std::string> cover_files() const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(covers_dir(), error))
      names.insert(file.path().filename().string());
    return names;
  }
  Result<std::string> call(std::string_view command, std::string_view args = "{}") {
    return fake_.invoke("main", command, args);
  }
  Result<std::string> draft_of(const std::string& log_id) {
    return call("get_sync_log_retry_draft", json::write_compact(json::Value{{"logId", log_id}}));
  }
  // The entries whose account is `account_id`, newest first.
  SyncLogEntry entry_of(const std::string& account_id) {
    for (const auto& entry : entries())
      if (entry.account_id == account_id) return entry;
    ADD_FAILURE() << "no entry of " << account_id;
    return {};
  }
  // Every open job reports `status` from its own window.
  void report_every_job(const std::string& status) {
    for (const auto& [label, session] : sessions()) {
      const json::Value payload = {{"accountId", session.account_id}, {"logId", session.log_id},
                                   {"url", "https://mp.toutiao.com/"}, {"title", ""}, {"bodyText", ""},
                                   {"status", status}, {"statusMessage", "脚本的消息"}, {"resultType", "publish"},
                                   {"publishedUrl", nullptr}};
      auto answer = fake_.invoke(label, "report_toutiao_publish_result",
                                 json::write_compact(json::Value{{"payload", payload}}));
      ASSERT_TRUE(answer) << answer.error();
    }
  }

  const CommandTable table_ = build_command_table(testing::fake_desktop());
  const std::string a_ = random_bytes(40'000, 1);
  const std::string b_ = random_bytes(30'000, 2);
  const std::string c_ = random_bytes(20'000, 3);
};

// Sends one request to three accounts with a repeated image, then looks at the same entries in the
// file, the event, the list and the draft command.
TEST_F(RetryDrafts, ARequestsCoversAreStoredOnceAndListsCarryNoDraftWhileItsCommandGivesItWhole) {
  for (const char* id : {"toutiao-1", "toutiao-2", "toutiao-3"}) add_account(id, "toutiao");
  // The third cover has the bytes of the first under another name. It must share the first one's
  // file and still come back as a third cover with its own name.
  const std::vector<PublishBinaryAsset> covers = {inline_cover("a.png", a_), inline_cover("b.png", b_),
                                                  inline_cover("again-a.png", a_)};
  // Drops the events raised by adding the accounts.
  events_.take();
  auto answer = call("publish_content_to_connected_accounts",
                     publish_args({"toutiao-1", "toutiao-2", "toutiao-3"}, covers));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "\"已启动 3 个头条号正式发布任务。\"");

  // Three entries, three covers, two distinct images: two files, each the image's bytes, 0600.
  const std::set<std::string> files = {cover_file_name_of(a_), cover_file_name_of(b_)};
  EXPECT_EQ(cover_files(), files);
  EXPECT_EQ(testing::read_file_bytes(covers_dir() / cover_file_name_of(a_)), a_);
  for (const auto& name : files) EXPECT_EQ(testing::permission_bits(covers_dir() / name), 0600u) << name;
  // The search is for the encoded text, because that is how an inline cover would appear in the
  // log's JSON.
  const std::string stored = testing::read_file_bytes(sync_logs_file());
  EXPECT_EQ(stored.find(covers[0].bytes_base64), std::string::npos);
  EXPECT_EQ(stored.find(covers[1].bytes_base64), std::string::npos);

  // The event and the list carry every entry but no draft: neither covers nor the body.
  std::vector<std::string> payloads;
  for (const auto& event : events_.events())
    if (event.name == "sync-logs-updated") payloads.push_back(event.payload);
  ASSERT_FALSE(payloads.empty());
  const auto listed = call("list_sync_logs");
  ASSERT_TRUE(listed) << listed.error();
  payloads.push_back(*listed);
  for (const auto& payload : payloads) {
    EXPECT_EQ(payload.find(kBodyMarker), std::string::npos);
    // The 40,000 bytes of the first cover alone take 53,336 Base64 characters, so a list that
    // carried any of the covers could not stay under this bound.
    EXPECT_LT(payload.size(), 4096u);
    const auto list = parsed(payload);
    ASSERT_EQ(list.size(), 3u);
    // The flag lets a list offer the draft without carrying it.
    for (const auto& entry : list) {
      EXPECT_TRUE(entry["retryDraft"].is_null());
      EXPECT_EQ(entry["hasRetryDraft"], true);
    }
  }

  // The command gives the whole draft back, covers byte for byte in their order.
  const auto draft = parsed(draft_of(entry_of("toutiao-2").id));
  // Equality covers names, types, bytes and order, so the two covers that share a file have to
  // come back as two. The account ids are those of the whole request, not just the entry's own.
  EXPECT_EQ(draft["coverImages"], cover_values(covers));
  EXPECT_EQ(draft["accountIds"], (json::Value{"toutiao-1", "toutiao-2", "toutiao-3"}));
  EXPECT_NE(draft["htmlContent"].get<std::string>().find(kBodyMarker), std::string::npos);
  EXPECT_EQ(draft["coverLayout"], "triple");
}

// Puts one readable draft among those that must be refused, and checks that a refusal tells no
// more than it should.
TEST_F(RetryDrafts, TheCommandGivesOnlyTheActiveUsersDraftsAndTellsWhenACoverCannotBeRead) {
  std::string altered;
  {
    // The hold covers the stores and ends with the block, before the entries that name the files
    // are written.
    CoverFileHold hold;
    ASSERT_TRUE(hold.store(a_));
    altered = *hold.store(c_);
  }
  // The file keeps the name made from the third image but now holds the second, so only a
  // comparison of content with name can find it out.
  testing::write_file_bytes(covers_dir() / altered, b_);
  // Builds an entry as it is stored after a cover went to a file: the Base64 field is empty and
  // the last field names the file.
  const auto with_cover = [](std::string id, std::optional<std::string> user, std::string file) {
    auto entry = testing::make_entry(std::move(id), "toutiao-1", std::move(user), "failure");
    RetryDraftPayload draft;
    draft.title = "标题";
    draft.mode = "publish";
    draft.cover_layout = "single";
    draft.cover_images = {PublishBinaryAsset{"a.png", "image/png", "", std::move(file)}};
    entry.retry_draft = std::move(draft);
    return entry;
  };
  // "gone" names an image that was never stored. "a-path" leads out of the covers directory to
  // accounts.json beside it, which shows that a name is not simply joined to the path.
  put_entries({with_cover("mine", "u1", cover_file_name_of(a_)), with_cover("theirs", "u2", cover_file_name_of(a_)),
               testing::make_entry("no-draft", "toutiao-1", "u1", "failure"),
               with_cover("gone", "u1", cover_file_name_of(b_)), with_cover("altered", "u1", altered),
               with_cover("a-path", "u1", "../accounts.json")});
  // Writing the account puts accounts.json on disk, so the path case points at a file that exists.
  ASSERT_TRUE(state_->accounts.update(events_, "test", [](AccountList& list) {
    list.push_back(testing::make_account("toutiao-1", "u1", "toutiao"));
  }));

  const auto mine = parsed(draft_of("mine"));
  EXPECT_EQ(mine["coverImages"], cover_values({inline_cover("a.png", a_)}));
  const std::string missing = "这条同步日志没有可继续编辑的草稿。";
  const std::string unreadable = "封面图片 a.png 的文件已丢失或损坏，无法继续编辑。";
  // Another user's entry, an entry without a draft and an unknown id share one message, so the
  // answer does not tell whether someone else's entry exists. An unreadable cover names the image
  // and refuses the whole draft, without returning it a cover short.
  for (const auto& [id, error] : std::vector<std::pair<std::string, std::string>>{
           {"theirs", missing}, {"no-draft", missing}, {"sync-unknown", missing},
           {"gone", unreadable}, {"altered", unreadable}, {"a-path", unreadable}}) {
    EXPECT_EQ(draft_of(id).error(), error) << id;
  }
  EXPECT_NE(call("get_sync_log_retry_draft").error().find("logId"), std::string::npos);
  // With nobody signed in, even an id that worked above is answered with the request to sign in.
  set_user(std::nullopt);
  EXPECT_EQ(draft_of("mine").error(), "请先登录 Marvento 账号，再管理媒体账号。");

  // Clearing the user's log lets go of the covers its entries named, and of nothing else.
  set_user("u1");
  // The altered file goes, as only this user's entry named it. The first image stays for "theirs",
  // and accounts.json must survive although a cleared entry named it by a path.
  ASSERT_TRUE(call("clear_sync_logs"));
  EXPECT_TRUE(std::filesystem::exists(accounts_file()));
  EXPECT_EQ(cover_files(), std::set<std::string>{cover_file_name_of(a_)});  // still the other user's
}

// Takes the drafts away in each way a user or a job can, and checks the files after each step.
TEST_F(RetryDrafts, ACoverFileGoesOnceNoEntryThatCanBeContinuedNamesIt) {
  for (const char* id : {"toutiao-1", "toutiao-2", "toutiao-3", "toutiao-4"}) add_account(id, "toutiao");
  const auto a = cover_file_name_of(a_);
  const auto c = cover_file_name_of(c_);
  ASSERT_TRUE(call("publish_content_to_connected_accounts",
                   publish_args({"toutiao-1", "toutiao-2"}, {inline_cover("a.png", a_)})));
  report_every_job("success");  // both jobs of the first request succeed, and keep no draft
  // The file goes when the last draft naming it goes, not when the first of the two jobs succeeds,
  // and the entries themselves stay in the log.
  EXPECT_EQ(cover_files(), std::set<std::string>{});
  EXPECT_FALSE(entry_of("toutiao-1").retry_draft);
  EXPECT_EQ(draft_of(entry_of("toutiao-1").id).error(), kNoRetryDraftMessage);

  // The image whose file has just gone is sent again, so it has to be written anew. Two requests
  // then name it from three entries.
  ASSERT_TRUE(call("publish_content_to_connected_accounts",
                   publish_args({"toutiao-1", "toutiao-2"}, {inline_cover("a.png", a_)})));
  ASSERT_TRUE(call("publish_content_to_connected_accounts", publish_args({"toutiao-3"}, {inline_cover("a.png", a_)})));
  ASSERT_TRUE(call("publish_content_to_connected_accounts", publish_args({"toutiao-4"}, {inline_cover("c.png", c_)})));
  EXPECT_EQ(cover_files(), (std::set<std::string>{a, c}));

  // The timeout fails every job: failed jobs can be continued, their covers stay.
  finish_watchdogs();
  EXPECT_EQ(entry_of("toutiao-4").status, "failure");
  EXPECT_EQ(cover_files(), (std::set<std::string>{a, c}));

  // A is named by three entries: removing one account's entries keeps it, the last one lets it go.
  ASSERT_TRUE(call("remove_connected_account", R"({"accountId":"toutiao-1"})"));
  ASSERT_TRUE(call("remove_connected_account", R"({"accountId":"toutiao-2"})"));
  EXPECT_EQ(cover_files(), (std::set<std::string>{a, c}));
  ASSERT_TRUE(call("remove_connected_account", R"({"accountId":"toutiao-3"})"));
  EXPECT_EQ(cover_files(), std::set<std::string>{c});

  ASSERT_TRUE(call("clear_sync_logs"));
  EXPECT_EQ(cover_files(), std::set<std::string>{});
}

// Builds a log in the form that keeps covers inside it, puts files of several kinds beside it, and
// runs the steps of a start by hand.
TEST_F(RetryDrafts, AnEarlierSyncLogWithInlineCoversIsReadAndWrittenAgainWithTheirFilesLosingNothing) {
  const auto cover = [](const char* name, const std::string& bytes) {
    return json::Value{{"name", name}, {"mimeType", "image/png"}, {"bytesBase64", scripts::encode_base64(bytes)}};
  };
  // The entry carries every stored field, so the comparison further down would notice any that was
  // lost in the rewriting.
  const auto entry = [](const char* id, const char* status, json::Value covers) {
    return json::Value{
        {"id", id}, {"userId", "u1"}, {"accountId", "toutiao-1"}, {"accountDisplayName", "作者"},
        {"platform", "Toutiao"}, {"platformKey", "toutiao"}, {"operation", "publish"}, {"articleTitle", "旧文章"},
        {"status", status}, {"statusMessage", "旧的消息"}, {"editorUrl", "https://mp.toutiao.com/"},
        {"publishedUrl", nullptr},
        {"retryDraft", {{"publishRequestId", "req"}, {"accountIds", {"toutiao-1"}}, {"title", "旧文章"},
                        {"htmlContent", "<p>旧的正文</p>"}, {"mode", "publish"}, {"category", "科技"},
                        {"tags", {"旧"}}, {"coverLayout", "triple"}, {"coverImages", std::move(covers)}}},
        {"createdAt", 1700000000}, {"updatedAt", 1700000000}, {"finishedAt", 1700000001}};
  };
  // Covers as objects and in the array form, shared between entries; a succeeded job's draft;
  // and a cover that is no Base64, which can only stay as it is.
  const json::Value failed_covers = {cover("a.png", a_), json::Value{"b.png", "image/png", scripts::encode_base64(b_)},
                                     cover("again-a.png", a_)};
  // The second image is named by two entries and so needs one file. The third belongs only to a
  // succeeded job, whose draft is dropped, and so needs none.
  const json::Value old_log = {entry("sync-4-4", "failure", failed_covers),
                               entry("sync-3-3", "processing", {cover("b.png", b_)}),
                               entry("sync-2-2", "success", {cover("c.png", c_)}),
                               entry("sync-1-1", "failure", {{{"name", "x.png"}, {"mimeType", "image/png"},
                                                              {"bytesBase64", "not Base64"}}})};
  std::filesystem::create_directories(covers_dir());
  // Sixty-four hex digits look like the name of a cover file, but no entry names this one. The
  // file beside it with a leading dot is an unfinished write, and notes.txt has no such name and
  // must be left alone.
  const std::string stray(64, 'e');
  testing::write_file_bytes(covers_dir() / stray, "left by a stop between a write and its clean-up");
  testing::write_file_bytes(covers_dir() / ("." + stray + ".tmp-Ab12Cd"), "a write cut short");
  testing::write_file_bytes(covers_dir() / "notes.txt", "not ours");
  testing::write_file_bytes(sync_logs_file(), old_log.dump(2));

  // Counts exactly the one unfinished write; the stray cover is not its business and goes only
  // when the loaded log shows that nothing names it.
  ASSERT_EQ(remove_interrupted_writes().value_or(0), 1u);
  auto loaded = load_app_state();
  ASSERT_TRUE(loaded) << loaded.error();
  // Needs the loaded log to know which names are in use, so it cannot run before the load.
  ASSERT_TRUE(settle_cover_files_at_start(*loaded));

  const std::string written = testing::read_file_bytes(sync_logs_file());
  for (const auto& bytes : {a_, b_, c_}) EXPECT_EQ(written.find(scripts::encode_base64(bytes)), std::string::npos);
  EXPECT_EQ(cover_files(), (std::set<std::string>{cover_file_name_of(a_), cover_file_name_of(b_), "notes.txt"}));
  // Every field as it was, the covers named by their files; the succeeded job's draft is gone.
  auto expected = read_json_text<SyncLogList>(old_log.dump()).value();
  for (auto& old : expected) {
    if (old.status == "success") {
      old.retry_draft.reset();
      continue;
    }
    for (auto& item : old.retry_draft->cover_images) {
      // Text that is no Base64 gives no bytes and so no file name; the loop leaves that cover as
      // it was, as the start must do.
      const auto bytes = scripts::decode_base64_strict(item.bytes_base64);
      if (!bytes) continue;
      item.sha256 = cover_file_name_of(*bytes);
      item.bytes_base64.clear();
    }
  }
  EXPECT_EQ(read_json_text<SyncLogList>(written).value(), expected);

  // 继续编辑 finds the covers of the old entries byte for byte.
  AppState& state = *loaded;
  **state->active_desktop_user.lock("test") = "u1";
  auto draft = get_sync_log_retry_draft(state, "sync-4-4");
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->cover_images, (std::vector<PublishBinaryAsset>{inline_cover("a.png", a_), inline_cover("b.png", b_),
                                                                  inline_cover("again-a.png", a_)}));
  EXPECT_EQ(get_sync_log_retry_draft(state, "sync-1-1")->cover_images[0].bytes_base64, "not Base64");

  // The next start finds nothing to move and writes nothing.
  auto again = load_app_state();
  ASSERT_TRUE(again && settle_cover_files_at_start(*again));
  EXPECT_EQ(testing::read_file_bytes(sync_logs_file()), written);
}

// Makes the log's write fail after the covers are already on disk, and checks that memory, jobs,
// events and files all go back to what they were.
TEST_F(RetryDrafts, ARequestWhoseEntriesCannotBeWrittenLeavesNoEntryAndLetsGoOfTheFilesOnlyItNamed) {
  for (const char* id : {"toutiao-1", "toutiao-2", "toutiao-3"}) add_account(id, "toutiao");
  const auto a = cover_file_name_of(a_);
  const auto c = cover_file_name_of(c_);
  ASSERT_TRUE(call("publish_content_to_connected_accounts", publish_args({"toutiao-1"}, {inline_cover("a.png", a_)})));
  // The state that every refused request has to leave behind.
  const SyncLogList earlier = entries();
  ASSERT_EQ(earlier.size(), 1u);

  // A directory where the log's file goes: its write fails after the covers went to their files.
  std::filesystem::remove(sync_logs_file());
  std::filesystem::create_directories(sync_logs_file() / "in-the-way");
  events_.take();
  // The first request shares its only cover with the earlier entry, so cleaning up must not take
  // that file away. The second adds two images that nobody else names, and those must go.
  for (const auto& covers : {std::vector<PublishBinaryAsset>{inline_cover("a.png", a_)},
                             std::vector<PublishBinaryAsset>{inline_cover("a.png", a_), inline_cover("b.png", b_),
                                                             inline_cover("c.png", c_)}}) {
    auto answer = call("publish_content_to_connected_accounts", publish_args({"toutiao-2", "toutiao-3"}, covers));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_NE(answer.error().find("Failed to persist the sync log store"), std::string::npos) << answer.error();
    // No entry, no job, no event; A stays for the earlier entry, B and C go.
    EXPECT_EQ(entries(), earlier);
    // The one session is that of the first request, as a job is started only once its entry is
    // stored.
    EXPECT_EQ(sessions().size(), 1u);
    EXPECT_EQ(cover_files(), std::set<std::string>{a});
    EXPECT_EQ(parsed(call("list_sync_logs")).size(), 1u);
  }
  for (const auto& event : events_.events()) EXPECT_NE(event.name, "sync-logs-updated");

  // The next write stores the earlier entry and the new request's, nothing of the refused ones.
  std::filesystem::remove_all(sync_logs_file());
  ASSERT_TRUE(call("publish_content_to_connected_accounts", publish_args({"toutiao-3"}, {inline_cover("c.png", c_)})));
  const auto stored = stored_entries();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored, entries());
  // The new entry is at the front, so the earlier one has moved to index 1 unchanged.
  EXPECT_EQ(stored[1], earlier[0]);
  EXPECT_EQ(cover_files(), (std::set<std::string>{a, c}));
  EXPECT_EQ(parsed(draft_of(earlier[0].id))["coverImages"], cover_values({inline_cover("a.png", a_)}));
}

// Places a file under the right name before the request arrives, since a name already present must
// not be trusted by itself.
TEST_F(RetryDrafts, ACoverFileIsTakenAsItIsOnlyWhenItHoldsTheBytesItsNameSays) {
  add_account("toutiao-1", "toutiao");
  const auto a = cover_file_name_of(a_);
  std::string damaged = a_;
  // Changing bits of one byte in the middle keeps the size, so comparing sizes would not notice
  // the damage.
  damaged[damaged.size() / 2] ^= 0x5a;
  // Damaged in place (the same size), cut short, and whole (kept, not written again).
  for (const auto& [label, there] : std::vector<std::pair<std::string, std::string>>{
           {"damaged", damaged}, {"cut short", a_.substr(0, 1000)}, {"whole", a_}}) {
    SCOPED_TRACE(label);
    std::filesystem::create_directories(covers_dir());
    testing::write_file_bytes(covers_dir() / a, there);
    // Taken before the request, as a replaced file would get another inode even with equal bytes.
    const auto inode_before = inode_of(covers_dir() / a);
    ASSERT_TRUE(call("publish_content_to_connected_accounts", publish_args({"toutiao-1"}, {inline_cover("a.png", a_)})));
    // Compared inside EXPECT_TRUE, so a failure prints the message and not 40,000 raw bytes.
    EXPECT_TRUE(testing::read_file_bytes(covers_dir() / a) == a_) << "the file does not hold the request's cover";
    EXPECT_EQ(testing::permission_bits(covers_dir() / a), 0600u);
    // Only the whole file must be left in place; the other two have to be repaired, and how is not
    // checked here.
    if (there == a_) {
      EXPECT_EQ(inode_of(covers_dir() / a), inode_before);
    }
    EXPECT_EQ(parsed(draft_of(entries().front().id))["coverImages"], cover_values({inline_cover("a.png", a_)}));
    // Closes the job before the next round and keeps its draft, so the file still has a name in
    // the log when it is overwritten again.
    report_every_job("failure");
  }

  // An earlier log's inline cover whose file holds other bytes of its size: the file gets the
  // log's bytes, and only then does the cover leave the log.
  const auto earlier_entry = [](const char* id, const std::string& bytes) {
    auto entry = testing::make_entry(id, "toutiao-1", "u1", "failure");
    RetryDraftPayload draft;
    draft.mode = "publish";
    draft.cover_layout = "single";
    draft.cover_images = {inline_cover("a.png", bytes)};
    entry.retry_draft = std::move(draft);
    return entry;
  };
  // The file is damaged before the start, so trusting its name would drop the only good copy of
  // the image, the one inside the log.
  testing::write_file_bytes(covers_dir() / a, damaged);
  put_entries({earlier_entry("sync-1-1", a_)});
  ASSERT_TRUE(settle_cover_files_at_start(state_));
  EXPECT_TRUE(testing::read_file_bytes(covers_dir() / a) == a_) << "the file does not hold the log's cover";
  // The cover names the file now, after the check above has shown that the file holds the right
  // bytes.
  EXPECT_EQ(stored_entries().at(0).retry_draft->cover_images.at(0).sha256, a);
  EXPECT_EQ(parsed(draft_of("sync-1-1"))["coverImages"], cover_values({inline_cover("a.png", a_)}));
}

// Stores a cover exactly at the limit and tries one a byte above it, so writing and reading agree
// on what is allowed.
TEST_F(RetryDrafts, ACoverIsStoredInAFileOnlyUpToWhatTheReadTakesAndAnEarlierLogsLargerOneStaysInline) {
  std::string bytes(kMaxCoverFileBytes, 'x');
  {
    // Both tries happen in one hold. When it ends, the first file is still there although no entry
    // names it, which gives the start below something to remove.
    CoverFileHold hold;
    const auto name = hold.store(bytes);
    ASSERT_TRUE(name) << name.error();
    EXPECT_TRUE(read_cover_file(*name).value_or("") == bytes) << "the largest cover did not come back whole";
    bytes += 'x';
    EXPECT_FALSE(hold.store(bytes));
  }
  EXPECT_EQ(cover_files().size(), 1u);

  const auto larger = inline_cover("large.png", bytes);
  // The Base64 form is all that is needed from here on, so the raw copy is let go.
  bytes = std::string();
  auto entry = testing::make_entry("sync-1-1", "toutiao-1", "u1", "failure");
  RetryDraftPayload draft;
  draft.mode = "publish";
  draft.cover_layout = "single";
  draft.cover_images = {larger};
  entry.retry_draft = std::move(draft);
  put_entries({std::move(entry)});
  // The start must succeed although this cover cannot become a file; failing would shut the user
  // out of the whole log.
  ASSERT_TRUE(settle_cover_files_at_start(state_));
  EXPECT_TRUE(entries().at(0).retry_draft->cover_images == std::vector{larger}) << "the cover left the log";
  EXPECT_EQ(cover_files(), std::set<std::string>{});  // the stray 64 MiB one went, nothing came
  auto given = get_sync_log_retry_draft(state_, "sync-1-1");
  ASSERT_TRUE(given) << given.error();
  EXPECT_TRUE(given->cover_images == std::vector{larger}) << "the cover did not come back whole";
}

// Fills a store with a small cap beyond what it may hold and sends one more request, which has to
// start all the same.
TEST_F(RetryDrafts, NearItsCapTheStoreLetsGoOfTheOldestFinishedDraftsAndRefusesNoRequest) {
  constexpr std::uint64_t kCap = 256 * 1024;
  // A cap of 256 KiB lets a few drafts reach it. The user is set afterwards, because the active
  // user is part of the state replaced here.
  state_ = AppState(AccountList{}, SyncLogList{}, kCap);
  set_user("u1");
  add_account("toutiao-1", "toutiao");
  std::string oldest_cover;
  {
    CoverFileHold hold;
    oldest_cover = *hold.store(c_);
  }
  // Eighty finished jobs whose drafts come to about twice the cap; the oldest failed with a cover.
  SyncLogList history;
  // Counting down puts number 80 at the front and number 1 at the back, the order of a log kept
  // newest first. Eighty bodies of 6,000 characters make 480,000, against a cap of 262,144 bytes.
  for (int i = 80; i > 0; --i) {
    auto entry = testing::make_entry(fmt::format("sync-{}-{}", i, i), "toutiao-1", "u1", i % 2 ? "success" : "failure");
    RetryDraftPayload draft;
    draft.html_content = std::string(6000, 'x');
    draft.mode = "publish";
    draft.cover_layout = "single";
    // Only the oldest entry names a file, so that file's removal shows that letting go of a draft
    // also lets go of its cover.
    if (i == 1) draft.cover_images = {PublishBinaryAsset{"c.png", "image/png", "", oldest_cover}};
    entry.retry_draft = std::move(draft);
    history.push_back(std::move(entry));
  }
  // The loop gave number 1 the status "success", being odd; it is set to "failure" here so that
  // its draft is one that could be continued.
  history.back().status = "failure";
  put_entries(history);

  // Has to exist before the call to catch the warning it writes.
  testing::CapturedLog log;
  auto answer = call("publish_content_to_connected_accounts", publish_args({"toutiao-1"}, {inline_cover("a.png", a_)}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "\"已启动 1 个头条号正式发布任务。\"");
  EXPECT_NE(log.text().find("[warning] The sync log store came to "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("oldest finished entries were let go."), std::string::npos) << log.text();

  const auto kept = entries();
  // Eighty old entries and the new one are all still listed: the drafts were let go, not the
  // entries.
  ASSERT_EQ(kept.size(), 81u);
  EXPECT_TRUE(kept.front().retry_draft);  // the new job's
  EXPECT_TRUE(kept[1].retry_draft);       // the newest finished ones keep theirs
  EXPECT_FALSE(kept.back().retry_draft);  // the oldest went first
  // Clearing goes down to about half the cap and not just below it, so the next request does not
  // need it again. The bound is 131,072 bytes plus 16,384 for what is written besides.
  EXPECT_LE(std::filesystem::file_size(sync_logs_file()), kCap / 2 + 16 * 1024);
  EXPECT_EQ(cover_files(), std::set<std::string>{cover_file_name_of(a_)});
  EXPECT_EQ(stored_entries(), kept);
}

// Sends enough large covers to fill the log many times over if they were kept inline: 300 copies
// of 1,092,268 Base64 characters each, more than 300 million in all.
TEST_F(RetryDrafts, TwentyRequestsWithThreeLargeCoversToFiveAccountsAllStartAndTheFileStaysSmall) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 5; ++i) ids.push_back(add_account(fmt::format("toutiao-{}", i), "toutiao").id);
  for (unsigned request = 0; request < 20; ++request) {
    std::vector<PublishBinaryAsset> covers;
    // The seeds run from 10 to 69 without a repeat, so all sixty images differ and none can share
    // a file.
    for (unsigned k = 0; k < 3; ++k)
      covers.push_back(inline_cover(fmt::format("cover-{}.png", k), random_bytes(800 * 1024, request * 3 + k + 10)));
    auto answer = call("publish_content_to_connected_accounts", publish_args(ids, covers));
    ASSERT_TRUE(answer) << "request " << request + 1 << ": " << answer.error();
    EXPECT_EQ(*answer, "\"已启动 5 个头条号正式发布任务。\"");
    // The jobs fail, so every request's covers stay for 继续编辑; their windows close.
    report_every_job("failure");
  }
  EXPECT_EQ(entries().size(), 100u);
  EXPECT_LT(std::filesystem::file_size(sync_logs_file()), 512u * 1024);
  EXPECT_EQ(cover_files().size(), 60u);
  std::uintmax_t on_disk = 0;
  for (const auto& name : cover_files()) on_disk += std::filesystem::file_size(covers_dir() / name);
  // The exact sum, 49,152,000 bytes, shows that each image is stored once and raw, not once for
  // each of the five accounts.
  EXPECT_EQ(on_disk, 60u * 800 * 1024);
}

}  // namespace
}  // namespace marvento
