/*
 * Checks how a report from a publish window settles its job: which window and ids are accepted,
 * what becomes of the log entry and the account, and whether the window closes. A test starts a
 * job with start_job, shapes a payload with report_for, sends it with report, and reads the entry
 * and account again by id. Entry and account are stored before the job starts, since the report
 * writes its outcome into them. A report refused for its window, ids or text length leaves
 * session, window and entry untouched; an accepted one ends the session, so a second report finds
 * none.
 */
#include "publish/publish_results.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "accounts/identifiers.hpp"
#include "publish/publish_jobs.hpp"
#include "support/publish_fixture.hpp"

namespace marvento {
namespace {

using testing::ScopedEnv;

// The draft editor's address is the article's address with "/edit" after it. The tables use the
// pair to show that only the first counts as a published article's page, while the second is kept
// as the address of a saved draft.
constexpr const char* kArticle = "https://zhuanlan.zhihu.com/p/123456";
constexpr const char* kDraftEditor = "https://zhuanlan.zhihu.com/p/123456/edit";

// Gives each test its own stores, fake shell and job counter, and the helpers that start a job and
// send its report. Jobs of one test share the same log and account list, so the helpers look
// records up by id and not by position.
class PublishResults : public testing::PublishFixture {
 protected:
  // A running job of the platform: its entry in the log, its window, its session.
  struct Job {
    // The account as it was before the report, with the status "expired"; account_of gives the
    // present one.
    ConnectedAccount account;
    // The entry as it was put into the log; only its id and operation are used afterwards, and
    // entry_of gives the stored state.
    SyncLogEntry entry;
    // The label of the job's window, which is also the key of its session.
    std::string label;
  };
  // Builds the whole state a report needs: an account, a "processing" entry that names it, then
  // the platform's own start function, which opens the window and the session. Any key other than
  // "zhihu" or "toutiao" starts a Baijiahao job.
  Job start_job(const std::string& platform_key, const std::string& operation = "publish") {
    const std::string id = platform_key + "-" + std::to_string(++jobs_);
    auto account = add_account(id, platform_key);
    // Starting from "expired" makes both results visible: a report that confirms the sign-in has
    // to change the status, and one that leaves it alone is seen to leave it.
    account.status = "expired";
    auto list = accounts();
    // The account just added is taken to be the last of the list. Its changed copy has to be
    // written back, since editing the local copy alone would not reach the store.
    list.back() = account;
    put_accounts(list);
    // The counter gives the second job of a test the entry id "sync-2-1", so no two jobs of a test
    // share an entry.
    auto entry = testing::make_entry("sync-" + std::to_string(jobs_) + "-1", id, "u1", "processing",
                                     testing::kPublishNow, platform_key, operation);
    auto log = entries();
    // New entries go to the front, as the log is kept newest first.
    log.insert(log.begin(), entry);
    put_entries(log);
    const PublishJob job{.account = account, .entry = entry, .title = "t", .html = "<p>x</p>", .category = "c",
                         .operation = operation, .cover_layout = "single"};
    Result<void> started;
    if (platform_key == "zhihu") {
      started = start_zhihu_publish_job(fake_, state_, job);
    } else if (platform_key == "toutiao") {
      started = start_toutiao_publish_job(fake_, state_, job);
    } else {
      started = start_baijiahao_publish_job(fake_, state_, job);
    }
    EXPECT_TRUE(started) << started.error();
    // Windows of earlier jobs of the same platform may still be open, so the last label with the
    // prefix is taken as this job's.
    return {account, entry, windows_with(platform_key + "-publish-").back()};
  }
  // Fills a report that matches the job's session, so a test changes only the field it is about.
  // The sent article address stays unset, and the page texts are empty so that they confirm
  // nothing about the sign-in.
  PublishResultPayload report_for(const Job& job, std::string status, std::string url = "https://example.org/") {
    PublishResultPayload payload;
    payload.account_id = job.account.id;
    payload.log_id = job.entry.id;
    payload.url = std::move(url);
    payload.title = "";
    payload.body_text = "";
    payload.status = std::move(status);
    payload.status_message = "脚本的消息";
    payload.result_type = job.entry.operation;
    return payload;
  }
  using Report = Result<std::string> (*)(Shell&, EventSink&, const AppState&, std::string_view,
                                         const PublishResultPayload&);
  // The three report commands share one signature, which lets a table or a test pass the command
  // as a pointer and send the same payload through the wrong platform's command.
  Result<std::string> report(Report command, std::string_view label, const PublishResultPayload& payload) {
    return command(fake_, events_, state_, label, payload);
  }
  // An entry that is gone comes back as a default one, so the comparison in the test fails without
  // a crash.
  SyncLogEntry entry_of(const Job& job) {
    for (const auto& entry : entries())
      if (entry.id == job.entry.id) return entry;
    return {};
  }
  ConnectedAccount account_of(const Job& job) {
    for (const auto& account : accounts())
      if (account.id == job.account.id) return account;
    return {};
  }
  // Raised before each use, so the first job is number 1.
  int jobs_ = 0;
};

// Sends one valid payload from wrong windows, through wrong commands and with wrong ids before
// sending it properly. That it succeeds at the end shows that none of the refusals used up the
// session.
TEST_F(PublishResults, OnlyTheJobsOwnWindowSettlesIt) {
  const Job job = start_job("zhihu");
  const Job other = start_job("toutiao");
  const auto payload = report_for(job, "success", kArticle);
  // The labels cover the main window, a login window of the same platform, another platform's
  // publish window and a near miss with an underscore in place of the hyphen. The string is passed
  // as c_str() because the braced list needs elements of one type.
  for (const std::string label : {"main", "zhihu-login-1", other.label.c_str(), "zhihu_publish-1"}) {
    EXPECT_EQ(report(report_zhihu_publish_result, label, payload).error(), "Unexpected Zhihu publish callback window.");
  }
  EXPECT_EQ(report(report_toutiao_publish_result, job.label, payload).error(),
            "Unexpected Toutiao publish callback window.");
  EXPECT_EQ(report(report_baijiahao_publish_result, job.label, payload).error(),
            "Unexpected Baijiahao publish callback window.");
  // The bare prefix passes the check of the window's kind and fails one step later, at the session
  // lookup, hence the different message.
  EXPECT_EQ(report(report_zhihu_publish_result, "zhihu-publish-", payload).error(), "No active publish session was found.");

  // A report for another account or entry changes nothing, the job's session included.
  auto foreign = payload;
  // Each foreign payload has just one wrong id, the log entry's here and the account's below. Both
  // ids belong to a real running job, so the refusal comes from the comparison with the session
  // and not from an unknown id.
  foreign.log_id = other.entry.id;
  EXPECT_EQ(report(report_zhihu_publish_result, job.label, foreign).error(),
            "The publish result does not match the active publish session.");
  foreign = payload;
  foreign.account_id = other.account.id;
  EXPECT_EQ(report(report_zhihu_publish_result, job.label, foreign).error(),
            "The publish result does not match the active publish session.");
  EXPECT_EQ(sessions().size(), 2u);
  EXPECT_EQ(entry_of(job).status, "processing");
  EXPECT_EQ(account_of(job).status, "expired");
  EXPECT_TRUE(fake_.has_window(job.label));
  EXPECT_TRUE(events_.events().empty());

  // The job's own report settles it, once.
  auto answer = report(report_zhihu_publish_result, job.label, payload);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, fmt::format("知乎发布任务 {} 当前状态：success。", job.entry.id));
  EXPECT_FALSE(fake_.has_window(job.label));
  EXPECT_FALSE(sessions().contains(job.label));
  EXPECT_EQ(report(report_zhihu_publish_result, job.label, payload).error(), "No active publish session was found.");
  // The Zhihu job was started first, so the later Toutiao job is at index 0 and this one at index
  // 1. Comparing with the file shows that the outcome was also written to disk.
  EXPECT_EQ(stored_entries()[1], entry_of(job));
  // The exact list also proves that the second report raised no event, and it fixes the order: the
  // account is written before the log.
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"accounts-updated", "sync-logs-updated"}));
}

