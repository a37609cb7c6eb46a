/*
 * These tests check the layout of log lines and the rotation of a size-limited log file in a fresh
 * temporary directory. A hand-moved clock is passed to DesktopLogFile::open, so the time stamps in
 * rotated file names are predictable, and results are read back as sorted file names and sizes.
 * Together they pin down the 40,000-byte limit, the five rotated files kept, the handling of name
 * clashes and the file's permissions.
 */
#include "app/logging.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace marvento {
namespace {

namespace fs = std::filesystem;

class LoggingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "marvento-logging-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // tm counts years from 1900 and months from 0, and a tm_isdst of -1 leaves daylight saving to
  // mktime. Building the time from local parts makes the expected text hold in whatever time zone
  // the tests run.
  static std::chrono::system_clock::time_point local(int y, int mo, int d, int h, int mi, int s) {
    std::tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    parts.tm_sec = s;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
  }

  void write(const std::string& name, std::size_t bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << std::string(bytes, 'x');
  }

  // Directory iteration has no defined order, so the names are sorted. "desktop.log" comes before
  // the rotated names because "." sorts before "_".
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::uintmax_t size(const std::string& name) const { return fs::file_size(dir_ / name); }

  // A clock the test moves by hand.
  DesktopLogFile::Now clock() {
    // The lambda captures the fixture, not the current time, so later changes to now_ reach a log
    // that is already open. The log must therefore not use its clock after the fixture is gone.
    return [this] { return now_; };
  }

  fs::path dir_;
  std::chrono::system_clock::time_point now_ = local(2025, 3, 7, 9, 5, 2);
};

TEST_F(LoggingFixture, LineLayoutUsesLocalTimeLevelAndTarget) {
  EXPECT_EQ(format_log_line(local(2025, 3, 7, 9, 5, 2), spdlog::level::info, "marvento_lib", "Starting"),
            "[2025-03-07][09:05:02][INFO][marvento_lib] Starting\n");
  EXPECT_EQ(format_log_line(local(1999, 12, 31, 23, 59, 59), spdlog::level::warn, "shell", "w"),
            "[1999-12-31][23:59:59][WARN][shell] w\n");
  EXPECT_EQ(format_log_line(local(2025, 1, 1, 0, 0, 0), spdlog::level::err, "t", "e"),
            "[2025-01-01][00:00:00][ERROR][t] e\n");
}

TEST_F(LoggingFixture, FullFileAtStartIsRotatedBeforeTheFirstRecord) {
  struct Case {
    std::size_t existing;
    bool rotated;
  };
  // The cases sit on both sides of the limit: 40,000 existing bytes are rotated at opening, 39,999
  // are not, and an empty file is simply reused.
  for (const Case c : {Case{40'000, true}, Case{39'999, false}, Case{0, false}}) {
    // Each case gets a new directory, so files rotated by the previous case cannot show up in the
    // listing.
    TearDown();
    SetUp();
    write("desktop.log", c.existing);
    auto log = DesktopLogFile::open(dir_, clock());
    ASSERT_TRUE(log) << log.error();
    if (c.rotated) {
      EXPECT_EQ(names(), (std::vector<std::string>{"desktop.log", "desktop_2025-03-07_09-05-02.log"}));
      EXPECT_EQ(size("desktop.log"), 0u);
      EXPECT_EQ(size("desktop_2025-03-07_09-05-02.log"), c.existing);
    } else {
      EXPECT_EQ(names(), std::vector<std::string>{"desktop.log"}) << c.existing;
    }
  }
}

TEST_F(LoggingFixture, StartKeepsTheFiveNewestRotatedFiles) {
  // Six rotated files are one too many, so the one from day 1 is removed at opening. No
  // desktop.log exists yet, so opening adds no rotated file of its own.
  for (int day = 1; day <= 6; ++day) write("desktop_2025-03-0" + std::to_string(day) + "_10-00-00.log", 10);
  write("desktop.log.old", 1);  // not a rotated file: left alone
  ASSERT_TRUE(DesktopLogFile::open(dir_, clock()));
  EXPECT_EQ(names(), (std::vector<std::string>{
                         "desktop.log", "desktop.log.old", "desktop_2025-03-02_10-00-00.log",
                         "desktop_2025-03-03_10-00-00.log", "desktop_2025-03-04_10-00-00.log",
                         "desktop_2025-03-05_10-00-00.log", "desktop_2025-03-06_10-00-00.log"}));
}

