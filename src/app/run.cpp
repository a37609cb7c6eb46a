#include "app/run.hpp"

#include <fmt/format.h>

#include <string_view>

namespace marvento {

RunOptions parse_run_options(int argc, const char* const* argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::string_view(argv[i]) == "--automation") options.automation = true;
  return options;
}

void run(RunOptions options, const DesktopPlatform& platform, const ShellRunner& run_shell) {
  const AppContext context = build_context_on_thread([] { return build_app_context(embedded_front_end()); });
  ManagedState managed;
  ShellStart start = make_shell_start(context, managed, platform);
  start.automation = options.automation;
  if (auto ran = run_shell(std::move(start)); !ran) {
    // Another program holds the data directory: that is all there is to say.
    if (auto refused = managed.claim_refusal()) fatal(*refused, 1);
    fatal(fmt::format("error while running the Marvento application: {}", ran.error()), 1);
  }
}

}  // namespace marvento
