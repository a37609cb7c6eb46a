#pragma once

#include "app/dispatch.hpp"

namespace marvento {

struct DesktopPlatform;

// The commands served by the state, diagnostics and application-opening modules:
// list_sync_logs, clear_sync_logs, set_active_desktop_user, get_desktop_runtime_diagnostics,
// record_frontend_diagnostic and open_macos_app.
void register_core_commands(CommandTable& table, const DesktopPlatform& platform);

}  // namespace marvento
