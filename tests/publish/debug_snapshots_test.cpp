/*
 * Puts three platforms' debug snapshot functions through the same parameterized tests. A report
 * passes checks on the calling window, its publish session, the ids in the payload and the running
 * log entry; then one JSON line is appended to <data dir>/<platform>/debug/<log id>.jsonl and one
 * line goes to the console. The fixture supplies a state in which such a report succeeds, and each
 * test spoils one part of it and expects the matching message, mostly with a look at the disk. One
 * test goes through the command table instead, and the last checks the shape of log ids by itself.
 */
#include <gtest/gtest.h>

#include "support/command_reply.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <sstream>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "publish/debug_snapshots.hpp"
#include "support/command_reply.hpp"

namespace marvento {
namespace {

using testing::make_entry;
using testing::ManualClock;
using testing::permission_bits;
using testing::poison;
using testing::read_file_bytes;

// The fixture's clock stands still at this second, which is why the expected records can spell out
// the timestamp 1700000123.
constexpr std::uint64_t kNow = 1'700'000'123;

using Snapshot = Result<std::string> (*)(const AppState&, std::string_view, const PublishDebugSnapshotPayload&);

// One row per platform. The key is used for the directory, the start of the window labels and the
// test name, so these change together; report is the direct call and command the same function's
// name in the command table.
struct Family {
  const char* key;
  Snapshot report;
  const char* command;
  const char* tag;
  const char* name;
  const char* other_window;  // a publish window of another platform
};

const Family kFamilies[] = {
    {"zhihu", report_zhihu_debug_snapshot, "report_zhihu_debug_snapshot", "[Marvento/ZH]", "Zhihu",
     "toutiao-publish-1700000000000-acc-0"},
    {"toutiao", report_toutiao_debug_snapshot, "report_toutiao_debug_snapshot", "[Marvento/TT]", "Toutiao",
     "baijiahao-publish-1700000000000-acc-0"},
    {"baijiahao", report_baijiahao_debug_snapshot, "report_baijiahao_debug_snapshot", "[Marvento/BJH]", "Baijiahao",
     "zhihu-publish-1700000000000-acc-0"},
};

// getline gives the same lines with or without a final newline, so a test that cares has to look
// at the last byte itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Family's namespace.
// Failures then show the key instead of raw bytes.
void PrintTo(const Family& value, std::ostream* out) { *out << value.key; }

constexpr const char* kLog = "sync-1700000000000000-7";

class PublishDebugSnapshots : public testing::StoreFixture, public ::testing::WithParamInterface<Family> {
 protected:
  // kLog is entry 0 of the log store, and later tests change its status by that index. The session
  // added for it belongs to "u1" while the entry belongs to "other-user", so a report that
  // succeeds cannot depend on the two users being equal. The "../x" entry has a session of its own
  // under a second label.
  PublishDebugSnapshots()
      : clock_(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(kNow))),
        // A running job of another desktop user; its entry's platform is not what matters.
        state_({}, {make_entry(kLog, "acc", "other-user", "processing", kNow, "toutiao"),
                    make_entry("../x", "acc", "u1", "processing", kNow, GetParam().key)}),
        label_(std::string(GetParam().key) + "-publish-1700000000000-acc-0") {
    add_session(label_, kLog);
    add_session(std::string(GetParam().key) + "-publish-x", "../x");
  }

  // The guard is a temporary and goes away at the end of the statement, before a report needs the
  // same map.
  void add_session(const std::string& label, std::string log) {
    (**state_->pending_publish_sessions.lock("x"))[label] = PendingPublishSession{"u1", "acc", std::move(log), "publish"};
  }
  // The keys of details are out of order on both levels, "b" before "a" and "z" before "y", so a
  // record shows whether they were sorted.
  PublishDebugSnapshotPayload payload(std::string log, std::string account, std::string stage = "run-start") {
    return {std::move(account), std::move(log), std::move(stage), "https://example.test/editor?x=1",
            json::parse(R"({"b":[1,"二"],"a":{"z":null,"y":"line\nbreak"}})").value()};
  }
  // Reports from the job's own window; tests about other windows call the function directly.
  Result<std::string> report(const PublishDebugSnapshotPayload& sent) { return GetParam().report(state_, label_, sent); }
  std::filesystem::path debug_dir() const { return data_dir() / GetParam().key / "debug"; }
  std::filesystem::path job_file() const { return debug_dir() / (std::string(kLog) + ".jsonl"); }

