/*
 * Exercises how one publish request becomes per-account jobs for Zhihu, Toutiao and Baijiahao,
 * through each platform's own starter, through the starter that spans platforms, and through the
 * command calls a window makes. A test signs accounts in, shapes a request, sends it, and then
 * compares four traces: the answer text, the sync log entries, the pending sessions and the
 * windows of the fake desktop. The clock is under the tests' control and window labels depend on
 * it, so a test that publishes again for the same account moves it on first or uses other accounts
 * where new windows are expected. Gates and replaced thread launchers show which work overlaps and
 * what happens when the system gives no thread. Where wait_for_watchdogs closes a test, its
 * argument is the number of jobs that test started with a watchdog.
 */
#include "publish/publish_starters.hpp"

#include <gtest/gtest.h>

#include "support/command_reply.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "commands/dispatch.hpp"
#include "core/background.hpp"
#include "core/env_switches.hpp"
#include "accounts/identifiers.hpp"
#include "publish/publish_jobs.hpp"
#include "scripts/scripts.hpp"
#include "storage/cover_files.hpp"
#include "fakes/fake_desktop.hpp"
#include "support/publish_fixture.hpp"
#include "support/time_scale.hpp"

namespace marvento {
namespace {

using fakes::FakeResponse;
using testing::publish_account;

// A request that passes the checks as it stands once its accounts fit the starter, so a test
// changes just what it is about. The padding is deliberate: the title is recorded as "标题", and the
// body as "<p>正文 内容</p>" with the entity turned into a space and the empty block gone. The cover's
// bytes are the text "hello", which the size-cap test relies on when it works out the name of the
// cover's file.
PublishContentPayload request_for(std::vector<std::string> ids, std::string mode = "publish") {
  PublishContentPayload request;
  request.account_ids = std::move(ids);
  request.title = "  标题  ";
  request.html_content = "<p>正文&nbsp;内容</p><div><br></div>";
  request.mode = std::move(mode);
  request.category = " 科技 ";
  request.cover_layout = "single";
  request.cover_images = {PublishBinaryAsset{"c.png", "image/png", "aGVsbG8="}};
  return request;
}

// A draft's covers as the editor gets them back: each names its file, which holds its bytes.
std::vector<PublishBinaryAsset> covers_from_files(std::vector<PublishBinaryAsset> covers) {
  // Works on its own copy, so the log entry a test passes in keeps its file references.
  for (auto& cover : covers) {
    EXPECT_TRUE(cover.bytes_base64.empty()) << cover.name;
    // Skipping the cover after the failure keeps the dereference below from touching an empty
    // optional, and the other covers are still examined.
    if (!cover.sha256) {
      ADD_FAILURE() << cover.name << " names no file";
      continue;
    }
    // A file that can't be read is reported here and becomes empty bytes, so the caller's
    // comparison fails too instead of the test ending in an exception.
    auto bytes = read_cover_file(*cover.sha256);
    EXPECT_TRUE(bytes) << bytes.error();
    cover.bytes_base64 = scripts::encode_base64(bytes.value_or(""));
    // A cover as a request sends it carries bytes and no hash. Clearing the hash lets the result
    // be compared with the request's covers by plain equality.
    cover.sha256.reset();
  }
  return covers;
}

// Holds each caller until a second one is inside, so work done one at a time shows.
struct SideBySide {
  // Guards the three fields below. The tests read them without it, after the publish call has
  // returned.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t inside = 0;
  // A high-water mark that never falls, which is what keeps the gate open: with A waiting at 1, B
  // raises it to 2 and both go on, and a later C finds the condition already true and doesn't
  // wait.
  std::size_t most_at_once = 0;
  // Set when a caller's wait ran out with nobody joining it. It also opens the gate for the
  // callers that follow.
  bool held_too_long = false;

  void enter() {
    std::unique_lock lock(mutex);
    // The caller counts itself first, so the mark includes it: the first one in makes it 1, the
    // second 2.
    most_at_once = std::max(most_at_once, ++inside);
    // Wakes a caller already waiting, whose condition may just have become true. The wait below
    // gives up the mutex, which is what lets a second caller get in at all.
    changed.notify_all();
    // One that waited in vain lets the rest through: serial work fails once, not per call.
    if (!changed.wait_for(lock, test_time::ceiling(), [&] { return most_at_once >= 2 || held_too_long; }))
      held_too_long = true;
    // The wait has taken the mutex again by now, so the count changes under the lock on the
    // timeout path as well.
    --inside;
  }
};

// The three platform wrappers share one signature, so a table of cases can hold any of them as a
// member pointer. They and publish all act on the fixture's one desktop, event sink and state,
// which is why a test sees the effects of its earlier requests in its later ones.
class PublishStarters : public testing::PublishFixture {
 public:
  Result<std::string> zhihu(PublishContentPayload request) {
    return publish_content_to_zhihu_impl(fake_, events_, state_, std::move(request));
  }
  Result<std::string> toutiao(PublishContentPayload request) {
    return publish_content_to_toutiao_impl(fake_, events_, state_, std::move(request));
  }
  Result<std::string> baijiahao(PublishContentPayload request) {
    return publish_content_to_baijiahao_impl(fake_, events_, state_, std::move(request));
  }
  Result<std::string> publish(const PublishContentPayload& request) {
    return publish_content_to_connected_accounts(fake_, events_, state_, request);
  }
  // Looks at memory, at the windows and at the disk. The last check wants the log file never to
  // have been written, so this fits only a test that has recorded no entry yet.
  void expect_nothing_started() {
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(windows_with("zhihu-publish-").empty());
    EXPECT_TRUE(windows_with("toutiao-publish-").empty());
    EXPECT_TRUE(windows_with("baijiahao-publish-").empty());
    EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));
  }
  // The account checks answer "signed out" for this cookie value.
  void refuse_cookie(const std::string& cookie_header) {
    // The handler is kept by the server after this call returns, so it holds its own copy of the
    // cookie text.
    server_.on("www.zhihu.com", "/api/v4/me", fakes::Handler([cookie_header](const fakes::RecordedRequest& request) {
                 if (request.header("Cookie") == cookie_header) return FakeResponse::with_status(401);
                 return FakeResponse::json(R"({"name":"知乎作者"})");
               }));
    // The editor page refuses everyone, whatever the cookie, so it can't vouch for a signed-out
    // account. The profile answer above is what tells the accounts apart.
    server_.on("zhuanlan.zhihu.com", "/write", FakeResponse::with_status(401));
  }
};

