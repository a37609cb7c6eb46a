#pragma once

// The window shell on GTK 4 and WebKitGTK 6. GTK's main thread runs only the shell; the
// program runs on one command thread (setup hook, every IPC call, every window handler, one at
// a time in arrival order), which the GTK thread never waits for.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.hpp"
#include "shell/shell_dirs.hpp"

namespace marvento {

struct GtkShellConfig {
  // The application's id for GTK.
  std::string app_id;
  // One run per id where a session bus exists: a second run hands its start to the first, whose
  // main window comes forward, and ends (hooks.handed_over). Off, runs never meet (a test run
  // may sit beside the program).
  bool unique = false;
  std::string app_name;
  // Every window's icon: a name of the shell's compiled-in icons (the program's identifier) or
  // of the desktop's icon theme. Empty: windows show the toolkit's default.
  std::string icon_name;
  // Created when the loop is ready, before the setup hook runs.
  WindowOptions main_window;
  ShellHooks hooks;
  // Data, log and web data directories (storage_shell_dirs() for the program's own).
  ShellDirs dirs;
  // Serves app://localhost.
  ResourceLookup resources;
  // Unset: the directory holding the executable.
  std::optional<std::filesystem::path> resource_dir;
  // Hands an address to the system; unset means the desktop's default handler.
  std::function<Result<void>(std::string_view url)> system_open;
  // Lets a WebDriver session (WebKitWebDriver) drive the main window; off, automation is refused.
  bool automation = false;
  // Major, minor and micro version reported to the automation session.
  unsigned app_version[3] = {0, 0, 0};
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(GtkShellConfig config);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the event loop on the calling thread (the process's main thread) until the last
  // window has closed. Fails when GTK cannot start or the setup hook failed.
  Result<void> run();

  Result<void> open_window(WindowOptions options) override;
  Result<void> set_close_handler(std::string_view label, CloseHandler handler) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<std::string> url(std::string_view label) override;
  Result<std::string> title(std::string_view label) override;
  Result<void> show(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> close(std::string_view label) override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<std::vector<WebCookie>> cookies(std::string_view label) override;
  Result<void> set_cookie(std::string_view label, const WebCookie& cookie) override;
  Result<void> delete_cookie(std::string_view label, const WebCookie& cookie) override;
  Result<void> clear_browsing_data(std::string_view label) override;
  Result<std::string> evaluate_script(std::string_view label, std::string_view script) override;
  Result<void> emit(std::string_view event, std::string_view payload_json) override;
  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> log_dir() override;
  Result<std::filesystem::path> resource_dir() override;
  Result<void> open_url(std::string_view url) override;
  bool post_to_command_thread(std::function<void()> job) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace marvento
