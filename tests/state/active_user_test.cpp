/*
 * Drives set_active_desktop_user through real store files and a recorded event list. A call
 * normalises the id and stores it, then lets a signed-in user adopt ownerless accounts and, after
 * them, ownerless sync log entries whose account that user owns. Each list that changed is written
 * whole, and last the two lists, filtered for the user, go out as events, accounts before sync
 * logs. The tests build an AppState, make the call, then compare memory, files, events and log
 * text. The step order matters because a failure stops the call where it happens and leaves the
 * earlier steps in force.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fakes/captured_log.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"
#include "state/active_user.hpp"
#include "storage/paths.hpp"
#include "storage/store_file.hpp"
#include "support/indented_json.hpp"

namespace marvento {
namespace {

using testing::CapturedLog;
using testing::make_account;
using testing::make_entry;
using testing::poison;
using testing::read_file_bytes;

class StateActiveUser : public testing::StoreFixture {
 protected:
  // The lambda returns by value, so the caller gets a copy taken under the lock. It stays as it
  // was when a later call changes the state, and has to be fetched again to see that change.
  AccountList accounts_of(const AppState& state) {
    return state->accounts.with("x", [](AccountList& list) { return list; }).value();
  }
  SyncLogList entries_of(const AppState& state) {
    return state->sync_logs.with("x", [](SyncLogList& list) { return list; }).value();
  }
};

TEST_F(StateActiveUser, NoIdClearsTheUserAdoptsNothingAndSendsEmptyLists) {
  AppState state({make_account("a", std::nullopt)}, {make_entry("e", "a", std::nullopt)});
  // Three forms of no id: absent, empty, and white space that trims to nothing, here with the
  // ideographic space U+3000.
  for (const auto& given : {std::optional<std::string>{}, std::optional<std::string>{""},
                            std::optional<std::string>{" \u3000 "}}) {
    // Signing someone in first gives the round a user to clear. It also makes account "a" and
    // entry "e" owned, so the empty lists below come from having no active user and not from
    // ownerless records.
    ASSERT_TRUE(set_active_desktop_user(state, events_, "someone"));
    // Drops the two events of that sign-in, so that sent[0] and sent[1] belong to the call under
    // test. The log capture starts after the sign-in for the same reason.
    events_.clear();
    CapturedLog log;
    ASSERT_TRUE(set_active_desktop_user(state, events_, given));
    // The star unwraps the result of the call; what is compared is the optional id inside it.
    EXPECT_EQ(*current_active_user_id(state), std::nullopt);
    const auto sent = events_.events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "accounts-updated");
    EXPECT_EQ(sent[0].payload, write_json_compact(AccountList{}));
    EXPECT_EQ(sent[1].name, "sync-logs-updated");
    EXPECT_EQ(sent[1].payload, write_sync_log_listing(SyncLogList{}));
    EXPECT_EQ(log.text(),
              "[info] Syncing active desktop user context. user_id=<none>\n"
              "[info] Finished syncing active desktop user context. user_id=<none>\n");
  }
}

TEST_F(StateActiveUser, AFirstSignInAdoptsOwnerlessRecordsOfItsAccountsAndAnnouncesThem) {
  AppState state(
      {
          make_account("free", std::nullopt),   // adopted
          make_account("blank", " \t"),         // adopted
          make_account("mine", "u1"),           // owned before
          make_account("theirs", "u2 "),        // another user's, trimmed
      },
      {
          make_entry("e-free", "free", std::nullopt),    // adopted with its account
          make_entry("e-mine", "mine", ""),               // ownerless entry of an owned account
          make_entry("e-theirs", "theirs", "  "),         // blank owner cleared, stays ownerless
          make_entry("e-gone", "removed", std::nullopt),  // account no longer exists
          make_entry("e-u2", "theirs", "\u00a0u2"),       // trimmed
      });

  CapturedLog log;
  // The id is trimmed before it is stored, logged or compared, so "  u1 " adopts records as "u1".
  ASSERT_TRUE(set_active_desktop_user(state, events_, "  u1 "));
  EXPECT_EQ(*current_active_user_id(state), "u1");

  const auto accounts = accounts_of(state);
  ASSERT_EQ(accounts.size(), 4u);
  EXPECT_EQ(accounts[0].user_id, "u1");
  EXPECT_EQ(accounts[1].user_id, "u1");
  EXPECT_EQ(accounts[2].user_id, "u1");
  EXPECT_EQ(accounts[3].user_id, "u2");
  const auto entries = entries_of(state);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].user_id, "u1");
  EXPECT_EQ(entries[1].user_id, "u1");
  // An entry follows its account: "theirs" belongs to u2 and "removed" is not in the account list,
  // so neither entry goes to u1. The blank owner of the first is still turned into no owner.
  EXPECT_EQ(entries[2].user_id, std::nullopt);
  EXPECT_EQ(entries[3].user_id, std::nullopt);
  EXPECT_EQ(entries[4].user_id, "u2");

  // The files hold the records of all users, while the events below carry just those of u1: three
  // of the four accounts and two of the five entries.
  EXPECT_EQ(read_file_bytes(accounts_file()), testing::indented_json(accounts));
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(entries));
  const auto sent = events_.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, write_json_compact(AccountList(accounts.begin(), accounts.begin() + 3)));
  EXPECT_EQ(sent[1].payload, write_sync_log_listing(SyncLogList(entries.begin(), entries.begin() + 2)));
  EXPECT_EQ(log.text(),
            "[info] Syncing active desktop user context. user_id=u1\n"
            "[info] Finished syncing active desktop user context. user_id=u1\n");

  // Again with the same id: nothing left to adopt, nothing written, both events again.
  std::filesystem::remove(accounts_file());
  // With both files gone, their existence after the next call tells whether that call wrote them.
  std::filesystem::remove(sync_logs_file());
  events_.clear();
  ASSERT_TRUE(set_active_desktop_user(state, events_, "u1"));
  EXPECT_FALSE(std::filesystem::exists(accounts_file()));
  EXPECT_FALSE(std::filesystem::exists(sync_logs_file()));
  const auto again = events_.events();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].payload, sent[0].payload);
  EXPECT_EQ(again[1].payload, sent[1].payload);

  // A second user owns no ownerless account, but the ownerless entry of an account that user
  // already owns is handed over; the account list stays unwritten.
  events_.clear();
  ASSERT_TRUE(set_active_desktop_user(state, events_, "u2"));
  EXPECT_FALSE(std::filesystem::exists(accounts_file()));
  // Index 2 is "e-theirs". Its account was u2's from the start, so u2 can claim the entry, while
  // "e-gone" still has no account to go by.
  EXPECT_EQ(entries_of(state)[2].user_id, "u2");
  EXPECT_EQ(read_file_bytes(sync_logs_file()), testing::indented_json(entries_of(state)));
  const auto second_user = events_.events();
  ASSERT_EQ(second_user.size(), 2u);
  EXPECT_EQ(second_user[0].payload, write_json_compact(AccountList{accounts[3]}));
  const auto now_entries = entries_of(state);
  // The two entries of u2 are not neighbours in the list (indices 2 and 4), so the expected list
  // is put together by hand, in list order.
  EXPECT_EQ(second_user[1].payload, write_sync_log_listing(SyncLogList{now_entries[2], now_entries[4]}));
}

TEST_F(StateActiveUser, OnlyTrimmingAnOwnerStillWritesThatList) {
  // Nothing here can go to u1. The changes are "u2 " becoming "u2" and the empty owner becoming
  // none, and each is enough to have its list written.
  AppState state({make_account("theirs", "u2 ")}, {make_entry("e", "theirs", "")});
  ASSERT_TRUE(set_active_desktop_user(state, events_, "u1"));
  EXPECT_EQ(accounts_of(state)[0].user_id, "u2");
  EXPECT_EQ(entries_of(state)[0].user_id, std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(accounts_file()));
  EXPECT_TRUE(std::filesystem::exists(sync_logs_file()));
}

TEST_F(StateActiveUser, AFailedAdoptionWriteFailsTheCommandWithoutEventsButKeepsTheUser) {
  AppState state({make_account("free", std::nullopt)}, {make_entry("e", "free", std::nullopt)});
  // create_directory makes just the last part of a path, so the data directory has to be there
  // before the next line.
  ASSERT_TRUE(app_data_dir());
  // A directory in the place of the account file makes the write fail with a predictable system
  // error.
  std::filesystem::create_directory(accounts_file());
  CapturedLog log;
  auto result = set_active_desktop_user(state, events_, "u1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to persist the account store: Is a directory (os error 21)");
  EXPECT_TRUE(events_.events().empty());
  // The user is stored before adoption starts and is not rolled back. The account adopted in
  // memory stays adopted as well, though the file never received it.
  EXPECT_EQ(*current_active_user_id(state), "u1");
  EXPECT_EQ(filter_accounts_for_user(accounts_of(state), "u1").size(), 1u);
  EXPECT_EQ(entries_of(state)[0].user_id, std::nullopt) << "the sync log is not examined after the failure";
  EXPECT_EQ(log.text(), "[info] Syncing active desktop user context. user_id=u1\n");

  // The adopted account is not adopted again, so nothing is written, and the call succeeds:
  // the entry is adopted now because its account is owned.
  events_.clear();
  // The directory still blocks the account file, so success here shows that no account write was
  // tried.
  ASSERT_TRUE(set_active_desktop_user(state, events_, "u1"));
  EXPECT_EQ(entries_of(state)[0].user_id, "u1");
  EXPECT_EQ(events_.events().size(), 2u);
}

TEST_F(StateActiveUser, PoisonedFieldsAnswerTheirTextAtEachStep) {
  struct Case {
    const char* name;
    int poisoned;  // 0 active user, 1 accounts, 2 sync logs
    std::optional<std::string> user;
    std::string message;
    // Events already sent when the failure occurs; they are not taken back.
    std::size_t events;
  };
  // The user decides which step meets the poisoned field first. With "u1" adoption does, and
  // answers with the "update" text; with no user adoption is skipped, so the announcing step fails
  // with the "read" text.
  const Case cases[] = {
      {"active user", 0, "u1", "Failed to update the active desktop user.", 0},
      {"accounts during adoption", 1, "u1", "Failed to update the account store.", 0},
      {"sync log during adoption", 2, "u1", "Failed to update the sync log store.", 0},
      {"accounts when announcing", 1, std::nullopt, "Failed to read the account store.", 0},
      {"sync log when announcing", 2, std::nullopt, "Failed to read the sync log store.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state({make_account("a", std::nullopt)}, {});
    if (c.poisoned == 0) poison(state->active_desktop_user);
    if (c.poisoned == 1) poison(state->accounts);
    if (c.poisoned == 2) poison(state->sync_logs);
    events_.clear();
    auto result = set_active_desktop_user(state, events_, c.user);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    // The account event goes out before the sync log is read, which is why a sync log failing at
    // the announcing step leaves one event behind.
    EXPECT_EQ(events_.events().size(), c.events);
  }
}

}  // namespace
}  // namespace marvento