// Some cases break several rules at once, and the error they expect shows which check runs first:
// a bad mode together with a blank title must answer about the mode. Moving a check in a starter
// changes these answers.
TEST_F(PublishStarters, RequestsAreRefusedInTheOrderOfTheirChecks) {
  add_account("zhihu-1", "zhihu");
  add_account("toutiao-1", "toutiao");
  add_account("baijiahao-1", "baijiahao");
  // Belongs to u2 while the request is made as u1. The refusal reads the same as for an account
  // that doesn't exist.
  add_account("zhihu-other", "zhihu", "u2");
  using Starter = Result<std::string> (PublishStarters::*)(PublishContentPayload);
  struct Case {
    const char* name;
    Starter starter;
    // Edits a request that names zhihu-1, so a case for another platform has to set its own
    // account ids to get past the platform check.
    std::function<void(PublishContentPayload&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"zhihu bad mode before blank title", &PublishStarters::zhihu,
       [](auto& r) { r.mode = "delete"; r.title = " "; }, "动作类型无效，只支持 publish 或 draft。"},
      {"zhihu blank title before empty body and ids", &PublishStarters::zhihu,
       [](auto& r) { r.title = "\u3000"; r.html_content = ""; r.account_ids = {"nobody"}; }, "发布标题不能为空。"},
      {"zhihu tags and nbsp only", &PublishStarters::zhihu,
       [](auto& r) { r.html_content = "<p>&nbsp;</p><img src=\"x.png\">"; }, "发布正文不能为空。"},
      {"zhihu blank ids", &PublishStarters::zhihu, [](auto& r) { r.account_ids = {" ", ""}; },
       "至少要勾选一个知乎账号才能发布。"},
      {"zhihu another user's account", &PublishStarters::zhihu, [](auto& r) { r.account_ids = {"zhihu-other"}; },
       "未找到当前用户可访问的账号 zhihu-other。"},
      {"zhihu a toutiao account", &PublishStarters::zhihu, [](auto& r) { r.account_ids = {"toutiao-1"}; },
       "账号 作者 toutiao-1 不是知乎账号。"},
      {"toutiao empty layout", &PublishStarters::toutiao,
       [](auto& r) { r.account_ids = {"toutiao-1"}; r.cover_layout = ""; r.title = ""; },
       "封面布局无效，只支持 single 或 triple。"},
      {"toutiao no ids", &PublishStarters::toutiao, [](auto& r) { r.account_ids = {}; }, "至少要勾选一个头条号账号才能发布。"},
      {"toutiao blank category", &PublishStarters::toutiao,
       [](auto& r) { r.account_ids = {"toutiao-1"}; r.category = " "; }, "头条号分类不能为空。"},
      {"toutiao single without a complete cover", &PublishStarters::toutiao,
       [](auto& r) { r.account_ids = {"toutiao-1"}; r.cover_images[0].mime_type = " "; },
       "头条号单图封面需要上传 1 张图片。"},
      {"baijiahao triple with two complete covers", &PublishStarters::baijiahao,
       [](auto& r) {
         r.account_ids = {"baijiahao-1"};
         // Padded and in capitals, yet it must count as triple: the error expected is the one
         // about three images, not the one about an invalid layout.
         r.cover_layout = " TRIPLE ";
         // Three covers are sent, but the last has blank bytes and doesn't count, which leaves two
         // where three are needed.
         r.cover_images = {r.cover_images[0], r.cover_images[0], {"c.png", "image/png", " "}};
       },
       "百家号三图封面需要上传 3 张图片。"},
      {"baijiahao a zhihu account", &PublishStarters::baijiahao, [](auto& r) { r.account_ids = {"zhihu-1"}; },
       "账号 作者 zhihu-1 不是百家号账号。"},
      {"cover that is not Base64", &PublishStarters::baijiahao,
       [](auto& r) { r.account_ids = {"baijiahao-1"}; r.cover_images[0].bytes_base64 = "not base64!"; },
       "封面图片 c.png 不是有效的 Base64 数据，请重新上传。"},
      // Its retry draft could never give it back: the cover files are read up to 64 MiB.
      {"cover over 64 MiB", &PublishStarters::toutiao,
       [](auto& r) {
         r.account_ids = {"toutiao-1"};
         // One byte over the limit before encoding: (64 << 20) + 1 is 67,108,865.
         r.cover_images[0].bytes_base64 = scripts::encode_base64(std::string((64u << 20) + 1, 'x'));
       },
       "封面图片 c.png 超过 64 MiB，无法发布。"},
      {"fifty megabytes of HTML", &PublishStarters::zhihu,
       [](auto& r) { r.account_ids = {"zhihu-1"}; r.html_content = "<p>" + std::string(50u << 20, 'x') + "</p>"; },
       "发布正文超过 20 MB，请减少内嵌图片后再发布。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each case, so no change carries over into the next.
    auto request = request_for({"zhihu-1"});
    c.change(request);
    // The starter is a member of the fixture, so it is called through this test's own object.
    auto answer = (this->*c.starter)(std::move(request));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), c.error);
  }
  // Once after the loop is enough: nothing is cleared between the cases, so a trace left by any of
  // them would still be here.
  expect_nothing_started();
  EXPECT_TRUE(server_.requests().empty());  // every refusal came before any account check

  // With nobody signed in, an otherwise valid request is refused with the same text by a single
  // platform's starter and by the one that spans platforms.
  set_user(std::nullopt);
  EXPECT_EQ(zhihu(request_for({"zhihu-1"})).error(), "请先登录 Marvento 账号，再管理媒体账号。");
  EXPECT_EQ(publish(request_for({"zhihu-1"})).error(), "请先登录 Marvento 账号，再管理媒体账号。");
}

