/*
 * Covers the life of sync log entries under a hand-driven clock: making ids, failing jobs that ran
 * too long, listing, clearing and marking errors. Listing first finalises stale jobs of all users
 * and then returns the active user's entries. A change is made in memory first, then the whole
 * list is written, then an event with the active user's part is sent, so a failed write keeps the
 * change but sends nothing. The expected times are exact because the clock moves just when a test
 * moves it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"
#include "state/sync_logs.hpp"
#include "storage/paths.hpp"
#include "support/indented_json.hpp"

namespace marvento {
namespace {

using testing::make_account;
using testing::make_entry;
using testing::ManualClock;
using testing::poison;
using testing::read_file_bytes;

// Ages are written as offsets from this value, so kNow - 181 is a job last updated 181 seconds
// ago.
constexpr std::uint64_t kNow = 1'700'000'000;

class StateSyncLogs : public testing::StoreFixture {
 protected:
  StateSyncLogs() : manual_(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(kNow))), clock_(manual_) {}

  // Returns a copy, so a list fetched before a call still shows the old state after it.
  SyncLogList entries_of(const AppState& state) {
    return state->sync_logs.with("x", [](SyncLogList& list) { return list; }).value();
  }
  // Stores the id untrimmed and lets go of the lock on return, before the function under test
  // needs the same field.
  void set_user(const AppState& state, std::optional<std::string> user) {
    auto guard = state->active_desktop_user.lock("x");
    **guard = std::move(user);
  }

  // Has to be declared before clock_: members are initialised in the order of their declaration,
  // and clock_ is built from this pointer.
  std::shared_ptr<ManualClock> manual_;
  ScopedClock clock_;
};

// An operation counts as a draft just when it is exactly "draft"; "Draft" gets the publishing
// text. A platform with no name of its own, here "weibo", gets a general wording.
TEST_F(StateSyncLogs, StaleMessagesNameThePlatformAndTheOperation) {
  EXPECT_EQ(stale_sync_log_message("toutiao", "draft"), "头条号草稿同步超过 180 秒未完成，已自动标记为同步失败。");
  EXPECT_EQ(stale_sync_log_message("zhihu", "publish"), "知乎正式发布超过 180 秒未完成，已自动标记为同步失败。");
  EXPECT_EQ(stale_sync_log_message("baijiahao", "Draft"), "百家号正式发布超过 180 秒未完成，已自动标记为同步失败。");
  EXPECT_EQ(stale_sync_log_message("weibo", "draft"), "媒体平台草稿同步超过 180 秒未完成，已自动标记为同步失败。");
}

TEST_F(StateSyncLogs, FinalisationFailsJobsOlderThan180SecondsAndNormalisesStatuses) {
  struct Case {
    std::string status;
    std::uint64_t updated_at;
    std::string expected_status;
    // True when this pass ends the job itself. Such an entry gets a new message and new times,
    // whereas a mere change of status word leaves those fields alone.
    bool failed_now;
  };
  // The limit is strict: an age of 180 seconds keeps running, 181 fails. The entry dated in the
  // future must count as fresh, although a plain unsigned kNow - updated_at would wrap round to a
  // huge age. The old entries with other words show that age matters for running jobs alone:
  // "published" becomes "success", and words that are not recognised become "failure".
  const std::vector<Case> cases = {
      {"processing", kNow - 180, "processing", false},
      {"processing", kNow - 181, "failure", true},
      {"syncing", kNow - 500, "failure", true},
      {"syncing", kNow - 10, "processing", false},
      {"processing", kNow + 3600, "processing", false},  // clock turned back
      {"published", kNow - 999, "success", false},
      {"success", kNow - 999, "success", false},
      {"draft_saved", kNow - 999, "failure", false},
      {"Success", kNow - 999, "failure", false},
      {"", kNow - 999, "failure", false},
  };
  SyncLogList entries;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Odd indices are owned by "u1", "u3" and so on, even ones by nobody, so the entry at index 1
    // is the single one of the active user. Index 2 is a draft, to check that the message follows
    // the operation.
    entries.push_back(make_entry("sync-" + std::to_string(i), "acc", i % 2 ? std::optional<std::string>("u" + std::to_string(i)) : std::nullopt,
                                 cases[i].status, cases[i].updated_at, "toutiao", i == 2 ? "draft" : "publish"));
  }
  AppState state({}, entries);
  set_user(state, "u1");
  ASSERT_TRUE(finalize_stale_processing_logs(state, events_));

  const auto after = entries_of(state);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i].status, cases[i].expected_status);
    if (cases[i].failed_now) {
      EXPECT_EQ(after[i].status_message, stale_sync_log_message("toutiao", i == 2 ? "draft" : "publish"));
      EXPECT_EQ(after[i].updated_at, kNow);
      // One reading of the clock serves as both the update time and the finish time.
      EXPECT_EQ(after[i].finished_at, kNow);
    } else {
      // Compared with the entries as they were before the call, since normalising "draft_saved" to
      // "failure" must not look like a job that failed just now.
      EXPECT_EQ(after[i].status_message, entries[i].status_message);
      EXPECT_EQ(after[i].updated_at, entries[i].updated_at);
      // A settled entry without a finish time is not given one by normalising its status.
      EXPECT_EQ(after[i].finished_at, std::nullopt);
    }
  }
  EXPECT_EQ(after[2].status_message, "头条号草稿同步超过 180 秒未完成，已自动标记为同步失败。");
  // The file gets all ten entries; the event below carries one, the entry of u1.
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(after));
  const auto sent = events_.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "sync-logs-updated");
  EXPECT_EQ(sent[0].payload, write_sync_log_listing(SyncLogList{after[1]}));
}

TEST_F(StateSyncLogs, FinalisationWithNothingStaleWritesAndSendsNothing) {
  // The first entry is exactly at the limit and both status words are already in their final form,
  // so there is no change to save or announce.
  AppState state({}, {make_entry("sync-1", "acc", "u1", "processing", kNow - 180), make_entry("sync-2", "acc", "u1", "success")});
  ASSERT_TRUE(finalize_stale_processing_logs(state, events_));
  EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(StateSyncLogs, NormalisedStatusWordsAreWrittenAndAnnouncedLikeAnyChange) {
  // Memory never holds what the file does not: the normalised words are a change like a failed job.
  AppState state({}, {make_entry("sync-1", "acc", "u1", "syncing", kNow - 180), make_entry("sync-2", "acc", "u1", "published")});
  set_user(state, "u1");
  ASSERT_TRUE(finalize_stale_processing_logs(state, events_));
  const auto after = entries_of(state);
  EXPECT_EQ(after[0].status, "processing");
  EXPECT_EQ(after[1].status, "success");
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(after));
  ASSERT_EQ(events_.events().size(), 1u);
  // Both entries belong to u1, so here the event carries the same entries as the file.
  EXPECT_EQ(events_.events()[0].payload, write_sync_log_listing(after));

  ASSERT_TRUE(finalize_stale_processing_logs(state, events_));
  // The first pass left final status words behind, so the second finds nothing to change and the
  // count stays at one.
  EXPECT_EQ(events_.events().size(), 1u);
}

TEST_F(StateSyncLogs, AJobLeftRunningFailsOnceMoreThan180SecondsHavePassed) {
  AppState state({}, {make_entry("sync-1", "acc", "u1", "processing", kNow)});
  // Lands exactly on the limit, where the job is still allowed to run; one more second takes it
  // over.
  manual_->advance(std::chrono::seconds(180));
  ASSERT_TRUE(finalize_stale_processing_logs(state, events_));
  EXPECT_EQ(entries_of(state)[0].status, "processing");
  manual_->advance(std::chrono::seconds(1));
  ASSERT_TRUE(finalize_stale_processing_logs(state, events_));
  EXPECT_EQ(entries_of(state)[0].status, "failure");
  // The finish time is the moment of the check that failed the job, not the moment the limit was
  // reached.
  EXPECT_EQ(entries_of(state)[0].finished_at, kNow + 181);
}

TEST_F(StateSyncLogs, ListingFinalisesEveryUsersJobsAndReturnsOnlyTheActiveUsers) {
  AppState state({}, {make_entry("sync-3", "acc", "u2", "processing", kNow - 600),
                      make_entry("sync-2", "acc", "u1", "success"), make_entry("sync-1", "acc", "u1", "failure")});
  // Having no active user is not an error for listing. The job of u2 is still failed and saved,
  // and the caller gets an empty list.
  auto none = list_sync_logs(state, events_);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(entries_of(state)[0].status, "failure");
  ASSERT_EQ(events_.events().size(), 1u);
  // The change belonged to u2, yet an event is sent; its payload is empty because it is filtered
  // for the active user.
  EXPECT_EQ(events_.events()[0].payload, write_sync_log_listing(SyncLogList{}));

  // The stored id is trimmed on reading, so " u1 " finds the entries of "u1". They come back in
  // list order, not sorted by id.
  set_user(state, " u1 ");
  auto own = list_sync_logs(state, events_);
  ASSERT_TRUE(own);
  ASSERT_EQ(own->size(), 2u);
  EXPECT_EQ((*own)[0].id, "sync-2");
  EXPECT_EQ((*own)[1].id, "sync-1");
}

TEST_F(StateSyncLogs, ClearingRemovesOnlyTheActiveUsersEntriesUnlessOneOfTheirJobsIsOpen) {
  // Just sync-1 and sync-4 are owned by exactly "u1". The ownerless sync-2 and the untrimmed owner
  // " u1" of sync-5 do not count as the user's and have to survive.
  const SyncLogList entries = {make_entry("sync-1", "a", "u1"), make_entry("sync-2", "b", std::nullopt),
                               make_entry("sync-3", "c", "u2"), make_entry("sync-4", "a", "u1"),
                               make_entry("sync-5", "d", " u1")};
  AppState state({}, entries);
  EXPECT_EQ(clear_sync_logs(state, events_).error(), "请先登录 Marvento 账号，再管理媒体账号。");

  set_user(state, "u1");
  {
    // The inner block frees the lock on the sessions before clear_sync_logs needs them. The open
    // sessions of u2 and of nobody must not hold up u1.
    auto sessions = state->pending_publish_sessions.lock("x");
    (**sessions)["zhihu-publish-1"] = PendingPublishSession{"u2", "c", "sync-3", "publish"};
    (**sessions)["zhihu-publish-2"] = PendingPublishSession{std::nullopt, "b", "sync-2", "publish"};
  }
  auto cleared = clear_sync_logs(state, events_);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, "已清空同步日志。");
  const auto remaining = entries_of(state);
  ASSERT_EQ(remaining.size(), 3u);
  EXPECT_EQ(remaining[0].id, "sync-2");
  EXPECT_EQ(remaining[1].id, "sync-3");
  EXPECT_EQ(remaining[2].id, "sync-5");
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(remaining));
  ASSERT_EQ(events_.events().size(), 1u);
  // The three remaining entries belong to others, so the list announced to u1 is empty.
  EXPECT_EQ(events_.events()[0].payload, write_sync_log_listing(SyncLogList{}));

  // Nothing left of the user's: the file is still rewritten and the event sent.
  std::filesystem::remove(sync_logs_file());
  ASSERT_TRUE(clear_sync_logs(state, events_));
  EXPECT_TRUE(std::filesystem::exists(sync_logs_file()));
  EXPECT_EQ(events_.events().size(), 2u);

  {
    // This session names sync-9, which is not in the log. The owner of the session is what blocks
    // clearing, not a matching entry, and an open draft blocks it just like a publication.
    auto sessions = state->pending_publish_sessions.lock("x");
    (**sessions)["toutiao-publish-3"] = PendingPublishSession{"u1", "a", "sync-9", "draft"};
  }
  EXPECT_EQ(clear_sync_logs(state, events_).error(), "仍有发布任务在执行，暂时不能清空同步日志。");
  // The refusal comes before anything is removed.
  EXPECT_EQ(entries_of(state).size(), 3u);
}

TEST_F(StateSyncLogs, MarkingAnErrorOverwritesAnyStatusAndIgnoresUnknownIds) {
  AppState state({}, {make_entry("sync-1", "a", "u1", "processing", kNow - 5), make_entry("sync-2", "a", "u1", "success")});
  set_user(state, "u1");
  // An unknown id counts as success with nothing to do, so a caller gets no error for an entry
  // that has gone.
  ASSERT_TRUE(mark_sync_log_error(state, events_, "sync-404", "whatever"));
  EXPECT_TRUE(events_.events().empty());
  EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));

  // Even a finished "success" is overwritten, with the given text as message and the current time
  // in both time fields.
  ASSERT_TRUE(mark_sync_log_error(state, events_, "sync-2", "知乎发布窗口创建失败"));
  const auto after = entries_of(state);
  EXPECT_EQ(after[1].status, "failure");
  EXPECT_EQ(after[1].status_message, "知乎发布窗口创建失败");
  EXPECT_EQ(after[1].updated_at, kNow);
  EXPECT_EQ(after[1].finished_at, kNow);
  EXPECT_EQ(after[0].status, "processing");
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(after));
  ASSERT_EQ(events_.events().size(), 1u);
  // The untouched entry is sent along, since the event carries the user's full list and not just
  // the changed entry.
  EXPECT_EQ(events_.events()[0].payload, write_sync_log_listing(after));
}

TEST_F(StateSyncLogs, FailuresAnswerTheirFixedTextsAndAFailedWriteKeepsTheChangeWithoutAnEvent) {
  {
    AppState state({}, {make_entry("sync-1", "a", "u1")});
    set_user(state, "u1");
    poison(state->sync_logs);
    // Listing and finalising report the poisoned log as a failed read, clearing and marking as a
    // failed update.
    EXPECT_EQ(list_sync_logs(state, events_).error(), "Failed to read the sync log store.");
    EXPECT_EQ(finalize_stale_processing_logs(state, events_).error(), "Failed to read the sync log store.");
    EXPECT_EQ(clear_sync_logs(state, events_).error(), "Failed to update the sync log store.");
    EXPECT_EQ(mark_sync_log_error(state, events_, "sync-1", "x").error(), "Failed to update the sync log store.");
    // The log stays poisoned while further fields are added. Each new text hides the one before,
    // which shows the order inside clear_sync_logs: active user first, then sessions, then the
    // log.
    poison(state->pending_publish_sessions);
    EXPECT_EQ(clear_sync_logs(state, events_).error(), "Failed to access the publish session state.");
    poison(state->active_desktop_user);
    EXPECT_EQ(clear_sync_logs(state, events_).error(), "Failed to access the active desktop user.");
  }
  AppState state({}, {make_entry("sync-1", "a", "u1", "processing", kNow - 999)});
  set_user(state, "u1");
  ASSERT_TRUE(app_data_dir());
  // A directory under the name of the log file makes each of the following writes fail, while the
  // changes in memory go through.
  std::filesystem::create_directory(sync_logs_file());
  const std::string write_error = "Failed to persist the sync log store: Is a directory (os error 21)";
  EXPECT_EQ(list_sync_logs(state, events_).error(), write_error);
  // The job was failed in memory before the write was tried, and the change is not undone. Marking
  // and clearing below behave alike: the new message stays and the list ends up empty.
  EXPECT_EQ(entries_of(state)[0].status, "failure");
  EXPECT_EQ(mark_sync_log_error(state, events_, "sync-1", "x").error(), write_error);
  EXPECT_EQ(entries_of(state)[0].status_message, "x");
  EXPECT_EQ(clear_sync_logs(state, events_).error(), write_error);
  EXPECT_TRUE(entries_of(state).empty());
  // No event in either half: the poisoned calls stop before sending, and a failed write stops the
  // call before its event.
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(StateSyncLogs, IdsJoinMicrosecondsAndASequenceUniqueAcrossThreads) {
  // 1700000000 seconds plus 123456 microseconds give the middle part of the id, 1700000000123456.
  manual_->set_system_time(ManualClock::from_unix_seconds(1'700'000'000) + std::chrono::microseconds(123456));
  // The sequence is shared by the whole process and may have been used already, so the expected
  // numbers count from its present value.
  const std::uint64_t next = SYNC_LOG_ID_SEQUENCE.load();
  EXPECT_EQ(next_sync_log_id(), "sync-1700000000123456-" + std::to_string(next));
  EXPECT_EQ(next_sync_log_id(), "sync-1700000000123456-" + std::to_string(next + 1));
  // A time before the epoch is written as 0 and not as a negative number. The sequence keeps
  // counting, so ids stay distinct even when the time part repeats.
  manual_->set_unix_seconds(-5);
  EXPECT_EQ(next_sync_log_id(), "sync-0-" + std::to_string(next + 2));

  std::vector<std::thread> threads;
  // Sized before the threads start and not resized afterwards. Each thread appends to its own
  // inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> made(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < 500; ++i) made[t].push_back(next_sync_log_id());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> unique;
  for (const auto& ids : made) unique.insert(ids.begin(), ids.end());
  // A set drops duplicates, so 8 times 500 ids must leave 4000. The clock stands still meanwhile,
  // which leaves the sequence alone to keep them apart.
  EXPECT_EQ(unique.size(), 4000u);
}

TEST_F(StateSyncLogs, ProcessingWordsAreExact) {
  EXPECT_TRUE(is_processing_status("processing"));
  EXPECT_TRUE(is_processing_status("syncing"));
  // Matching neither trims nor ignores case, so " processing" and "Processing" do not count as
  // running.
  for (const char* other : {"Processing", " processing", "success", "failure", ""}) EXPECT_FALSE(is_processing_status(other));
}

TEST_F(StateSyncLogs, RemovingAnAccountsEntriesKeepsTheOrderOfTheRest) {
  SyncLogList entries = {make_entry("1", "a", "u1"), make_entry("2", "b", "u2"), make_entry("3", "a", std::nullopt),
                         make_entry("4", "c", "u1"), make_entry("5", "A", "u1")};
  // Matches on the account id alone, whoever owns the entry: the ownerless "3" goes as well as
  // "1". The comparison is case-sensitive, so the entry of account "A" stays.
  remove_sync_logs_of_account(entries, "a");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "2");
  EXPECT_EQ(entries[1].id, "4");
  EXPECT_EQ(entries[2].id, "5");
}

}  // namespace
}  // namespace marvento
