/*
 * Runs the application's setup inside a fake shell and checks what it leaves behind: registered
 * state, log file, store files, emitted events and access decisions. The fixture builds the
 * context, installs the hooks and opens the main window, but leaves run_setup() to the tests, so a
 * test can first place files or change the environment. Afterwards the tests look at memory
 * through managed_, at the disk through data_dir_ and log_file_, and at the page's side through
 * shell_.invoke(). Environment, working directory and default logger belong to the whole process,
 * so the fixture saves and restores them.
 */
#include "app/setup.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "app/app_context.hpp"
#include "app/logging.hpp"
#include "app/run.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/shell/fake_shell.hpp"
#include "models/json_forms.hpp"
#include "state/sync_logs.hpp"
#include "support/indented_json.hpp"

namespace marvento {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a check that some text is
// absent proves little without a positive check on the same content.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both timestamps get the same value, so one number sets the job's age. The user, platform key and
// operation must match what the stale-job test later passes to the shell and to
// stale_sync_log_message().
SyncLogEntry processing_entry(std::string id, std::uint64_t updated_at) {
  SyncLogEntry entry;
  entry.id = std::move(id);
  entry.user_id = "user-1";
  entry.account_id = "acc-1";
  entry.account_display_name = "作者";
  entry.platform = "头条号";
  entry.platform_key = "toutiao";
  entry.operation = "draft";
  entry.article_title = "标题";
  entry.status = "processing";
  entry.status_message = "正在同步";
  entry.editor_url = "https://mp.toutiao.com/";
  entry.created_at = updated_at;
  entry.updated_at = updated_at;
  return entry;
}

// A clean machine in a temporary folder: XDG directories, working directory, default logger.
class StartupSetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the X's in place, so the pattern has to be a writable string; afterwards
    // it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "marvento-setup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    previous_cwd_ = fs::current_path();
    fs::current_path(root_);
    // Only variables that are set are saved; one that was unset has no entry and so stays unset
    // after TearDown().
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME"})
      if (const char* value = std::getenv(name)) saved_env_.emplace_back(name, value);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ::unsetenv("MARVENTO_SETUP_TEST_SWITCH");
    previous_logger_ = spdlog::default_logger();
    data_dir_ = root_ / "data" / "com.halvik.marvento";
    log_file_ = root_ / "state" / "com.halvik.marvento" / "logs" / "desktop.log";

    auto context = build_app_context(embedded_front_end());
    ASSERT_TRUE(context) << context.error();
    context_ = std::move(*context);
    shell_.set_hooks(make_shell_hooks(context_, managed_, testing::fake_desktop()));
    ASSERT_TRUE(shell_.open_window(main_window_options(context_.windows.front())));
  }

  void TearDown() override {
    spdlog::set_default_logger(previous_logger_);
    // Steps out of the temporary folder before it is deleted, so the process is not left in a
    // directory that no longer exists.
    fs::current_path(previous_cwd_);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("MARVENTO_SETUP_TEST_SWITCH");
    for (const auto& [name, value] : saved_env_) ::setenv(name.c_str(), value.c_str(), 1);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_, previous_cwd_, data_dir_, log_file_;
  // Holds copies, because a pointer from getenv() may become invalid once setenv() changes the
  // variable.
  std::vector<std::pair<std::string, std::string>> saved_env_;
  std::shared_ptr<spdlog::logger> previous_logger_;
  AppContext context_;
  ManagedState managed_;
  // Declared after context_ and managed_, so it is destroyed before the objects its hooks were
  // made from.
  FakeShell shell_{fs::path()};
};

TEST_F(StartupSetupFixture, FirstStartOnACleanMachine) {
  // The unnamed stream closes at the end of the statement, so the text is on disk before the setup
  // runs. root_ is the working directory at this point.
  std::ofstream(root_ / ".env") << "MARVENTO_SETUP_TEST_SWITCH=from-dotenv\n";
  ASSERT_TRUE(shell_.run_setup());

  const auto state = managed_.get();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->inner().accounts.lock("read").value()->empty());
  EXPECT_TRUE(state->inner().sync_logs.lock("read").value()->empty());
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_STREQ(std::getenv("MARVENTO_SETUP_TEST_SWITCH"), "from-dotenv");

  // Nothing flushes the logger here, so the start line must have reached the file by the time
  // run_setup() returns.
  const std::string log = read_all(log_file_);
  // The match stops before the debug value, so the test holds for either setting.
  EXPECT_NE(log.find("[INFO][marvento_lib] Starting Marvento desktop app. debug="), std::string::npos) << log;
  EXPECT_NE(log.find("desktop_media_storage=local-file app_data_dir=" + data_dir_.string() + " app_log_dir=" +
                     log_file_.parent_path().string() + "\n"),
            std::string::npos)
      << log;
  // Store files that do not exist yet are a normal first start and must not cause a warning.
  EXPECT_EQ(log.find("[WARN]"), std::string::npos) << log;
}