TEST_F(PublishStarters, ZhihuRequestRecordsOneEntryPerAccountInOneWriteAndStartsTheJobsInOrder) {
  const auto a = add_account("zhihu-a", "zhihu");
  const auto b = add_account("zhihu-b", "zhihu");
  // Four ids come down to two accounts: " zhihu-a " is trimmed, its repeat dropped and the empty
  // one ignored. The mode is trimmed and lower-cased to "draft".
  auto request = request_for({" zhihu-a ", "zhihu-a", "", "zhihu-b"}, "DRAFT ");
  request.publish_request_id = "req-1";
  // The first cover has a blank type and so is incomplete. It stays in the retry draft, so the
  // user gets back what was sent, but must not reach the editor's script.
  request.cover_images = {{"bad.png", " ", "aGVsbG8="}, {"good.png", "image/png", "aGVsbG8="}};
  request.tags = {" 原样 "};

  auto answer = zhihu(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已启动 2 个知乎草稿同步任务。");

  const auto log = entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].account_id, "zhihu-b");  // the last account's entry comes first
  EXPECT_EQ(log[1].account_id, "zhihu-a");
  EXPECT_NE(log[0].id, log[1].id);
  for (const auto& entry : log) {
    EXPECT_EQ(entry.status, "processing");
    EXPECT_EQ(entry.status_message, "步骤 0/4：正在打开知乎草稿同步窗口，并注入账号 Cookie…");
    EXPECT_EQ(entry.operation, "draft");
    EXPECT_EQ(entry.article_title, "标题");
    EXPECT_EQ(entry.editor_url, "https://zhuanlan.zhihu.com/write");
    // The clock stands still during the test, so both times are exactly its starting value.
    EXPECT_EQ(entry.created_at, static_cast<std::uint64_t>(testing::kPublishNow));
    EXPECT_EQ(entry.updated_at, entry.created_at);
    EXPECT_EQ(entry.user_id, "u1");
    ASSERT_TRUE(entry.retry_draft);
    EXPECT_EQ(entry.retry_draft->publish_request_id, "req-1");
    // Each entry keeps the accounts of the whole request in their cleaned form, not just its own.
    EXPECT_EQ(entry.retry_draft->account_ids, (std::vector<std::string>{"zhihu-a", "zhihu-b"}));
    EXPECT_EQ(entry.retry_draft->html_content, "<p>正文 内容</p>");
    EXPECT_EQ(entry.retry_draft->mode, "draft");
    EXPECT_EQ(entry.retry_draft->category, " 科技 ");  // copied as sent
    EXPECT_EQ(entry.retry_draft->tags, request.tags);
    // Both covers hold the same bytes: one file.
    EXPECT_EQ(covers_from_files(entry.retry_draft->cover_images), request.cover_images);
    // The file's name comes from the cover's content, so equal bytes give equal hashes even though
    // the covers' names differ.
    EXPECT_EQ(entry.retry_draft->cover_images[0].sha256, entry.retry_draft->cover_images[1].sha256);
  }
  // The entries on disk must match those in memory, so a restart would find the same log.
  EXPECT_EQ(stored_entries(), log);

  // One write and one announcement for the batch (the checks announce the accounts).
  int sync_log_events = 0;
  // Adds 1 for each matching name, as the comparison's result converts to a number. Two here would
  // mean the entries were written or announced one by one.
  for (const auto& event : events_.events()) sync_log_events += event.name == "sync-logs-updated";
  EXPECT_EQ(sync_log_events, 1);

  const auto labels = windows_with("zhihu-publish-");
  ASSERT_EQ(labels.size(), 2u);
  const auto pending = sessions();
  for (const auto& label : labels) {
    // Throws if a window has no session, which fails the test, so each window is shown to have its
    // own.
    const auto& session = pending.at(label);
    // A label ends in the account id without its dash and the account's place in the request:
    // zhihu-a at place 0 gives "-zhihua-0".
    const bool first = label.ends_with("-zhihua-0");
    EXPECT_TRUE(first || label.ends_with("-zhihub-1")) << label;
    // The places run opposite to the log: account 0 has the older entry, log[1], because the last
    // account's entry stands first.
    EXPECT_EQ(session.log_id, first ? log[1].id : log[0].id);
    // The job gets only the complete cover.
    const std::string script = fake_.window(label)->options.init_script;
    EXPECT_NE(script.find("good.png"), std::string::npos);
    EXPECT_EQ(script.find("bad.png"), std::string::npos);
  }
  wait_for_watchdogs(2);
}

// Zhihu's editor has no form and takes no article images: what the other starters check or
// fetch for those leaves a Zhihu request alone, and its answer comes before the start returns.
TEST_F(PublishStarters, ZhihuChecksNoFormAndFetchesNoImages) {
  add_account("zhihu-a", "zhihu");
  // Two faults in one request, no accounts and an unreadable cover. The answer names the cover,
  // which fixes the order of those checks.
  auto refused = request_for({});
  refused.cover_images[0].bytes_base64 = "not base64!";
  EXPECT_EQ(zhihu(refused).error(), "封面图片 c.png 不是有效的 Base64 数据，请重新上传。");  // before the ids

  auto request = request_for({"zhihu-a"});
  // Toutiao turns down a blank category and an unknown layout. Zhihu must accept both, and do
  // without a cover as well.
  request.category = " ";
  request.cover_layout = "mosaic";
  request.cover_images = {};
  request.html_content = "<p>正文</p><img src=\"https://images.zhihu.com/a.png\">";
  int fetches = 0;
  // Stays empty until the callback runs, which tells a request that never answered from one that
  // answered with a failure.
  std::optional<Result<std::string>> answer;
  start_publish_content_to_connected_accounts(
      fake_, events_, state_, request,
      [&fetches](std::string, std::function<void(FetchedImages)> then) {
        // Should a fetch happen after all, it is counted and answered at once with no images, so
        // the test fails on the count and not by waiting.
        ++fetches;
        then(std::vector<PublishAsset>{});
      },
      [&answer](Result<std::string> done) { answer = std::move(done); });
  // Checked straight after the call, without running any queue, so the callback must have been
  // called before the start returned.
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer) << answer->error();
  EXPECT_EQ(**answer, "已启动 1 个知乎正式发布任务。");
  EXPECT_EQ(fetches, 0);

  const auto log = entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].status_message, "步骤 0/3：正在打开知乎正式发布窗口，并注入账号 Cookie…");  // no cover step
  ASSERT_TRUE(log[0].retry_draft);
  EXPECT_EQ(log[0].retry_draft->cover_layout, "mosaic");
  EXPECT_EQ(log[0].retry_draft->category, " ");
  wait_for_watchdogs(1);
}

