/*
 * Runs the same set of tests for the Zhihu and Toutiao progress reports, with the expected texts
 * taken from a table of platforms. A report names an account, a log entry and a message, and is
 * matched against the pending session stored under the calling window's label. When it is
 * accepted, the log entry changes in memory, the list is written to disk and an event is emitted,
 * in that order; the refusal tests show that earlier checks leave all three alone. The last test
 * goes through the command table instead of calling the function directly.
 */
#include <gtest/gtest.h>

#include "support/command_reply.hpp"

#include <string>
#include <vector>

#include "app/commands.hpp"
#include "core/clock.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"
#include "publish/progress_reports.hpp"
#include "storage/paths.hpp"

namespace marvento {
namespace {

using testing::make_entry;
using testing::ManualClock;
using testing::poison;

// The entries are seeded with the earlier time and the clock stands 100 seconds later, so an
// updated_at equal to kNow can only come from the report.
constexpr std::uint64_t kStart = 1'700'000'000;
constexpr std::uint64_t kNow = 1'700'000'100;

using Report = Result<std::string> (*)(const AppState&, EventSink&, std::string_view, const PublishProgressPayload&);

// One row per platform: the function under test, its command name and the exact answers it gives.
// A further platform needs a row here, and the tests pick it up.
struct Platform {
  const char* key;
  Report report;
  const char* command;
  const char* other_window;  // a publish window of the other platform
  // The answer contains the log id, so it fits reports for sync-1-1 and no other entry.
  const char* accepted;
  const char* unexpected;
  const char* ignored;
  const char* skipped;  // followed by " because task <id> is already <status>."
};

const Platform kPlatforms[] = {
    {"zhihu", report_zhihu_publish_progress, "report_zhihu_publish_progress", "toutiao-publish-1-acc-0",
     "知乎发布任务 sync-1-1 已更新进度。", "Unexpected Zhihu publish progress callback window.",
     "Ignored empty Zhihu progress update.", "Skipped Zhihu progress update"},
    {"toutiao", report_toutiao_publish_progress, "report_toutiao_publish_progress", "zhihu-publish-1-acc-0",
     "头条号发布任务 sync-1-1 已更新进度。", "Unexpected Toutiao publish progress callback window.",
     "Ignored empty Toutiao progress update.", "Skipped Toutiao progress update"},
};

// GoogleTest finds this by argument-dependent lookup and prints the key; otherwise it would dump
// the bytes of the struct in failure messages.
void PrintTo(const Platform& value, std::ostream* out) { *out << value.key; }

class PublishProgress : public testing::StoreFixture, public ::testing::WithParamInterface<Platform> {
 protected:
  // The tests address the four entries by position: 0 is the running job, 1 a finished one, 2 a
  // syncing one of another account, and 3 a failed one.
  PublishProgress()
      : clock_(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(kNow))),
        state_({}, {make_entry("sync-1-1", "acc", "u1", "processing", kStart, GetParam().key),
                    make_entry("sync-1-2", "acc", "u1", "success", kStart, GetParam().key),
                    make_entry("sync-1-3", "acc2", "u1", "syncing", kStart, GetParam().key),
                    make_entry("sync-1-4", "acc", "u1", "failure", kStart, GetParam().key)}) {
    // The label starts with the platform's publish prefix, which the report checks before it looks
    // for a session.
    label_ = std::string(GetParam().key) + "-publish-1700000000000-acc-0";
    add_session(label_, "acc", "sync-1-1");
    **state_->active_desktop_user.lock("x") = "u1";
  }

  void add_session(const std::string& label, std::string account, std::string log) {
    (**state_->pending_publish_sessions.lock("x"))[label] = PendingPublishSession{"u1", account, log, "publish"};
  }
  // The stage is fixed here, so a test of the stage limit has to build its own payload.
  Result<std::string> report(std::string_view label, std::string account, std::string log, std::string message) {
    return GetParam().report(state_, events_, label, PublishProgressPayload{account, log, message, "fill-title"});
  }
  // Returns a copy, and the lock is released at the end of the statement, so a snapshot taken
  // before a report stays as it was and does not block the report.
  SyncLogList entries() { return **state_->sync_logs.lock("x"); }
  size_t sessions() { return state_->pending_publish_sessions.lock("x").value()->size(); }

  // Declared before the state, so the manual clock is in place when the entries are built and is
  // removed after the state is destroyed.
  ScopedClock clock_;
  AppState state_;
  std::string label_;
};

TEST_P(PublishProgress, AStepFromTheJobsWindowUpdatesTheEntryAndIsAnnounced) {
  const SyncLogList before = entries();
  // The message comes with spaces in front and a newline behind; the stored text below has
  // neither.
  auto answer = report(label_, "acc", "sync-1-1", "  步骤 2/4：正在填写标题…\n");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, GetParam().accepted);