TEST_F(StartupSetupFixture, StaleJobsFailAndUnreadableStoreMovesAsideBeforeTheFirstCommand) {
  fs::create_directories(data_dir_);
  std::ofstream(data_dir_ / "accounts.json") << "[{ not json";
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  // The ages are 0 and 3,600 seconds. The checks below expect the first job to survive and the
  // second to count as stale.
  const SyncLogList stored = {processing_entry("sync-2-1", now), processing_entry("sync-1-1", now - 3600)};
  std::ofstream(data_dir_ / "sync-logs.json") << testing::indented_json(stored);

  ASSERT_TRUE(shell_.run_setup());

  // The unreadable store keeps its bytes under another name and nothing replaced it.
  bool moved_aside = false;
  for (const auto& entry : fs::directory_iterator(data_dir_)) {
    const auto name = entry.path().filename().string();
    // The suffix is left open; comparing the content proves that the damaged bytes were kept
    // unchanged.
    if (name.starts_with("accounts.json.") && read_all(entry.path()) == "[{ not json") moved_aside = true;
  }
  EXPECT_TRUE(moved_aside);
  EXPECT_FALSE(fs::exists(data_dir_ / "accounts.json"));
  EXPECT_NE(read_all(log_file_).find("[WARN][marvento_lib]"), std::string::npos);

  // The stale job failed in memory and on disk; the fresh one is untouched.
  const auto state = managed_.get();
  ASSERT_TRUE(state);
  // Takes a copy, so the later comparisons with the disk and the command's answer use one
  // snapshot.
  const SyncLogList in_memory = *state->inner().sync_logs.lock("read").value();
  ASSERT_EQ(in_memory.size(), 2u);
  EXPECT_EQ(in_memory[0].status, "processing");
  EXPECT_EQ(in_memory[1].status, "failure");
  EXPECT_EQ(in_memory[1].status_message, stale_sync_log_message("toutiao", "draft"));
  const auto on_disk = read_json_text<SyncLogList>(read_all(data_dir_ / "sync-logs.json"));
  ASSERT_TRUE(on_disk) << on_disk.error();
  // Compares whole lists, which catches a status changed in memory but not saved, as well as a
  // changed order.
  EXPECT_EQ(*on_disk, in_memory);
  // Its event went out before any user was active: an empty list.
  const auto events = shell_.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "sync-logs-updated");
  EXPECT_EQ(events[0].payload, "[]");

  // The first command finds the registered state: the signed-in user sees the failed job.
  ASSERT_TRUE(shell_.invoke("main", "set_active_desktop_user", R"({"userId":"user-1"})"));
  const auto listed = shell_.invoke("main", "list_sync_logs");
  ASSERT_TRUE(listed) << listed.error();
  const auto answer = read_json_text<SyncLogList>(*listed);
  ASSERT_TRUE(answer) << answer.error();
  // Both entries belong to user-1, so that user's list equals the whole store.
  EXPECT_EQ(*answer, in_memory);
}

TEST_F(StartupSetupFixture, DirectoryFailuresWarnOrEndTheSetup) {
  // A log directory that cannot be made fails the setup; nothing is registered.
  std::ofstream(root_ / "state-file") << "x";
  ::setenv("XDG_STATE_HOME", (root_ / "state-file").c_str(), 1);
  // The variable now names a regular file, below which no directory can be made. It changed after
  // SetUp() built the context, so the setup must resolve the log directory itself to fail here.
  EXPECT_FALSE(shell_.run_setup());
  EXPECT_FALSE(managed_.get());
}

TEST_F(StartupSetupFixture, StartWarningShowsWhichDirectoryFailed) {
  const auto log_dir = log_file_.parent_path();
  fs::create_directories(log_dir);
  ASSERT_TRUE(install_logging(log_dir));
  // An error stands in for the data directory while the log directory is valid, so one field
  // prints Some(...) with quotes and backslashes escaped, and the other prints None.
  log_start_line(fail("bad \"data\" \\ dir"), log_dir);
  // The file is read through a separate stream, which cannot see lines still buffered in the
  // logger.
  spdlog::default_logger()->flush();
  const std::string log = read_all(log_file_);
  EXPECT_NE(log.find("[WARN][marvento_lib] Starting Marvento desktop app, but failed to resolve all diagnostic "
                     "paths. desktop_media_storage=local-file app_data_dir_error=Some(\"bad \\\"data\\\" \\\\ dir\") "
                     "app_log_dir_error=None\n"),
            std::string::npos)
      << log;
}

TEST_F(StartupSetupFixture, AssembledHooksJudgeEveryCallByTheTable) {
  ASSERT_TRUE(shell_.run_setup());
  const auto main = shell_.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->options.url, "app://localhost/web");
  EXPECT_EQ(main->options.title, "Marvento");
  EXPECT_EQ(main->options.width, 1440);
  EXPECT_EQ(main->options.height, 960);

  // Unknown names reach the dispatch, which rejects them with its own text.
  EXPECT_EQ(shell_.invoke("main", "no_such_command").error(), unknown_command_error("no_such_command"));
  EXPECT_TRUE(shell_.invoke("main", "shell|event.listen", R"({"event":"accounts-updated","handler":1})"));
  // As in the real window: a listener without its handler id is refused.
  EXPECT_EQ(shell_.invoke("main", "shell|event.listen", R"({"event":"accounts-updated"})").error(),
            "Invalid arguments for shell|event.listen");
  // This name is stopped by the permission check, whereas the unknown plain name above got as far
  // as the dispatch.
  EXPECT_EQ(shell_.invoke("main", "shell|log", R"({"message":"x"})").error(), "Command shell|log not allowed by ACL");

  // The same window on a loopback page of another origin may call nothing.
  shell_.set_page("main", "http://127.0.0.1:9/", "elsewhere");
  EXPECT_EQ(shell_.invoke("main", "list_sync_logs").error(), "Command list_sync_logs not allowed by ACL");
  // The handler id is missing again, yet the answer is the ACL error, so permission is judged
  // before arguments.
  EXPECT_EQ(shell_.invoke("main", "shell|event.listen", R"({"event":"accounts-updated"})").error(),
            "Command shell|event.listen not allowed by ACL");
}

}  // namespace
}  // namespace marvento