TEST_F(PublishStarters, FailedChecksAndFailedStartsAreCounted) {
  add_account("zhihu-a", "zhihu");
  auto b = publish_account("zhihu-b", "zhihu", "u1", temp_ / "profiles");
  // The cookie that the server is told to refuse below. The next account gets the same one, which
  // makes two that fail and one that passes.
  b.native_cookies = {StoredCookie{"z_c0", "expired", ".zhihu.com", "/", true, true}};
  auto c = publish_account("zhihu-c", "zhihu", "u1", temp_ / "profiles");
  c.native_cookies = b.native_cookies;
  put_accounts({accounts()[0], b, c});
  refuse_cookie("z_c0=expired");

  // One failing account is named along with its reason; with two, the answer gives just their
  // number.
  EXPECT_EQ(zhihu(request_for({"zhihu-b"})).error(), "账号 作者 zhihu-b 登录态校验失败：知乎登录态已失效，请重新登录账号。");
  EXPECT_EQ(zhihu(request_for({"zhihu-b", "zhihu-c"})).error(),
            "2 个账号未通过知乎登录态校验，请重新登录后再试。");
  EXPECT_TRUE(entries().empty());
  // A failed check is remembered on the account itself, even though the request recorded no entry.
  EXPECT_EQ(accounts()[1].status, "expired");

  auto answer = zhihu(request_for({"zhihu-a", "zhihu-b", "zhihu-c"}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已启动 1 个知乎正式发布任务，2 个账号未通过登录态校验。");
  ASSERT_EQ(entries().size(), 1u);
  // The accounts that failed their check are left out, so a retry doesn't bring them back.
  EXPECT_EQ(entries()[0].retry_draft->account_ids, (std::vector<std::string>{"zhihu-a"}));
  EXPECT_EQ(entries()[0].status_message, "步骤 0/4：正在打开知乎正式发布窗口，并注入账号 Cookie…");

  // Now every check passes, and the first window of the next request is refused.
  server_.on("www.zhihu.com", "/api/v4/me", FakeResponse::json(R"({"name":"知乎作者"})"));
  // Breaks the opening of zhihu-a's window alone, after the checks have passed and the entries are
  // made.
  fake_.set_fault([](std::string_view op, std::string_view label) -> std::optional<std::string> {
    if (op == "open" && label.find("-zhihua-") != std::string_view::npos) return "no display";
    return std::nullopt;
  });
  answer = zhihu(request_for({"zhihu-a", "zhihu-b"}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已启动 1 个知乎正式发布任务，1 个账号启动失败。");
  // This request put two entries on top of the older one: zhihu-b's at 0 and zhihu-a's at 1. The
  // failed start turns its own entry into a failure instead of removing it.
  const auto failed = entries()[1];  // zhihu-a's entry of this request
  EXPECT_EQ(failed.account_id, "zhihu-a");
  EXPECT_EQ(failed.status, "failure");
  EXPECT_EQ(failed.status_message, "Failed to open the Zhihu publish window: no display");
  EXPECT_TRUE(failed.finished_at);
  // The window that did open ends in "-1": zhihu-b keeps its place in the request although the
  // account before it failed to start.
  EXPECT_EQ(windows_with("zhihu-publish-").back().substr(windows_with("zhihu-publish-").back().size() - 2), "-1");

  fake_.set_fault([](std::string_view op, std::string_view) -> std::optional<std::string> {
    return op == "open" ? std::optional<std::string>("no display") : std::nullopt;
  });
  // When no window opens at all the whole request is an error, unlike the mixed result above, yet
  // its two entries stay in the log as failures.
  EXPECT_EQ(zhihu(request_for({"zhihu-a", "zhihu-b"})).error(), "未能启动任何知乎发布任务。");
  EXPECT_EQ(entries()[0].status, "failure");
  EXPECT_EQ(entries()[1].status, "failure");
}

TEST_F(PublishStarters, AnUnwritableSyncLogOpensNoWindow) {
  add_account("toutiao-1", "toutiao");
  std::filesystem::create_directories(sync_logs_file());  // a directory where the file must go
  // The log is written before any window is opened. A job without a recorded entry could not
  // report its outcome, so a failed write has to stop the request here.
  auto answer = toutiao(request_for({"toutiao-1"}));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("sync log store"), std::string::npos) << answer.error();
  EXPECT_TRUE(windows_with("toutiao-publish-").empty());
  EXPECT_TRUE(sessions().empty());
  EXPECT_TRUE(entries().empty());  // nor is its entry kept, to be written later and time out
}

TEST_F(PublishStarters, ARequestTooLargeForTheSyncLogIsNotKeptOpensNoWindowAndTheNextOneIsRecorded) {
  // The store's cap is a constant of the program; a small one here spares writing 256 MiB.
  state_ = AppState({}, {}, 256 * 1024);
  // The state was just replaced, so the user is set up again before any account is added to it.
  set_user("u1");
  for (const char* id : {"zhihu-1", "zhihu-2", "zhihu-3"}) add_account(id, "zhihu");
  ASSERT_TRUE(zhihu(request_for({"zhihu-1"})));
  // The file's exact bytes after one accepted request, to show later that the refused one left the
  // file alone.
  const std::string before = testing::read_file_bytes(sync_logs_file());

  // Every entry keeps the whole article for a retry: three of these are more than the store takes.
  PublishContentPayload large = request_for({"zhihu-1", "zhihu-2", "zhihu-3"});
  // Three copies of 100 KiB make 300 KiB, over the 256 KiB cap, while a single copy would fit. It
  // is the number of accounts that makes this request too large.
  large.html_content = "<p>" + std::string(100 * 1024, 'x') + "</p>";
  // Other bytes than the first request's cover, so it gets a file of its own and the removal of
  // that file can be seen.
  large.cover_images = {{"other.png", "image/png", scripts::encode_base64("another cover")}};
  auto refused = zhihu(large);
  ASSERT_FALSE(refused);
  // A search that may match only at position 0, so this asks whether the error starts with the
  // text. The size that follows is left open.
  EXPECT_EQ(refused.error().rfind("Failed to serialize the sync log store: the text would be ", 0), 0u)
      << refused.error();
  EXPECT_EQ(entries().size(), 1u);
  // Its cover's file went with it; the earlier entry's stays.
  std::set<std::string> files;
  for (const auto& file : std::filesystem::directory_iterator(data_dir() / "covers"))
    files.insert(file.path().filename().string());
  EXPECT_EQ(files, std::set<std::string>{cover_file_name_of("hello")});
  EXPECT_EQ(testing::read_file_bytes(sync_logs_file()), before);
  EXPECT_EQ(windows_with("zhihu-publish-").size(), 1u);
  EXPECT_EQ(sessions().size(), 1u);

  // An entry of the refused request still held in memory would push this write over the cap too,
  // so its success shows that none was kept.
  ASSERT_TRUE(zhihu(request_for({"zhihu-2"})));
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[0].account_id, "zhihu-2");
  EXPECT_EQ(stored_entries(), entries());
  EXPECT_EQ(windows_with("zhihu-publish-").size(), 2u);
}

TEST_F(PublishStarters, ToutiaoAndBaijiahaoEntriesCarryThePreparedRequest) {
  add_account("toutiao-1", "toutiao");
  add_account("baijiahao-1", "baijiahao");
  auto request = request_for({"toutiao-1"}, " Draft ");
  // Trimmed, with the blank and the repeated tag dropped, this becomes a and b.
  request.tags = {" a ", "b", "a", " "};
  // Two complete covers for the single layout: the first alone is kept, which the comparison with
  // the retry draft below shows.
  request.cover_images = {request.cover_images[0], {"second.png", "image/png", "aGVsbG8="}};

  ASSERT_EQ(*toutiao(request), "已启动 1 个头条号草稿同步任务。");
  request.account_ids = {"baijiahao-1"};
  request.mode = "publish";
  ASSERT_EQ(*baijiahao(request), "已启动 1 个百家号正式发布任务。");

  const auto log = entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].status_message, "步骤 0/4：正在打开头条号草稿同步窗口，并注入账号 Cookie…");
  EXPECT_EQ(log[1].editor_url, "https://mp.toutiao.com/profile_v4/graphic/publish");
  // Baijiahao's opening message has no step count, unlike Toutiao's and Zhihu's.
  EXPECT_EQ(log[0].status_message, "正在执行百家号正式发布，并注入账号 Cookie…");
  EXPECT_EQ(log[0].editor_url, "https://baijiahao.baidu.com/builder/rc/edit?type=news");
  for (const auto& entry : log) {
    // Here the retry draft holds the cleaned category and tags, where a Zhihu entry keeps them as
    // sent.
    EXPECT_EQ(entry.retry_draft->category, "科技");
    EXPECT_EQ(entry.retry_draft->tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(entry.retry_draft->cover_layout, "single");
    EXPECT_EQ(covers_from_files(entry.retry_draft->cover_images), std::vector<PublishBinaryAsset>{request.cover_images[0]});
  }
  wait_for_watchdogs(2);
}

TEST_F(PublishStarters, ThePublishCommandRunsThePlatformsInItsOrder) {
  add_account("zhihu-1", "zhihu");
  add_account("toutiao-1", "toutiao");
  add_account("baijiahao-1", "baijiahao");
  // An account on a platform without a starter. It is put straight into the list so that the
  // request gets as far as the choice of platform.
  auto strange = publish_account("weibo-1", "weibo", "u1", temp_ / "profiles");
  auto list = accounts();
  list.push_back(strange);
  put_accounts(list);

  // The answer lists Baijiahao, Toutiao and then Zhihu, whatever order the ids come in, and the
  // repeated zhihu-1 starts one job.
  auto answer = publish(request_for({"zhihu-1", "toutiao-1", " baijiahao-1 ", "zhihu-1"}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已启动 1 个百家号正式发布任务。 已启动 1 个头条号正式发布任务。 已启动 1 个知乎正式发布任务。");
  const auto log = entries();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].platform_key, "zhihu");  // started last, so first in the log
  EXPECT_EQ(log[2].platform_key, "baijiahao");

  EXPECT_EQ(publish(request_for({" ", ""})).error(), "至少要勾选一个可发布账号。");
  // Ids are matched with their case, so ZHIHU-1 is unknown, and one unknown id refuses the whole
  // request although zhihu-1 is valid.
  EXPECT_EQ(publish(request_for({"zhihu-1", "ZHIHU-1"})).error(), "未找到当前用户可访问的账号 ZHIHU-1。");
  EXPECT_EQ(publish(request_for({"weibo-1"})).error(), "账号 作者 weibo-1 所属平台暂不支持发布。");
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("missing-" + std::to_string(i));
  // With a thousand unknown ids the error names the first and doesn't grow with the list.
  EXPECT_EQ(publish(request_for(many)).error(), "未找到当前用户可访问的账号 missing-0。");
  EXPECT_EQ(entries().size(), 3u);

  // A platform whose accounts all fail keeps no other from starting, and the answer names what
  // started beside that failure. (A second later, so the new windows' labels differ from the
  // first request's.)
  clock_->advance(std::chrono::seconds(1));
  // Both pages the check could accept have to refuse, or the account would still pass as signed
  // in.
  server_.on("mp.toutiao.com", "/profile_v4/index", FakeResponse::with_status(401));
  server_.on("mp.toutiao.com", "/profile_v4/graphic/publish", FakeResponse::html("<html>扫码登录</html>"));
  // The account's name is the one its first check brought back.
  const std::string toutiao_failed = "账号 头条作者 登录态校验失败：头条号登录态已失效，请重新登录账号。";
  answer = publish(request_for({"zhihu-1", "toutiao-1", "baijiahao-1"}));
  ASSERT_TRUE(answer) << answer.error();
  // The failure comes after everything that started, although Toutiao's turn lies between the
  // other two.
  EXPECT_EQ(*answer, "已启动 1 个百家号正式发布任务。 已启动 1 个知乎正式发布任务。 " + toutiao_failed);
  auto after = entries();
  // Three entries from the first request and two from this one. The failed platform adds none.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].platform_key, "zhihu");
  EXPECT_EQ(after[1].platform_key, "baijiahao");
  EXPECT_EQ(after[0].status, "processing");
  EXPECT_EQ(windows_with("zhihu-publish-").size(), 2u);
  EXPECT_EQ(windows_with("toutiao-publish-").size(), 1u);

  // The failed platform first: the one after it still starts.
  clock_->advance(std::chrono::seconds(1));
  answer = publish(request_for({"toutiao-1", "zhihu-1"}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已启动 1 个知乎正式发布任务。 " + toutiao_failed);
  EXPECT_EQ(windows_with("zhihu-publish-").size(), 3u);

  // With nothing started the request fails with the first failure's text, and records nothing.
  server_.on("www.zhihu.com", "/api/v4/me", FakeResponse::with_status(401));
  server_.on("zhuanlan.zhihu.com", "/write", FakeResponse::with_status(401));
  const auto before = entries().size();
  // Zhihu is named first, yet Toutiao's text is the answer, because Toutiao's turn comes first and
  // the first failure is the one reported.
  answer = publish(request_for({"zhihu-1", "toutiao-1"}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), toutiao_failed);
  EXPECT_EQ(entries().size(), before);
  // Three jobs from the first request, two from the second and one from the third.
  wait_for_watchdogs(6);
}

TEST_F(PublishStarters, MalformedPayloadsAreRefusedBeforeAnythingRuns) {
  add_account("zhihu-1", "zhihu");
  const CommandTable table = build_command_table(testing::fake_desktop());
  const CallContext main{"main", "app://localhost/web"};
  // In turn: no payload, no account ids, ids that are not a list, a title that is a number, a
  // cover with nothing but a name, and a list where the object belongs.
  const char* payloads[] = {
      R"({})",
      R"({"payload":{"title":"t","htmlContent":"<p>x</p>"}})",
      R"({"payload":{"accountIds":"zhihu-1","title":"t","htmlContent":"<p>x</p>"}})",
      R"({"payload":{"accountIds":["zhihu-1"],"title":7,"htmlContent":"<p>x</p>"}})",
      R"({"payload":{"accountIds":["zhihu-1"],"title":"t","htmlContent":"<p>x</p>","coverImages":[{"name":"c"}]}})",
      R"({"payload":[]})",
  };
  for (const char* args : payloads) {
    for (const char* command : {"publish_content_to_connected_accounts", "publish_content_to_baijiahao"}) {
      auto answer = testing::answered_now(handle_ipc_call(table, fake_, events_, &state_, main, command, *json::parse(args)));
      ASSERT_FALSE(answer) << args;
      // The text has to point at the argument that was wrong. A refusal from a later check, such
      // as the one for a blank title, would not mention it.
      EXPECT_NE(answer.error().find("payload"), std::string::npos) << answer.error();
    }
  }
  expect_nothing_started();

  // Mode, category and covers are left out here, and the answer speaks of a formal publish, so a
  // missing mode counts as publish.
  auto answer = testing::answered_now(handle_ipc_call(table, fake_, events_, &state_, main, "publish_content_to_connected_accounts",
                                *json::parse(R"({"payload":{"accountIds":["zhihu-1"],"title":"标题","htmlContent":"<p>x</p>"}})")));
  ASSERT_TRUE(answer) << answer.error();
  // The command's answer is JSON, so the text arrives inside quotes.
  EXPECT_EQ(*answer, "\"已启动 1 个知乎正式发布任务。\"");
  wait_for_watchdogs(1);
}


// A publish whose images are slow holds no other command: the window's list answers at once
// while the images are on their way, a second publish waits its turn behind the first, and
// each answers once its jobs are made, in the order the requests came.
TEST_F(PublishStarters, OtherCommandsAnswerWhileAPublishWaitsForItsImages) {
  using namespace std::chrono_literals;
  add_account("toutiao-1", "toutiao");
  add_account("baijiahao-1", "baijiahao");
  add_account("zhihu-1", "zhihu");
  // The fake server stands in for the outside host, so the switch for loopback images is on while
  // this test runs.
  testing::ScopedEnv stand_ins(std::string(kAllowLoopbackImages).c_str(), "1");

  std::mutex mutex;
  std::condition_variable changed;
  int asked = 0;
  bool released = false;
  server_.on(fakes::kOutsideHost, "/slow.png", fakes::Handler([&](const fakes::RecordedRequest&) {
               std::unique_lock lock(mutex);
               // A running total that is never lowered, so it also shows how many fetches the
               // whole test made.
               ++asked;
               changed.notify_all();
               // A ceiling, so that a publish holding the command thread ends and fails the checks.
               changed.wait_for(lock, 20s, [&] { return released; });
               FakeResponse png;
               // The declared type is wrong on purpose. The image still has to end up with a .png
               // name, which must then come from its first bytes.
               png.headers = {{"Content-Type", "text/plain"}};
               // The length is given because the data holds zero bytes, where a plain C string
               // would end: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
               png.body = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
               return png;
             }));

  const CommandTable table = build_command_table(testing::fake_desktop());
  // The posted calls below are answered through this table, so it has to be in place before they
  // are made.
  ASSERT_TRUE(serve_calls(table));

  std::mutex answers_mutex;
  std::vector<std::pair<std::string, Result<std::string>>> answers;
  const auto answered = [&](std::string which) {
    // The returned callback outlives this call, so it copies the name. The mutex and the list
    // belong to the test and are held by reference.
    return [&, which](Result<std::string> answer) {
      std::lock_guard lock(answers_mutex);
      answers.emplace_back(which, std::move(answer));
    };
  };
  const auto answer_count = [&] {
    std::lock_guard lock(answers_mutex);
    return answers.size();
  };
  const std::string cover = R"("coverLayout":"single","coverImages":[{"name":"c.png","mimeType":"image/png","bytesBase64":"aGVsbG8="}])";
  fake_.post_call("main", "publish_content_to_connected_accounts",
                  R"({"payload":{"accountIds":["toutiao-1","baijiahao-1"],"title":"标题","mode":"publish","category":"科技",)"
                  R"("htmlContent":"<p>正文</p><img src=\"https://outside.example.test/slow.png?1\"><img src=\"https://outside.example.test/slow.png?2\">",)" +
                      cover + "}}",
                  answered("first"));
  fake_.post_call("main", "publish_content_to_connected_accounts",
                  R"({"payload":{"accountIds":["zhihu-1"],"title":"标题二","mode":"publish","htmlContent":"<p>x</p>"}})",
                  answered("second"));
  fake_.run_queued();
  {
    // Both images of the first request's first platform are asked for at once.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return asked >= 2; }));
  }

  // The images are held until the test releases them, so an answer at all shows the command
  // thread free; how fast it came is the machine's business.
  auto logs = fake_.invoke("main", "list_sync_logs", "{}");
  ASSERT_TRUE(logs) << logs.error();
  // Entries are made after the images arrive, so an empty list here shows that the command ran
  // ahead of both publishes.
  EXPECT_EQ(*logs, "[]");  // no request has made its entries yet
  EXPECT_EQ(answer_count(), 0u);
  {
    std::lock_guard lock(mutex);
    // Still two: the second platform doesn't ask for its images while the first is waiting for its
    // own.
    EXPECT_EQ(asked, 2);
    // Changed under the mutex, so a handler can't miss it between testing the condition and going
    // to sleep. Later fetches find it set and don't wait.
    released = true;
  }
  changed.notify_all();

  const auto until = std::chrono::steady_clock::now() + 2min;
  // The test's thread plays the command thread: what the fetching threads hand back runs when the
  // queue is run, so the queue is run again and again until both answers are in or two minutes
  // have passed.
  for (fake_.run_queued(); answer_count() < 2 && std::chrono::steady_clock::now() < until; fake_.run_queued())
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(answer_count(), 2u);
  // Read without the lock, as both answers are in and no call is left to add another.
  EXPECT_EQ(answers[0].first, "first");
  EXPECT_EQ(answers[0].second, "\"已启动 1 个百家号正式发布任务。 已启动 1 个头条号正式发布任务。\"");
  EXPECT_EQ(answers[1].first, "second");
  EXPECT_EQ(answers[1].second, "\"已启动 1 个知乎正式发布任务。\"");
  const auto made = entries();  // newest first
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].platform_key, "zhihu");
  EXPECT_EQ(made[1].platform_key, "toutiao");
  EXPECT_EQ(made[2].platform_key, "baijiahao");
  // Each platform fetched the images once, and its window's script carries them.
  EXPECT_EQ(asked, 4);
  for (const char* prefix : {"toutiao-publish-", "baijiahao-publish-"}) {
    const auto labels = windows_with(prefix);
    ASSERT_EQ(labels.size(), 1u) << prefix;
    const auto window = fake_.window(labels[0]);
    ASSERT_TRUE(window);
    // The name of the second image, so the script is shown to carry more than the first.
    EXPECT_NE(window->options.init_script.find("marvento-image-2.png"), std::string::npos) << prefix;
  }
  wait_for_watchdogs(3);
}

