/*
 * Sets up storage tests: a fixture redirects the XDG and home variables into a temporary folder,
 * two builders give filled-in records, and a helper poisons a lock. The redirection is in place
 * before a test body runs and is undone after it. The builders touch no storage; a test changes
 * the fields it cares about and stores the record itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "fakes/recording_event_sink.hpp"
#include "fakes/temp_dir.hpp"
#include "models/account.hpp"
#include "models/sync_log.hpp"
#include "state/app_state.hpp"

namespace marvento::testing {

// Points the data, state and home directories at a private temporary folder, so storage
// operations of a test touch nothing of the machine's.
class StoreFixture : public ::testing::Test {
 protected:
  // temp_ is declared first, so it exists when these initialisers ask for its path. Destruction
  // runs the other way: the variables get their old values back before the folder is removed. The
  // subfolders are only named here, not created.
  StoreFixture()
      : data_home_("XDG_DATA_HOME", (temp_ / "data").string()),
        state_home_("XDG_STATE_HOME", (temp_ / "state").string()),
        home_("HOME", (temp_ / "home").string()) {}

  std::filesystem::path data_dir() const { return temp_ / "data" / "com.halvik.marvento"; }
  std::filesystem::path accounts_file() const { return data_dir() / "accounts.json"; }
  std::filesystem::path sync_logs_file() const { return data_dir() / "sync-logs.json"; }

  TempDir temp_;
  ScopedEnv data_home_;
  ScopedEnv state_home_;
  ScopedEnv home_;
  RecordingEventSink events_;
};

inline ConnectedAccount make_account(std::string id, std::optional<std::string> user_id,
                                     std::string platform_key = "zhihu") {
  ConnectedAccount account;
  account.id = std::move(id);
  account.user_id = std::move(user_id);
  // Compares platform_key, so it must stay above the move in the next line.
  account.platform = platform_key == "zhihu" ? "Zhihu" : platform_key == "toutiao" ? "Toutiao" : "Baijiahao";
  account.platform_key = std::move(platform_key);
  account.display_name = "作者 " + account.id;
  // Depends only on the length of the id in bytes: "acc-1" gives "zh5", as does any other id of
  // five bytes.
  account.account_id = "zh" + std::to_string(account.id.size());
  account.status = "connected";
  account.status_message = "已连接";
  account.login_url = "https://www.zhihu.com/";
  account.cookie_snapshot = "z_c0=secret";
  account.cookie_names = {"z_c0"};
  account.native_cookies = {StoredCookie{"z_c0", "secret", ".zhihu.com", "/", true, true}};
  account.profile_dir = "/profiles/" + account.id;
  account.detection_mode = "cookie";
  account.created_at = 1'700'000'000;
  account.updated_at = 1'700'000'000;
  return account;
}

inline SyncLogEntry make_entry(std::string id, std::string account_id, std::optional<std::string> user_id,
                               std::string status = "success", std::uint64_t updated_at = 1'700'000'000,
                               std::string platform_key = "zhihu", std::string operation = "publish") {
  SyncLogEntry entry;
  entry.id = std::move(id);
  entry.user_id = std::move(user_id);
  entry.account_id = std::move(account_id);
  entry.account_display_name = "作者";
  entry.platform = "Zhihu";
  entry.platform_key = std::move(platform_key);
  entry.operation = std::move(operation);
  entry.article_title = "标题";
  entry.status = std::move(status);
  entry.status_message = "进行中";
  entry.editor_url = "https://zhuanlan.zhihu.com/write";
  // One argument sets both times, so the entry looks unchanged since its creation.
  entry.created_at = updated_at;
  entry.updated_at = updated_at;
  return entry;
}

// Puts the field's lock (a Poisonable or a list store) into its poisoned state the way a
// failure inside a change would.
template <class Field>
void poison(Field& field) {
  // The callback throws without changing the value. Only runtime_error is swallowed, so another
  // exception type still reaches the test.
  try {
    (void)field.with("poisoning", [](auto&) { throw std::runtime_error("failure inside a change"); });
  } catch (const std::runtime_error&) {
  }
}

}  // namespace marvento::testing