  const SyncLogList after = entries();
  EXPECT_EQ(after[0].status, "processing");
  EXPECT_EQ(after[0].status_message, "步骤 2/4：正在填写标题…");
  EXPECT_EQ(after[0].updated_at, kNow);
  // Putting the two changed fields back to their old values and comparing whole entries catches a
  // change in any other field, including one added later.
  SyncLogEntry rest = after[0];
  rest.status_message = before[0].status_message;
  rest.updated_at = before[0].updated_at;
  EXPECT_EQ(rest, before[0]);  // nothing else of the entry changes
  EXPECT_EQ(std::vector<SyncLogEntry>(after.begin() + 1, after.end()),
            std::vector<SyncLogEntry>(before.begin() + 1, before.end()));

  const auto stored = read_json_text<SyncLogList>(testing::read_file_bytes(sync_logs_file()));
  ASSERT_TRUE(stored);
  // The file holds the complete list, not just the entry that changed.
  EXPECT_EQ(*stored, after);
  ASSERT_EQ(events_.names(), std::vector<std::string>{"sync-logs-updated"});
  // The event goes out after the locks are released, so a listener that reads the state in
  // response cannot deadlock.
  EXPECT_EQ(events_.events()[0].locks_held, 0);
  EXPECT_EQ(sessions(), 1u);  // the job goes on

  ASSERT_TRUE(report(label_, "acc", "sync-1-1", "步骤 3/4"));
  EXPECT_EQ(entries()[0].status_message, "步骤 3/4");
  EXPECT_EQ(sessions(), 1u);
}

TEST_P(PublishProgress, ASyncingEntryBecomesProcessing) {
  const std::string label = label_ + "-2";
  add_session(label, "acc2", "sync-1-3");
  ASSERT_TRUE(report(label, "acc2", "sync-1-3", "step"));
  EXPECT_EQ(entries()[2].status, "processing");
}

TEST_P(PublishProgress, ReportsThatDoNotOwnTheJobChangeNothing) {
  // This session matches its report, but no log entry has the id sync-9-9, which reaches the check
  // that comes after the match.
  add_session(std::string(GetParam().key) + "-publish-gone-log", "acc", "sync-9-9");
  const SyncLogList before = entries();
  struct Case {
    std::string label, account, log, message, error;
  };
  const std::string mismatch = "The publish progress does not match the active publish session.";
  // The rows follow the order of the checks: window label, session, match of account and log id,
  // then the entry itself. Ids are compared exactly, so SYNC-1-1 does not match sync-1-1.
  const std::vector<Case> cases = {
      {"main", "acc", "sync-1-1", "step", GetParam().unexpected},
      {std::string(GetParam().key) + "-login-1", "acc", "sync-1-1", "step", GetParam().unexpected},
      {GetParam().other_window, "acc", "sync-1-1", "step", GetParam().unexpected},
      {"", "acc", "sync-1-1", "step", GetParam().unexpected},
      {std::string(GetParam().key) + "-publish-other", "acc", "sync-1-1", "step", "No active publish session was found."},
      {label_, "acc2", "sync-1-1", "step", mismatch},
      {label_, "acc", "sync-1-2", "step", mismatch},
      {label_, "acc", "SYNC-1-1", "step", mismatch},
      {label_, "acc", "sync-1-2", "   ", mismatch},  // the match is checked before the text
      {std::string(GetParam().key) + "-publish-gone-log", "acc", "sync-9-9", "step", "The publish log entry no longer exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.account + " " + c.log);
    auto answer = report(c.label, c.account, c.log, c.message);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(events_.names().empty());
  EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));
  // Refused reports keep the sessions: the one from the constructor and the one added above.
  EXPECT_EQ(sessions(), 2u);
}

TEST_P(PublishProgress, BlankStepsAndEndedJobsAreAnsweredWithoutAnyChange) {
  const SyncLogList before = entries();
  // The text mixes ASCII whitespace with U+3000, the ideographic space, so trimming has to know
  // more than ASCII. A blank step is answered as a success, not as an error.
  auto blank = report(label_, "acc", "sync-1-1", " \n\t\u3000\r\n");
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, GetParam().ignored);

  // Both end states have to hold against a late step, even while a session for the job still
  // exists; otherwise a finished entry would go back to processing.
  for (const auto& [log, status] : {std::pair{"sync-1-2", "success"}, std::pair{"sync-1-4", "failure"}}) {
    const std::string label = label_ + "-" + log;
    add_session(label, "acc", log);
    auto skipped = report(label, "acc", log, "step");
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(*skipped, std::string(GetParam().skipped) + " because task " + log + " is already " + status + ".");
  }
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(events_.names().empty());
}

