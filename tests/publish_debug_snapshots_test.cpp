/*
 * Runs the debug snapshot reporters of three publishing platforms through one parameterised
 * fixture, with a table row for each platform. A request names an account and a publish log id;
 * the reporter looks the pair up in the sync logs of the state and, on a match, appends one JSON
 * line to a file named after the id in the platform's debug directory. The same reporters are also
 * reached by name through the command table. The fixture's clock and log entries fix the expected
 * text, and the id shape check is tested alone at the end.
 */
#include <gtest/gtest.h>

#include "support/command_reply.hpp"

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "publish/debug_snapshots.hpp"

namespace marvento {
namespace {

using testing::make_entry;
using testing::ManualClock;
using testing::permission_bits;
using testing::poison;
using testing::read_file_bytes;

constexpr std::uint64_t kNow = 1'700'000'123;

using Snapshot = Result<std::string> (*)(const AppState&, const PublishDebugSnapshotPayload&);

// key is both the directory name under the data directory and the test name suffix, so it must
// stay within letters, digits and underscores. name is the spelling used in error messages.
struct Family {
  const char* key;
  Snapshot report;
  const char* command;
  const char* tag;
  const char* name;
};

const Family kFamilies[] = {
    {"zhihu", report_zhihu_debug_snapshot, "report_zhihu_debug_snapshot", "[Marvento/ZH]", "Zhihu"},
    {"toutiao", report_toutiao_debug_snapshot, "report_toutiao_debug_snapshot", "[Marvento/TT]", "Toutiao"},
    {"baijiahao", report_baijiahao_debug_snapshot, "report_baijiahao_debug_snapshot", "[Marvento/BJH]", "Baijiahao"},
};

// getline yields no empty line after a final line feed: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// GoogleTest finds this by argument-dependent lookup and prints the key instead of the raw bytes
// of the struct.
void PrintTo(const Family& value, std::ostream* out) { *out << value.key; }

class PublishDebugSnapshots : public testing::StoreFixture, public ::testing::WithParamInterface<Family> {
 protected:
  // The "../x" entry matches the account and the platform under test, so only the form of its id
  // can cause its refusal.
  PublishDebugSnapshots()
      : clock_(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(kNow))),
        // A job of another platform and another desktop user, already ended: none of it matters.
        state_({}, {make_entry("sync-1700000000000000-7", "acc", "other-user", "success", kNow, "toutiao"),
                    make_entry("../x", "acc", "u1", "processing", kNow, GetParam().key)}) {}

  // The log comes first here, but the account comes first in the payload. Both are strings, so
  // swapped arguments would still compile.
  PublishDebugSnapshotPayload payload(std::string log, std::string account, std::string stage = "run-start") {
    return {std::move(account), std::move(log), std::move(stage), "https://example.test/editor?x=1",
            json::parse(R"({"b":[1,"二"],"a":{"z":null,"y":"line\nbreak"}})").value()};
  }
  std::filesystem::path debug_dir() const { return data_dir() / GetParam().key / "debug"; }

