#pragma once

// One description of how a window shell behaves towards its pages, run against FakeShell in
// the unit tests and against GtkShell in real windows, so the two cannot drift apart. A driver
// plays the pages; the suite owns the program's side (hooks that record what they see).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace marvento::contract {

using namespace std::chrono_literals;

// An event as it reached a page: the listener ids it names and its payload.
struct Delivery {
  std::string event;
  std::vector<std::int64_t> ids;
  nlohmann::json payload;
  bool operator==(const Delivery&) const = default;
};

// The program's side: what the hooks saw, in the order the command thread ran them.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> log;  // "call <label> <command> <args>", "load ...", "close ...", "setup"
  std::vector<std::string> opened;
  std::atomic<bool> setup_done{false};
  std::atomic<int> calls_before_setup{0};

  void add(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    return log;
  }
  // Lines after the first `from` (one shell may serve many tests).
  std::vector<std::string> lines_since(std::size_t from) {
    auto all = lines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  std::vector<std::string> lines_with(std::string_view part) {
    std::vector<std::string> found;
    for (auto& line : lines())
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }
};

inline constexpr std::string_view kSlowCommand = "slow";
inline constexpr std::string_view kLaterCommand = "later";

// Hooks for the shell under test: pages of the admitted origin may call everything but the
// log; other pages nothing the table knows. "echo" answers its arguments, "slow" takes a
// while, "later" answers its arguments later: off the command thread it waits until the
// window's next call has run, then finishes back on the command thread. Anything else is unknown.
inline ShellHooks contract_hooks(Recorder& recorder, std::string admitted_prefix,
                                 std::function<void(Shell&)> during_setup) {
  ShellHooks hooks;
  hooks.allowed = [admitted_prefix](std::string_view, std::string_view url, std::string_view command) {
    if (command == kLogCommand) return false;
    return url.starts_with(admitted_prefix);
  };
  hooks.ipc = [&recorder](Shell& shell, const CallContext& context, std::string_view command,
                          const nlohmann::json& args) -> IpcAnswer {
    if (!recorder.setup_done) ++recorder.calls_before_setup;
    recorder.add(fmt::format("call {} {} {}", context.window_label, command, args.dump()));
    if (command == "echo") return args.dump();
    if (command == kSlowCommand) {
      std::this_thread::sleep_for(300ms);
      // A window closed by a command: its close handler waits for the command to end.
      if (args.contains("close")) (void)shell.close(args["close"].get<std::string>());
      recorder.add(fmt::format("end {}", command));
      return std::string("null");
    }
    if (command == kLaterCommand) {
      LaterAnswer later;
      const std::size_t seen = recorder.lines().size();
      std::thread([&recorder, &shell, later, seen, label = context.window_label, answer = args.dump()] {
        // A ceiling for a shell that holds the command thread: the order check then fails.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (recorder.lines_since(seen).empty() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(2ms);
        shell.post_to_command_thread([&recorder, later, label, answer] {
          recorder.add(fmt::format("end later {}", label));
          later.finish(answer);
        });
      }).detach();
      return later;
    }
    return fail(fmt::format("Unknown command {}", command));
  };
  hooks.setup = [&recorder, during_setup = std::move(during_setup)](Shell& shell) -> Result<void> {
    if (during_setup) during_setup(shell);
    recorder.add("setup");
    recorder.setup_done = true;
    return {};
  };
  return hooks;
}

// Plays the pages of one shell.
class PageDriver {
 public:
  virtual ~PageDriver() = default;
  virtual Shell& shell() = 0;
  virtual Recorder& recorder() = 0;
  // Opens a window on a page of the admitted origin or of another one and waits for it; the
  // window's page-load and close handlers write to the recorder.
  virtual Result<void> open(const std::string& label, bool admitted) = 0;
  // The page calls invoke(command, args) and waits: the answer's JSON text or the rejection.
  virtual Result<std::string> call(const std::string& label, const std::string& command,
                                   const std::string& args_json) = 0;
  // The page makes the calls one after another without waiting, then waits for all.
  virtual std::vector<Result<std::string>> calls_together(
      const std::string& label, const std::vector<std::pair<std::string, std::string>>& calls) = 0;
  // The page listens through its event API; the listener's handler id.
  virtual Result<std::int64_t> listen(const std::string& label, const std::string& event) = 0;
  // The page drops the listener with that id through its unlisten function.
  virtual Result<void> unlisten(const std::string& label, std::int64_t id) = 0;
  // The page reloads itself (same address) and the new page is ready.
  virtual Result<void> reload(const std::string& label) = 0;
  // Events delivered into the window's current page so far, listened to or not.
  virtual std::vector<Delivery> heard(const std::string& label) = 0;
  // Waits until what the shell sent (events, handlers) has arrived.
  virtual void settle() = 0;
  // The early call the main page made while the setup hook was still running.
  virtual Result<std::string> early_answer() = 0;
  // The system handler's addresses so far.
  virtual std::vector<std::string> opened() = 0;

  std::string fresh_label(std::string_view stem) { return fmt::format("{}-{}", stem, ++labels_); }