// Tries each limited field on each platform, then shows that the jobs are still open and that one
// can still be settled.
TEST_F(PublishResults, AReportWithATextOverItsLimitIsRefusedAndTheJobStaysOpen) {
  const Job zhihu = start_job("zhihu");
  const Job toutiao = start_job("toutiao");
  const Job baijiahao = start_job("baijiahao");
  struct Case {
    std::string key;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*grow)(PublishResultPayload&);
    std::string error;
  };
  // Most texts are one character over the limit: 1001 against 1000, 8193 against 8192, 65 against
  // 64. The url has its 20-character start before 8192 letters, 8212 in all, and the message is 3
  // MiB long to show that size alone does not get it through.
  const std::vector<Case> cases = {
      {"url", [](PublishResultPayload& p) { p.url = "https://example.org/" + std::string(8192, 'a'); },
       "The reported url is longer than 8192 characters."},
      {"title", [](PublishResultPayload& p) { p.title = std::string(1001, 't'); },
       "The reported title is longer than 1000 characters."},
      {"statusMessage", [](PublishResultPayload& p) { p.status_message = std::string(3u << 20, 'm'); },
       "The reported statusMessage is longer than 2000 characters."},
      {"publishedUrl", [](PublishResultPayload& p) { p.published_url = std::string(8193, 'p'); },
       "The reported publishedUrl is longer than 8192 characters."},
      {"status", [](PublishResultPayload& p) { p.status = std::string(65, 's'); },
       "The reported status is longer than 64 characters."},
  };
  // The order matters, as the page text check below takes the entries at 1 and 2 for Toutiao and
  // Baijiahao.
  const std::vector<std::pair<const Job*, Report>> jobs = {{&zhihu, report_zhihu_publish_result},
                                                           {&toutiao, report_toutiao_publish_result},
                                                           {&baijiahao, report_baijiahao_publish_result}};
  for (const auto& [job, command] : jobs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(job->label + " " + c.key);
      // A fresh payload for each case keeps the field of the previous case from causing the
      // refusal.
      auto payload = report_for(*job, "success");
      c.grow(payload);
      auto answer = report(command, job->label, payload);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // The page text that Toutiao and Baijiahao cut at 8,000 characters; Zhihu sends its editor's
  // whole text, an article's length.
  for (const auto& [job, command] : {jobs[1], jobs[2]}) {
    auto payload = report_for(*job, "success");
    payload.body_text = std::string(8001, 'b');
    EXPECT_EQ(report(command, job->label, payload).error(), "The reported bodyText is longer than 8000 characters.");
  }
  EXPECT_EQ(sessions().size(), 3u);
  for (const Job* job : {&zhihu, &toutiao, &baijiahao}) {
    EXPECT_EQ(entry_of(*job).status, "processing");
    EXPECT_TRUE(fake_.has_window(job->label));
  }
  EXPECT_TRUE(events_.events().empty());

  // A Zhihu page text of 100,000 characters is accepted, and the job settles normally after its
  // five refusals.
  auto article = report_for(zhihu, "success", kArticle);
  article.body_text = std::string(100'000, 'b');
  ASSERT_TRUE(report(report_zhihu_publish_result, zhihu.label, article));
  EXPECT_EQ(entry_of(zhihu).status, "success");
}

// Runs one job per row and checks the entry, the account and the answer together, because the
// three are decided from different parts of the report.
TEST_F(PublishResults, ZhihuOutcomes) {
  struct Case {
    const char* name;
    // The fields from here to the body go into the job and its report; those from entry_status on
    // are what the stores must hold afterwards.
    std::string operation;
    std::string result_type;
    std::string status;
    std::string url;
    std::optional<std::string> published_url;
    std::string body;  // "登录知乎" keeps the sign-in unconfirmed, "写文章" confirms it
    std::string entry_status;
    std::string entry_message;
    std::optional<std::string> entry_published_url;
    std::string account_status;
    std::string account_message;
  };
  // This text replaces the script's message when the article's address, and not the reported
  // status, made the job a success.
  const std::string fixed = "知乎文章已进入正式文章页，已按发布成功处理。";
  const std::string publish_ok = "知乎登录状态正常，可继续发布。";
  const std::string draft_ok = "知乎登录状态正常，可继续保存草稿。";
  const std::string expired = "知乎登录态已失效，请重新登录账号。";
  // In the first row the script reports "failure", but the url is an article page: the entry
  // becomes "success" with the fixed text and that address, and the account "connected", although
  // the page text asks for a sign-in. With "success" elsewhere and a sent address that is no
  // article, the entry succeeds without an address. "Draft " shows that the result type is
  // compared without blanks and case, while the status "Success" has to match exactly and so
  // fails.
  const Case cases[] = {
      {"article page beats a reported failure", "publish", "publish", "failure", kArticle, std::nullopt, "登录知乎",
       "success", fixed, kArticle, "connected", publish_ok},
      {"exact success keeps the script's text", "publish", "publish", "success", kArticle, std::nullopt, "登录知乎",
       "success", "脚本的消息", kArticle, "connected", publish_ok},
      {"published is not exactly success", "publish", "publish", "published", kArticle, std::nullopt, "登录知乎",
       "success", fixed, kArticle, "connected", publish_ok},
      {"a draft never takes the article rule", "draft", "draft", "failure", kArticle, std::nullopt, "登录知乎",
       "failure", "脚本的消息", std::nullopt, "expired", expired},
      {"draft success keeps its editor address", "draft", "draft", "success", kDraftEditor, std::nullopt, "登录知乎",
       "success", "脚本的消息", kDraftEditor, "connected", draft_ok},
      {"success elsewhere has no address", "publish", "publish", "success", "https://zhuanlan.zhihu.com/write",
       "https://example.org/x", "登录知乎", "success", "脚本的消息", std::nullopt, "connected", publish_ok},
      {"sent article address", "publish", "publish", "failure", "https://zhuanlan.zhihu.com/write", kArticle,
       "登录知乎", "success", fixed, kArticle, "connected", publish_ok},
      {"result type with blanks", "publish", "Draft ", "success", kDraftEditor, std::nullopt, "登录知乎", "success",
       "脚本的消息", kDraftEditor, "connected", draft_ok},
      {"invalid result type takes the session's", "draft", "other", "success", kDraftEditor, std::nullopt,
       "登录知乎", "success", "脚本的消息", kDraftEditor, "connected", draft_ok},
      {"auth error, confirmed", "publish", "publish", "auth_error", "https://zhuanlan.zhihu.com/write",
       std::nullopt, "写文章", "failure", "脚本的消息", std::nullopt, "connected", publish_ok},
      {"capital Success fails", "publish", "publish", "Success", "https://zhuanlan.zhihu.com/write", std::nullopt,
       "登录知乎", "failure", "脚本的消息", std::nullopt, "expired", expired},
      {"processing leaves the account's status", "publish", "publish", "processing",
       "https://zhuanlan.zhihu.com/write", std::nullopt, "登录知乎", "processing", "脚本的消息", std::nullopt,
       "expired", "已连接"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Job job = start_job("zhihu", c.operation);
    auto payload = report_for(job, c.status, c.url);
    // Replaces the operation that report_for copied from the entry, since some rows send a type
    // that differs from it.
    payload.result_type = c.result_type;
    payload.published_url = c.published_url;
    payload.body_text = c.body;
    auto answer = report(report_zhihu_publish_result, job.label, payload);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, fmt::format("知乎发布任务 {} 当前状态：{}。", job.entry.id, c.entry_status));
    const auto entry = entry_of(job);
    EXPECT_EQ(entry.status, c.entry_status);
    EXPECT_EQ(entry.status_message, c.entry_message);
    EXPECT_EQ(entry.published_url, c.entry_published_url);
    EXPECT_EQ(entry.finished_at, static_cast<std::uint64_t>(testing::kPublishNow));
    // The stored operation stays what the job was started with: the row that sends "Draft " still
    // has "publish" here, and its result type shows only in the account's message.
    EXPECT_EQ(entry.operation, c.operation);
    const auto account = account_of(job);
    EXPECT_EQ(account.status, c.account_status);
    EXPECT_EQ(account.status_message, c.account_message);
    // The account takes the reported page address whatever the outcome, failures included.
    EXPECT_EQ(account.login_url, c.url);
    EXPECT_EQ(account.last_checked_at, static_cast<std::uint64_t>(testing::kPublishNow));
    // The window's cookies are the account's now.
    EXPECT_EQ(account.cookie_snapshot, "z_c0=secret");
  }
}

// Covers the rules these two platforms share, with the account status as the part that depends on
// the page and the message.
TEST_F(PublishResults, ToutiaoAndBaijiahaoOutcomes) {
  struct Case {
    const char* name;
    std::string platform;
    std::string status;
    std::string status_message;
    std::string url;
    std::optional<std::string> published_url;
    std::string entry_status;
    std::optional<std::string> entry_published_url;
    std::string account_status;
  };
  const std::string tt_editor = "https://mp.toutiao.com/profile_v4/graphic/publish";  // confirmed with cookies
  const std::string signed_out = "https://passport.baidu.com/v2/?login";
  // Without a sent address a success takes the page's own url, but a sent empty string counts as
  // sent and is stored empty. A failure stores an address only when one was sent. An entry can
  // fail while its account is "connected", when the page shows a signed-in editor, and it can
  // succeed while the account needs verification, when the message says so.
  const Case cases[] = {
      {"toutiao draft_saved", "toutiao", "draft_saved", "ok", "https://example.org/", std::nullopt, "success",
       "https://example.org/", "connected"},
      {"toutiao empty sent address", "toutiao", "success", "ok", "https://example.org/", "", "success", "",
       "connected"},
      {"toutiao failure without address", "toutiao", "failure", "no", "https://example.org/", std::nullopt,
       "failure", std::nullopt, "expired"},
      {"toutiao auth error on a signed-in page", "toutiao", "auth_error", "no", tt_editor, std::nullopt, "failure",
       std::nullopt, "connected"},
      {"baijiahao verification beats success", "baijiahao", "success", "账号需要验证通过才可发文", signed_out,
       std::nullopt, "success", signed_out, "verification_required"},
      {"baijiahao failure with an address", "baijiahao", "failure", "no", signed_out, "https://x.example/1",
       "failure", "https://x.example/1", "expired"},
      {"baijiahao capital Success", "baijiahao", "Success", "no", signed_out, std::nullopt, "failure",
       std::nullopt, "expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Job job = start_job(c.platform);
    auto payload = report_for(job, c.status, c.url);
    payload.status_message = c.status_message;
    payload.published_url = c.published_url;
    const bool toutiao = c.platform == "toutiao";
    auto answer = report(toutiao ? report_toutiao_publish_result : report_baijiahao_publish_result, job.label, payload);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, fmt::format("{}发布任务 {} 当前状态：{}。", toutiao ? "头条号" : "百家号", job.entry.id,
                                   c.entry_status));
    const auto entry = entry_of(job);
    EXPECT_EQ(entry.status, c.entry_status);
    EXPECT_EQ(entry.status_message, c.status_message);
    EXPECT_EQ(entry.published_url, c.entry_published_url);
    EXPECT_EQ(account_of(job).status, c.account_status);
    EXPECT_FALSE(fake_.has_window(job.label));
  }
}

// Checks the switches that keep a window open, then three kinds of trouble with the stores or the
// window while a report is handled.
TEST_F(PublishResults, KeepOpenSwitchesAndStoreFailures) {
  {
    // " yes " is accepted with its blanks, and "0" below counts as off. The braces limit each
    // ScopedEnv object to one job.
    ScopedEnv keep("MARVENTO_KEEP_BJH_PUBLISH_WINDOW_OPEN", " yes ");
    const Job job = start_job("baijiahao");
    ASSERT_TRUE(report(report_baijiahao_publish_result, job.label, report_for(job, "success")));
    EXPECT_TRUE(fake_.has_window(job.label));
  }
  {
    ScopedEnv keep("MARVENTO_KEEP_ZH_PUBLISH_WINDOW_OPEN", "0");
    const Job job = start_job("zhihu");
    ASSERT_TRUE(report(report_zhihu_publish_result, job.label, report_for(job, "success")));
    EXPECT_FALSE(fake_.has_window(job.label));
  }

  // The window cannot list its cookies: the account's cookie fields stay.
  const Job job = start_job("toutiao");
  // Only the "cookies" operation fails; an empty optional lets the other operations through, so
  // the report itself still succeeds.
  fake_.set_fault([](std::string_view op, std::string_view) -> std::optional<std::string> {
    return op == "cookies" ? std::optional<std::string>("gone") : std::nullopt;
  });
  ASSERT_TRUE(report(report_toutiao_publish_result, job.label, report_for(job, "success")));
  EXPECT_EQ(account_of(job).native_cookies, job.account.native_cookies);
  // Taken away before the next job starts, so that the last check meets only the missing entry.
  fake_.set_fault(nullptr);

  // The entry was removed meanwhile; an account removed meanwhile is simply not written.
  const Job gone = start_job("zhihu");
  // Empties the log while the session and the window are still open, so the report passes every
  // check and fails only when it comes to write the entry.
  put_entries({});
  events_.clear();
  EXPECT_EQ(report(report_zhihu_publish_result, gone.label, report_for(gone, "success")).error(),
            "The publish log entry no longer exists.");
  // The account was written before the entry was found missing, and that write is not taken back.
  // The window stays open because the report failed.
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"accounts-updated"}));
  EXPECT_TRUE(fake_.has_window(gone.label));
}

}  // namespace
}  // namespace marvento
