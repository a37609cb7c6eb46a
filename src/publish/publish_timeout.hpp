#pragma once

#include <chrono>
#include <string>

#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace marvento {

// A job that has not reported its result this long after it started is failed.
inline constexpr std::chrono::seconds kPublishTimeout{180};

// Starts the job's watchdog on a detached thread of its own: after the timeout it takes the
// window's pending session, if still there, fails the entry, sets the job's account record back
// to "connected" with a timeout message and closes the window. It reports and logs nothing.
// `app` must outlive the thread (the window shell lives as long as the process).
void spawn_publish_timeout_watchdog(Shell& app, AppState state, std::string window_label, AccountKey account,
                                    std::string log_id, std::string operation);

// The watchdog's work after its sleep; runs on the caller's thread.
void run_publish_timeout_watchdog(Shell& app, const AppState& state, const std::string& window_label,
                                  const AccountKey& account, const std::string& log_id,
                                  const std::string& operation);

}  // namespace marvento