// The system may refuse the thread that fetches the images: that request answers with the
// reason and makes no entry, and the request behind it in the publish lane still starts.
std::atomic<int> refused_threads{0};
// The count goes up before it is compared, and the comparison sees the old value, so exactly the
// launch that finds 0 is refused. It throws the error std::thread gives when the system is out of
// threads, and later launches run on real, detached threads.
void refuse_the_first_thread(std::function<void()> body) {
  if (refused_threads++ == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  std::thread(std::move(body)).detach();
}

TEST_F(PublishStarters, APublishWhoseImageThreadIsRefusedAnswersAndReleasesTheLane) {
  add_account("toutiao-1", "toutiao");
  add_account("zhihu-1", "zhihu");
  const CommandTable table = build_command_table(testing::fake_desktop());
  ASSERT_TRUE(serve_calls(table));

  // The count outlives a test, so it is set back here; otherwise a repeated run in the same
  // process would refuse nothing.
  refused_threads = 0;
  const ThreadLauncher previous = set_thread_launcher(refuse_the_first_thread);
  std::vector<std::pair<std::string, Result<std::string>>> answers;
  const auto answered = [&](std::string which) {
    return [&, which](Result<std::string> answer) { answers.emplace_back(which, std::move(answer)); };
  };
  fake_.post_call("main", "publish_content_to_connected_accounts",
                  R"({"payload":{"accountIds":["toutiao-1"],"title":"标题","mode":"publish","category":"科技",)"
                  R"("htmlContent":"<p>正文</p><img src=\"https://outside.example.test/a.png\">",)"
                  R"("coverLayout":"single","coverImages":[{"name":"c.png","mimeType":"image/png","bytesBase64":"aGVsbG8="}]}})",
                  answered("first"));
  fake_.post_call("main", "publish_content_to_connected_accounts",
                  R"({"payload":{"accountIds":["zhihu-1"],"title":"标题二","mode":"publish","htmlContent":"<p>x</p>"}})",
                  answered("second"));
  // One run has to bring both answers. With its thread refused the first request has nothing to
  // wait for, and it must give up its place for the second to start in the same run.
  fake_.run_queued();
  // Put back before the checks, so an assertion that ends the test early can't leave the refusing
  // launcher to the tests after it.
  set_thread_launcher(previous);

  // At least one, not exactly one: other threads, such as the watchdog of the Zhihu job, go
  // through the launcher too.
  EXPECT_GE(refused_threads, 1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].first, "first");
  ASSERT_FALSE(answers[0].second);
  EXPECT_EQ(answers[0].second.error(), kImageThreadRefusedMessage);
  EXPECT_EQ(answers[1].first, "second");
  EXPECT_EQ(answers[1].second, "\"已启动 1 个知乎正式发布任务。\"");
  const auto made = entries();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].platform_key, "zhihu");
  EXPECT_TRUE(windows_with("toutiao-publish-").empty());
  wait_for_watchdogs(1);
}