 private:
  int labels_ = 0;
};

// The suite's fixture: a subclass per shell gives `driver()`.
class ShellContract : public ::testing::Test {
 protected:
  virtual PageDriver& driver() = 0;
};

#define MARVENTO_SHELL_CONTRACT_TESTS(Fixture)                                                           \
  TEST_F(Fixture, ACallReachesTheHandlerWithTheWindowAndItsArguments) {                                  \
    ::marvento::contract::bridge_call(driver());                                                         \
  }                                                                                                      \
  TEST_F(Fixture, BuiltInCommandsAnswerThroughTheSameCheck) { ::marvento::contract::built_ins(driver()); } \
  TEST_F(Fixture, APageOfAnotherOriginIsRefusedByTheAcl) { ::marvento::contract::acl_refusal(driver()); } \
  TEST_F(Fixture, ListenersAreKeyedByHandlerId) { ::marvento::contract::listeners_by_id(driver()); }      \
  TEST_F(Fixture, AListenWithoutHandlerIdIsRefused) { ::marvento::contract::listen_needs_id(driver()); }  \
  TEST_F(Fixture, ListenersAreGoneAfterAReload) { ::marvento::contract::reload_drops_listeners(driver()); } \
  TEST_F(Fixture, EventsReachOnlyAdmittedPages) { ::marvento::contract::events_admitted_only(driver()); }   \
  TEST_F(Fixture, CommandsRunOneAtATimeInArrivalOrder) { ::marvento::contract::command_order(driver()); }  \
  TEST_F(Fixture, ALaterAnswerLetsTheNextCallsRun) { ::marvento::contract::later_answer(driver()); }      \
  TEST_F(Fixture, NoCallIsAnsweredBeforeTheSetupHookReturned) {                                           \
    ::marvento::contract::setup_first(driver());                                                         \
  }                                                                                                      \
  TEST_F(Fixture, TheCloseHandlerRunsAfterTheClosingCommand) { ::marvento::contract::close_handler(driver()); } \
  TEST_F(Fixture, PageLoadHandlersSeeStartAndFinish) { ::marvento::contract::page_loads(driver()); }

// A call answered later holds no other: the next call runs and answers while it waits, and the
// later answer still reaches the page once its continuation has run on the command thread.
inline void later_answer(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  const std::size_t from = d.recorder().lines().size();
  auto answers = d.calls_together(label, {{std::string(kLaterCommand), R"({"n":1})"}, {"echo", R"({"i":2})"}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], R"({"n":1})");
  EXPECT_EQ(answers[1], R"({"i":2})");
  EXPECT_EQ(d.recorder().lines_since(from),
            (std::vector<std::string>{"call " + label + R"( later {"n":1})", "call " + label + R"( echo {"i":2})",
                                      "end later " + label}));
}

