#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "models/payloads.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// A status-check window's report (the window carries the Baijiahao descriptor's one
// status-check label) on the account it checks: judges the page, refreshes the
// account's status, cookies, name and avatar, and closes the window.
Result<std::string> report_baijiahao_account_status(Shell& app, std::string_view window_label,
                                                    const AppState& state, const StatusCapturePayload& payload);

}  // namespace marvento
