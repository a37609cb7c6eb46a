/*
 * These tests check how open_macos_app turns user input into one or two launch attempts and a
 * result text. A fake launcher stands in for the system: it records each attempt and answers from
 * a table, so both the order of attempts and the choice of message can be compared. The input is
 * trimmed first, its form decides which attempts are made, the first success ends the search, and
 * otherwise the last failure supplies the error.
 */
#include "app/open_app.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace marvento {
namespace {

using Status = AppLaunchOutcome::Status;
using Attempt = std::pair<AppLaunchOption, std::string>;

// Answers each attempt from a script and records what was asked, in order.
class FakeLauncher : public AppLauncher {
 public:
  // Outcomes are keyed by option, so an option gives the same answer whatever the target. One that
  // is absent from the map fails with an empty message.
  std::map<AppLaunchOption, AppLaunchOutcome> outcomes;
  std::vector<Attempt> attempts;

  AppLaunchOutcome launch(AppLaunchOption option, const std::string& target) override {
    attempts.emplace_back(option, target);
    auto it = outcomes.find(option);
    return it != outcomes.end() ? it->second : AppLaunchOutcome{Status::Failed, ""};
  }
};

constexpr auto kNameOrPath = AppLaunchOption::NameOrPath;
constexpr auto kIdentifier = AppLaunchOption::Identifier;

TEST(OpenApp, TriesTheAttemptsOfEachKindInOrderAndReturnsTheLastError) {
  struct Case {
    std::string target;
    std::vector<Attempt> attempts;
  } cases[] = {
      {"Calculator", {{kNameOrPath, "Calculator"}, {kIdentifier, "Calculator"}}},
      {"org.gnome.Calculator", {{kIdentifier, "org.gnome.Calculator"}, {kNameOrPath, "org.gnome.Calculator"}}},
      // upper-case ".APP" is not a path: it has a dot, so it is an identifier first
      {"Preview.APP", {{kIdentifier, "Preview.APP"}, {kNameOrPath, "Preview.APP"}}},
      {"Preview.app", {{kNameOrPath, "Preview.app"}}},
      {"/usr/bin/xeyes", {{kNameOrPath, "/usr/bin/xeyes"}}},
      {"apps/tool", {{kNameOrPath, "apps/tool"}}},
      {"  \u3000Calculator\t ", {{kNameOrPath, "Calculator"}, {kIdentifier, "Calculator"}}},
  };
  for (const auto& c : cases) {
    FakeLauncher launcher;
    // Both options fail, so no attempt is cut short by a success, and the texts differ to show
    // whose error is returned. The padding here must be trimmed from the result.
    launcher.outcomes[kNameOrPath] = {Status::Failed, "  name or path refused \n"};
    launcher.outcomes[kIdentifier] = {Status::Failed, "identifier refused"};
    auto result = open_macos_app(c.target, launcher);
    EXPECT_EQ(launcher.attempts, c.attempts) << c.target;
    ASSERT_FALSE(result.has_value()) << c.target;
    // For "org.gnome.Calculator" the name attempt comes last, so its error is the one reported,
    // not the identifier's.
    const bool last_is_identifier = c.attempts.back().first == kIdentifier;
    EXPECT_EQ(result.error(), last_is_identifier ? "identifier refused" : "name or path refused")
        << c.target;
  }
}

TEST(OpenApp, StopsAtTheFirstAttemptThatLaunches) {
  FakeLauncher launcher;
  launcher.outcomes[kNameOrPath] = {Status::Launched, ""};
  launcher.outcomes[kIdentifier] = {Status::Failed, "never asked"};
  EXPECT_EQ(open_macos_app(" Calculator ", launcher), "Opened Calculator.");
  EXPECT_EQ(launcher.attempts, (std::vector<Attempt>{{kNameOrPath, "Calculator"}}));

  FakeLauncher second;
  // An attempt that could not even start does not end the search; the name attempt still follows
  // and succeeds.
  second.outcomes[kIdentifier] = {Status::NotStarted, "boom"};
  second.outcomes[kNameOrPath] = {Status::Launched, ""};
  EXPECT_EQ(open_macos_app("org.example.App", second), "Opened org.example.App.");
  EXPECT_EQ(second.attempts.size(), 2u);
}

TEST(OpenApp, FailureTexts) {
  struct Case {
    std::string target;
    AppLaunchOutcome last;
    std::string expected;
  } cases[] = {
      {"/opt/x", {Status::Failed, ""}, "Failed to launch /opt/x."},
      {"/opt/x", {Status::Failed, " \n\t"}, "Failed to launch /opt/x."},
      {"/opt/x", {Status::Failed, "bad \xff byte\n"}, "bad \ufffd byte"},
      {"/opt/x", {Status::NotStarted, "Permission denied"}, "Failed to launch /opt/x: Permission denied"},
      {" Calc ", {Status::NotStarted, "No such file or directory"},
       "Failed to launch Calc: No such file or directory"},
  };
  for (const auto& c : cases) {
    FakeLauncher launcher;
    // Both options get the same outcome, so the expected text does not depend on which attempt
    // comes last.
    launcher.outcomes[kNameOrPath] = c.last;
    launcher.outcomes[kIdentifier] = c.last;
    EXPECT_EQ(open_macos_app(c.target, launcher).error(), c.expected) << c.target;
  }
}

TEST(OpenApp, RefusesAnEmptyTargetWithoutLaunching) {
  // The ideographic space U+3000 counts as white space too, so the last target is empty after
  // trimming.
  for (std::string target : {"", "   ", "\u3000\n"}) {
    FakeLauncher launcher;
    EXPECT_EQ(open_macos_app(target, launcher).error(),
              "Please enter an app name, a .app path, or a bundle identifier.");
    EXPECT_TRUE(launcher.attempts.empty());
  }
}

}  // namespace
}  // namespace marvento