// A request's jobs run side by side: every open and every load of an editor is held until a
// second one is in the shell too, which only jobs that do not wait for each other reach. Each
// window still gets its own account's store, script and entry; a system that refuses the
// threads gets them all too.
void refuse_every_thread(std::function<void()>) {
  // The body is never run, so whoever asked for the thread has to notice the error and do the work
  // itself.
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST_F(PublishStarters, ARequestsJobsRunSideBySideEachForItsOwnAccount) {
  // More accounts than may start side by side, so some jobs have to wait for a free worker and a
  // mix-up between jobs would show.
  constexpr std::size_t kAccounts = kSideBySideJobStarts + 3;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kAccounts; ++i) ids.push_back(add_account(fmt::format("zhihu-{}", i), "zhihu").id);

  // Separate gates for opening a window and for loading its editor: jobs that overlap in the first
  // step might still take turns in the second.
  SideBySide gate;
  SideBySide editors;
  fake_.set_open_gate([&](std::string_view) { gate.enter(); });
  fake_.set_navigate_gate([&](std::string_view) { editors.enter(); });
  auto answer = zhihu(request_for(ids));
  // Both gates refer to objects local to this test, so they are taken away before anything later
  // can call them.
  fake_.set_open_gate(nullptr);
  fake_.set_navigate_gate(nullptr);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, fmt::format("已启动 {} 个知乎正式发布任务。", kAccounts));
  EXPECT_FALSE(gate.held_too_long);
  EXPECT_FALSE(editors.held_too_long);
  EXPECT_LE(gate.most_at_once, kSideBySideJobStarts + 1);  // the workers and the caller

  const auto log = entries();
  const auto pending = sessions();
  const auto labels = windows_with("zhihu-publish-");
  ASSERT_EQ(labels.size(), kAccounts);
  std::set<std::string> stores;
  for (const auto& label : labels) {
    const auto& session = pending.at(label);
    // Windows open in whatever order the jobs reach that point, so the place in the request is
    // read from the label: "-2" at the end means ids[2].
    const auto index = std::stoul(label.substr(label.rfind('-') + 1));
    // Keeps a malformed label from indexing past the end of ids.
    ASSERT_LT(index, kAccounts);
    EXPECT_EQ(session.account_id, ids[index]) << label;
    EXPECT_TRUE(label.ends_with(fmt::format("-{}-{}", sanitize_label_fragment(ids[index]), index))) << label;
    const auto entry = std::find_if(log.begin(), log.end(), [&](const SyncLogEntry& e) { return e.id == session.log_id; });
    ASSERT_NE(entry, log.end());
    EXPECT_EQ(entry->account_id, ids[index]);
    const auto window = fake_.window(label);
    ASSERT_TRUE(window);
    const std::string& script = window->options.init_script;
    // The account and the entry written into the script must be this window's own, since the
    // script reports its result under them.
    EXPECT_NE(script.find(fmt::format("\"accountId\":\"{}\"", ids[index])), std::string::npos) << label;
    EXPECT_NE(script.find(fmt::format("\"logId\":\"{}\"", entry->id)), std::string::npos) << label;
    EXPECT_EQ(window->navigations.back(), "https://zhuanlan.zhihu.com/write");
    // Duplicates collapse in the set, so its size equals the number of accounts only if no two
    // windows share a store.
    stores.insert(data_store_dir_name(*window->options.data_store));
  }
  EXPECT_EQ(stores.size(), kAccounts);
  wait_for_watchdogs(kAccounts);

  // Other accounts: the same ones would get the same window labels at this stopped clock.
  for (const char* id : {"zhihu-x", "zhihu-y", "zhihu-z"}) add_account(id, "zhihu");
  const ThreadLauncher previous = set_thread_launcher(refuse_every_thread);
  // No thread can be had, so the jobs have to run on the calling thread, one after another, and
  // all three must still start.
  answer = zhihu(request_for({"zhihu-x", "zhihu-y", "zhihu-z"}));
  set_thread_launcher(previous);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已启动 3 个知乎正式发布任务。");
  EXPECT_EQ(windows_with("zhihu-publish-").size(), kAccounts + 3);  // (their watchdogs were refused too)
}