  ScopedClock clock_;
  AppState state_;
  std::string label_;
};

TEST_P(PublishDebugSnapshots, AppendsOneCompactSortedLinePerSnapshotToAPrivateFile) {
  ::testing::internal::CaptureStdout();
  auto first = report(payload(kLog, "acc"));
  auto second_payload = payload(kLog, "acc", "");
  second_payload.details = nullptr;
  second_payload.url = "a\nb";
  auto second = report(second_payload);
  // Taken before the assertions: a failing ASSERT leaves the test, and the capture would still be
  // running.
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();

  const auto file = job_file();
  EXPECT_EQ(*first, file.string());
  EXPECT_EQ(*second, *first);
  const auto lines = lines_of(read_file_bytes(file));
  // The second url holds a line break, but JSON writes it as \n, so two reports remain two lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            R"({"accountId":"acc","details":{"a":{"y":"line\nbreak","z":null},"b":[1,"二"]},"logId":"sync-1700000000000000-7","stage":"run-start","timestamp":1700000123,"url":"https://example.test/editor?x=1"})");
  EXPECT_EQ(lines[1],
            R"({"accountId":"acc","details":null,"logId":"sync-1700000000000000-7","stage":"","timestamp":1700000123,"url":"a\nb"})");
  EXPECT_EQ(read_file_bytes(file).back(), '\n');

  EXPECT_EQ(permission_bits(file), 0600u);
  EXPECT_EQ(permission_bits(debug_dir()), 0700u);
  // The platform directory is created along the way and has to be as private as the debug
  // directory inside it.
  EXPECT_EQ(permission_bits(debug_dir().parent_path()), 0700u);
  const std::string tag = GetParam().tag;
  EXPECT_EQ(console, tag + "[debug-snapshot] log=sync-1700000000000000-7 stage=run-start file=" + file.string() + "\n" +
                         tag + "[debug-snapshot] log=sync-1700000000000000-7 stage= file=" + file.string() + "\n");
}

// The stage tries a line feed, a carriage return, a terminal escape and U+2028. Each must reach
// the console in escaped form, so the forged tag stays in the middle of the one real line.
TEST_P(PublishDebugSnapshots, AStageCannotForgeAConsoleLine) {
  ::testing::internal::CaptureStdout();
  auto answer = report(payload(kLog, "acc", "x\n[Marvento/BJH][smoke:started] forged\r\x1b[2K\u2028end"));
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(console, std::string(GetParam().tag) +
                         "[debug-snapshot] log=sync-1700000000000000-7 stage=x\\n[Marvento/BJH][smoke:started] "
                         "forged\\r" + log_line_text("\x1b") + "[2K" + log_line_text("\u2028") + "end file=" +
                         job_file().string() + "\n");
  EXPECT_EQ(lines_of(console).size(), 1u);
}

TEST_P(PublishDebugSnapshots, RefusesSnapshotsThatNameNoKnownJobOrAnUnsafeId) {
  struct Case {
    std::string log, account;
  };
  // Each case differs from the valid pair in one respect: the account, the last digit, the letter
  // case or a leading space. Ids are therefore compared exactly, with no trimming or folding.
  const std::vector<Case> cases = {
      {"sync-1700000000000000-7", "acc2"},   // another account's id
      {"sync-1700000000000000-8", "acc"},    // no such entry
      {"SYNC-1700000000000000-7", "acc"},
      {" sync-1700000000000000-7", "acc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log + " " + c.account);
    auto answer = report(payload(c.log, c.account));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The debug snapshot does not match the active publish session.");
  }
  // In the log and in a session, but no id the program issues.
  auto unsafe = GetParam().report(state_, std::string(GetParam().key) + "-publish-x", payload("../x", "acc"));
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(), "The debug snapshot does not match a known publish log.");
  // Joined to the debug directory, "../x" would name a file in the platform directory above it.
  // That directory must not exist at all, which also shows that refusals come before any directory
  // is created.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / GetParam().key));
  EXPECT_FALSE(std::filesystem::exists(data_dir().parent_path() / "x.jsonl"));

  AppState empty;
  EXPECT_EQ(GetParam().report(empty, label_, payload("sync-1-1", "acc")).error(), "No active publish session was found.");
  // Comes last because the log store stays unreadable for the rest of the test.
  poison(state_->sync_logs);
  EXPECT_EQ(report(payload(kLog, "acc")).error(), "Failed to read the sync log store.");
}

TEST_P(PublishDebugSnapshots, OnlyTheJobsOwnWindowMayReportAndOnlyWhileTheJobRuns) {
  const std::string unexpected = std::string("Unexpected ") + GetParam().name + " debug snapshot callback window.";
  // These labels fail on their form alone: no publish window, a login window, another platform's
  // publish window and an empty label.
  for (const std::string& label : {std::string("main"), std::string(GetParam().key) + "-login-1700000000000",
                                  std::string(GetParam().other_window), std::string()}) {
    SCOPED_TRACE(label);
    auto answer = GetParam().report(state_, label, payload(kLog, "acc"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), unexpected);
  }
  // This label has the right form but no session, so the message is a different one.
  EXPECT_EQ(GetParam().report(state_, label_ + "-9", payload(kLog, "acc")).error(),
            "No active publish session was found.");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / GetParam().key));

  // A job that ended keeps its file as it was: its window's session may linger, its entry no
  // longer runs; once the session is gone too, nothing names the job.
  ASSERT_TRUE(report(payload(kLog, "acc")));
  const std::string before = read_file_bytes(job_file());
  (**state_->sync_logs.lock("x"))[0].status = "success";
  // The session is still there; only the changed status stops this report.
  EXPECT_EQ(report(payload(kLog, "acc")).error(), "The debug snapshot does not match a known publish log.");
  (**state_->pending_publish_sessions.lock("x")).erase(label_);
  (**state_->sync_logs.lock("x"))[0].status = "processing";
  // The status is back to "processing", so the missing session is the only reason left.
  EXPECT_EQ(report(payload(kLog, "acc")).error(), "No active publish session was found.");
  EXPECT_EQ(read_file_bytes(job_file()), before);
}