TEST_P(PublishProgress, ATextOverItsLimitIsRefusedWholeAndNothingIsStored) {
  const SyncLogList before = entries();
  // The limit counts characters, not bytes: this text passes at 6,000 bytes, and one more "x"
  // makes 2,001 characters and is refused.
  std::string at_limit;
  for (int i = 0; i < 2000; ++i) at_limit += "长";  // 2,000 characters, 6,000 bytes
  struct Case {
    std::string message, stage, error;
  };
  const std::vector<Case> cases = {
      {at_limit + "x", "fill-title", "The reported statusMessage is longer than 2000 characters."},
      {std::string(3u << 20, 'a'), "fill-title", "The reported statusMessage is longer than 2000 characters."},
      {"step", std::string(257, 's'), "The reported stage is longer than 256 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Calls the report directly, because the fixture's helper does not let the stage vary.
    auto answer = GetParam().report(state_, events_, label_, PublishProgressPayload{"acc", "sync-1-1", c.message, c.stage});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(events_.names().empty());
  EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));
  EXPECT_EQ(sessions(), 1u);

  // Exactly 2,000 characters are accepted and stored uncut, so the limit itself is still allowed.
  auto answer = GetParam().report(state_, events_, label_, PublishProgressPayload{"acc", "sync-1-1", at_limit, "fill-title"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(entries()[0].status_message, at_limit);
}

TEST_P(PublishProgress, ALateReportAfterTheJobEndedIsRefused) {
  // Removing the session stands for the end of the job; the entry is left as processing, so it is
  // the missing session that refuses the report.
  state_->pending_publish_sessions.lock("x").value()->erase(label_);
  auto answer = report(label_, "acc", "sync-1-1", "step");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No active publish session was found.");
  EXPECT_EQ(entries()[0].status_message, "进行中");
}

TEST_P(PublishProgress, PoisonedLocksAnswerTheirFixedTexts) {
  {
    // The copy shares its data with state_, which is why poisoning through it affects the reports
    // below.
    AppState state = state_;
    poison(state->sync_logs);
    auto answer = report(label_, "acc", "sync-1-1", "step");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Failed to update the sync log store.");
    // With both locks poisoned the session error is the one returned, since the session is looked
    // up before the log store is touched. Poisoning in the other order would hide the first text.
    poison(state->pending_publish_sessions);
    answer = report(label_, "acc", "sync-1-1", "step");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Failed to access the publish session state.");
  }
  EXPECT_TRUE(events_.names().empty());
}

TEST_P(PublishProgress, AFailedWriteIsReturnedAndKeepsTheChangeInMemoryOnly) {
  // A regular file stands where the data home should be, so no directory can be created below it
  // and the write fails.
  testing::write_file_bytes(temp_ / "not-a-dir", "x");
  testing::ScopedEnv broken("XDG_DATA_HOME", (temp_ / "not-a-dir").string());
  auto answer = report(label_, "acc", "sync-1-1", "step");
  ASSERT_FALSE(answer);
  // A match at position 0 checks the beginning alone, because the rest of the message is the
  // system's own text.
  EXPECT_EQ(answer.error().rfind("Failed to prepare the app data directory: ", 0), 0u) << answer.error();
  // The entry is changed before the write and not rolled back, but the event is held back because
  // the write failed.
  EXPECT_EQ(entries()[0].status_message, "step");
  EXPECT_TRUE(events_.names().empty());
}

TEST_P(PublishProgress, TheCommandTableServesItWithTheCallingWindow) {
  const CommandTable table = build_command_table(testing::fake_desktop());
  // The payload has no stage, so the command has to accept a report without one.
  const json::Value args = json::parse(R"({"payload":{"accountId":"acc","logId":"sync-1-1","statusMessage":"s"}})").value();
  CommandCall call{GetParam().command, args, nullptr, &events_, label_, "https://example.test/", &state_};
  EXPECT_EQ(testing::answered_now(table.answer(call)), answer_message(GetParam().accepted));
  // The same call from another window is refused, which shows that the table passes on the
  // caller's label instead of trusting the payload.
  call.window_label = "main";
  EXPECT_EQ(testing::answered_now(table.answer(call)).error(), GetParam().unexpected);
}

// The generator appends the platform key to the test names, so a failure reads as zhihu or toutiao
// instead of 0 or 1. The keys must stay unique and made of characters that GoogleTest allows in
// names.
INSTANTIATE_TEST_SUITE_P(Platforms, PublishProgress, ::testing::ValuesIn(kPlatforms),
                         [](const auto& info) { return std::string(info.param.key); });

}  // namespace
}  // namespace marvento
