/*
 * Checks open_macos_app in two halves: first against the scripted FakeLauncher, then against the
 * real launcher with files made in a temporary directory. The scripted half fixes which attempts
 * follow from the form of the target, their order, and how outcomes turn into the returned text.
 * The other half passes no launcher, starts programs for real and waits for the marker files they
 * leave behind. Each fake serves a single call, while the child check at the end looks at the
 * whole test process.
 */
#include "app/open_app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace marvento {
namespace {

using Status = AppLaunchOutcome::Status;
using Attempt = std::pair<AppLaunchOption, std::string>;

// Answers each attempt from a script and records what was asked, in order.
class FakeLauncher : public AppLauncher {
 public:
  // One outcome per option, whatever the target. An option left out counts as Failed with an empty
  // message.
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

// Both options are scripted to fail, so the whole list of attempts runs. "Calculator" has neither
// dot nor slash and is tried as a name, then as an identifier, so the error is "identifier
// refused". A target with a slash or a final ".app" gets one attempt and ends with "name or path
// refused".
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
    // The padding must be gone from the error compared below.
    launcher.outcomes[kNameOrPath] = {Status::Failed, "  name or path refused \n"};
    launcher.outcomes[kIdentifier] = {Status::Failed, "identifier refused"};
    auto result = open_macos_app(c.target, launcher);
    EXPECT_EQ(launcher.attempts, c.attempts) << c.target;
    ASSERT_FALSE(result.has_value()) << c.target;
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
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(launcher.attempts, (std::vector<Attempt>{{kNameOrPath, "Calculator"}}));

  FakeLauncher second;
  // NotStarted does not end the search: the dotted target goes to the identifier first, and the
  // name attempt still follows.
  second.outcomes[kIdentifier] = {Status::NotStarted, "boom"};
  second.outcomes[kNameOrPath] = {Status::Launched, ""};
  EXPECT_EQ(open_macos_app("org.example.App", second), "Opened org.example.App.");
  EXPECT_EQ(second.attempts.size(), 2u);
}

// Both options share one outcome, so the text is the same whichever attempt comes last. A Failed
// message stands alone unless it is blank, a NotStarted message follows the "Failed to launch"
// prefix, and the byte 0xFF, which is not valid UTF-8, comes back as U+FFFD.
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
    launcher.outcomes[kNameOrPath] = c.last;
    launcher.outcomes[kIdentifier] = c.last;
    EXPECT_EQ(open_macos_app(c.target, launcher).error(), c.expected) << c.target;
  }
}

TEST(OpenApp, RefusesAnEmptyTargetWithoutLaunching) {
  for (std::string target : {"", "   ", "\u3000\n"}) {
    FakeLauncher launcher;
    EXPECT_EQ(open_macos_app(target, launcher).error(),
              "Please enter an app name, a .app path, or a bundle identifier.");
    EXPECT_TRUE(launcher.attempts.empty());
  }
}

// The real launcher on programs and desktop entries given by path; identifiers and names,
// which depend on the installed desktop entries, are covered through the harness.
class OpenAppGio : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/marvento-open-app-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::string& text, bool executable) {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(path) << text;
    if (executable) ::chmod(path.c_str(), 0755);
    return path.string();
  }

  // The launched program runs detached; wait for the file it leaves behind.
  bool wait_for(const std::filesystem::path& path) {
    // 200 checks, 10 ms apart: gives up after about two seconds.
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Processes whose parent is this one (zombies included).
  static std::vector<int> children() {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The program name stands in parentheses and may itself hold spaces or ')'. In "42 (a) b) S
      // 7" only the last ')' leads to state S and parent 7.
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) {
        found.push_back(std::stoi(entry.path().filename().string()));
      }
    }
    return found;
  }

  std::filesystem::path dir_;
};

TEST_F(OpenAppGio, LaunchesAProgramAndADesktopEntryByPath) {
  const auto marker = dir_ / "program-ran";
  const auto program = write_file("probe.sh", "#!/bin/sh\necho out; echo err >&2\ntouch '" +
                                                  marker.string() + "'\n", true);
  EXPECT_EQ(open_macos_app(program), "Opened " + program + ".");
  EXPECT_TRUE(wait_for(marker));

  const auto entry_marker = dir_ / "entry-ran";
  const auto entry = write_file("probe.desktop",
                                "[Desktop Entry]\nType=Application\nName=Probe\nExec=touch " +
                                    entry_marker.string() + "\n",
                                false);
  EXPECT_EQ(open_macos_app(entry), "Opened " + entry + ".");
  EXPECT_TRUE(wait_for(entry_marker));

  // Both were started detached: nothing is left for this process to reap.
  std::vector<int> left;
  for (int i = 0; i < 100; ++i) {
    // Takes in every child of the test process, so one left by an earlier test would count as
    // well.
    left = children();
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(left.empty()) << left.size() << " child processes left";
}

TEST_F(OpenAppGio, RefusesPathsThatNameNoProgram) {
  const auto missing = (dir_ / "missing").string();
  EXPECT_EQ(open_macos_app(missing).error(), "The file " + missing + " does not exist.");

  const auto plain = write_file("notes.txt", "text", false);
  EXPECT_EQ(open_macos_app(plain).error(), plain + " is neither a program nor a desktop entry.");
  // The directory carries execute bits too, so that permission alone must not make it a program.
  EXPECT_EQ(open_macos_app(dir_.string()).error(),
            dir_.string() + " is neither a program nor a desktop entry.");

  const auto broken = write_file("broken.desktop", "not a desktop entry\n", false);
  EXPECT_EQ(open_macos_app(broken).error(), broken + " is not a valid desktop entry.");

  // A program whose interpreter is missing passes every check and then cannot be started.
  const auto no_interpreter =
      write_file("no-interpreter.sh", "#!/nonexistent/marvento-no-shell\n", true);
  // The kernel finds the script but not its interpreter. Only the prefix is compared, since the
  // reason after it comes from the system.
  auto error = open_macos_app(no_interpreter).error();
  EXPECT_TRUE(error.starts_with("Failed to launch " + no_interpreter + ": ")) << error;

}

}  // namespace
}  // namespace marvento
