#pragma once

#include "app/run.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace marvento {

// The GTK shell's configuration for what the program starts the shell with.
GtkShellConfig gtk_shell_config(ShellStart start);

// The program's window shell on this desktop (a ShellRunner): a GtkShell on `start`, run on
// the calling thread until its last window has closed.
Result<void> run_gtk_shell(ShellStart start);

}  // namespace marvento
