/*
 * Tests listing, removing and re-marking connected accounts, and creating profile directories,
 * using in-memory state together with real files. A typical test fills state_, sets the active
 * user, calls one function, and then compares three things: the lists in memory, the files on disk
 * and the recorded events. The active user is part of the state, so set_user has to follow any
 * assignment to state_. The removal tests also fix the order of effects, by making one step fail
 * and checking which later ones did not happen.
 */
#include "accounts/account_list.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/clock.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"
#include "state/active_user.hpp"
#include "storage/paths.hpp"
#include "storage/store_file.hpp"

namespace marvento {
namespace {

// The error of a result, or a marker that cannot match any message when it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<succeeded>") : result.error();
}

namespace fs = std::filesystem;
using testing::make_account;
using testing::make_entry;

class AccountsAccountList : public testing::StoreFixture {
 protected:
  // The assertion leaves only this helper, not the test that called it; the test would go on with
  // the user unchanged.
  void set_user(std::optional<std::string> user) {
    auto guard = state_->active_desktop_user.lock("test");
    ASSERT_TRUE(guard);
    **guard = std::move(user);
  }
  // Returns a copy taken under the lock. A lock that cannot be taken reads as an empty list, so an
  // emptiness check proves removal only while this lock is unpoisoned.
  AccountList accounts() {
    auto guard = state_->accounts.lock("test");
    return guard ? **guard : AccountList{};
  }
  SyncLogList logs() {
    auto guard = state_->sync_logs.lock("test");
    return guard ? **guard : SyncLogList{};
  }
  // Puts a file two levels down, so deleting the directory has to be recursive, and a survival
  // check can look for the file instead of the bare directory.
  fs::path session_dir(const std::string& key, const std::string& name) {
    auto root = platform_sessions_root_dir(key);
    EXPECT_TRUE(root) << root.error();
    const fs::path dir = *root / name;
    fs::create_directories(dir / "WebKit");
    testing::write_file_bytes(dir / "WebKit" / "cookies.db", "x");
    return dir;
  }

  // Declared before scoped_clock_, which is initialised from it; tests change the time through
  // this pointer while the scoped clock is in place.
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  ScopedClock scoped_clock_{clock_};
  AppState state_;
};

TEST_F(AccountsAccountList, ListGivesTheActiveUsersAccountsOnly) {
  state_ = AppState({make_account("a", "u1"), make_account("b", "u2"), make_account("c", std::nullopt),
                     make_account("d", "u1")},
                    {});
  // With no active user the answer is an empty list, not an error. Account c, which has no owner,
  // is not listed here or for u1.
  auto none = list_connected_accounts(state_);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  set_user("u1");
  auto mine = list_connected_accounts(state_);
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 2u);
  EXPECT_EQ((*mine)[0].id, "a");
  EXPECT_EQ((*mine)[1].id, "d");

  testing::poison(state_->accounts);
  EXPECT_EQ(error_of(list_connected_accounts(state_)), "Failed to read the account store.");
  // Both locks are poisoned by now, and the message names the user, so the active user is read
  // before the account list.
  testing::poison(state_->active_desktop_user);
  EXPECT_EQ(error_of(list_connected_accounts(state_)), "Failed to access the active desktop user.");
}

TEST_F(AccountsAccountList, RemovalIsRefusedForAnythingButTheUsersOwnAccount) {
  state_ = AppState({make_account("a", "u1"), make_account("b", "u2"), make_account("c", std::nullopt)},
                    {make_entry("sync-1", "b", "u2")});
  // Even an existing id gets the sign-in message while no user is active; the ownership message
  // comes only after that check.
  EXPECT_EQ(error_of(remove_connected_account(state_, events_, "a")), "请先登录 Marvento 账号，再管理媒体账号。");
  set_user("u1");
  // In order: another user's account, one without an owner, an unknown id, and a's id with a blank
  // before or after it. The last two show that ids are compared without trimming. The shared
  // message does not tell a caller whether the id exists.
  for (auto id : {"b", "c", "zzz", " a", "a "}) {
    EXPECT_EQ(error_of(remove_connected_account(state_, events_, id)), "当前用户无权删除该媒体账号。") << id;
  }
  EXPECT_EQ(accounts().size(), 3u);
  EXPECT_EQ(logs().size(), 1u);
  EXPECT_TRUE(events_.events().empty());
  // The file was never created, so a refusal returns before the first write.
  EXPECT_FALSE(fs::exists(accounts_file()));
}