TEST_P(PublishDebugSnapshots, ARecordAndAJobsFileHaveACap) {
  auto big = payload(kLog, "acc");
  // The details alone are as long as the whole record may be, so the other fields push it over the
  // limit.
  big.details = json::Value(std::string(kMaxDebugSnapshotBytes, 'd'));
  auto answer = report(big);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The debug snapshot is larger than 256 KiB.");
  EXPECT_FALSE(std::filesystem::exists(job_file()));
  // One character more than the 256 allowed.
  auto long_stage = payload(kLog, "acc", std::string(257, 's'));
  EXPECT_EQ(report(long_stage).error(), "The reported stage is longer than 256 characters.");
  EXPECT_FALSE(std::filesystem::exists(job_file()));

  // Just under the file's cap: the next record would pass it.
  std::filesystem::create_directories(debug_dir());
  // Leaves room for 100 bytes, less than the record that follows needs.
  testing::write_file_bytes(job_file(), std::string(kMaxDebugSnapshotFileBytes - 100, '\n'));
  answer = report(payload(kLog, "acc"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The debug snapshot file of this publish job has reached 8 MiB.");
  // The size has not changed, so a refused record is not written in part either.
  EXPECT_EQ(std::filesystem::file_size(job_file()), kMaxDebugSnapshotFileBytes - 100);
}

TEST_P(PublishDebugSnapshots, FileSystemFailuresNameTheStep) {
  std::filesystem::create_directories(data_dir() / GetParam().key);
  testing::write_file_bytes(debug_dir(), "a file where the directory belongs");
  auto answer = report(payload(kLog, "acc"));
  ASSERT_FALSE(answer);
  // rfind with position 0 tests for a prefix. What follows the colon is the system's own text and
  // is left open.
  EXPECT_EQ(answer.error().rfind(std::string("Failed to prepare the ") + GetParam().name + " debug directory: ", 0), 0u)
      << answer.error();

  std::filesystem::remove(debug_dir());
  std::filesystem::create_directories(debug_dir());
  // A link in place of the job's file is never followed.
  std::filesystem::create_symlink(temp_ / "elsewhere.jsonl", job_file());
  answer = report(payload(kLog, "acc"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), std::string("Failed to open the ") + GetParam().name + " debug snapshot file: not a plain file");
  // The link points to a file that does not exist, so an open that followed it and created the
  // file would leave it here.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "elsewhere.jsonl"));
}

// Both links lead to a real, empty directory outside the data directory. Anything created through
// them would show up there, which the is_empty check rules out.
TEST_P(PublishDebugSnapshots, LinkedDirectoriesAreRefusedAndAFifoNeverWaitedOn) {
  const auto outside = temp_ / "outside";
  std::filesystem::create_directories(outside);
  const std::string prepare = std::string("Failed to prepare the ") + GetParam().name + " debug directory: ";
  // A linked platform directory, then a linked debug directory.
  std::filesystem::create_directories(data_dir());
  std::filesystem::create_directory_symlink(outside, data_dir() / GetParam().key);
  EXPECT_EQ(report(payload(kLog, "acc")).error(), prepare + "not a plain directory");
  // Removes the link itself, not the directory it points to.
  std::filesystem::remove(data_dir() / GetParam().key);
  std::filesystem::create_directories(data_dir() / GetParam().key);
  std::filesystem::create_directory_symlink(outside, debug_dir());
  EXPECT_EQ(report(payload(kLog, "acc")).error(), prepare + "not a plain directory");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove(debug_dir());

  // A FIFO at the job's file: refused at once, whether or not anybody reads it.
  std::filesystem::create_directories(debug_dir());
  ASSERT_EQ(::mkfifo(job_file().c_str(), 0600), 0);
  // Opening a FIFO for writing normally blocks until someone reads it. The report runs on its own
  // thread so that the test can notice this and fail instead of hanging.
  auto pending = std::async(std::launch::async, [&] { return report(payload(kLog, "acc")); });
  if (pending.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    // Free the blocked writer so the test can end.
    const int reader = ::open(job_file().c_str(), O_RDONLY | O_NONBLOCK);
    // The reader has to stay open until the report returns; closing it earlier could leave the
    // writer blocked again.
    pending.wait();
    if (reader >= 0) ::close(reader);
    FAIL() << "the snapshot waited on the FIFO";
  }
  const auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), std::string("Failed to open the ") + GetParam().name + " debug snapshot file: not a plain file");
}

