#pragma once

// A publishing world for unit tests: stores in a temporary folder, a fake shell, a clock that
// stops every timeout watchdog until the test moves it, and a loopback server answering the
// platforms' account checks as for signed-in accounts.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "commands/dispatch.hpp"
#include "core/clock.hpp"
#include "fakes/https_server.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/shell/fake_shell.hpp"
#include "fakes/store_fixture.hpp"
#include "models/json_forms.hpp"
#include "publish/publish_timeout.hpp"
#include "state/sync_logs.hpp"

namespace marvento::testing {

inline constexpr std::int64_t kPublishNow = 1'800'000'000;

// A signed-in account of the platform owned by `user`, with cookies the platform accepts.
inline ConnectedAccount publish_account(std::string id, std::string platform_key, std::optional<std::string> user,
                                        const std::filesystem::path& profiles) {
  ConnectedAccount account = make_account(id, std::move(user), platform_key);
  account.profile_dir = (profiles / id).string();
  if (platform_key == "toutiao") {
    account.native_cookies = {StoredCookie{"sessionid", "tt-secret", "toutiao.com", "/", true, true}};
    account.cookie_snapshot = "sessionid=tt-secret";
    account.cookie_names = {"sessionid"};
  } else if (platform_key == "baijiahao") {
    account.native_cookies = {StoredCookie{"BDUSS", "bd-secret", "baidu.com", "/", true, true}};
    account.cookie_snapshot = "BDUSS=bd-secret";
    account.cookie_names = {"BDUSS"};
  }
  return account;
}

class PublishFixture : public StoreFixture {
 protected:
  PublishFixture() {
    clock_->set_unix_seconds(kPublishNow);
    server_.on("www.zhihu.com", "/api/v4/me", fakes::FakeResponse::json(R"({"name":"知乎作者"})"));
    server_.on("mp.toutiao.com", "/profile_v4/index",
               fakes::FakeResponse::html(
                   R"(<script>window._SSR_DATA = {"data":{"media":{"screen_name":"头条作者"}}};</script>)"));
    server_.on("mbd.baidu.com", "/webpage",
               fakes::FakeResponse::json(R"({"errno":0,"data":{"user":{"displayname":"百家作者"}}})"));
    server_.on("baijiahao.baidu.com", "/builder/rc/edit", fakes::FakeResponse::html(R"(<div id="bjhNewsCover"></div>)"));
    set_user("u1");
  }

  // Lets every watchdog of the test wake, and waits until each has done its work, so none
  // outlives the shell and the folders it uses.
  void TearDown() override { finish_watchdogs(); }

  void finish_watchdogs() {
    clock_->advance_and_settle(kPublishTimeout + std::chrono::seconds(1));
    ASSERT_EQ(clock_->running_threads(), 0u);
  }

  // Waits until `count` watchdogs sleep on the clock.
  void wait_for_watchdogs(std::size_t count) { clock_->wait_for_sleepers(count); }

  void set_user(std::optional<std::string> user) {
    auto guard = state_->active_desktop_user.lock("test");
    **guard = std::move(user);
  }
  void put_accounts(AccountList accounts) {
    auto guard = state_->accounts.lock("test");
    **guard = std::move(accounts);
  }
  void put_entries(SyncLogList entries) {
    auto guard = state_->sync_logs.lock("test");
    **guard = std::move(entries);
  }
  AccountList accounts() {
    auto guard = state_->accounts.lock("test");
    return guard ? **guard : AccountList{};
  }
  SyncLogList entries() {
    auto guard = state_->sync_logs.lock("test");
    return guard ? **guard : SyncLogList{};
  }
  std::unordered_map<std::string, PendingPublishSession> sessions() {
    auto guard = state_->pending_publish_sessions.lock("test");
    return guard ? **guard : std::unordered_map<std::string, PendingPublishSession>{};
  }
  SyncLogList stored_entries() {
    if (!std::filesystem::exists(sync_logs_file())) return {};
    auto stored = read_json_text<SyncLogList>(read_file_bytes(sync_logs_file()));
    return stored ? *stored : SyncLogList{};
  }
  ConnectedAccount add_account(const std::string& id, const std::string& platform_key,
                               std::optional<std::string> user = "u1") {
    auto account = publish_account(id, platform_key, std::move(user), temp_ / "profiles");
    auto guard = state_->accounts.lock("test");
    (*guard)->push_back(account);
    return account;
  }
  // Serves every page's calls from `table` (which must outlive the test), the capability check
  // left out, and opens the main window on the embedded site.
  Result<void> serve_calls(const CommandTable& table) {
    ShellHooks hooks;
    hooks.allowed = [](std::string_view, std::string_view, std::string_view) { return true; };
    hooks.ipc = [&](Shell& shell, const CallContext& context, std::string_view command, const json::Value& args) {
      return handle_ipc_call(table, shell, events_, &state_, context, command, args);
    };
    fake_.set_hooks(hooks);
    WindowOptions main;
    main.label = "main";
    main.url = "app://localhost/web";
    return fake_.open_window(main);
  }
  // Labels of the open windows that begin with `prefix`, in label order.
  std::vector<std::string> windows_with(std::string_view prefix) {
    std::vector<std::string> found;
    for (const auto& label : fake_.window_labels())
      if (label.starts_with(prefix)) found.push_back(label);
    return found;
  }

  std::shared_ptr<ManualClock> clock_ =
      std::make_shared<ManualClock>(ManualClock::from_unix_seconds(kPublishNow), ManualClock::Mode::BackgroundBlocks);
  ScopedClock scoped_clock_{clock_};
  fakes::HttpsServer server_;
  fakes::LoopbackHosts hosts_{server_};
  FakeShell fake_{temp_ / "shell"};
  AppState state_;
};

}  // namespace marvento::testing