inline void bridge_call(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  auto echo = d.call(label, "echo", R"({"text":"你好","n":[1,2]})");
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ(nlohmann::json::parse(*echo), nlohmann::json::parse(R"({"n":[1,2],"text":"你好"})"));
  auto calls = d.recorder().lines_with("call " + label + " echo");
  EXPECT_EQ(calls, std::vector<std::string>{"call " + label + R"( echo {"n":[1,2],"text":"你好"})"});
  auto unknown = d.call(label, "nope", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown command nope");
}

inline void built_ins(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  EXPECT_EQ(d.call(label, std::string(kOpenUrlCommand), R"({"url":"mailto:someone@example.com"})"), "null");
  auto file = d.call(label, std::string(kOpenUrlCommand), R"({"url":"file:///etc/hostname"})");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "The opener does not open file:///etc/hostname");
  EXPECT_EQ(d.opened(), std::vector<std::string>{"mailto:someone@example.com"});
  auto log = d.call(label, std::string(kLogCommand), R"({"level":3,"message":"x"})");
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error(), "Command shell|log not allowed by ACL");
  auto unlisten = d.call(label, std::string(kEventUnlistenCommand), R"({"event":"accounts-updated"})");
  ASSERT_FALSE(unlisten);
  EXPECT_EQ(unlisten.error(), "Invalid arguments for shell|event.unlisten");
}

inline void acl_refusal(PageDriver& d) {
  auto label = d.fresh_label("other");
  ASSERT_TRUE(d.open(label, false));
  const auto opened = d.opened();
  for (const std::string& command : {std::string("echo"), std::string(kOpenUrlCommand), std::string(kEventListenCommand)}) {
    auto refused = d.call(label, command, R"({"url":"https://example.com/","event":"x","handler":1})");
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error(), acl_refusal_text(command));
  }
  EXPECT_TRUE(d.recorder().lines_with("call " + label).empty());
  EXPECT_EQ(d.opened(), opened);
}

inline void listeners_by_id(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  auto first = d.listen(label, "accounts-updated");
  auto second = d.listen(label, "accounts-updated");
  auto other = d.listen(label, "sync-logs-updated");
  ASSERT_TRUE(first && second && other);
  ASSERT_TRUE(d.shell().emit("accounts-updated", R"({"n":1})"));
  d.settle();
  std::vector<Delivery> expected{{"accounts-updated", {*first, *second}, {{"n", 1}}}};
  EXPECT_EQ(d.heard(label), expected);
  ASSERT_TRUE(d.unlisten(label, *first));
  ASSERT_TRUE(d.shell().emit("accounts-updated", "[2]"));
  d.settle();
  expected.push_back({"accounts-updated", {*second}, nlohmann::json::array({2})});
  EXPECT_EQ(d.heard(label), expected);
}

// The old fake accepted this and kept the listener under its event name.
inline void listen_needs_id(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  auto refused = d.call(label, std::string(kEventListenCommand), R"({"event":"accounts-updated"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid arguments for shell|event.listen");
  ASSERT_TRUE(d.shell().emit("accounts-updated", "[]"));
  d.settle();
  EXPECT_TRUE(d.heard(label).empty());
}

// The old fake kept listeners while the address stayed the same.
inline void reload_drops_listeners(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  ASSERT_TRUE(d.listen(label, "accounts-updated"));
  ASSERT_TRUE(d.reload(label));
  ASSERT_TRUE(d.shell().emit("accounts-updated", "[1]"));
  d.settle();
  EXPECT_TRUE(d.heard(label).empty());
  // The new page listens afresh and hears the next one.
  auto id = d.listen(label, "accounts-updated");
  ASSERT_TRUE(id);
  ASSERT_TRUE(d.shell().emit("accounts-updated", "[2]"));
  d.settle();
  EXPECT_EQ(d.heard(label), (std::vector<Delivery>{{"accounts-updated", {*id}, nlohmann::json::array({2})}}));
}

inline void events_admitted_only(PageDriver& d) {
  auto main = d.fresh_label("main");
  auto other = d.fresh_label("other");
  ASSERT_TRUE(d.open(main, true));
  ASSERT_TRUE(d.open(other, false));
  ASSERT_TRUE(d.listen(main, "accounts-updated"));
  auto refused = d.listen(other, "accounts-updated");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command shell|event.listen not allowed by ACL");
  ASSERT_TRUE(d.shell().emit("accounts-updated", "[1]"));
  ASSERT_TRUE(d.shell().emit("nobody-listens", "[]"));
  EXPECT_FALSE(d.shell().emit("accounts-updated", "{not json"));
  d.settle();
  EXPECT_EQ(d.heard(main).size(), 1u);
  EXPECT_TRUE(d.heard(other).empty());
}

inline void command_order(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  const auto mark = d.recorder().lines().size();
  auto answers = d.calls_together(label, {{std::string(kSlowCommand), "{}"}, {"echo", R"({"i":1})"}, {"echo", R"({"i":2})"}});
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& answer : answers) EXPECT_TRUE(answer) << answer.error();
  std::vector<std::string> seen;
  for (const auto& line : d.recorder().lines_since(mark))
    if (line.starts_with("call " + label + " ") || line == "end slow") seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"call " + label + " slow {}", "end slow", "call " + label + R"( echo {"i":1})",
                                            "call " + label + R"( echo {"i":2})"}));
}

inline void setup_first(PageDriver& d) {
  auto early = d.early_answer();
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ(nlohmann::json::parse(*early), nlohmann::json::parse(R"({"early":true})"));
  EXPECT_EQ(d.recorder().calls_before_setup, 0);
  auto lines = d.recorder().lines();
  auto setup = std::find(lines.begin(), lines.end(), "setup");
  auto call = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("\"early\"") != std::string::npos; });
  ASSERT_NE(setup, lines.end());
  ASSERT_NE(call, lines.end());
  EXPECT_LT(setup, call);
}

inline void close_handler(PageDriver& d) {
  auto main = d.fresh_label("main");
  auto other = d.fresh_label("other");
  ASSERT_TRUE(d.open(main, true));
  ASSERT_TRUE(d.open(other, false));
  const auto mark = d.recorder().lines().size();
  auto closed = d.call(main, std::string(kSlowCommand), fmt::format(R"({{"close":"{}"}})", other));
  ASSERT_TRUE(closed) << closed.error();
  d.settle();
  EXPECT_FALSE(d.shell().has_window(other));
  std::vector<std::string> seen;
  for (const auto& line : d.recorder().lines_since(mark))
    if (line.find(" " + main + " slow") != std::string::npos || line == "end slow" || line == "close " + other)
      seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"call " + main + fmt::format(R"( slow {{"close":"{}"}})", other), "end slow",
                                            "close " + other}));
  auto gone = d.shell().url(other);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No window is labelled " + other + ".");
}

inline void page_loads(PageDriver& d) {
  auto label = d.fresh_label("main");
  ASSERT_TRUE(d.open(label, true));
  auto url = d.shell().url(label);
  ASSERT_TRUE(url);
  d.settle();
  auto loads = d.recorder().lines_with("load " + label + " ");
  ASSERT_GE(loads.size(), 2u);
  EXPECT_EQ(loads.front().rfind("load " + label + " started ", 0), 0u) << loads.front();
  EXPECT_EQ(loads.back(), "load " + label + " finished " + *url);
}

}  // namespace marvento::contract