  ScopedClock clock_;
  AppState state_;
};

TEST_P(PublishDebugSnapshots, AppendsOneCompactSortedLinePerSnapshotToAPrivateFile) {
  ::testing::internal::CaptureStdout();
  auto first = GetParam().report(state_, payload("sync-1700000000000000-7", "acc"));
  auto second_payload = payload("sync-1700000000000000-7", "acc", "");
  // A null details member is written as null, not left out, and the line feed in the url must be
  // escaped to keep one record on one line.
  second_payload.details = nullptr;
  second_payload.url = "a\nb";
  auto second = GetParam().report(state_, second_payload);
  // Capturing ends before the first ASSERT, because an early return would leave stdout redirected.
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();

  const auto file = debug_dir() / "sync-1700000000000000-7.jsonl";
  EXPECT_EQ(*first, file.string());
  EXPECT_EQ(*second, *first);
  const auto lines = lines_of(read_file_bytes(file));
  ASSERT_EQ(lines.size(), 2u);
  // Keys are sorted at both levels: a precedes b although the payload lists b first.
  EXPECT_EQ(lines[0],
            R"({"accountId":"acc","details":{"a":{"y":"line\nbreak","z":null},"b":[1,"二"]},"logId":"sync-1700000000000000-7","stage":"run-start","timestamp":1700000123,"url":"https://example.test/editor?x=1"})");
  EXPECT_EQ(lines[1],
            R"({"accountId":"acc","details":null,"logId":"sync-1700000000000000-7","stage":"","timestamp":1700000123,"url":"a\nb"})");
  // lines_of cannot show a missing final line feed, without which the next append would join this
  // record.
  EXPECT_EQ(read_file_bytes(file).back(), '\n');

  EXPECT_EQ(permission_bits(file), 0600u);
  EXPECT_EQ(permission_bits(debug_dir()), 0700u);
  EXPECT_EQ(permission_bits(debug_dir().parent_path()), 0700u);
  const std::string tag = GetParam().tag;
  EXPECT_EQ(console, tag + "[debug-snapshot] log=sync-1700000000000000-7 stage=run-start file=" + file.string() + "\n" +
                         tag + "[debug-snapshot] log=sync-1700000000000000-7 stage= file=" + file.string() + "\n");
}

TEST_P(PublishDebugSnapshots, RefusesSnapshotsThatNameNoKnownJobOrAnUnsafeId) {
  struct Case {
    std::string log, account;
  };
  const std::vector<Case> cases = {
      {"sync-1700000000000000-7", "acc2"},   // another account's id
      {"sync-1700000000000000-8", "acc"},    // no such entry
      {"SYNC-1700000000000000-7", "acc"},
      {" sync-1700000000000000-7", "acc"},
      {"../x", "acc"},                       // in the log, but no id the program issues
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log + " " + c.account);
    auto answer = GetParam().report(state_, payload(c.log, c.account));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The debug snapshot does not match a known publish log.");
  }
  // "../x" would resolve to x.jsonl inside the platform directory, so the absence of that
  // directory covers it and also shows that a refusal creates nothing.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / GetParam().key));
  EXPECT_FALSE(std::filesystem::exists(data_dir().parent_path() / "x.jsonl"));

  // "sync-1-1" has a valid shape, so here the lookup in the empty log is what refuses it.
  AppState empty;
  EXPECT_EQ(GetParam().report(empty, payload("sync-1-1", "acc")).error(),
            "The debug snapshot does not match a known publish log.");
  // Kept last, since the store of state_ is expected to be unreadable from here on.
  poison(state_->sync_logs);
  EXPECT_EQ(GetParam().report(state_, payload("sync-1700000000000000-7", "acc")).error(),
            "Failed to read the sync log store.");
}

TEST_P(PublishDebugSnapshots, FileSystemFailuresNameTheStep) {
  std::filesystem::create_directories(data_dir() / GetParam().key);
  testing::write_file_bytes(debug_dir(), "a file where the directory belongs");
  auto answer = GetParam().report(state_, payload("sync-1700000000000000-7", "acc"));
  ASSERT_FALSE(answer);
  // rfind with position 0 tests for a prefix; the system's own error text after it is left open.
  EXPECT_EQ(answer.error().rfind(std::string("Failed to prepare the ") + GetParam().name + " debug directory: ", 0), 0u)
      << answer.error();

  // A real directory lets the prepare step pass, so the next failure comes from opening the file.
  std::filesystem::remove(debug_dir());
  std::filesystem::create_directories(debug_dir());
  // A link in place of the job's file is never followed.
  std::filesystem::create_symlink(temp_ / "elsewhere.jsonl", debug_dir() / "sync-1700000000000000-7.jsonl");
  answer = GetParam().report(state_, payload("sync-1700000000000000-7", "acc"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind(std::string("Failed to open the ") + GetParam().name + " debug snapshot file: ", 0), 0u)
      << answer.error();
  // The link's target does not exist, so an open that followed the link and created the file would
  // leave it here.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "elsewhere.jsonl"));
}

TEST_P(PublishDebugSnapshots, TheCommandTableServesItFromAnyWindow) {
  const CommandTable table = build_command_table(testing::fake_desktop());
  const json::Value args = json::parse(
      R"({"payload":{"accountId":"acc","logId":"sync-1700000000000000-7","stage":"s","url":"u","details":[]}})").value();
  testing::RecordingEventSink events;
  // The call holds the addresses of events and state_, so both must outlive the answer.
  CommandCall call{GetParam().command, args, nullptr, &events, "main", "app://localhost/web", &state_};
  ::testing::internal::CaptureStdout();
  auto answer = testing::answered_now(table.answer(call));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, answer_message((debug_dir() / "sync-1700000000000000-7.jsonl").string()));
  EXPECT_TRUE(events.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, PublishDebugSnapshots, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.key); });

// The accepted form is "sync-", ASCII digits, "-", ASCII digits, and nothing more. The full-width
// digit, the trailing line feed and the "/.." suffix show that the whole string must match.
TEST(PublishDebugSnapshotIds, OnlyTheShapeOfIssuedIdsNamesAFile) {
  for (const char* id : {"sync-1-1", "sync-1700000000000000-42"}) EXPECT_TRUE(has_sync_log_id_shape(id)) << id;
  for (const char* id : {"", "sync-", "sync--1", "sync-1-", "sync-1", "sync-1-1-1", "sync-1-1/..", "../x",
                         "sync-１-1", "sync-1-1\n", " sync-1-1", "Sync-1-1", "sync-a-1"})
    EXPECT_FALSE(has_sync_log_id_shape(id)) << id;
}

}  // namespace
}  // namespace marvento
