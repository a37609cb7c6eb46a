#include "app/run.hpp"

#include <fmt/format.h>

#include <string_view>

#include "shell/gtk/gtk_shell.hpp"

namespace marvento {

RunOptions parse_run_options(int argc, const char* const* argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::string_view(argv[i]) == "--automation") options.automation = true;
  return options;
}

void run(RunOptions options) {
  const AppContext context = build_context_on_thread([] { return build_app_context(embedded_front_end()); });
  ManagedState managed;
  GtkShellConfig config = make_shell_config(context, managed);
  config.automation = options.automation;
  GtkShell shell(std::move(config));
  if (auto ran = shell.run(); !ran) fatal(fmt::format("error while running the Marvento application: {}", ran.error()), 1);
}

}  // namespace marvento
