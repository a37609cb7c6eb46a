/*
 * Runs the storage layer against real files in a temporary tree and checks paths, permission bits,
 * exact bytes, error texts and sent events. Environment variables choose the directories, so a
 * test moves the whole store by overriding one for a scope. The first group covers directory
 * preparation, the lock on the data directory and the application id; the second covers the
 * account and sync log lists. Lists are written either straight through a file object, with a
 * generation number that has to rise, or through an application state, whose update changes the
 * list in memory, writes it and then sends an event. Results are mostly read back through a new
 * file object, so no writer's memory can hide what is on disk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <functional>
#include <optional>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "fakes/captured_log.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"
#include "storage/data_lock.hpp"
#include "storage/paths.hpp"
#include "state/app_state.hpp"
#include "storage/store_file.hpp"
#include "support/indented_json.hpp"

namespace marvento {
namespace {

using testing::CapturedLog;
using testing::RecordingEventSink;
using testing::make_account;
using testing::make_entry;
using testing::ManualClock;
using testing::permission_bits;
using testing::read_file_bytes;
using testing::ScopedEnv;
using testing::write_file_bytes;

// Each call reads through a store file of its own, as a fresh start would.
Result<AccountList> load_accounts() { return AccountsFile(kAccountsFileName, kAccountStoreLabel).load(); }
// A bad file makes this an error and stays where it is, which lets tests look at the disk without
// changing it.
Result<SyncLogList> load_sync_logs() { return SyncLogsFile(kSyncLogsFileName, kSyncLogStoreLabel).load(); }
// The start-up form: a bad file is renamed out of the way and the result is an empty list, so only
// a failure beyond a bad file should surface as an error.
Result<SyncLogList> load_sync_logs_or_set_aside() {
  return SyncLogsFile(kSyncLogsFileName, kSyncLogStoreLabel).load_or_set_aside();
}

// A change that makes the list `value`.
template <class List>
auto becomes(const List& value) {
  // The list is captured by reference, so it must outlive the returned callable. Callers pass a
  // named local and use the callable within the same statement.
  return [&value](List& list) { list = value; };
}

class StorageDirs : public testing::StoreFixture {};

// The fixture points the data and state variables into its temporary tree and HOME at the "home"
// directory there, which is what the expected paths below rely on.
TEST_F(StorageDirs, FollowTheBaseDirectoryVariablesAndTheirDefaults) {
  auto data = app_data_dir();
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, data_dir());
  EXPECT_EQ(permission_bits(*data), 0700u);
  auto logs = app_log_dir();
  ASSERT_TRUE(logs) << logs.error();
  EXPECT_EQ(*logs, temp_.path() / "state" / "com.halvik.marvento" / "logs");
  EXPECT_TRUE(std::filesystem::is_directory(*logs));

  // Unset or relative variables fall back to the home directory.
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  // A relative value counts as unset, as the XDG base directory rules require. Taken literally it
  // would put the logs below whatever the working directory happens to be.
  ScopedEnv relative_state("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(*app_data_dir(), temp_.path() / "home" / ".local" / "share" / "com.halvik.marvento");
  // The parents that had to be created on the way are owner-only too, not just the last directory.
  EXPECT_EQ(permission_bits(temp_.path() / "home" / ".local" / "share"), 0700u);
  EXPECT_EQ(*app_log_dir(), temp_.path() / "home" / ".local" / "state" / "com.halvik.marvento" / "logs");
}

// The identifier is held twice, in the configuration and as a constant in the code. Changing one
// without the other would send the program to a different data directory, so this reads the real
// configuration from the source tree and compares.
TEST(StoragePaths, TheDirectoryNameIsTheConfiguredAppIdentifier) {
  const auto config = nlohmann::json::parse(read_file_bytes(std::filesystem::path(MARVENTO_SOURCE_DIR) / "config" / "app.json"));
  EXPECT_EQ(config.at("identifier").get<std::string>(), kAppDirectoryName);
}

TEST_F(StorageDirs, OneHolderOfTheDataDirectoryAtATimeAndTheSecondIsToldWhoHasIt) {
  // An optional lets the test give the lock up halfway through with reset(), while the rest of the
  // scope goes on.
  std::optional<DataDirectoryLock> first;
  {
    auto taken = DataDirectoryLock::take();
    ASSERT_TRUE(taken) << taken.error();
    first.emplace(std::move(*taken));
  }
  EXPECT_EQ(first->directory(), data_dir());
  // The holder writes its process id and a newline into the lock file.
  EXPECT_EQ(read_file_bytes(data_dir() / kDataLockFileName), std::to_string(::getpid()) + "\n");

  // Another open of the file is another holder, as another program's would be.
  auto second = DataDirectoryLock::take();
  // Both takes run in one process, so the lock has to belong to the open file. A classic
  // per-process record lock would be granted a second time here.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Marvento is already running with the data directory " + data_dir().string() +
                                " (process " + std::to_string(::getpid()) +
                                "). A second start on the same data directory loads and writes nothing: switch to "
                                "the running program's window, or close it and start again.");

  // Each data directory has a lock of its own, and one let go is free again.
  {
    ScopedEnv other_data("XDG_DATA_HOME", (temp_.path() / "other").string());
    // The returned lock is a temporary and is released at the end of this statement. It is taken
    // while `first` still holds the other directory, which shows that the two do not interfere.
    EXPECT_TRUE(DataDirectoryLock::take());
  }
  first.reset();
  EXPECT_TRUE(DataDirectoryLock::take());
}

TEST_F(StorageDirs, TheLockHoldsWhateverBecomesOfTheLockFile) {
  const auto lock_file = data_dir() / kDataLockFileName;
  // Only the start of the message, up to the process id, is compared. The id is this process's
  // own, since the test itself is the holder.
  const std::string refusal = "Marvento is already running with the data directory " + data_dir().string() +
                              " (process " + std::to_string(::getpid()) + ").";
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"deleted", [&] { std::filesystem::remove(lock_file); }},
      // A backup's copy, whose text names a program long gone.
      {"replaced by a copy",
       [&] {
         // The copy says process 1 while the expected refusal names this process, so an
         // implementation that trusted the file's text would fail here.
         write_file_bytes(data_dir() / "copy", "1\n");
         std::filesystem::rename(data_dir() / "copy", lock_file);
       }},
      {"replaced by a link", [&] {
         std::filesystem::remove(lock_file);
         std::filesystem::create_symlink(temp_.path() / "elsewhere", lock_file);
       }},
      {"replaced by a FIFO", [&] {
         std::filesystem::remove(lock_file);
         ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous round left under the name. A leftover link or FIFO would make the
    // first take fail for not being a plain file. The earlier round's lock is already gone, as it
    // ended with the loop body.
    std::filesystem::remove(lock_file);
    auto first = DataDirectoryLock::take();
    ASSERT_TRUE(first) << first.error();
    c.act();
    // symlink_status looks at the name itself, so a link is reported as a link even though its
    // target is missing. In the "deleted" round the kind is not_found, and the later comparison
    // then proves that the refused take did not create the file again.
    const auto kind = std::filesystem::symlink_status(lock_file).type();
    auto second = DataDirectoryLock::take();
    ASSERT_FALSE(second);
    // The holder comes from the system's own list of locks, not from what the name holds now.
    EXPECT_TRUE(second.error().starts_with(refusal)) << second.error();
    // A refused start creates, replaces and writes nothing.
    EXPECT_EQ(std::filesystem::symlink_status(lock_file).type(), kind);
    // The link's target does not exist, so opening through the link with a creating flag would
    // make this file appear.
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "elsewhere"));
  }
}

TEST_F(StorageDirs, ALockFileThatIsNoPlainFileIsRefusedAndLeavesTheDirectoryFree) {
  const auto lock_file = data_dir() / kDataLockFileName;
  // Prepares the directory first, because the cases place their objects inside it before any lock
  // is attempted.
  ASSERT_TRUE(app_data_dir());
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { std::filesystem::create_symlink(temp_.path() / "elsewhere", lock_file); }, "not a plain file"},
      {[&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0); }, "not a plain file"},
      {[&] { std::filesystem::create_directory(lock_file); }, "Is a directory (os error 21)"},
  };
  for (const auto& [make, cause] : cases) {
    std::filesystem::remove(lock_file);
    make();
    auto refused = DataDirectoryLock::take();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to lock the app data directory " + data_dir().string() + ": " + cause);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "elsewhere"));
    // Nothing of the refused start stays locked.
    std::filesystem::remove(lock_file);
    // Taking the lock right after the refusal shows that the failed attempt released what it had
    // taken. This lock is a temporary too, so the next round starts with the directory free.
    EXPECT_TRUE(DataDirectoryLock::take());
  }
}

TEST_F(StorageDirs, TheApplicationIdFollowsTheDataDirectoryWhateverItsSpelling) {
  const auto home = temp_.path() / "home";
  // These directories exist so that spellings with ".." and "." can be resolved against real ones.
  // The later pairs also use paths that do not exist, which must still yield an id.
  std::filesystem::create_directories(home / ".local" / "share" / "com.halvik.marvento");
  std::filesystem::create_directories(temp_.path() / "a" / "b");
  const auto id = [](const std::filesystem::path& path) { return application_id_for_data_dir(path); };
  struct Case {
    std::filesystem::path left, right;
    bool same;
  };
  // The pairs cover three points: spelling alone does not change the id, different directories
  // differ, and sharing the last component is not enough to be the same.
  const Case cases[] = {
      {home / ".local/share/com.halvik.marvento", temp_.path() / "a/../home/.local/share/com.halvik.marvento/", true},
      {temp_.path() / "a/b", temp_.path() / "a/./b/", true},
      {temp_.path() / "a/b", temp_.path() / "a/c", false},
      {temp_.path() / "a/b", home / ".local/share/com.halvik.marvento", false},
      {temp_.path() / "x/com.halvik.marvento", temp_.path() / "y/com.halvik.marvento", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(id(c.left) == id(c.right), c.same) << c.left << " / " << c.right;
  }
  // Any directory but the default gets a longer id with this beginning, so it can be told from the
  // plain one while still showing which program it belongs to.
  EXPECT_TRUE(id(temp_.path() / "a/b").starts_with("com.halvik.marvento.data")) << id(temp_.path() / "a/b");
  // The plain id belongs to the user's own default directory alone, below the home the password
  // database gives: HOME's default is that directory only when HOME is that home.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(id(std::filesystem::path(account->pw_dir) / ".local/share/com.halvik.marvento"), "com.halvik.marvento");
  EXPECT_NE(id(home / ".local/share/com.halvik.marvento"), "com.halvik.marvento");
}

TEST_F(StorageDirs, AStartWithAnotherHomeHasTheIdOfItsOwnDataDirectory) {
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  std::vector<std::string> ids;
  // "one" comes twice so that the third start, which finds its directory already made, must arrive
  // at the id of the first. The id therefore depends on the path and not on the start.
  for (const char* name : {"one", "two", "one"}) {
    ScopedEnv home("HOME", (temp_.path() / name).string());
    auto opened = DataDirectory::open();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->path(), temp_.path() / name / ".local/share/com.halvik.marvento");
    EXPECT_EQ(opened->application_id(), application_id_for_data_dir(opened->path()));
    ids.push_back(opened->application_id());
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0], ids[2]);
  EXPECT_NE(ids[0], "com.halvik.marvento");
}

TEST_F(StorageDirs, ADataDirectoryThatCannotBePreparedIsTheOpeningsError) {
  write_file_bytes(temp_.path() / "file", "");
  // In the first case the base is a regular file, so nothing can be created below it. In the
  // second a single name of PATH_MAX characters goes far beyond the length a file system allows
  // for one component.
  const std::pair<std::string, std::string> cases[] = {
      {(temp_.path() / "file").string(), "Failed to prepare the app data directory: Not a directory (os error 20)"},
      {"/" + std::string(PATH_MAX, 'x'), "Failed to prepare the app data directory: File name too long (os error 36)"},
  };
  for (const auto& [base, error] : cases) {
    ScopedEnv data("XDG_DATA_HOME", base);
    auto opened = DataDirectory::open();
    ASSERT_FALSE(opened) << base;
    EXPECT_EQ(opened.error(), error);
  }
}

TEST_F(StorageDirs, SessionAndWebDataRootsArePrivateAndCanBeAskedForAgain) {
  // The first round creates the directories and the second finds them, and both must return the
  // same paths without an error.
  for (int round = 0; round < 2; ++round) {
    auto sessions = platform_sessions_root_dir("zhihu");
    ASSERT_TRUE(sessions) << sessions.error();
    EXPECT_EQ(*sessions, data_dir() / "sessions" / "zhihu");
    EXPECT_TRUE(std::filesystem::is_directory(*sessions));
    auto webdata = app_webdata_root_dir();
    ASSERT_TRUE(webdata) << webdata.error();
    EXPECT_EQ(*webdata, data_dir() / "webdata");
  }
  EXPECT_EQ(permission_bits(data_dir() / "sessions"), 0700u);
  EXPECT_EQ(permission_bits(data_dir() / "webdata"), 0700u);
}

TEST_F(StorageDirs, TheLogDirectoryIsPrivateWhateverTheUmaskOrAnOlderBuild) {
  // With a umask of 0 the creation mode arrives unreduced, so 0700 below can only come from the
  // code's own choice. The old mask is put back before the first assertion, because a failed
  // ASSERT returns at once and would leave the open mask to later tests.
  const mode_t previous = ::umask(0);
  auto logs = app_log_dir();
  ::umask(previous);
  ASSERT_TRUE(logs) << logs.error();
  EXPECT_EQ(permission_bits(*logs), 0700u);
  EXPECT_EQ(permission_bits(logs->parent_path()), 0700u);
  ::chmod(logs->c_str(), 0755);
  ::chmod(logs->parent_path().c_str(), 0777);
  // This call finds both directories already there with wider modes. It must tighten the log
  // directory and its parent, since passing a mode when creating has no effect on an existing
  // directory.
  ASSERT_TRUE(app_log_dir());
  EXPECT_EQ(permission_bits(*logs), 0700u);
  EXPECT_EQ(permission_bits(logs->parent_path()), 0700u);
}

TEST_F(StorageDirs, TheDataDirectoryIsClosedWhenAnOlderBuildOrItsOwnerLeftItOpen) {
  std::filesystem::create_directories(data_dir());
  ::chmod(data_dir().c_str(), 0755);
  // Preparing an existing directory also corrects its mode, so 0755 becomes 0700.
  ASSERT_TRUE(app_data_dir());
  EXPECT_EQ(permission_bits(data_dir()), 0700u);
}

TEST_F(StorageDirs, LinksAndSpecialFilesBelowTheDataDirectoryAreRefusedNeverFollowed) {
  const auto outside = temp_.path() / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(data_dir() / "sessions");
  struct Case {
    std::filesystem::path link;
    std::function<Result<std::filesystem::path>()> open;
    std::string error;
  };
  // The same link is tried through two entry points. The one for a whole platform root adds which
  // step failed, while the one that makes a single session directory returns the bare cause.
  const std::vector<Case> cases = {
      {data_dir() / "sessions" / "zhihu", [] { return platform_sessions_root_dir("zhihu"); },
       "Failed to prepare the zhihu session directory: not a plain directory"},
      {data_dir() / "sessions" / "zhihu", [] { return make_platform_session_dir("zhihu", "zhihu-1"); },
       "not a plain directory"},
      {data_dir() / "webdata", [] { return app_webdata_root_dir(); },
       "Failed to prepare the web data directory: not a plain directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string());
    // The link leads to a real, writable directory, so following it would succeed. A refusal here
    // is therefore a decision of the code and not an accident of the file system, and the empty
    // target afterwards shows that nothing was made through it.
    std::filesystem::create_directory_symlink(outside, c.link);
    auto opened = c.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove(c.link);
  }
  // Now the link stands in the middle of the path instead of at its end, so every component has to
  // be checked. Removing "sessions" works only because the refused calls left it empty.
  std::filesystem::remove(data_dir() / "sessions");
  std::filesystem::create_directory_symlink(outside, data_dir() / "sessions");
  EXPECT_EQ(platform_sessions_root_dir("toutiao").error(),
            "Failed to prepare the toutiao session directory: not a plain directory");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove(data_dir() / "sessions");

  // A session directory is made once, owner only, inside the real root.
  auto made = make_platform_session_dir("zhihu", "zhihu-1");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, data_dir() / "sessions" / "zhihu" / "zhihu-1");
  EXPECT_EQ(permission_bits(*made), 0700u);
  EXPECT_EQ(permission_bits(made->parent_path()), 0700u);
  // Creation is exclusive: an existing session directory is an error, so two sessions cannot end
  // up sharing one.
  EXPECT_EQ(make_platform_session_dir("zhihu", "zhihu-1").error(), "File exists (os error 17)");
  // A session name has to be a single component. One that climbs out with ".." is turned down as
  // an invalid argument.
  EXPECT_EQ(make_platform_session_dir("zhihu", "../x").error(), "Invalid argument (os error 22)");

  // The file form: a link or a FIFO is refused at once, a regular file opened.
  const std::string_view components[] = {"sessions"};
  // The open directory is kept as a handle and names are opened relative to it, so the path
  // leading there is not looked up again for each file.
  auto directory = open_directory_below(data_dir(), components, 0700);
  ASSERT_TRUE(directory) << directory.error();
  ASSERT_EQ(::mkfifo((data_dir() / "sessions" / "fifo").c_str(), 0600), 0);
  // The target is missing on purpose. A creating open that followed the link would make it, and
  // the check that `outside` is still empty would catch that.
  std::filesystem::create_symlink(outside / "target", data_dir() / "sessions" / "link");
  for (const char* name : {"fifo", "link"}) {
    // Both directions matter, because an ordinary blocking open of a FIFO waits for the other end
    // whether it reads or writes. The refusal must be the same for each and must not hang.
    for (const int flags : {O_WRONLY | O_APPEND | O_CREAT, O_RDONLY}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(flags));
      auto file = open_plain_file_at(directory->get(), name, flags);
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), "not a plain file");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  auto plain = open_plain_file_at(directory->get(), "plain", O_WRONLY | O_CREAT);
  ASSERT_TRUE(plain) << plain.error();
  // The caller passes no mode, so owner-only access is what the function itself gives a new file.
  EXPECT_EQ(permission_bits(data_dir() / "sessions" / "plain"), 0600u);
}

TEST_F(StorageDirs, ADirectoryThatCannotBeCreatedNamesTheStepAndTheSystemText) {
  std::filesystem::create_directories(temp_.path() / "data");
  write_file_bytes(data_dir(), "a file where the data directory belongs");
  EXPECT_EQ(app_data_dir().error(), "Failed to prepare the app data directory: Not a directory (os error 20)");
  // A session root needs the data directory first, so the error names that earlier step and not
  // the session directory.
  EXPECT_EQ(platform_sessions_root_dir("zhihu").error(),
            "Failed to prepare the app data directory: Not a directory (os error 20)");
  std::filesystem::remove(data_dir());

  std::filesystem::create_directories(data_dir());
  write_file_bytes(data_dir() / "sessions", "");
  EXPECT_EQ(platform_sessions_root_dir("toutiao").error(),
            "Failed to prepare the toutiao session directory: Not a directory (os error 20)");

  std::filesystem::create_directories(temp_.path() / "state" / "com.halvik.marvento");
  write_file_bytes(temp_.path() / "state" / "com.halvik.marvento" / "logs", "");
  EXPECT_EQ(app_log_dir().error(), "Failed to prepare the app log directory: Not a directory (os error 20)");
}

class StorageStores : public testing::StoreFixture {};

TEST_F(StorageStores, MissingFilesLoadAsEmptyListsAndCreateTheDataDirectory) {
  auto accounts = load_accounts();
  ASSERT_TRUE(accounts) << accounts.error();
  EXPECT_TRUE(accounts->empty());
  auto entries = load_sync_logs_or_set_aside();
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE(entries->empty());
  EXPECT_TRUE(std::filesystem::is_directory(data_dir()));
  // Loading prepares the directory but does not create a store file. The file first appears with a
  // write.
  EXPECT_FALSE(std::filesystem::exists(accounts_file()));
}

TEST_F(StorageStores, WrittenFilesHoldExactlyTheIndentedListWithOwnerOnlyBits) {
  const AccountList accounts = {make_account("zhihu-1", "u1"), make_account("zhihu-2", std::nullopt)};
  AccountsFile file(kAccountsFileName, kAccountStoreLabel);
  // The first argument is the generation of the copy. It has to be higher than the last one
  // written through this file object, or the write is skipped.
  ASSERT_TRUE(file.write(1, accounts));
  EXPECT_EQ(read_file_bytes(accounts_file()), testing::indented_json(accounts));
  EXPECT_EQ(permission_bits(accounts_file()), 0600u);

  ::chmod(accounts_file().c_str(), 0644);
  // The mode was widened just before, so 0600 afterwards shows that each write sets the bits
  // itself and does not take over those of the old file. An empty list is written as "[]" and not
  // as an empty file, which would fail to parse.
  ASSERT_TRUE(file.write(2, AccountList{}));
  EXPECT_EQ(read_file_bytes(accounts_file()), "[]");
  EXPECT_EQ(permission_bits(accounts_file()), 0600u);

  SyncLogList entries = {make_entry("sync-1-1", "zhihu-1", "u1")};
  // The draft mixes an absent value, non-ASCII text, markup, empty strings and empty lists, so the
  // round trip below has to keep all of these apart.
  entries[0].retry_draft = RetryDraftPayload{std::nullopt, {"zhihu-1"}, "标题", "<p>正文</p>", "publish", "", {},
                                             "single", {}};
  // A new file object counts its generations from the start, so 1 is accepted here whatever the
  // account file has reached.
  ASSERT_TRUE(SyncLogsFile(kSyncLogsFileName, kSyncLogStoreLabel).write(1, entries));
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(entries));

  auto loaded = load_sync_logs();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, entries);
}

TEST_F(StorageStores, UnreadableOrUnparsableFilesFailWithTheirTemplateAndStayUntouched) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string prefix;
  };
  // The cases separate three stages. The byte 0xff never occurs in UTF-8, so that text is turned
  // down while being read; the others get as far as the parser and fail on syntax or on shape,
  // such as valid JSON that is an object instead of a list.
  const Case cases[] = {
      {"empty file", "", "Failed to parse the account store: "},
      {"object", "{}", "Failed to parse the account store: "},
      {"null", "null", "Failed to parse the account store: "},
      {"record without a required key", "[{\"id\":\"a\"}]", "Failed to parse the account store: "},
      {"trailing text", "[] x", "Failed to parse the account store: "},
      {"not UTF-8", "[\"\xff\"]", "Failed to read the account store: stream did not contain valid UTF-8"},
  };
  ASSERT_TRUE(app_data_dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_bytes(accounts_file(), c.bytes);
    auto loaded = load_accounts();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().substr(0, c.prefix.size()), c.prefix) << loaded.error();
    // Only parse errors can point at a place in the text, so the line position is not expected of
    // the read error.
    if (c.prefix.starts_with("Failed to parse")) {
      EXPECT_NE(loaded.error().find(" at line "), std::string::npos) << loaded.error();
    }
    EXPECT_EQ(read_file_bytes(accounts_file()), c.bytes);
  }

  std::filesystem::remove(accounts_file());
  // A directory under the store's name fails in the read step, and it must be left in place like
  // the bad files above.
  std::filesystem::create_directory(accounts_file());
  EXPECT_EQ(load_accounts().error(), "Failed to read the account store: Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(accounts_file()));
}

TEST_F(StorageStores, AtStartUpABadFileIsMovedAsideWithItsBytesAndAWarning) {
  // The clock is fixed because the seconds become part of the name under which a bad file is kept.
  // It also makes the second bad file below collide with the first.
  ScopedClock clock(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(1'700'000'000)));
  CapturedLog log;
  ASSERT_TRUE(app_data_dir());
  const std::string first_bytes = "[{\"id\": \"half a record";
  const std::string second_bytes = "not json either";
  write_file_bytes(sync_logs_file(), first_bytes);

  auto loaded = load_sync_logs_or_set_aside();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->empty());
  EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));
  const auto kept = data_dir() / "sync-logs.json.unreadable-1700000000";
  EXPECT_EQ(read_file_bytes(kept), first_bytes);
  EXPECT_NE(log.text().find("[warning] Failed to parse the sync log store: "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find(kept.string()), std::string::npos) << log.text();

  // A second bad file in the same second keeps the first one.
  write_file_bytes(sync_logs_file(), second_bytes);
  ASSERT_TRUE(load_sync_logs_or_set_aside());
  EXPECT_EQ(read_file_bytes(kept), first_bytes);
  // The plain name is taken, so a counter starting at 2 is added. Renaming over the existing name
  // would have lost the first file's bytes.
  EXPECT_EQ(read_file_bytes(data_dir() / "sync-logs.json.unreadable-1700000000-2"), second_bytes);

  // The next write creates a fresh store beside the kept files.
  ASSERT_TRUE(SyncLogsFile(kSyncLogsFileName, kSyncLogStoreLabel).write(1, SyncLogList{}));
  EXPECT_EQ(read_file_bytes(kept), first_bytes);
}

TEST_F(StorageStores, AStoreThatIsNoPlainFileOrTooLargeIsMovedAsideUnreadAndStartUpGoesOn) {
  ScopedClock clock(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(1'700'000'000)));
  ASSERT_TRUE(app_data_dir());
  const auto kept_accounts = data_dir() / "accounts.json.unreadable-1700000000";
  const auto kept_logs = data_dir() / "sync-logs.json.unreadable-1700000000";
  struct Case {
    const char* name;
    std::function<void()> make;  // puts the bad file in place of accounts.json
    std::string reason;
    std::function<void()> check_kept;
  };
  const std::vector<Case> cases = {
      // Reading a FIFO nobody writes to would wait for ever.
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(accounts_file().c_str(), 0600), 0); }, "not a regular file",
       [&] { EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(kept_accounts))); }},
      // Reading /dev/zero would never end; the link is moved, its target left alone.
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", accounts_file()); }, "not a regular file",
       [&] {
         EXPECT_TRUE(std::filesystem::is_symlink(kept_accounts));
         EXPECT_EQ(std::filesystem::read_symlink(kept_accounts), "/dev/zero");
       }},
      // A sparse file costs the test nothing, a read of it 256 MiB.
      {"over the size cap",
       [&] {
         write_file_bytes(accounts_file(), "[]");
         // Extends the two-byte file to one byte beyond the cap, 268,435,457 bytes for 256 MiB,
         // the smallest size that must be refused.
         ASSERT_EQ(::truncate(accounts_file().c_str(), static_cast<off_t>(kMaxStoreFileBytes + 1)), 0);
       },
       "larger than 256 MiB",
       [&] { EXPECT_EQ(std::filesystem::file_size(kept_accounts), kMaxStoreFileBytes + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock stands still, so every round wants the same kept name. Without this removal the
    // second round's file would get the suffix "-2" and the checks would look at the wrong one.
    std::filesystem::remove(kept_accounts);
    std::filesystem::remove(kept_logs);
    c.make();
    // The sync log is good in each round. Its one entry must still load, which shows that a bad
    // account store does not take the other store down with it.
    write_file_bytes(sync_logs_file(), testing::indented_json(SyncLogList{make_entry("sync-1", "a", "u1")}));
    CapturedLog log;

    auto state = load_app_state();
    ASSERT_TRUE(state) << state.error();
    // with() runs the callable on the list under the store's lock. The "x" is the error text to
    // return if the lock is unusable, which is not expected here.
    EXPECT_TRUE((*state)->accounts.with("x", [](AccountList& list) { return list.empty(); }).value());
    EXPECT_EQ((*state)->sync_logs.with("x", [](SyncLogList& list) { return list.size(); }).value(), 1u);
    // Checks the name itself. Following it could report on a link's target instead of on whether
    // the link has been moved.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(accounts_file())));
    c.check_kept();
    EXPECT_NE(log.text().find("[warning] Failed to read the account store: " + c.reason + ". The file was kept as " +
                              kept_accounts.string()),
              std::string::npos)
        << log.text();

    // The next write makes a plain file again.
    RecordingEventSink events;
    ASSERT_TRUE((*state)->accounts.update(events, "x", [](AccountList& list) { list.push_back(make_account("a", "u1")); }));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(accounts_file())));
    // Leaves the name free for the next round, as mkfifo and create_symlink fail when something is
    // already there.
    std::filesystem::remove(accounts_file());
  }
}

TEST_F(StorageStores, AFailedWriteReturnsTheTemplateAndSendsNoEvent) {
  AppState state;
  // A directory with the store's name cannot be replaced by a file, so the write fails at a late
  // step, after the list in memory has been changed.
  std::filesystem::create_directories(accounts_file());
  auto written = state->accounts.update(events_, "x", [](AccountList& list) { list.push_back(make_account("a", "u1")); });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to persist the account store: Is a directory (os error 21)");
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(StorageStores, EventsCarryOnlyTheActiveUsersRecordsAndLeaveWithNoLockHeld) {
  const AccountList accounts = {make_account("a1", "u1"), make_account("a2", "u2"), make_account("a3", std::nullopt)};
  AppState state(accounts, {});

  // Nobody is active yet, so the event is sent with an empty list although the file receives all
  // three accounts. The account without an owner is left out as well: having no owner does not
  // match having no active user.
  ASSERT_TRUE(state->accounts.update(events_, "x", becomes(accounts)));
  {
    // The block releases the active user before the next update, which consults it to filter the
    // records for its event.
    auto user = state->active_desktop_user.lock("x");
    **user = "u1";
  }
  ASSERT_TRUE(state->accounts.update(events_, "x", becomes(accounts)));
  const SyncLogList entries = {make_entry("e1", "a1", "u1"), make_entry("e2", "a2", "u2")};
  // The same list is set three times and three events are expected, so an update does not compare
  // old and new contents. Together with the two account updates that makes the five events checked
  // below.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(state->sync_logs.update(events_, "x", becomes(entries)));

  const auto sent = events_.events();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].name, "accounts-updated");
  EXPECT_EQ(sent[0].payload, write_json_compact(AccountList{}));
  EXPECT_EQ(sent[1].name, "accounts-updated");
  EXPECT_EQ(sent[1].payload, write_json_compact(AccountList{accounts[0]}));
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(sent[i].name, "sync-logs-updated");
    EXPECT_EQ(sent[i].payload, write_sync_log_listing(SyncLogList{entries[0]}));
  }
  // The sink notes how many locks were held when each event arrived. Zero means that a receiver
  // may call back into the stores without waiting for a lock its own sender holds.
  for (const auto& event : sent) EXPECT_EQ(event.locks_held, 0);
  // The file holds every user's records.
  EXPECT_EQ(read_file_bytes(accounts_file()), testing::indented_json(accounts));

  // An unreadable active user means nobody: the event still goes out, empty.
  testing::poison(state->active_desktop_user);
  ASSERT_TRUE(state->accounts.update(events_, "x", becomes(accounts)));
  EXPECT_EQ(events_.events().back().payload, write_json_compact(AccountList{}));
}

TEST_F(StorageStores, AChangeThatChangesNothingOrFailsWritesAndSendsNothing) {
  AppState state({make_account("a", "u1")}, {});
  // The callable's return type decides what follows. Returning nothing means changed, false means
  // unchanged and is still a success, and a failed Result is handed back as the update's own
  // error. The last two skip both the write and the event.
  ASSERT_TRUE(state->accounts.update(events_, "x", [](AccountList&) { return false; }));
  auto refused = state->accounts.update(events_, "x", [](AccountList&) -> Result<void> { return fail("refused"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
  EXPECT_FALSE(std::filesystem::exists(accounts_file()));
  EXPECT_TRUE(events_.events().empty());

  // A quiet update writes without announcing; announcing sends the list as it is.
  ASSERT_TRUE(state->accounts.update_unannounced("x", [](AccountList& list) { list.push_back(make_account("b", "u1")); }));
  // Read from disk, the list has both the account given at construction and the new one, since a
  // write stores the whole list and not only the change.
  EXPECT_EQ(load_accounts()->size(), 2u);
  EXPECT_TRUE(events_.events().empty());
  ASSERT_TRUE(state->accounts.announce(events_, "x"));
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].name, "accounts-updated");

  // From here on the lock counts as poisoned. Each call then returns the text it was given, which
  // is why callers pass a message that fits their operation.
  testing::poison(state->accounts);
  EXPECT_EQ(state->accounts.update(events_, "Failed to update the account store.", [](AccountList&) {}).error(),
            "Failed to update the account store.");
  EXPECT_EQ(state->accounts.announce(events_, "Failed to read the account store.").error(),
            "Failed to read the account store.");
}

TEST_F(StorageStores, AStoreKeepsItsDirectoryAndMakesItAgainWhenItIsGone) {
  AppState state;
  // The id is captured by value because the returned callable outlives the parameter.
  const auto add = [](std::string id) { return [id](AccountList& list) { list.push_back(make_account(id, "u1")); }; };
  ASSERT_TRUE(state->accounts.update(events_, "x", add("a")));
  // Only the disk copy is gone; "a" is still in memory. The next update writes the full list, so
  // both accounts must be there afterwards, in a directory made again with owner-only access.
  std::filesystem::remove_all(data_dir());
  auto written = state->accounts.update(events_, "x", add("b"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(load_accounts()->size(), 2u);
  EXPECT_EQ(permission_bits(data_dir()), 0700u);
  EXPECT_EQ(events_.events().size(), 2u);
}

TEST_F(StorageStores, AStoreWhoseDirectoryCannotBeMadeAgainNamesItsLabel) {
  AppState state;
  const auto add = [](std::string id) { return [id](AccountList& list) { list.push_back(make_account(id, "u1")); }; };
  ASSERT_TRUE(state->accounts.update(events_, "x", add("a")));
  std::filesystem::remove_all(data_dir());
  // A plain file now blocks the path, so the directory cannot be made again. The store must report
  // this under its own label and leave the file's text alone.
  write_file_bytes(data_dir(), "a file where the data directory was");
  auto written = state->accounts.update(events_, "x", add("b"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to prepare the account store directory: Not a directory (os error 20)");
  EXPECT_EQ(read_file_bytes(data_dir()), "a file where the data directory was");
  EXPECT_EQ(events_.events().size(), 1u);
}

TEST_F(StorageStores, AWriteThatItsOwnReaderWouldRefuseFailsAndKeepsTheFile) {
  constexpr std::uint64_t kCap = 4096;
  // The third argument replaces the default size cap, and it applies to writing as well as to
  // loading.
  SyncLogsFile file(kSyncLogsFileName, kSyncLogStoreLabel, kCap);
  SyncLogList list = {make_entry("sync-1-1", "acc", "u1", "processing", 1, "zhihu")};
  ASSERT_TRUE(file.write(1, list));
  const std::string before = read_file_bytes(sync_logs_file());

  // The message alone fills the 4096 bytes, so with the JSON around it the text is certain to
  // exceed the cap.
  list[0].status_message = std::string(kCap, 'm');
  auto written = file.write(2, list);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().rfind("Failed to serialize the sync log store: the text would be ", 0), 0u) << written.error();
  EXPECT_NE(written.error().find("larger than 4096 bytes, which the store does not read back"), std::string::npos)
      << written.error();
  EXPECT_EQ(read_file_bytes(sync_logs_file()), before);
  // A refused write does not use up its generation: it stays at 1, and the file on disk is still
  // the one written with it.
  EXPECT_EQ(file.written_generation(), 1u);
  auto loaded = file.load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->size(), 1u);

  // The largest list that still writes is read back, at exactly the cap.
  list[0].status_message.clear();
  // Measures the text with an empty message. What is left up to the cap is then filled with 'm',
  // which takes one byte each and needs no escaping: a probe of 400 bytes would leave room for
  // 3696.
  std::string probe;
  append_json_indented(probe, list);
  list[0].status_message = std::string(kCap - probe.size(), 'm');
  ASSERT_TRUE(file.write(3, list));
  EXPECT_EQ(std::filesystem::file_size(sync_logs_file()), kCap);
  loaded = file.load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, list);
}

// Kept, a change its store refuses for its size would make every later write of the list fail
// the same way; a change whose write failed for another reason stays, for the next write.
TEST_F(StorageStores, AChangeTooLargeForItsStoreIsNotKeptWhileAFailedWriteKeepsItsChange) {
  constexpr std::uint64_t kCap = 16 * 1024;
  AppState state({}, {}, kCap);
  const auto add = [](std::string id, std::size_t message_bytes = 0) {
    // New entries go to the front, so the expected ids below run from newest to oldest.
    return [id, message_bytes](SyncLogList& list) {
      auto entry = make_entry(id, "acc", "u1");
      entry.status_message = std::string(message_bytes, 'm');
      list.insert(list.begin(), entry);
    };
  };
  // Reads the ids from memory, not from disk. Only this shows whether a failed update kept or
  // dropped its change.
  const auto ids = [&] {
    return state->sync_logs.with("x", [](SyncLogList& list) {
      std::vector<std::string> found;
      for (const auto& entry : list) found.push_back(entry.id);
      return found;
    }).value();
  };
  ASSERT_TRUE(state->sync_logs.update(events_, "x", add("old")));
  const std::string written = read_file_bytes(sync_logs_file());

  // The size is known once the list has been turned into text, before the file is touched. That
  // lets the store take the change back and leave memory, disk and events as they were.
  auto refused = state->sync_logs.update(events_, "x", add("huge", kCap));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Failed to serialize the sync log store: the text would be ", 0), 0u) << refused.error();
  EXPECT_EQ(ids(), std::vector<std::string>{"old"});
  EXPECT_EQ(read_file_bytes(sync_logs_file()), written);
  EXPECT_EQ(events_.events().size(), 1u);

  // The next change is recorded as if the refused one had never been asked for.
  ASSERT_TRUE(state->sync_logs.update(events_, "x", add("next")));
  EXPECT_EQ((std::vector<std::string>{"next", "old"}), ids());
  EXPECT_EQ(load_sync_logs().value().size(), 2u);
  EXPECT_EQ(events_.events().size(), 2u);

  // A write the disk refuses keeps the change in memory, unannounced.
  std::filesystem::remove(sync_logs_file());
  // A directory in the file's place makes the write fail for a reason unrelated to the list's
  // size, so the same change could well be written later.
  std::filesystem::create_directories(sync_logs_file());
  auto failed = state->sync_logs.update(events_, "x", add("unwritten"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to persist the sync log store: Is a directory (os error 21)");
  // Memory is now ahead of the disk on purpose. A later successful update writes the whole list
  // and brings "unwritten" along.
  EXPECT_EQ((std::vector<std::string>{"unwritten", "next", "old"}), ids());
  EXPECT_EQ(events_.events().size(), 2u);
}

TEST_F(StorageStores, AnOlderCopyNeverReplacesANewerOne) {
  AccountsFile file(kAccountsFileName, kAccountStoreLabel);
  const AccountList older = {make_account("old", std::nullopt)};
  const AccountList newer = {make_account("old", std::nullopt), make_account("new", std::nullopt)};
  // After generation 2, both a lower and an equal generation are skipped. Skipping reports
  // success, because a copy at least as new is already on disk, so callers cannot tell from the
  // result whether their own copy was written.
  ASSERT_TRUE(file.write(2, newer));
  ASSERT_TRUE(file.write(1, older));
  ASSERT_TRUE(file.write(2, older));
  EXPECT_EQ(read_file_bytes(accounts_file()), testing::indented_json(newer));
  EXPECT_EQ(file.written_generation(), 2u);
}

TEST_F(StorageStores, EachStateKeepsTheOrderOfItsOwnWrites) {
  // A state that wrote many copies must not make another state's first copies look old.
  AppState busy;
  // Five updates take this state's generation well past 1. If the last written generation were
  // shared between states, the first copy of the other one would be skipped as old.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(busy->accounts.update(events_, "x", [&](AccountList& list) { list.push_back(make_account(std::to_string(i), "u1")); }));
  events_.clear();

  testing::TempDir other_home;
  // States created from here on use the other directory, and so does load_accounts() at the end,
  // which therefore sees only the fresh state's account.
  ScopedEnv other_data("XDG_DATA_HOME", other_home.path().string());
  AppState fresh;
  const AccountList one = {make_account("fresh", std::nullopt)};
  ASSERT_TRUE(fresh->accounts.update(events_, "x", becomes(one)));
  EXPECT_EQ(read_file_bytes(other_home.path() / "com.halvik.marvento" / "accounts.json"), testing::indented_json(one));
  EXPECT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(load_accounts()->size(), 1u);
}

TEST_F(StorageStores, ConcurrentWritersEndWithTheNewestCopyOnDiskAndInTheLastEvent) {
  AppState state;
  {
    auto user = state->active_desktop_user.lock("x");
    **user = "u1";
  }
  // 8 threads with 25 updates each must give exactly 200 accounts. A lost change would show up as
  // a smaller number.
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied, since the loop variable moves on while the thread runs.
    // Everything else is captured by reference and outlives the threads because they are joined
    // before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto written = state->accounts.update(events_, lock_failure::kAccountsUpdate, [&](AccountList& accounts) {
          accounts.push_back(make_account(std::to_string(t) + "-" + std::to_string(i), "u1"));
        });
        // A failed ASSERT leaves only this lambda, so it ends the one thread's work. The count
        // after the join then shows the gap.
        ASSERT_TRUE(written) << written.error();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // The order in which the threads' accounts interleave differs from run to run, so disk and last
  // event are compared with the final list in memory and not with a fixed one.
  AccountList final_list = state->accounts.with("x", [](AccountList& list) { return list; }).value();
  ASSERT_EQ(final_list.size(), static_cast<std::size_t>(kThreads * kPerThread));
  auto on_disk = load_accounts();
  ASSERT_TRUE(on_disk) << on_disk.error();
  EXPECT_EQ(*on_disk, final_list);
  const auto sent = events_.events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().payload, write_json_compact(final_list));
  std::size_t entries_in_dir = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(data_dir())) ++entries_in_dir;
  // The single entry is accounts.json. The test does not take the directory lock, so no lock file
  // is counted either.
  EXPECT_EQ(entries_in_dir, 1u) << "no temporary file is left behind";
}

// Retry drafts make the entries long enough for a write to take a while.
SyncLogList big_sync_log(const std::string& marker, int count) {
  // The marker goes into the ids and the drafts, so a file made up of parts of two lists could not
  // equal either of them.
  SyncLogList entries;
  for (int i = 0; i < count; ++i) {
    auto entry = make_entry("sync-" + marker + "-" + std::to_string(i), "acc", "u1");
    entry.retry_draft = RetryDraftPayload{marker, {"acc"}, "标题 " + marker, std::string(400, 'x'), "publish", "科技",
                                          {"标签"}, "single", {}};
    entries.push_back(std::move(entry));
  }
  return entries;
}

TEST_F(StorageStores, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewList) {
  // A killed process's writes stay in the page cache, so flushing to disk plays no part here;
  // a memory file system lets hundreds of rounds finish in seconds.
  const bool memory_fs = std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0;
  testing::TempDir store_dir(memory_fs ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
  ScopedEnv data_home("XDG_DATA_HOME", store_dir.path().string());
  const auto data = store_dir.path() / "com.halvik.marvento";
  // The lists differ in length as well as in content, 12 entries against 16, so a file cut short
  // or overwritten in place would match neither.
  const SyncLogList lists[2] = {big_sync_log("old", 12), big_sync_log("new", 16)};
  // Each child gets its own copy of this counter at fork, so its increments do not come back here.
  // That does no harm, because each child also creates a new file object with no generations
  // behind it.
  std::uint64_t generation = 0;
  ASSERT_TRUE(SyncLogsFile(kSyncLogsFileName, kSyncLogStoreLabel).write(++generation, lists[0]));
  // The fixed seed repeats the same relative kill moments in every run. The actual delays still
  // vary, as they are scaled by the measured write time.
  std::mt19937 random(20240601);

#if defined(__SANITIZE_ADDRESS__)
  // Forking a sanitized process copies its shadow memory maps, about a hundred times slower.
  constexpr int kRounds = 40;
#else
  constexpr int kRounds = 300;
#endif
  int killed = 0;
  bool seen[2] = {false, false};
  for (int round = 0; round < kRounds; ++round) {
    // Carries one number from child to parent, the duration of a write in nanoseconds. Its arrival
    // also tells the parent that the child is about to start its endless rewriting.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Tells the parent how long one warm write takes, then rewrites until killed.
      ::close(ready[0]);
      SyncLogsFile file(kSyncLogsFileName, kSyncLogStoreLabel);
      (void)file.write(++generation, lists[1]);
      // Timing starts after the first write, so one-off start-up costs do not stretch the range of
      // kill moments.
      const auto started = std::chrono::steady_clock::now();
      (void)file.write(++generation, lists[0]);
      const std::int64_t write_ns = (std::chrono::steady_clock::now() - started).count();
      // _exit ends the child without running exit handlers or the rest of the test program, which
      // belong to the parent. Such a round is not counted as killed, so the total at the end would
      // fall short.
      if (::write(ready[1], &write_ns, sizeof write_ns) != sizeof write_ns) ::_exit(2);
      // The generation rises with each write, as otherwise the writes would be skipped and the
      // kills would hit an idle process. The timed write left the old list, so starting with the
      // new one makes every write change the contents.
      for (std::uint64_t i = 0;; ++i) (void)file.write(++generation, lists[i % 2 == 0 ? 1 : 0]);
    }
    ::close(ready[1]);
    // The read waits until the child has measured its write. The parent's own writing end is
    // closed by then, so a child that dies early gives an end of file and a failed assertion
    // instead of a hang.
    std::int64_t write_ns = 0;
    ASSERT_EQ(::read(ready[0], &write_ns, sizeof write_ns), static_cast<ssize_t>(sizeof write_ns));
    ::close(ready[0]);
    // Kill moments spread over about two writes, so they land in every step of one.
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::uniform_int_distribution<std::int64_t>(0, 2 * write_ns)(random)));
    ::kill(child, SIGKILL);
    // Waiting for the child also makes sure that it is gone before the file is loaded, so the
    // check looks at what the kill left and not at a write still running.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;

    auto loaded = load_sync_logs();
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    // Success of the load is not enough: a list that parses but is neither of the two would be a
    // mixture, so the contents are compared in full.
    ASSERT_TRUE(*loaded == lists[0] || *loaded == lists[1]) << "round " << round;
    seen[*loaded == lists[0] ? 0 : 1] = true;
  }
  EXPECT_EQ(killed, kRounds);
  // Both lists must have turned up over the rounds. If only one did, the kills would always have
  // fallen on the same side of the replacement and would show little.
  EXPECT_TRUE(seen[0] && seen[1]);
  // Each temporary file left behind is a write that the kill cut off halfway.
  int cut_off = 0;
  // A write first fills a hidden temporary file with this prefix, so one that was cut off leaves
  // it behind while the real name still has a complete list. The leftovers add up over all rounds,
  // because no step of this test removes them.
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().filename().string().starts_with(".sync-logs.json.tmp-")) ++cut_off;
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitized build's few rounds, with its slow serialisation before the file is opened,
  // need not land a kill inside the short write itself; the plain build's rounds do.
  EXPECT_GT(cut_off, 0);
#else
  (void)cut_off;
#endif
}

}  // namespace
}  // namespace marvento
