#pragma once

#include <mutex>
#include <optional>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace marvento {

class Shell;

// The state the setup hook registers with the window shell, which every command, thread and
// window handler asks for. Empty until the setup hook has finished.
class ManagedState {
 public:
  void set(AppState state);
  std::optional<AppState> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<AppState> state_;
};

// The start line, or the start warning when a directory did not resolve.
void log_start_line(const Result<std::filesystem::path>& data_dir, const Result<std::filesystem::path>& log_dir);

// The setup hook, run once on the command thread before any call is answered: .env, logging,
// the start line, the two stores (an unreadable one moved aside), the state, the stale-job
// finalisation, then registration. Any error ends the program.
Result<void> run_setup_hook(Shell& shell, ManagedState& managed);

}  // namespace marvento
