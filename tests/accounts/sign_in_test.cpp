// The sign-in confirmation under the race it is built for: the script's callback, the
// page-load finalizer and the watchdog confirming one window at the same moment.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>
#include <thread>

#include "accounts/login_session.hpp"
#include "app/commands.hpp"
#include "commands/dispatch.hpp"
#include "accounts/sign_in.hpp"
#include "core/poisonable.hpp"
#include "fakes/https_server.hpp"
#include "fakes/fake_desktop.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/profile_fixture.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/shell/fake_shell.hpp"
#include "fakes/store_fixture.hpp"
#include "publish/baijiahao_status_report.hpp"
#include "support/time_scale.hpp"

namespace marvento {
namespace {

using testing::ManualClock;

// Serves both as the address the bare window opens at and as the url the page snapshots report. It
// is a string_view, so uses that need an owned string build one with std::string.
constexpr std::string_view kWriter = "https://zhuanlan.zhihu.com/write";

// The cookie the passing tests put in the window's data store before they confirm. The refusal
// test copies it and changes only the name, so there the name alone separates a signed-in store
// from one that is not.
WebCookie sign_in_cookie() {
  WebCookie cookie;
  cookie.name = "z_c0";
  cookie.value = "secret";
  cookie.domain = ".zhihu.com";
  cookie.path = "/";
  return cookie;
}

// The threads a sign-in starts (its watchdog, the closers) stay asleep on this clock after the
// test ends, so it must outlive them: it is never freed.
std::shared_ptr<ManualClock> background_blocking_clock() {
  // Held through a plain pointer, so no destructor runs on the vector at program exit and a thread
  // still asleep then keeps a valid clock. Each call adds a new clock starting at the same second,
  // so one test's time changes don't reach another.
  static auto* kept = new std::vector<std::shared_ptr<ManualClock>>();
  kept->push_back(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(1'700'000'000),
                                                ManualClock::Mode::BackgroundBlocks));
  return kept->back();
}

// Fixture with a main window, an active user u1 and a profile answer already in place. The sign-in
// windows come from one of two helpers: one goes through the real start, watchdog included, while
// the other lays down the same state by hand.
class SignInTest : public testing::StoreFixture {
 protected:
  // The user set here is the same u1 that the hand-made pending session names as its owner. EXPECT
  // is used because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor.
  SignInTest() {
    WindowOptions main;
    main.label = "main";
    main.url = "app://localhost/web";
    EXPECT_TRUE(shell_.open_window(main));
    **state_->active_desktop_user.lock("") = std::string("u1");
    fakes::FakeResponse profile;
    profile.headers = {{"Content-Type", "application/json"}};
    // This name comes back in the confirmation text that the tests compare, so changing it here
    // means changing the expected messages too.
    profile.body = R"({"name":"知乎作者"})";
    platform_.server.on("www.zhihu.com", "/api/v4/me", profile);
  }

  // Opens a Zhihu sign-in window and returns its label.
  std::string open_zhihu_window() {
    // The start picks the label, so it is found by comparison: the first label that was not there
    // before the call is the new window's.
    auto before = shell_.window_labels();
    EXPECT_TRUE(start_platform_login(shell_, state_, "zhihu"));
    for (const auto& label : shell_.window_labels()) {
      if (std::find(before.begin(), before.end(), label) == before.end()) return label;
    }
    // Records a failure without leaving the function, which an ASSERT could not do here because
    // the function returns a value. The caller gets an empty label and has to check the window it
    // looks up.
    ADD_FAILURE() << "no sign-in window opened";
    return {};
  }

  // A sign-in window with its pending session, as the sign-in start leaves it, but without
  // the watchdog, so that only the test's own calls confirm it.
  std::string open_bare_window() {
    // The label carries the session name without its hyphen: session zhihu-1700000000000001 gives
    // zhihu-login-zhihu1700000000000001. The hyphenated form is the one the stored account gets as
    // its id, so the account counts use that.
    const std::string label = "zhihu-login-zhihu1700000000000001";
    const auto dir = temp_ / "session";
    std::filesystem::create_directories(dir);
    (**state_->pending_login_sessions.lock(""))[label] = PendingLoginSession{"u1", "zhihu-1700000000000001", dir};
    WindowOptions options;
    options.label = label;
    options.url = std::string(kWriter);
    // A store of its own for this window. Tests read the id back from the window's options and put
    // their cookies there, so the confirmation finds them through the window.
    options.data_store = DataStoreId{1};
    EXPECT_TRUE(shell_.open_window(options));
    return label;
  }