TEST_F(AccountsAccountList, RemovalDeletesTheAccountItsEntriesAndItsSessionDirectory) {
  const fs::path dir = session_dir("zhihu", "zhihu-1700000000000001");
  const fs::path other_dir = session_dir("zhihu", "zhihu-1700000000000002");
  ConnectedAccount account = make_account("zhihu-1700000000000001", "u1");
  account.profile_dir = dir.string();
  ConnectedAccount other = make_account("zhihu-1700000000000002", "u1");
  other.profile_dir = other_dir.string();
  // sync-3 belongs to the removed account and must go even though its status is processing. sync-2
  // belongs to the other account and sync-1 to another user, so both stay.
  state_ = AppState({other, account},
                    {make_entry("sync-3", account.id, "u1", "processing"), make_entry("sync-2", other.id, "u1"),
                     make_entry("sync-1", account.id, "u2", "failure")});
  set_user("u1");

  auto answer = remove_connected_account(state_, events_, account.id);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "已删除账号 作者 zhihu-1700000000000001。");

  EXPECT_EQ(accounts(), AccountList{other});
  // Another user's entry under the same account id is not this user's to remove.
  ASSERT_EQ(logs().size(), 2u);
  EXPECT_EQ(logs()[0].id, "sync-2");
  EXPECT_EQ(logs()[1].id, "sync-1");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(other_dir / "WebKit" / "cookies.db"));

  // The files are read back as well, because a list that is right in memory does not prove it was
  // written.
  auto stored_accounts = read_json_text<AccountList>(testing::read_file_bytes(accounts_file()));
  ASSERT_TRUE(stored_accounts);
  EXPECT_EQ(*stored_accounts, AccountList{other});
  auto stored_logs = read_json_text<SyncLogList>(testing::read_file_bytes(sync_logs_file()));
  ASSERT_TRUE(stored_logs);
  ASSERT_EQ(stored_logs->size(), 2u);

  // The order matters: the account list is announced before the sync log.
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"accounts-updated", "sync-logs-updated"}));
  for (const auto& event : events_.events()) EXPECT_EQ(event.locks_held, 0);
}

TEST_F(AccountsAccountList, RemovalTakesTheRecordThatPassedTheOwnerCheck) {
  // Two users' accounts with one id: the other user's comes first in the list.
  ConnectedAccount theirs = make_account("zhihu-1", "u2");
  // An empty profile_dir keeps directory cleanup out of this test.
  theirs.profile_dir = "";
  ConnectedAccount mine = make_account("zhihu-1", "u1");
  mine.profile_dir = "";
  mine.display_name = "我的账号";
  state_ = AppState({theirs, mine}, {make_entry("sync-2", "zhihu-1", "u2"), make_entry("sync-1", "zhihu-1", "u1")});
  set_user("u1");
  auto answer = remove_connected_account(state_, events_, "zhihu-1");
  ASSERT_TRUE(answer) << answer.error();
  // The display name in the answer shows which record was taken: a lookup by id alone would have
  // found the other user's record first.
  EXPECT_EQ(*answer, "已删除账号 我的账号。");
  EXPECT_EQ(accounts(), AccountList{theirs});
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].id, "sync-2");
}

TEST_F(AccountsAccountList, NothingIsDeletedThroughALinkedSessionsDirectoryOrPlatformRoot) {
  const fs::path outside = temp_ / "elsewhere";
  auto data = app_data_dir();
  ASSERT_TRUE(data);
  // The false round links only sessions/zhihu to the outside, the true round links the whole
  // sessions directory. In both, profile_dir looks like a path inside the session root and only
  // resolving the links shows that it is not.
  for (const bool link_sessions : {false, true}) {
    // remove_all deletes a link itself and not its target, so this clears the previous round's
    // layout; the outside tree is rebuilt separately.
    fs::remove_all(*data / "sessions");
    fs::remove_all(outside);
    fs::create_directories(outside / "zhihu" / "zhihu-1");
    testing::write_file_bytes(outside / "zhihu" / "zhihu-1" / "keep", "x");
    if (link_sessions) {
      fs::create_directory_symlink(outside, *data / "sessions");
    } else {
      fs::create_directories(*data / "sessions");
      fs::create_directory_symlink(outside / "zhihu", *data / "sessions" / "zhihu");
    }
    ConnectedAccount account = make_account("zhihu-1", "u1");
    account.profile_dir = (*data / "sessions" / "zhihu" / "zhihu-1").string();
    state_ = AppState({account}, {});
    set_user("u1");
    // The removal still succeeds: a directory that may not be deleted is left in place and does
    // not block removing the account.
    ASSERT_TRUE(remove_connected_account(state_, events_, "zhihu-1"));
    EXPECT_TRUE(fs::exists(outside / "zhihu" / "zhihu-1" / "keep")) << (link_sessions ? "sessions" : "platform root");
    EXPECT_TRUE(accounts().empty());
  }
}