TEST_P(PublishDebugSnapshots, TheCommandTableServesItFromTheJobsWindowOnly) {
  const CommandTable table = build_command_table(testing::fake_desktop());
  const json::Value args = json::parse(
      R"({"payload":{"accountId":"acc","logId":"sync-1700000000000000-7","stage":"s","url":"u","details":[]}})").value();
  testing::RecordingEventSink events;
  // The call carries the window's label, which the table has to hand on to the report. The same
  // object is used again below with only the label changed, so the second answer can differ for no
  // other reason.
  CommandCall call{GetParam().command, args, nullptr, &events, label_, "https://example.test/editor", &state_};
  ::testing::internal::CaptureStdout();
  auto answer = testing::answered_now(table.answer(call));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, answer_message(job_file().string()));
  // The path travels back in the answer alone; no event is sent.
  EXPECT_TRUE(events.names().empty());
  call.window_label = "main";
  EXPECT_EQ(testing::answered_now(table.answer(call)).error(), std::string("Unexpected ") + GetParam().name + " debug snapshot callback window.");
}

// The key becomes the last part of each test's name. GoogleTest wants these unique and made of
// letters, digits or underscores, so a new row needs such a key.
INSTANTIATE_TEST_SUITE_P(Families, PublishDebugSnapshots, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(PublishDebugSnapshotIds, OnlyTheShapeOfIssuedIdsNamesAFile) {
  // The accepted form is "sync-", digits, "-" and digits, with nothing before or after.
  for (const char* id : {"sync-1-1", "sync-1700000000000000-42"}) EXPECT_TRUE(has_sync_log_id_shape(id)) << id;
  // The refused ids include empty and surplus parts, a path, a full-width digit, a trailing line
  // break and a capital S. The id becomes a file name, so the whole string has to fit, not just
  // its beginning.
  for (const char* id : {"", "sync-", "sync--1", "sync-1-", "sync-1", "sync-1-1-1", "sync-1-1/..", "../x",
                         "sync-１-1", "sync-1-1\n", " sync-1-1", "Sync-1-1", "sync-a-1"})
    EXPECT_FALSE(has_sync_log_id_shape(id)) << id;
}

}  // namespace
}  // namespace marvento