  // Counts matches instead of looking for one, so an account stored twice shows up as 2. The guard
  // is a named local and stays locked until the count is done.
  std::size_t accounts_with_id(const std::string& id) {
    auto accounts = state_->accounts.lock("");
    return static_cast<std::size_t>(
        std::count_if((*accounts)->begin(), (*accounts)->end(), [&](const ConnectedAccount& a) { return a.id == id; }));
  }

  // Members are destroyed in reverse order: the state goes first, then the shell, then the server.
  // The tests join the threads they start themselves before that happens.
  fakes::PlatformServer platform_;
  FakeShell shell_;
  AppState state_;
};

// Runs the race twelve times in one fixture, each round with a new window and session. A round
// passes when the three triggers together leave exactly one account, whichever of them wins, since
// the winner is up to the scheduler.
TEST_F(SignInTest, ExactlyOneTriggerOwnsTheSignInWhenAllThreeArriveTogether) {
  // The test's own threads pass their sleeps at once, so the watchdog's first poll and the
  // finalizer's delay are over as they leave the barrier; the threads the sign-in start
  // spawned (its watchdog, the closers) stay asleep.
  auto clock = background_blocking_clock();
  ScopedClock scoped(clock);
  // A baseline, because the check at the end is that the count did not change, not that it is
  // zero. Other tests in the same process may have moved it.
  const auto nested_before = poisonable_nested_lock_count();

  for (int round = 0; round < 12; ++round) {
    // Moves the wall time one microsecond per round, from the base in round 0 to base plus 11 in
    // round 11. Accounts from earlier rounds stay in the shared state, so a session name repeated
    // between rounds would blur the count for this one.
    clock->set_system_time(ManualClock::from_unix_seconds(1'700'000'000) + std::chrono::microseconds(round));
    const std::string label = open_zhihu_window();
    auto window = shell_.window(label);
    ASSERT_TRUE(window);
    // Copied by value before the race, because the winning trigger removes the map entry and the
    // checks below still need its name and directory. The subscript would insert an empty session
    // if the label were missing.
    const PendingLoginSession pending = (**state_->pending_login_sessions.lock(""))[label];
    // Cookies and page are in place before any thread starts, so no trigger can drop out for want
    // of them. What is left to decide is who claims the session.
    shell_.put_store_cookie(window->options.data_store, sign_in_cookie());
    shell_.set_page(label, kWriter, "写文章");

    // The count must match the number of threads that arrive. The test's main thread does not take
    // part, so with a higher count all three would wait for good and the joins below would hang.
    std::barrier meet(3);
    // Written by the command thread and read only after its join, which orders the two accesses
    // without a lock.
    LoginResult<std::string> by_command;
    std::thread command([&] {
      meet.arrive_and_wait();
      LoginCapturePayload page{std::string(kWriter), "写文章", "", "写文章", std::nullopt, std::nullopt, "manual"};
      by_command = finalize_zhihu_login(shell_, label, state_, page.reason, page);
    });
    std::thread finalizer([&] {
      meet.arrive_and_wait();
      run_zhihu_page_load_finalizer(shell_, state_, label);
    });
    std::thread watchdog([&] {
      meet.arrive_and_wait();
      run_zhihu_login_watchdog(shell_, state_, label);
    });
    // All three must be finished before anything is checked: a loser still running could change
    // the accounts or the session after the count.
    command.join();
    finalizer.join();
    watchdog.join();

    // Zero would mean that every trigger gave way to another, and two that more than one got past
    // the claim.
    EXPECT_EQ(accounts_with_id(pending.session_name), 1u) << "round " << round;
    // A loser stops at the claim, or earlier when the winner's closer already took the window.
    if (by_command) {
      EXPECT_EQ(*by_command, "知乎账号 知乎作者 已连接，并绑定到独立会话目录。");
    }
    EXPECT_FALSE(has_pending_login_session(state_, label));
    EXPECT_TRUE(std::filesystem::is_directory(pending.session_dir));
    shell_.fire_user_close(label);  // a close after the confirmation leaves the account's directory
    EXPECT_TRUE(std::filesystem::is_directory(pending.session_dir));
  }
  // Checked after the last round, so a nested lock taken in any of the twelve counts.
  EXPECT_EQ(poisonable_nested_lock_count(), nested_before);
}

// A sign-in script's confirmation waits between its cookie re-reads without holding the
// window's other commands: the list answers at once while the cookies are still missing, and
// the confirmation, whose cookies appear only at the sixth read, answers as it always did.
TEST_F(SignInTest, OtherCommandsAnswerWhileAConfirmationWaitsBetweenItsCookieReads) {
  using namespace std::chrono_literals;
  // Every sleep waits for the test; kept for the closer that the stored account starts.
  static auto* kept = new std::vector<std::shared_ptr<ManualClock>>();
  // In this mode the confirmation's pauses last until the test advances the clock, so the test
  // decides how many cookie reads have happened at each point.
  kept->push_back(std::make_shared<ManualClock>(ManualClock::from_unix_seconds(1'700'000'000),
                                                ManualClock::Mode::Blocks));
  auto clock = kept->back();
  ScopedClock scoped(clock);
  const std::string label = open_bare_window();
  const auto store = shell_.window(label)->options.data_store;

  // Atomic because the count goes up on the thread that runs the confirmation while the test reads
  // it from its own.
  std::atomic<int> cookie_reads{0};
  // The fault hook serves as a probe here. It returns no fault for any operation, so the shell's
  // behaviour is unchanged, and it counts only cookie reads of the sign-in window.
  shell_.set_fault([&](std::string_view op, std::string_view window) -> std::optional<std::string> {
    if (op == "cookies" && window == label) ++cookie_reads;
    return std::nullopt;
  });
  testing::RecordingEventSink events;
  const CommandTable table = build_command_table(testing::fake_desktop());
  ShellHooks hooks;
  // Lets every call through, so both commands reach the table whatever window they come from.
  hooks.allowed = [](std::string_view, std::string_view, std::string_view) { return true; };
  // Captures the table, the event sink and the state by reference. They are declared before the
  // command thread starts and it is joined before they go out of scope.
  hooks.ipc = [&](Shell& shell, const CallContext& context, std::string_view command, const json::Value& args) {
    return handle_ipc_call(table, shell, events, &state_, context, command, args);
  };
  shell_.set_hooks(hooks);

  // The command thread, as the real shell has one.
  std::atomic<bool> stop{false};
  // This sleep is real time, not the manual clock, so the queue keeps moving while the clock
  // stands still. Up to the join below the test uses only EXPECT: an ASSERT would return early and
  // destroy a joinable std::thread, which ends the process.
  std::thread command_thread([&] {
    while (!stop) {
      shell_.run_queued();
      std::this_thread::sleep_for(1ms);
    }
  });
  // Guards both answers, which the callbacks fill in while the test's thread waits for them.
  std::mutex mutex;
  std::condition_variable changed;
  // An empty optional means no answer yet, which is different from an answer that holds an error.
  std::optional<Result<std::string>> confirmation, logs;
  shell_.post_call(label, "validate_zhihu_login_status",
                   R"({"payload":{"url":"https://zhuanlan.zhihu.com/write","title":"写文章","cookies":"",)"
                   R"("bodyText":"写文章","reason":"manual"}})",
                   [&](Result<std::string> answer) {
                     std::lock_guard lock(mutex);
                     confirmation = std::move(answer);
                     changed.notify_all();
                   });
  clock->wait_for_sleepers(1);  // the first read found nothing: the pause before the second
  EXPECT_EQ(cookie_reads, 1);

  shell_.post_call("main", "list_sync_logs", "{}", [&](Result<std::string> answer) {
    std::lock_guard lock(mutex);
    logs = std::move(answer);
    changed.notify_all();
  });
  {
    // The confirmation is checked under the same lock as the logs. An answer to the list with none
    // to the confirmation shows that the second call overtook the first.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, test_time::ceiling(), [&] { return logs.has_value(); }));
    // The confirmation cannot go on before the test moves the clock, so an answer at all shows
    // the command thread free; how fast it came is the machine's business.
    if (logs) {
      EXPECT_EQ(*logs, "[]");
    }
    EXPECT_FALSE(confirmation.has_value());
  }

  // Four steps of 250 ms bring reads two to five, each still without a cookie. Settling after each
  // step matters: the next advance must find the confirmation asleep again, or the count would not
  // be 5.
  for (int read = 2; read <= 5; ++read) clock->advance_and_settle(250ms);
  EXPECT_EQ(cookie_reads, 5);
  // Put in during the pause before the sixth read, so that read is the first to see it.
  shell_.put_store_cookie(store, sign_in_cookie());
  // The clock moves on until the answer comes: a profile request that a busy machine let time
  // out is retried after a pause on this clock too.
  const auto until = std::chrono::steady_clock::now() + test_time::ceiling();
  // The first pass releases the sixth read. Later passes only serve pauses that come after the
  // cookies were found, so they add no cookie reads.
  for (;;) {
    clock->advance_and_settle(250ms);
    // Taken after the advance and released at the end of each pass, so the callback can store its
    // answer while the clock is moving.
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, 50ms, [&] { return confirmation.has_value(); })) break;
    // The limit is measured on the steady clock. The manual one moves only when this loop moves it
    // and could not show that the test is stuck.
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "no answer to the confirmation";
      break;
    }
  }
  // Must come before the join, because the thread's loop ends only on this flag.
  stop = true;
  command_thread.join();
  // One read before the first pause, four during the steps and one after the cookie was put in.
  EXPECT_EQ(cookie_reads, 6);
  // Three layers are opened in turn: whether an answer came, whether it was a success, and its
  // text. The text is compared with its quotation marks because the command answers in JSON.
  ASSERT_TRUE(confirmation);
  ASSERT_TRUE(*confirmation) << confirmation->error();
  EXPECT_EQ(**confirmation, "\"知乎账号 知乎作者 已连接，并绑定到独立会话目录。\"");
  EXPECT_EQ(accounts_with_id("zhihu-1700000000000001"), 1u);
  EXPECT_FALSE(has_pending_login_session(state_, label));
}

// Goes through the real start, since the hand-made window would show only the options the test
// gave it. Size is compared with the shared constants, so a deliberate change of size needs no
// edit here.
TEST_F(SignInTest, TheSignInWindowOpensCentredAtItsSize) {
  auto clock = background_blocking_clock();
  ScopedClock scoped(clock);
  const auto window = shell_.window(open_zhihu_window());
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->options.centered);
  EXPECT_TRUE(window->options.visible);
  EXPECT_EQ(window->options.width, kLoginWindowWidth);
  EXPECT_EQ(window->options.height, kLoginWindowHeight);
}

// Eight reads have seven pauses between them, so the clock must record seven sleeps of 250 ms,
// 1750 ms in all, and none after the last read. The session stays pending, which leaves it for a
// later trigger to claim.
TEST_F(SignInTest, ABackgroundTriggerWithoutCookiesReadsEightTimesAndLeavesTheSessionPending) {
  auto clock = std::make_shared<fakes::RecordingClock>();
  ScopedClock scoped(clock);
  const std::string label = open_bare_window();

  // No page snapshot is passed, as happens when the trigger is not the page's script.
  auto result = finalize_zhihu_login(shell_, label, state_, "page-load", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "已打开知乎页面，但还没有读取到可用 Cookie，请稍后再试。");
  EXPECT_EQ(result.error().kind, LoginErrorKind::NoCookies);
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::milliseconds>(7, std::chrono::milliseconds(250)));
  EXPECT_TRUE(has_pending_login_session(state_, label));
}