TEST_F(AccountsAccountList, RemovalWithoutEntriesStillRewritesTheSyncLog) {
  ConnectedAccount account = make_account("a", "u1");
  account.profile_dir = "";
  state_ = AppState({account}, {});
  set_user("u1");
  ASSERT_TRUE(remove_connected_account(state_, events_, "a"));
  // The empty sync log is written and announced too, so listeners get both events whether or not
  // entries were removed.
  EXPECT_TRUE(fs::exists(sync_logs_file()));
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"accounts-updated", "sync-logs-updated"}));
}

TEST_F(AccountsAccountList, RemovalLeavesDirectoriesOutsideTheSessionRootInPlace) {
  const fs::path outside = temp_ / "precious";
  fs::create_directories(outside / "inner");
  testing::write_file_bytes(outside / "inner" / "file", "keep");
  auto root = platform_sessions_root_dir("zhihu");
  ASSERT_TRUE(root);
  // Works only because platform_sessions_root_dir has already created the root; creating a link in
  // a missing directory would throw.
  fs::create_symlink(outside, *root / "zhihu-link");
  const fs::path toutiao_dir = session_dir("toutiao", "toutiao-1");

  // Each path must survive removal. The second is normalised beforehand, while the third keeps its
  // ".." parts and starts from zhihu-x, which is not created; the extra level is why it climbs
  // five times instead of four. The fourth is a link inside the root with its target outside. The
  // root itself, also written with a trailing ".", must stay because it holds the platform's other
  // sessions.
  struct Case {
    std::string profile_dir;
    std::string platform_key;
  } cases[] = {
      {outside.string(), "zhihu"},
      {(*root / ".." / ".." / ".." / ".." / "precious").lexically_normal().string(), "zhihu"},
      {(*root / "zhihu-x" / ".." / ".." / ".." / ".." / ".." / "precious").string(), "zhihu"},
      {(*root / "zhihu-link").string(), "zhihu"},
      {root->string(), "zhihu"},
      {(*root / ".").string(), "zhihu"},
      {toutiao_dir.string(), "zhihu"},  // another platform's root is not this account's
      {toutiao_dir.string(), "weibo"},
  };
  set_user("u1");
  int n = 0;
  for (const auto& c : cases) {
    // Ids run from acc-0 to acc-7, one per case.
    ConnectedAccount account = make_account("acc-" + std::to_string(n++), "u1", "zhihu");
    account.platform_key = c.platform_key;
    account.profile_dir = c.profile_dir;
    {
      // The inner block releases the lock before remove_connected_account is called, which needs
      // the same lock. Adding to the existing state also keeps the user set above.
      auto guard = state_->accounts.lock("test");
      (*guard)->push_back(account);
    }
    auto answer = remove_connected_account(state_, events_, account.id);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(fs::exists(outside / "inner" / "file")) << c.profile_dir;
    EXPECT_TRUE(fs::exists(*root)) << c.profile_dir;
    EXPECT_TRUE(fs::exists(toutiao_dir / "WebKit" / "cookies.db")) << c.profile_dir;
  }
  // Even the link stays when its target is outside the root; the next test covers a target inside
  // it.
  EXPECT_TRUE(fs::is_symlink(*root / "zhihu-link"));
  EXPECT_TRUE(accounts().empty());
}

TEST_F(AccountsAccountList, ALinkInsideTheRootIsRemovedWithoutWhatItPointsTo) {
  const fs::path other_dir = session_dir("zhihu", "zhihu-2");
  auto root = platform_sessions_root_dir("zhihu");
  ASSERT_TRUE(root);
  fs::create_directory_symlink(other_dir, *root / "zhihu-1");
  ConnectedAccount account = make_account("zhihu-1", "u1");
  account.profile_dir = (*root / "zhihu-1").string();
  state_ = AppState({account}, {});
  set_user("u1");
  ASSERT_TRUE(remove_connected_account(state_, events_, "zhihu-1"));
  // symlink_status looks at the link itself. A plain exists would follow it and report on the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(*root / "zhihu-1")));
  EXPECT_TRUE(fs::exists(other_dir / "WebKit" / "cookies.db"));
}

