/*
 * Runs publish jobs for three platforms against a fake clock and checks what happens once 180
 * seconds pass without a result. Each test starts its jobs, waits for their watchdogs, and only
 * then moves the clock. Afterwards it reads the log entry, account, session and window back from
 * the fixture. The cases cover a plain timeout, jobs already reported or closed, a poisoned
 * session map, and clearing the log while a job runs.
 */
#include "publish/publish_timeout.hpp"

#include <gtest/gtest.h>

#include "publish/publish_jobs.hpp"
#include "publish/publish_results.hpp"
#include "support/publish_fixture.hpp"

namespace marvento {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;

class PublishTimeout : public testing::PublishFixture {
 protected:
  // The account and entry are copies from before the job started. Use entry_of and account_of for
  // the current state.
  struct Job {
    ConnectedAccount account;
    SyncLogEntry entry;
    std::string label;
  };
  Job start_job(const std::string& id, const std::string& platform_key, const std::string& operation,
                std::string account_status = "connected") {
    auto account = add_account(id, platform_key);
    account.status = account_status;
    auto list = accounts();
    // Relies on add_account putting the new account last in the list.
    list.back() = account;
    put_accounts(list);
    auto entry = testing::make_entry("sync-" + id, id, "u1", "processing", testing::kPublishNow, platform_key,
                                     operation);
    auto log = entries();
    log.insert(log.begin(), entry);
    put_entries(log);
    const PublishJob job{.account = account, .entry = entry, .title = "t", .html = "<p>x</p>", .category = "c",
                         .operation = operation, .cover_layout = "single"};
    // A key other than "zhihu" or "toutiao" starts a Baijiahao job.
    Result<void> started = platform_key == "zhihu"     ? start_zhihu_publish_job(fake_, state_, job)
                           : platform_key == "toutiao" ? start_toutiao_publish_job(fake_, state_, job)
                                                       : start_baijiahao_publish_job(fake_, state_, job);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(started) << started.error();
    // Two jobs on one platform share the label prefix, so the last match is taken as the window
    // just opened.
    return {account, entry, windows_with(platform_key + "-publish-").back()};
  }
  // An unknown id yields an empty entry, whose status matches none of the expected ones.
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
  // Moves the clock and waits until the watchdogs that woke have done their work.
  void advance(std::chrono::seconds by, std::size_t still_sleeping) {
    clock_->advance_and_settle(by);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(clock_->running_threads(), still_sleeping);
  }
};

TEST_F(PublishTimeout, AJobWithoutResultFailsAfter180Seconds) {
  const Job zhihu = start_job("zhihu-1", "zhihu", "draft", "expired");
  const Job toutiao = start_job("toutiao-1", "toutiao", "publish");
  // The capital D is deliberate input: the label is chosen by exact comparison, so the message
  // expected below says 正式发布, not 草稿同步.
  const Job baijiahao = start_job("baijiahao-1", "baijiahao", "Draft");
  wait_for_watchdogs(3);

  // One second short of the limit, all three watchdogs must still sleep and the sessions must
  // remain.
  advance(179s, 3);
  EXPECT_EQ(entry_of(zhihu).status, "processing");
  EXPECT_EQ(sessions().size(), 3u);

  // 179 + 1 reaches exactly 180 seconds, which already counts as timed out.
  advance(1s, 0);
  struct Expect {
    const Job* job;
    const char* entry_message;
    const char* account_message;
  } expected[] = {
      {&zhihu, "知乎草稿同步超过 180 秒未完成，已自动标记为同步失败。", "上一次知乎任务已超时结束，请检查必填项后重试。"},
      {&toutiao, "头条号正式发布超过 180 秒未完成，已自动标记为同步失败。",
       "上一次头条号任务已超时结束，请检查必填项后重试。"},
      {&baijiahao, "百家号正式发布超过 180 秒未完成，已自动标记为同步失败。",
       "上一次百家号任务已超时结束，请检查必填项后重试。"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.job->label);
    const auto entry = entry_of(*e.job);
    EXPECT_EQ(entry.status, "failure");
    EXPECT_EQ(entry.status_message, e.entry_message);
    EXPECT_EQ(entry.finished_at, static_cast<std::uint64_t>(testing::kPublishNow + 180));
    const auto account = account_of(*e.job);
    EXPECT_EQ(account.status, "connected");  // also the one that was "expired"
    EXPECT_EQ(account.status_message, e.account_message);
    EXPECT_FALSE(fake_.has_window(e.job->label));
  }
  EXPECT_TRUE(sessions().empty());
  EXPECT_EQ(stored_entries(), entries());

  // A result that comes late finds nothing and changes nothing.
  PublishResultPayload late;
  // The ids are the job's real ones, so the refusal comes from the session that the timeout
  // removed.
  late.account_id = zhihu.account.id;
  late.log_id = zhihu.entry.id;
  late.status = "success";
  late.url = "https://zhuanlan.zhihu.com/p/1";
  fake_.set_page(zhihu.label, late.url, "");  // as if the window were still there
  EXPECT_EQ(report_zhihu_publish_result(fake_, events_, state_, zhihu.label, late).error(),
            "No active publish session was found.");
  EXPECT_EQ(entry_of(zhihu).status, "failure");
}

TEST_F(PublishTimeout, ASettledJobsWatchdogDoesNothing) {
  ScopedEnv keep("MARVENTO_KEEP_TT_PUBLISH_WINDOW_OPEN", "1");
  const Job reported = start_job("toutiao-1", "toutiao", "publish");
  const Job closed_by_user = start_job("toutiao-2", "toutiao", "publish");
  wait_for_watchdogs(2);

  PublishResultPayload result;
  result.account_id = reported.account.id;
  result.log_id = reported.entry.id;
  result.status = "success";
  result.url = "https://mp.toutiao.com/profile_v4/graphic/publish";
  ASSERT_TRUE(report_toutiao_publish_result(fake_, events_, state_, reported.label, result));
  // Taken after the report and before the clock moves, so a later difference could only come from
  // the timeout.
  const auto settled = entry_of(reported);
  const auto settled_account = account_of(reported);
  // Closing the window does not settle the job; its entry still gets the timeout message below.
  fake_.fire_user_close(closed_by_user.label);
  // The removed account's job still fails, with the generic platform word.
  auto list = accounts();
  std::erase_if(list, [&](const ConnectedAccount& a) { return a.id == closed_by_user.account.id; });
  put_accounts(list);

  advance(180s, 0);
  EXPECT_EQ(entry_of(reported), settled);
  EXPECT_EQ(account_of(reported), settled_account);
  EXPECT_TRUE(fake_.has_window(reported.label));  // kept open by the switch, left alone
  EXPECT_EQ(entry_of(closed_by_user).status_message, "媒体平台正式发布超过 180 秒未完成，已自动标记为同步失败。");
  // The timeout must not bring the removed account back.
  EXPECT_EQ(accounts().size(), 1u);
}

TEST_F(PublishTimeout, APoisonedSessionMapLeavesTheJobAlone) {
  const Job job = start_job("zhihu-1", "zhihu", "publish");
  wait_for_watchdogs(1);
  // With the map poisoned the watchdog cannot claim the session, so it touches neither entry nor
  // window. It still ends, hence the 0 in the next line.
  testing::poison(state_->pending_publish_sessions);
  advance(180s, 0);
  EXPECT_EQ(entry_of(job).status, "processing");
  EXPECT_TRUE(fake_.has_window(job.label));
}

TEST_F(PublishTimeout, ClearingTheLogWaitsForTheUsersRunningJobs) {
  const Job job = start_job("zhihu-1", "zhihu", "publish");
  wait_for_watchdogs(1);
  EXPECT_EQ(clear_sync_logs(state_, events_).error(), "仍有发布任务在执行，暂时不能清空同步日志。");
  // A refused clear must leave the entry in place.
  EXPECT_EQ(entries().size(), 1u);

  // Another user's running job does not hold this user back.
  set_user("u2");
  EXPECT_EQ(*clear_sync_logs(state_, events_), "已清空同步日志。");
  set_user("u1");

  // The timeout turns the running entry into a failure, which lifts the block on clearing.
  advance(180s, 0);
  EXPECT_EQ(*clear_sync_logs(state_, events_), "已清空同步日志。");
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace marvento
