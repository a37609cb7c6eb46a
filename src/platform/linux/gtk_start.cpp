/*
 * Turns the start data shared by all desktops into a GTK shell configuration, then builds the
 * shell from it and runs it.
 */
#include "platform/linux/gtk_start.hpp"

#include <utility>

namespace marvento {

GtkShellConfig gtk_shell_config(ShellStart start) {
  GtkShellConfig config;
  // The compiled-in window icon is named after the identifier, as desktop entries name theirs.
  config.icon_name = start.app_id;
  // May empty app_id, so the icon name is copied first. With app_id "a.b" and instance_id
  // "a.b.two", the shell runs as "a.b.two" but keeps the icon "a.b".
  config.app_id = start.instance_id.empty() ? std::move(start.app_id) : std::move(start.instance_id);
  config.unique = true;
  config.app_name = std::move(start.app_name);
  for (int i = 0; i < 3; ++i) config.app_version[i] = start.app_version[i];
  config.main_window = std::move(start.main_window);
  config.hooks = std::move(start.hooks);
  config.dirs = std::move(start.dirs);
  config.resources = std::move(start.resources);
  config.automation = start.automation;
  return config;
}

Result<void> run_gtk_shell(ShellStart start) {
  GtkShell shell(gtk_shell_config(std::move(start)));
  return shell.run();
}

}  // namespace marvento