// The background triggers decide what they log on these kinds, never on the texts.
TEST_F(SignInTest, EveryRefusalOfTheConfirmationCarriesItsKindBesideItsText) {
  auto clock = std::make_shared<fakes::RecordingClock>();
  ScopedClock scoped(clock);
  const LoginCapturePayload writer{std::string(kWriter), "写文章", "", "写文章", std::nullopt, std::nullopt, "manual"};
  // Differs from the writer page in address, title and text, the fields that tell a sign-in page
  // from the editor.
  LoginCapturePayload sign_in_page = writer;
  sign_in_page.url = "https://www.zhihu.com/signin";
  sign_in_page.title = "登录";
  sign_in_page.body_text = "登录";

  // The main window exists but is no sign-in window, so the call is refused by its label even
  // though the snapshot itself looks signed in.
  auto wrong = finalize_zhihu_login(shell_, "main", state_, "manual", writer);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), LoginError(LoginErrorKind::WrongWindow, "Unexpected Zhihu login callback window."));

  const std::string label = open_bare_window();
  const auto store = shell_.window(label)->options.data_store;
  // A cookie under another name keeps the store from being empty. The refusal is then NotSignedIn
  // and not NoCookies, which the previous test gets from a store without cookies.
  WebCookie other = sign_in_cookie();
  other.name = "_xsrf";
  shell_.put_store_cookie(store, other);
  auto not_signed_in = finalize_zhihu_login(shell_, label, state_, "manual", sign_in_page);
  ASSERT_FALSE(not_signed_in);
  EXPECT_EQ(not_signed_in.error(),
            LoginError(LoginErrorKind::NotSignedIn, "还没有检测到知乎登录成功，请先完成登录。"));

  // With the right cookie and the writer page, the missing session is the only reason left to
  // refuse.
  shell_.put_store_cookie(store, sign_in_cookie());
  (**state_->pending_login_sessions.lock("")).erase(label);  // another trigger claimed it
  auto expired = finalize_zhihu_login(shell_, label, state_, "manual", writer);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), LoginError(LoginErrorKind::SessionExpired, std::string(kLoginSessionExpiredMessage)));
  // None of the three refusals may leave an account behind, and the late trigger in particular
  // must not store one after losing the claim.
  EXPECT_EQ(accounts_with_id("zhihu-1700000000000001"), 0u);
}

