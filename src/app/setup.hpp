#pragma once

#include <mutex>
#include <optional>

#include "core/result.hpp"
#include "state/app_state.hpp"
#include "storage/data_lock.hpp"

namespace marvento {

class Shell;

// The state the setup hook registers with the window shell, which every command, thread and
// window handler asks for. Empty until the setup hook has finished. It also keeps the program's
// hold on its data directory, taken before anything there is read.
class ManagedState {
 public:
  void set(AppState state);
  std::optional<AppState> get() const;

  // Resolves, prepares and opens the data directory (DataDirectory::open), once, and answers the
  // application id of the directory opened: the claim locks that same directory.
  Result<std::string> prepare_data_directory();
  // Takes the lock of the directory prepared (DataDirectoryLock; prepared now when it was not)
  // and keeps it until the end. A failure is kept as the program's last words.
  Result<void> claim_data_directory();
  // Keeps `words` as the program's last words and fails with them.
  Result<void> end_with(std::string words);
  // What the program says last when its run ended before it started (a refused claim, a
  // hand-over that left switches untaken), in place of any message of the shell's.
  std::optional<std::string> last_words() const;

 private:
  mutable std::mutex mutex_;
  std::optional<AppState> state_;
  std::optional<DataDirectory> data_directory_;
  std::optional<DataDirectoryLock> data_lock_;
  std::optional<std::string> last_words_;
};

// The start line, or the start warning when a directory did not resolve.
void log_start_line(const Result<std::filesystem::path>& data_dir, const Result<std::filesystem::path>& log_dir);

// The setup hook, run once on the command thread before any call is answered: .env, logging,
// the start line, the files that interrupted writes left, the two stores (an unreadable one
// moved aside), the state, the stale-job finalisation, then registration. Any error ends the
// program. The data directory's lock is taken before it (ManagedState::claim_data_directory).
Result<void> run_setup_hook(Shell& shell, ManagedState& managed);

}  // namespace marvento
