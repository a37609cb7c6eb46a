#pragma once

#include "commands/dispatch.hpp"

namespace marvento {

struct DesktopPlatform;

// The commands served by the state, diagnostics and application-opening modules:
// list_sync_logs, clear_sync_logs, set_active_desktop_user, get_desktop_runtime_diagnostics,
// record_frontend_diagnostic and open_macos_app.
void register_core_commands(CommandTable& table, const DesktopPlatform& platform);

// The command table that `run` installs: every operation that the program serves. Each feature
// folder adds its commands through its one registration function, called here; until then, its
// names answer as unknown commands. `platform` answers the commands that ask the desktop.
CommandTable build_command_table(const DesktopPlatform& platform);

}  // namespace marvento
