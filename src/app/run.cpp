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

std::vector<std::string> run_switches(const RunOptions& options) {
  std::vector<std::string> switches;
  if (options.automation) switches.emplace_back("--automation");
  return switches;
}

void run(RunOptions options, const DesktopPlatform& platform, const ShellRunner& run_shell) {
  const AppContext context = build_context_on_thread([] { return build_app_context(embedded_front_end()); });
  ManagedState managed;
  auto start = make_shell_start(context, managed, platform, options);
  if (!start) fatal(start.error(), 1);
  if (auto ran = run_shell(std::move(*start)); !ran) {
    // Another program holds the data directory, or took this start without its switches: that
    // is all there is to say.
    if (auto words = managed.last_words()) fatal(*words, 1);
    fatal(fmt::format("error while running the Marvento application: {}", ran.error()), 1);
  }
}

}  // namespace marvento
