/*
 * Brings the program from an opened data directory to a registered application state. ManagedState
 * guards all it holds with one mutex: the directory is prepared, then its lock is taken and kept,
 * and the state comes last. run_setup_hook installs logging before its own first log line, then
 * loads and repairs the state and publishes it as its final step, so whoever calls get earlier
 * finds nothing.
 */
#include "app/setup.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/env_file.hpp"
#include "app/logging.hpp"
#include "app/smoke_test.hpp"
#include "commands/shell_event_sink.hpp"
#include "publish/retry_drafts.hpp"
#include "shell/shell.hpp"
#include "state/sync_logs.hpp"
#include "storage/paths.hpp"
#include "storage/store_file.hpp"

namespace marvento {

namespace {

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// None, or Some("message") with quotes and backslashes escaped.
std::string optional_error(const Result<std::filesystem::path>& resolved) {
  if (resolved) return "None";
  std::string quoted;
  for (char c : resolved.error()) {
    // An error text of no "x" comes out as Some("no \"x\"").
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return fmt::format("Some(\"{}\")", quoted);
}

}  // namespace

void ManagedState::set(AppState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

// Answers a copy, so callers use it after the mutex is released.
std::optional<AppState> ManagedState::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Result<std::string> ManagedState::prepare_data_directory() {
  std::lock_guard guard(mutex_);
  if (!data_directory_) {
    auto opened = DataDirectory::open();
    if (!opened) return fail(std::move(opened).error());
    data_directory_.emplace(std::move(*opened));
  }
  return data_directory_->application_id();
}

Result<void> ManagedState::claim_data_directory() {
  // Comes before the lock below because prepare_data_directory takes the same non-recursive mutex.
  if (auto prepared = prepare_data_directory(); !prepared) return end_with(std::move(prepared).error());
  std::unique_lock guard(mutex_);
  // The directory moves into the lock. The reset after it is needed because a moved-from optional
  // still has a value, and a later prepare would take it for an open directory.
  auto lock = DataDirectoryLock::take(std::move(*data_directory_));
  data_directory_.reset();
  if (!lock) {
    // end_with locks mutex_ itself, so holding it here would deadlock.
    guard.unlock();
    return end_with(std::move(lock).error());
  }
  data_lock_.emplace(std::move(*lock));
  return {};
}

Result<void> ManagedState::end_with(std::string words) {
  std::lock_guard guard(mutex_);
  // Copied before the return below moves the words into the error.
  last_words_ = words;
  return fail(std::move(words));
}

std::optional<std::string> ManagedState::last_words() const {
  std::lock_guard guard(mutex_);
  return last_words_;
}

void log_start_line(const Result<std::filesystem::path>& data_dir, const Result<std::filesystem::path>& log_dir) {
  if (data_dir && log_dir) {
    spdlog::info("Starting Marvento desktop app. debug={} desktop_media_storage=local-file app_data_dir={} app_log_dir={}",
                 kDebugBuild, data_dir->string(), log_dir->string());
  } else {
    spdlog::warn(
        "Starting Marvento desktop app, but failed to resolve all diagnostic paths. desktop_media_storage=local-file "
        "app_data_dir_error={} app_log_dir_error={}",
        optional_error(data_dir), optional_error(log_dir));
  }
}

Result<void> run_setup_hook(Shell& shell, ManagedState& managed) {
  load_env_file();

  const auto logs_for_logging = app_log_dir();
  if (!logs_for_logging) return fail(logs_for_logging.error());
  MARVENTO_TRY_VOID(install_logging(*logs_for_logging));

  log_start_line(app_data_dir(), app_log_dir());

  // A write killed midway leaves a copy of its store beside it, cookies and all.
  if (auto removed = remove_interrupted_writes(); !removed) {
    // Leftover files do not stop the start: a failed search is only logged, and a count of zero
    // logs nothing.
    spdlog::warn("Failed to look for files that interrupted writes left: {}", removed.error());
  } else if (*removed > 0) {
    spdlog::info("Removed {} temporary file(s) that interrupted writes of the stores left.", *removed);
  }

  // A store that cannot be read is moved aside rather than overwritten by an empty list.
  AppState state = MARVENTO_TRY(load_app_state());

  ShellEventSink events(shell);
  MARVENTO_TRY_VOID(finalize_stale_processing_logs(state, events));
  // The covers of an earlier sync-logs.json held inline move to their files.
  if (auto settled = settle_cover_files_at_start(state); !settled)
    spdlog::warn("Failed to move the sync log's covers into their files: {}", settled.error());
  // Has to come before the move below, as the test copies the state for its own thread.
  maybe_start_baijiahao_smoke_test(shell, state);

  managed.set(std::move(state));
  return {};
}

}  // namespace marvento
