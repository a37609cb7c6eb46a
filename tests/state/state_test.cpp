/*
 * Checks the shared application state and the small functions that read it: id normalising, lookup
 * of accounts, the access check and the per-user filters. Reading the active user trims the stored
 * id, while owners in the records are compared byte for byte, and several tests turn on that
 * difference. Each field of the state has its own lock and can be poisoned alone, after which
 * calls needing it return a fixed text. The threaded test relies on a thread releasing one lock
 * before it takes the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/store_fixture.hpp"
#include "state/app_state.hpp"

namespace marvento {
namespace {

using testing::make_account;
using testing::make_entry;
using testing::poison;

// Stores the value as given, without trimming, so that tests can see what the reading side does
// with it. It returns void because a fatal gtest assertion leaves just the function it stands in.
void set_stored_user(const AppState& state, std::optional<std::string> value) {
  // The guard holds the lock until this function returns, so callers can go straight on to
  // functions that lock the same field.
  auto user = state->active_desktop_user.lock("x");
  ASSERT_TRUE(user);
  **user = std::move(value);
}

TEST(StateUserIds, NormalisingTrimsUnicodeWhiteSpaceAndEmptyMeansNone) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  };
  // Trimming covers Unicode spaces such as U+3000, U+00A0, U+2028 and U+205F, but touches the ends
  // alone: the space inside the sixth id stays, and so does the capital in "User-1".
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"\u3000\u00a0\u2028", std::nullopt},
      {"  user-1 ", "user-1"},
      {"\u3000用户 一\u205f", "用户 一"},
      {"User-1", "User-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_optional_user_id(c.stored), c.expected);
    // The same value goes through the stored user too, which shows that normalising happens on
    // reading and not just in the helper.
    AppState state;
    set_stored_user(state, c.stored);
    auto read = current_active_user_id(state);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(StateAccess, OnlyTheActiveUsersOwnAccountsAreAccessible) {
  AppState state({make_account("a-own", "u1"), make_account("a-other", "u2"), make_account("a-case", "U1"),
                  make_account("a-space", "u1 "), make_account("a-none", std::nullopt),
                  make_account("a-blank", "  ")},
                 {});
  // The stored " u1 " is read as "u1" and so matches "a-own". The owner "u1 " of "a-space" is not
  // trimmed and does not match.
  set_stored_user(state, " u1 ");
  struct Case {
    const char* id;
    bool allowed;
  };
  for (const Case c : {Case{"a-own", true}, Case{"a-other", false}, Case{"a-case", false}, Case{"a-space", false},
                       Case{"a-none", false}, Case{"a-blank", false}, Case{"missing", false}}) {
    SCOPED_TRACE(c.id);
    auto access = ensure_active_user_can_access_account(state, c.id);
    if (c.allowed) {
      EXPECT_TRUE(access) << access.error();
    } else {
      // An id that is not in the list gets the same refusal as another user's account, so the
      // answer does not tell the two apart.
      ASSERT_FALSE(access);
      EXPECT_EQ(access.error(), "当前用户无权访问该媒体账号。");
    }
  }

  // find_account_by_id does not look at owners.
  auto other = find_account_by_id(state, "a-other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->user_id, "u2");
  EXPECT_EQ(find_account_by_id(state, "missing").error(), "未找到对应的媒体账号。");
}

TEST(StateAccess, WithoutAnActiveUserAccessFailsBeforeTheAccountListIsRead) {
  AppState state({make_account("a", "u1")}, {});
  // The poisoned list makes the order visible: if accounts were read first, the loop below would
  // see the account store text and not the sign-in text.
  poison(state->accounts);
  for (const auto& stored : {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
    set_stored_user(state, stored);
    EXPECT_EQ(ensure_active_user_can_access_account(state, "a").error(), "请先登录 Marvento 账号，再管理媒体账号。");
  }
  // With a user present the check goes on to the account list and meets the poisoned field.
  set_stored_user(state, "u1");
  EXPECT_EQ(ensure_active_user_can_access_account(state, "a").error(), "Failed to read the account store.");
}

TEST(StateAccess, FirstMatchWinsForRepeatedIds) {
  auto first = make_account("dup", "u1");
  first.display_name = "first";
  auto second = make_account("dup", "u2");
  second.display_name = "second";
  // Both records carry the id "dup" but differ in owner, so lookup and access check can give
  // different answers about the same id.
  AppState state({first, second}, {});
  EXPECT_EQ(find_account_by_id(state, "dup")->display_name, "first");
  set_stored_user(state, "u2");
  // The access check looks at every account with the id, not only the first.
  EXPECT_TRUE(ensure_active_user_can_access_account(state, "dup"));
}

TEST(StateFilters, KeepOnlyRecordsOwnedByteForByteInListOrder) {
  const AccountList accounts = {make_account("1", "u1"), make_account("2", "u2"), make_account("3", "u1"),
                                make_account("4", std::nullopt), make_account("5", " u1")};
  const auto own = filter_accounts_for_user(accounts, "u1");
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].id, "1");
  EXPECT_EQ(own[1].id, "3");
  // No user does not match records without an owner: account "4" is left out here too.
  EXPECT_TRUE(filter_accounts_for_user(accounts, std::nullopt).empty());
  EXPECT_TRUE(filter_accounts_for_user({}, "u1").empty());

  const SyncLogList entries = {make_entry("e1", "1", "u1"), make_entry("e2", "2", std::nullopt),
                               make_entry("e3", "3", "u1")};
  const auto own_entries = filter_sync_logs_for_user(entries, "u1");
  ASSERT_EQ(own_entries.size(), 2u);
  EXPECT_EQ(own_entries[1].id, "e3");
  EXPECT_TRUE(filter_sync_logs_for_user(entries, std::nullopt).empty());
}

TEST(StatePoisoning, APoisonedFieldAnswersItsTextWhileTheOthersKeepWorking) {
  AppState state({make_account("a", "u1")}, {make_entry("e", "a", "u1")});
  set_stored_user(state, "u1");
  poison(state->accounts);

  EXPECT_EQ(find_account_by_id(state, "a").error(), "Failed to read the account store.");
  EXPECT_EQ(ensure_active_user_can_access_account(state, "a").error(), "Failed to read the account store.");
  // Poison stays with its field. The active user and the sync log have their own locks and still
  // answer.
  EXPECT_EQ(*current_active_user_id(state), "u1");
  auto entries = state->sync_logs.with("Failed to read the sync log store.", [](SyncLogList& list) { return list.size(); });
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, 1u);

  poison(state->active_desktop_user);
  EXPECT_EQ(current_active_user_id(state).error(), "Failed to access the active desktop user.");
}

TEST(StateConcurrency, ChangesFromManyThreadsLoseNothingAndNoThreadNestsLocks) {
  AppState state;
  // The counter belongs to no single state and may already have moved, so the test compares
  // against this starting value and not against zero.
  const auto nested_before = poisonable_nested_lock_count();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The state is captured by copy, and copies share one state, so the eight threads work on the
    // same lists. The thread number is copied because the loop variable goes on changing.
    threads.emplace_back([state, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        {
          // The enclosing block ends the guard's life before the sync log is locked. Holding both
          // at once would raise the nested lock count checked at the end.
          auto accounts = state->accounts.lock(lock_failure::kAccountsUpdate);
          ASSERT_TRUE(accounts);
          (*accounts)->push_back(make_account(id, "u" + std::to_string(t)));
        }
        {
          auto entries = state->sync_logs.lock(lock_failure::kSyncLogsUpdate);
          ASSERT_TRUE(entries);
          (*entries)->insert((*entries)->begin(), make_entry("sync-" + id, id, "u" + std::to_string(t)));
        }
        // Every tenth round also calls functions that take locks themselves, at a point where this
        // thread holds no guard.
        if (i % 10 == 0) {
          ASSERT_TRUE(find_account_by_id(state, id));
          // No user is stored in this test, so the second half, the sign-in message, is the one
          // that holds.
          ASSERT_TRUE(ensure_active_user_can_access_account(state, id) ||
                      ensure_active_user_can_access_account(state, id).error() == kSignInRequiredMessage);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  {
    // The block releases this guard before the sync log is locked below; otherwise the test itself
    // would nest locks.
    auto accounts = state->accounts.lock("x");
    ASSERT_TRUE(accounts);
    // 8 threads with 300 rounds give 2400 records; a lost push_back would lower this total or one
    // of the per-user counts of 300.
    EXPECT_EQ((*accounts)->size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(filter_accounts_for_user(**accounts, "u" + std::to_string(t)).size(),
                static_cast<std::size_t>(kPerThread));
    }
  }
  EXPECT_EQ(state->sync_logs.with("x", [](SyncLogList& list) { return list.size(); }).value(),
            static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(poisonable_nested_lock_count(), nested_before);
}

TEST(StateHandle, CopiesShareOneState) {
  AppState first;
  AppState second = first;
  set_stored_user(first, "u1");
  EXPECT_EQ(*current_active_user_id(second), "u1");
  // A copy compares equal to its source, while a separately built state does not.
  EXPECT_TRUE(first == second);
  EXPECT_FALSE(first == AppState());
}

}  // namespace
}  // namespace marvento
