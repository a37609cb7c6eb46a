#include "platform/linux/gio_app_launcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace marvento {
namespace {

// The real launcher on programs and desktop entries given by path; identifiers and names,
// which depend on the installed desktop entries, are covered through the harness.
class OpenAppGio : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/marvento-open-app-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write_file(const std::string& name, const std::string& text, bool executable) {
    const auto path = dir_ / name;
    std::ofstream(path) << text;
    if (executable) ::chmod(path.c_str(), 0755);
    return path.string();
  }

  // The launched program runs detached; wait for the file it leaves behind.
  bool wait_for(const std::filesystem::path& path) {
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
  GioAppLauncher launcher_;
};

TEST_F(OpenAppGio, LaunchesAProgramAndADesktopEntryByPath) {
  const auto marker = dir_ / "program-ran";
  const auto program = write_file("probe.sh", "#!/bin/sh\necho out; echo err >&2\ntouch '" +
                                                  marker.string() + "'\n", true);
  EXPECT_EQ(open_macos_app(program, launcher_), "Opened " + program + ".");
  EXPECT_TRUE(wait_for(marker));

  const auto entry_marker = dir_ / "entry-ran";
  const auto entry = write_file("probe.desktop",
                                "[Desktop Entry]\nType=Application\nName=Probe\nExec=touch " +
                                    entry_marker.string() + "\n",
                                false);
  EXPECT_EQ(open_macos_app(entry, launcher_), "Opened " + entry + ".");
  EXPECT_TRUE(wait_for(entry_marker));

  // Both were started detached: nothing is left for this process to reap.
  std::vector<int> left;
  for (int i = 0; i < 100; ++i) {
    left = children();
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(left.empty()) << left.size() << " child processes left";
}

TEST_F(OpenAppGio, RefusesPathsThatNameNoProgram) {
  const auto missing = (dir_ / "missing").string();
  EXPECT_EQ(open_macos_app(missing, launcher_).error(), "The file " + missing + " does not exist.");

  const auto plain = write_file("notes.txt", "text", false);
  EXPECT_EQ(open_macos_app(plain, launcher_).error(), plain + " is neither a program nor a desktop entry.");
  EXPECT_EQ(open_macos_app(dir_.string(), launcher_).error(),
            dir_.string() + " is neither a program nor a desktop entry.");

  const auto broken = write_file("broken.desktop", "not a desktop entry\n", false);
  EXPECT_EQ(open_macos_app(broken, launcher_).error(), broken + " is not a valid desktop entry.");

  // A program whose interpreter is missing passes every check and then cannot be started.
  const auto no_interpreter =
      write_file("no-interpreter.sh", "#!/nonexistent/marvento-no-shell\n", true);
  auto error = open_macos_app(no_interpreter, launcher_).error();
  EXPECT_TRUE(error.starts_with("Failed to launch " + no_interpreter + ": ")) << error;

}

}  // namespace
}  // namespace marvento