TEST_F(AccountsAccountList, RemovalStopsWhereAWriteFails) {
  const fs::path dir = session_dir("zhihu", "zhihu-9");
  ConnectedAccount account = make_account("zhihu-9", "u1");
  account.profile_dir = dir.string();
  state_ = AppState({account}, {make_entry("sync-1", "zhihu-9", "u1")});
  set_user("u1");
  // A directory where the file should be makes the account store's write fail.
  fs::create_directories(accounts_file() / "blocker");
  auto answer = remove_connected_account(state_, events_, "zhihu-9");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed to persist the account store: ")) << answer.error();
  // The account leaves memory before the file is written, and a failed write does not put it back.
  // The checks below show that the sync log, the session directory and the events come after that
  // write.
  EXPECT_TRUE(accounts().empty());  // gone from memory
  EXPECT_EQ(logs().size(), 1u);
  EXPECT_TRUE(fs::exists(dir));
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(AccountsAccountList, RemovalReportsPoisonedLocks) {
  state_ = AppState({make_account("a", "u1")}, {});
  set_user("u1");
  testing::poison(state_->sync_logs);
  EXPECT_EQ(error_of(remove_connected_account(state_, events_, "a")), "Failed to update the sync log store.");
  EXPECT_TRUE(accounts().empty());
  // The account half was complete, including its event, before the sync log lock failed, so an
  // error here does not mean that nothing changed.
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"accounts-updated"}));

  // A fresh state is needed because the sync log lock of the first one stays poisoned.
  AppState poisoned({make_account("a", "u1")}, {});
  state_ = poisoned;
  set_user("u1");
  testing::poison(state_->accounts);
  EXPECT_EQ(error_of(remove_connected_account(state_, events_, "a")), "Failed to read the account store.");
}

TEST_F(AccountsAccountList, MarkStatusChangesStatusMessageAndUpdateTimeOnly) {
  ConnectedAccount account = make_account("a", "u1");
  account.last_checked_at = 1'600'000'000;
  state_ = AppState({make_account("first", "u2"), account, make_account("a", "u3")}, {});
  set_user("u1");
  clock_->set_unix_seconds(1'800'000'000);

  ASSERT_TRUE(mark_account_status(state_, events_, {"a", "u1"}, "expired", "登录态已失效"));
  // Comparing with a full copy of the record also proves that the other fields, last_checked_at
  // among them, are untouched.
  ConnectedAccount expected = account;
  expected.status = "expired";
  expected.status_message = "登录态已失效";
  expected.updated_at = 1'800'000'000;
  EXPECT_EQ(accounts()[1], expected);
  EXPECT_EQ(accounts()[2], make_account("a", "u3"));  // another user's record of the id stays
  ASSERT_EQ(events_.names(), std::vector<std::string>{"accounts-updated"});
  // The list holds three accounts but the payload only one, since events carry just the active
  // user's records.
  EXPECT_EQ(read_json_text<AccountList>(events_.events()[0].payload).value(), AccountList{expected});

  clock_->set_unix_seconds(1'800'000'100);
  ASSERT_TRUE(mark_account_status_message(state_, events_, {"a", "u1"}, "稍后重试"));
  EXPECT_EQ(accounts()[1].status, "expired");
  EXPECT_EQ(accounts()[1].status_message, "稍后重试");
  EXPECT_EQ(accounts()[1].updated_at, 1'800'000'100u);

  // An account that no longer exists is not an error: the call succeeds and no event is sent.
  events_.clear();
  ASSERT_TRUE(mark_account_status(state_, events_, {"gone", "u1"}, "expired", "x"));
  EXPECT_TRUE(events_.events().empty());

  // A clock before 1970 gives 0. The field is unsigned, so storing -5 directly would wrap to a
  // huge time.
  clock_->set_unix_seconds(-5);
  ASSERT_TRUE(mark_account_status(state_, events_, {"a", "u1"}, "connected", "ok"));
  EXPECT_EQ(accounts()[1].updated_at, 0u);

  testing::poison(state_->accounts);
  EXPECT_EQ(error_of(mark_account_status(state_, events_, {"a", "u1"}, "connected", "ok")), "Failed to update the account store.");
}

TEST_F(AccountsAccountList, EnsureProfileDir) {
  const fs::path dir = temp_ / "a" / "b" / "c";
  auto made = ensure_profile_dir(dir);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, dir);
  EXPECT_TRUE(fs::is_directory(dir));
  // A second call on an existing directory succeeds as well, so callers need not check first.
  EXPECT_TRUE(ensure_profile_dir(dir));

  // A regular file in the middle of the path makes creating the directory below it fail.
  testing::write_file_bytes(temp_ / "file", "x");
  auto below_file = ensure_profile_dir(temp_ / "file" / "dir");
  ASSERT_FALSE(below_file);
  EXPECT_TRUE(below_file.error().starts_with("Failed to prepare the platform profile directory: ")) << below_file.error();
  // Requires some text after the fixed prefix, so the cause is not lost from the message.
  EXPECT_GT(below_file.error().size(), std::string("Failed to prepare the platform profile directory: ").size());
}

}  // namespace
}  // namespace marvento
