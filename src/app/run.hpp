#pragma once

#include <functional>

#include "app/app_context.hpp"
#include "app/setup.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"

namespace marvento {

// How the program was started.
struct RunOptions {
  // --automation: a WebDriver session may drive the main window.
  bool automation = false;
};

// Reads the command line; arguments other than the known flags are ignored.
RunOptions parse_run_options(int argc, const char* const* argv);

// The program: builds the application context on its own thread, hands it to the window
// shell and runs the shell's loop until it returns. Fatal failures end the process.
void run(RunOptions options = {});

// Prints `message` to standard error and ends the process with `status`.
[[noreturn]] void fatal(const std::string& message, int status);

// Runs `build` on a thread with an 8 MiB stack and joins it. A thread that cannot be started
// stops the process with "unable to create thread with 8MiB stack"; a build that fails or
// throws prints one line to standard error and exits with status 101.
AppContext build_context_on_thread(std::function<Result<AppContext>()> build);

// The options of the window created at start-up, from its configuration entry.
WindowOptions main_window_options(const WindowConfig& config);

// What the program hands the window shell: the capability check, the IPC handler, the setup
// hook and the opener scope. `context` and `managed` must outlive the shell.
ShellHooks make_shell_hooks(const AppContext& context, ManagedState& managed);

struct GtkShellConfig;
// The whole configuration the window shell is started with.
GtkShellConfig make_shell_config(const AppContext& context, ManagedState& managed);

// Serves app://localhost from the embedded table.
ResourceLookup make_resource_lookup(const EmbeddedTable& assets);

}  // namespace marvento
