#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "models/diagnostics.hpp"
#include "models/payloads.hpp"

namespace marvento {

// The one log line of a front-end diagnostic, line breaks escaped so that a record always
// stays on one line of the log file.
std::string frontend_diagnostic_line(const FrontendDiagnosticPayload& payload);

// Logs the diagnostic at the level it carries ("error", "warn", "debug"; anything else as
// info). Fails only for an empty message.
Result<void> record_frontend_diagnostic(const FrontendDiagnosticPayload& payload);

// What kind of build runs, on which platform (the desktop's name, "linux"), and where its data
// and logs are; creates the two directories when they are missing.
Result<DesktopRuntimeDiagnostics> get_desktop_runtime_diagnostics(std::string_view platform);

}  // namespace marvento