TEST_F(LoggingFixture, RotatesOnlyWhenALineWouldPassTheLimit) {
  auto log = DesktopLogFile::open(dir_, clock()).value();
  // A line into an empty file never rotates, however long.
  log->write(std::string(50'000, 'a') + "\n");
  EXPECT_EQ(names(), std::vector<std::string>{"desktop.log"});
  // The next line rotates the oversized file.
  log->write("b\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"desktop.log", "desktop_2025-03-07_09-05-02.log"}));
  EXPECT_EQ(size("desktop.log"), 2u);

  // Exactly reaching the limit is allowed; one byte more rotates.
  now_ += std::chrono::seconds(1);
  // The file already holds the 2 bytes of "b", and this line adds 39,997 characters and a newline,
  // so 2 + 39,998 lands exactly on 40,000.
  log->write(std::string(39'997, 'c') + "\n");
  EXPECT_EQ(size("desktop.log"), 40'000u);
  log->write("d\n");
  EXPECT_EQ(size("desktop.log"), 2u);
  EXPECT_TRUE(fs::exists(dir_ / "desktop_2025-03-07_09-05-03.log"));
}

TEST_F(LoggingFixture, SameSecondRotationKeepsTheEarlierFileAsBak) {
  auto log = DesktopLogFile::open(dir_, clock()).value();
  // One write into the empty file fills it exactly to the limit, so the next record of whatever
  // length has to rotate it.
  log->write(std::string(40'000, 'a'));
  log->write("first\n");  // rotates the 40,000 bytes
  log->write(std::string(40'000, 'b'));  // rotates "first" within the same second
  EXPECT_EQ(names(), (std::vector<std::string>{"desktop.log", "desktop_2025-03-07_09-05-02.log",
                                               "desktop_2025-03-07_09-05-02.log.bak"}));
  // The rotated name was already taken by the 40,000 bytes, so that older file moved to the .bak
  // name and the 6 bytes of "first" took the plain one.
  EXPECT_EQ(size("desktop_2025-03-07_09-05-02.log.bak"), 40'000u);
  EXPECT_EQ(size("desktop_2025-03-07_09-05-02.log"), 6u);
  EXPECT_EQ(size("desktop.log"), 40'000u);
}

TEST_F(LoggingFixture, ManyRotationsLeaveFiveRotatedFiles) {
  auto log = DesktopLogFile::open(dir_, clock()).value();
  // Each record is 30,001 bytes, so two never fit and every write but the first rotates. The 11
  // rotations are stamped from 09:07 to 09:17, and the last five, from 09:13 on, remain beside
  // desktop.log.
  for (int i = 0; i < 12; ++i) {
    now_ += std::chrono::minutes(1);
    log->write(std::string(30'000, 'x') + "\n");
  }
  const auto all = names();
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(all.front(), "desktop.log");
  EXPECT_EQ(all[1], "desktop_2025-03-07_09-13-02.log");  // the oldest left
  EXPECT_EQ(all.back(), "desktop_2025-03-07_09-17-02.log");
}

TEST_F(LoggingFixture, OpenFailsWhenTheDirectoryCannotBeMade) {
  write("blocker", 1);
  // A regular file stands where a parent directory is needed, so creating the path fails; the
  // error must name that path.
  const auto log = DesktopLogFile::open(dir_ / "blocker" / "logs");
  ASSERT_FALSE(log);
  EXPECT_NE(log.error().find("blocker"), std::string::npos);
}

TEST_F(LoggingFixture, TheLogFileIsPrivateWhateverTheUmask) {
  // With the umask at 0 nothing masks the mode bits, so the result shows what the log itself asks
  // for. The umask belongs to the whole process and is put back before the first assertion that
  // could leave the test.
  const mode_t previous = ::umask(0);
  auto log = DesktopLogFile::open(dir_ / "logs", clock());
  ::umask(previous);
  ASSERT_TRUE(log) << log.error();
  (*log)->write("line\n");
  EXPECT_EQ(fs::status(dir_ / "logs" / "desktop.log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A file an older build left readable is closed at the next start.
  log->reset();
  fs::permissions(dir_ / "logs" / "desktop.log", fs::perms::all);
  ASSERT_TRUE(DesktopLogFile::open(dir_ / "logs", clock()));
  EXPECT_EQ(fs::status(dir_ / "logs" / "desktop.log").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace marvento