// The account enters memory before the file is written, so a failed write still leaves one account
// in the list. The steps that follow a successful write must not run: no closer, no focus on the
// main window, no event.
TEST_F(SignInTest, AFailedWriteKeepsTheAccountInMemoryAndTheWindowOpen) {
  auto clock = background_blocking_clock();
  ScopedClock scoped(clock);
  const std::string label = open_bare_window();
  auto window = shell_.window(label);
  shell_.put_store_cookie(window->options.data_store, sign_in_cookie());
  // A directory where the store file goes makes the write fail.
  std::filesystem::create_directories(accounts_file());

  // A complete, signed-in snapshot, so the write is the only step that can fail.
  LoginCapturePayload page{std::string(kWriter), "写文章", "", "写文章", std::nullopt, std::nullopt, "manual"};
  auto result = finalize_zhihu_login(shell_, label, state_, "manual", page);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text.find("account store"), std::string::npos) << result.error().text;
  EXPECT_EQ(result.error().kind, LoginErrorKind::Other);
  EXPECT_EQ((*state_->accounts.lock(""))->size(), 1u);
  EXPECT_EQ(clock->running_threads(), 0u);  // no closer was started
  EXPECT_TRUE(shell_.has_window(label));
  EXPECT_EQ(shell_.window("main")->focus_count, 0);
  EXPECT_TRUE(shell_.emitted().empty());
}

