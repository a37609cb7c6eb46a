#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/desktop_platform.hpp"
#include "app/setup.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"
#include "shell/shell_dirs.hpp"

namespace marvento {

// How the program was started.
struct RunOptions {
  // --automation: a WebDriver session may drive the main window.
  bool automation = false;
};

// Reads the command line; arguments other than the known flags are ignored.
RunOptions parse_run_options(int argc, const char* const* argv);

// The switches `options` holds, as the command line spells them.
std::vector<std::string> run_switches(const RunOptions& options);

// Everything the program starts the window shell with. The shell library turns it into its
// own configuration, so the program never names a toolkit.
struct ShellStart {
  // Names the data, cache and log directories under the XDG base directories, and the icon.
  std::string app_id;
  // What the shell registers the run as: the id of the data directory that the claim locks
  // (application_id_for_data_dir), so a second start on it hands over to the first where the
  // desktop lets it, and a start on another runs beside it.
  std::string instance_id;
  std::string app_name;
  // Major, minor and micro version reported to an automation session.
  unsigned app_version[3] = {0, 0, 0};
  // Created when the loop is ready, before the setup hook runs.
  WindowOptions main_window;
  ShellHooks hooks;
  // Data, log and web data directories.
  ShellDirs dirs;
  // Serves app://localhost.
  ResourceLookup resources;
  // --automation: a WebDriver session may drive the main window.
  bool automation = false;
};

// Starts a window shell and runs its loop on the calling thread until the last window has
// closed; main hands in the toolkit's (run_gtk_shell).
using ShellRunner = std::function<Result<void>(ShellStart start)>;

// The program: builds the application context on its own thread, hands it to the window
// shell that `run_shell` starts and runs until that returns. Fatal failures end the process.
void run(RunOptions options, const DesktopPlatform& platform, const ShellRunner& run_shell);

// Prints `message` to standard error and ends the process with `status`.
[[noreturn]] void fatal(const std::string& message, int status);

// Runs `build` on a thread with an 8 MiB stack and joins it. A thread that cannot be started
// stops the process with "unable to create thread with 8MiB stack"; a build that fails or
// throws prints one line to standard error and exits with status 101.
AppContext build_context_on_thread(std::function<Result<AppContext>()> build);

// The options of the window created at start-up, from its configuration entry.
WindowOptions main_window_options(const WindowConfig& config);

// What the program hands the window shell: the capability check, the IPC handler, the setup
// hook, the claim of the data directory, the hand-over and the opener scope. A hand-over says
// which of the switches in `options` the running program did not take and then fails.
// `context` and `managed` must outlive the shell.
ShellHooks make_shell_hooks(const AppContext& context, ManagedState& managed, const DesktopPlatform& platform,
                            const RunOptions& options = {});

// The whole configuration the window shell is started with. Prepares the data directory first
// (ManagedState::prepare_data_directory), whose id the shell registers: its error is the
// failure, as without a data directory there is nothing to start on.
Result<ShellStart> make_shell_start(const AppContext& context, ManagedState& managed, const DesktopPlatform& platform,
                                    const RunOptions& options = {});

// Serves app://localhost from the embedded table.
ResourceLookup make_resource_lookup(const EmbeddedTable& assets);

}  // namespace marvento