TEST_F(PublishStarters, AccountsAreCheckedSideBySideAndCountedInTheRequestsOrder) {
  // More accounts than may be checked at once, so the limit on overlapping checks is put to the
  // test.
  constexpr std::size_t kAccounts = kSideBySideChecks + 4;
  AccountList list;
  std::vector<std::string> ids;
  std::vector<std::string> passing;
  for (std::size_t i = 0; i < kAccounts; ++i) {
    auto account = publish_account(fmt::format("zhihu-{}", i), "zhihu", "u1", temp_ / "profiles");
    // Accounts 1, 4, 7 and so on are expired. Spread among the good ones, they would upset the
    // recorded order if results were counted as they arrive and not by place.
    if (i % 3 == 1) account.native_cookies = {StoredCookie{"z_c0", "expired", ".zhihu.com", "/", true, true}};
    else passing.push_back(account.id);
    ids.push_back(account.id);
    list.push_back(std::move(account));
  }
  put_accounts(list);

  SideBySide gate;
  server_.on("zhuanlan.zhihu.com", "/write", FakeResponse::with_status(401));
  server_.on("www.zhihu.com", "/api/v4/me", fakes::Handler([&](const fakes::RecordedRequest& request) {
               // The gate sits inside the server's answer, so a second check must have sent its
               // own request while the first is still unanswered.
               gate.enter();
               if (request.header("Cookie") == "z_c0=expired") return FakeResponse::with_status(401);
               return FakeResponse::json(R"({"name":"知乎作者"})");
             }));

  auto answer = zhihu(request_for(ids));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(gate.held_too_long);
  EXPECT_LE(gate.most_at_once, kSideBySideChecks + 1);  // the threads and the caller
  EXPECT_EQ(*answer, fmt::format("已启动 {} 个知乎正式发布任务，{} 个账号未通过登录态校验。", passing.size(),
                                 kAccounts - passing.size()));
  std::vector<std::string> recorded;  // the last account's entry comes first
  // The log has the newest entry first. Putting each one at the front turns that round, back into
  // the order of the request.
  for (const auto& entry : entries()) recorded.insert(recorded.begin(), entry.account_id);
  EXPECT_EQ(recorded, passing);
  ASSERT_TRUE(entries().front().retry_draft);
  EXPECT_EQ(entries().front().retry_draft->account_ids, passing);
  for (const auto& account : accounts()) {
    // An account missing from the passing list must have been marked expired, so each result is
    // shown to have landed on its own account although the checks overlapped.
    const bool refused = std::find(passing.begin(), passing.end(), account.id) == passing.end();
    EXPECT_EQ(account.status, refused ? "expired" : "connected") << account.id;
  }
  wait_for_watchdogs(passing.size());
}

}  // namespace
}  // namespace marvento