// Each case pushes one field past its limit and expects an error naming that field. The sign-in
// must survive all six refusals, because the last confirmation uses the same window and session.
TEST_F(SignInTest, ASnapshotWithATextOverItsLimitIsRefusedAndTheSignInStaysOpen) {
  auto clock = background_blocking_clock();
  ScopedClock scoped(clock);
  const std::string label = open_bare_window();
  auto window = shell_.window(label);
  shell_.put_store_cookie(window->options.data_store, sign_in_cookie());
  // A plain function pointer is enough because the lambdas capture nothing.
  struct Case {
    void (*grow)(LoginCapturePayload&);
    std::string error;
  };
  // Some cases are just over and some far over: 257 characters against 256 for the name, but
  // 3145728 against 1000 for the title. The url is 32 characters of address, a question mark and
  // 8192 more, 8225 in all.
  const std::vector<Case> cases = {
      {[](LoginCapturePayload& p) { p.account_name = std::string(257, 'n'); },
       "The reported accountName is longer than 256 characters."},
      {[](LoginCapturePayload& p) { p.avatar_url = "https://pic.zhimg.com/" + std::string(8200, 'a'); },
       "The reported avatarUrl is longer than 8192 characters."},
      {[](LoginCapturePayload& p) { p.body_text = std::string(8001, 'b'); },
       "The reported bodyText is longer than 8000 characters."},
      {[](LoginCapturePayload& p) { p.title = std::string(3u << 20, 't'); },
       "The reported title is longer than 1000 characters."},
      {[](LoginCapturePayload& p) { p.cookies = "a=" + std::string(1u << 20, 'c'); },
       "The reported cookies is longer than 1048576 characters."},
      {[](LoginCapturePayload& p) { p.url = std::string(kWriter) + "?" + std::string(8192, 'u'); },
       "The reported url is longer than 8192 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Built anew for each case, so the growth of one field does not carry over and hide the error
    // of the next.
    LoginCapturePayload page{std::string(kWriter), "写文章", "", "写文章", std::nullopt, std::nullopt, "manual"};
    c.grow(page);
    auto result = finalize_zhihu_login(shell_, label, state_, "manual", page);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // The refusals come before anything is stored, in memory or on disk.
  EXPECT_TRUE((*state_->accounts.lock(""))->empty());
  EXPECT_TRUE(has_pending_login_session(state_, label));
  EXPECT_FALSE(std::filesystem::exists(accounts_file()));

  // A name of exactly 256 characters is accepted, so the limit is inclusive. Success here also
  // shows that the refused snapshots did not use up the session.
  LoginCapturePayload page{std::string(kWriter), "写文章", "", "写文章", std::string(256, 'n'), std::nullopt, "manual"};
  auto result = finalize_zhihu_login(shell_, label, state_, "manual", page);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ((*state_->accounts.lock(""))->size(), 1u);
}

// The link sits where the platform's session root would be. The start must refuse it before it
// creates a session directory or opens a window, so the link's target stays empty and main is the
// only window.
TEST_F(SignInTest, ALinkedSessionRootIsRefusedAndReceivesNoSessionDirectory) {
  const auto outside = temp_ / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(data_dir() / "sessions");
  std::filesystem::create_directory_symlink(outside, data_dir() / "sessions" / "zhihu");
  auto started = start_platform_login(shell_, state_, "zhihu");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Failed to prepare the zhihu session directory: not a plain directory");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_EQ(shell_.window_labels(), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace marvento

namespace marvento {
namespace {

// Fixture for a status check in progress: the check window is open, one account is stored, and the
// session map ties the window's label to that account's id. A report has to match that pair to be
// accepted.
class StatusReportTest : public testing::StoreFixture {
 protected:
  StatusReportTest() {
    WindowOptions options;
    options.label = "baijiahao-status-check";
    options.url = "https://baijiahao.baidu.com/builder/rc/home";
    EXPECT_TRUE(shell_.open_window(options));
    ConnectedAccount account = testing::make_account("baijiahao-1", "u1", "baijiahao");
    // A known old picture, so the tests can tell a replaced avatar from one that was kept.
    account.avatar_url = "https://old.example/a.png";
    **state_->accounts.lock("") = {account};
    (**state_->status_check_sessions.lock(""))["baijiahao-status-check"] = "baijiahao-1";
  }

  // Only the body text and the avatar vary between tests. The rest matches the active check, and a
  // test that needs another account or a long name changes the returned payload.
  StatusCapturePayload page(std::string body, std::string avatar = "") {
    return StatusCapturePayload{"baijiahao-1", "https://baijiahao.baidu.com/builder/rc/home", "百家号", "BDUSS=new",
                                std::move(body), std::nullopt, std::move(avatar)};
  }

  // Returns a copy made while the lock is held, so later changes to the state do not show in it.
  // The list must not be empty; the constructor puts one account in.
  ConnectedAccount stored() { return (*state_->accounts.lock(""))->front(); }

  fakes::PlatformServer platform_;
  FakeShell shell_;
  AppState state_;
};

TEST_F(StatusReportTest, ASignedInPageRefreshesTheAccountFromItsProfileAndClosesTheWindow) {
  fakes::FakeResponse profile;
  profile.headers = {{"Content-Type", "application/json"}};
  profile.body = R"({"errno":0,"data":{"user":{"displayname":"新作者"}}})";
  platform_.server.on("mbd.baidu.com", "/webpage", profile);

  auto answer = report_baijiahao_account_status(shell_, "baijiahao-status-check", state_, page("发布内容 退出登录", "//x/b.png"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "百家号账号 新作者 当前状态：connected。");
  const ConnectedAccount account = stored();
  // The extra parentheses keep the commas inside the braces from being read as separators between
  // macro arguments.
  EXPECT_EQ((std::pair{account.status, account.status_message}),
            (std::pair{std::string("connected"), std::string("百家号登录状态正常")}));
  EXPECT_EQ(account.avatar_url, "https://x/b.png");
  EXPECT_EQ(account.cookie_snapshot, "BDUSS=new");
  EXPECT_FALSE(shell_.has_window("baijiahao-status-check"));
  EXPECT_TRUE((*state_->status_check_sessions.lock(""))->empty());

  // The first report ended the session, so a repeat finds nothing to report to and is refused.
  auto again = report_baijiahao_account_status(shell_, "baijiahao-status-check", state_, page("发布内容"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No active status check session was found.");
}

TEST_F(StatusReportTest, ASignedOutPageExpiresTheAccountWithoutARequestAndAReportForAnotherAccountIsRefused) {
  // Refused because its account id is not the one tied to the window. The check stays active,
  // which is why the correct report below is still accepted.
  auto wrong = page("扫码登录");
  wrong.account_id = "baijiahao-2";
  auto refused = report_baijiahao_account_status(shell_, "baijiahao-status-check", state_, wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The status check result does not match the active account.");

  // The page text alone marks the account as expired, so no profile request goes out. The ftp
  // address is not taken over and the old avatar stays.
  auto answer = report_baijiahao_account_status(shell_, "baijiahao-status-check", state_, page("扫码登录", "ftp://no"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(stored().status, "expired");
  EXPECT_EQ(stored().avatar_url, "https://old.example/a.png");
  EXPECT_TRUE(platform_.server.requests().empty());
}

// Covers a signed-in and a signed-out page, so the limits hold whichever way the status would have
// gone. The avatar is 10 characters of address plus 8192, 8202 in all.
TEST_F(StatusReportTest, AReportWithATextOverItsLimitIsRefusedAndTheCheckStaysOpen) {
  const ConnectedAccount before = stored();
  auto long_avatar = page("发布内容 退出登录", "https://x/" + std::string(8192, 'a'));
  EXPECT_EQ(report_baijiahao_account_status(shell_, "baijiahao-status-check", state_, long_avatar).error(),
            "The reported avatarUrl is longer than 8192 characters.");
  auto long_name = page("扫码登录");
  long_name.account_name = std::string(3u << 20, 'n');
  EXPECT_EQ(report_baijiahao_account_status(shell_, "baijiahao-status-check", state_, long_name).error(),
            "The reported accountName is longer than 256 characters.");
  // Compares the whole account with the copy taken at the start, so a change to any compared field
  // would show.
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(shell_.has_window("baijiahao-status-check"));
  EXPECT_FALSE((*state_->status_check_sessions.lock(""))->empty());
  EXPECT_TRUE(platform_.server.requests().empty());
}

}  // namespace
}  // namespace marvento
