#include "app/run.hpp"

#include <fmt/format.h>

#include "shell/gtk/gtk_shell.hpp"

namespace marvento {

void run() {
  const AppContext context = build_context_on_thread([] { return build_app_context(embedded_front_end()); });
  ManagedState managed;
  GtkShell shell(make_shell_config(context, managed));
  if (auto ran = shell.run(); !ran) fatal(fmt::format("error while running the Marvento application: {}", ran.error()), 1);
}

}  // namespace marvento
