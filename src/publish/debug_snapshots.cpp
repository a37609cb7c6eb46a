/*
 * Appends diagnostic snapshots from publish windows to one file per job. The three public
 * functions differ only in the platform descriptor they pass on to a shared routine. That routine
 * checks the window, the report size, the open session, the running log entry and the shape of the
 * id before it touches the disk. It then builds one JSON line, opens the file relative to a
 * directory handle, checks both size limits and appends. Failures come back as results, with the
 * platform's name in most messages.
 */
#include "publish/debug_snapshots.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "models/payload_limits.hpp"
#include "models/platform.hpp"
#include "state/sync_logs.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

// Also used for an entry that exists but has finished, and for an id of the wrong shape, so the
// caller cannot tell these cases apart.
constexpr std::string_view kNoMatchingLog = "The debug snapshot does not match a known publish log.";
constexpr std::string_view kNoMatchingSession = "The debug snapshot does not match the active publish session.";
// Snapshots hold page addresses and page details of signed-in accounts: private to the user.
constexpr mode_t kSnapshotDirectoryMode = 0700;
constexpr mode_t kSnapshotFileMode = 0600;

std::string os_error(int error) { return std::strerror(error); }

// Compares with '0' to '9' directly, so the locale plays no part, and refuses empty text.
bool ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The snapshot must come from the job's own publish window while its session is open.
Result<void> check_session(const AppState& state, std::string_view window_label,
                           const PublishDebugSnapshotPayload& payload) {
  // The lock is released on return, so the sync log is locked later without this one being held.
  auto sessions = MARVENTO_TRY(state->pending_publish_sessions.lock(lock_failure::kPublishSessions));
  const auto found = sessions->find(std::string(window_label));
  if (found == sessions->end()) return fail("No active publish session was found.");
  // Both ids have to match: the window's label alone does not show that the report is about the
  // session's current job.
  if (found->second.account_id != payload.account_id || found->second.log_id != payload.log_id)
    return fail(std::string(kNoMatchingSession));
  return {};
}

// ... and its entry must still be running.
Result<bool> running_entry_exists(const AppState& state, const PublishDebugSnapshotPayload& payload) {
  auto entries = MARVENTO_TRY(state->sync_logs.lock(lock_failure::kSyncLogsRead));
  // The first entry matching both ids decides. False therefore means either that there is none or
  // that it is no longer processing.
  for (const auto& entry : *entries)
    if (entry.id == payload.log_id && entry.account_id == payload.account_id) return is_processing_status(entry.status);
  return false;
}

// A single write may take only part of the line. If 100 of 300 bytes are written, the view shrinks
// to the remaining 200 and the loop goes on; a call interrupted by a signal is simply repeated.
Result<void> append_line(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    line.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Result<std::string> report(const PlatformDescriptor& platform, const AppState& state, std::string_view window_label,
                           const PublishDebugSnapshotPayload& payload) {
  if (!window_label.starts_with(platform.publish_label_prefix))
    return fail(fmt::format("Unexpected {} debug snapshot callback window.", platform.name));
  MARVENTO_TRY_VOID(check_report_size(payload));
  MARVENTO_TRY_VOID(check_session(state, window_label, payload));
  if (!MARVENTO_TRY(running_entry_exists(state, payload))) return fail(std::string(kNoMatchingLog));
  // The id names a file: only the shape the program issues may do so, whatever the log holds.
  if (!has_sync_log_id_shape(payload.log_id)) return fail(std::string(kNoMatchingLog));

  const auto data_dir = MARVENTO_TRY(app_data_dir());
  const std::string_view components[] = {platform.key_text, "debug"};
  auto debug_dir = open_directory_below(data_dir, components, kSnapshotDirectoryMode);
  if (!debug_dir)
    return fail(fmt::format("Failed to prepare the {} debug directory: {}", platform.name, debug_dir.error()));
  const std::string name = fmt::format("{}.jsonl", payload.log_id);
  // Serves only the answer and the console line. The file itself is opened by name below the
  // directory handle.
  const auto path = data_dir / std::string(platform.key_text) / "debug" / name;

  std::string line;
  // Building or writing the JSON may throw; the exception is turned into a failed result like the
  // other errors here.
  try {
    const json::Value object = {
        {"accountId", payload.account_id}, {"details", payload.details}, {"logId", payload.log_id},
        {"stage", payload.stage},          {"timestamp", unix_timestamp_secs()}, {"url", payload.url},
    };
    line = json::write_compact(object);
  } catch (const std::exception& error) {
    return fail(fmt::format("Failed to serialize the {} debug snapshot: {}", platform.name, error.what()));
  }
  // Added before the size checks, so the line break counts towards both limits: a line of 262144
  // bytes including it passes, one of 262145 does not.
  line += '\n';
  if (line.size() > kMaxDebugSnapshotBytes)
    return fail(fmt::format("The debug snapshot is larger than {} KiB.", kMaxDebugSnapshotBytes / 1024));

  // Never through a link and never waiting on a FIFO: the file is always the one inside the
  // debug directory.
  auto file = open_plain_file_at(debug_dir->get(), name, O_WRONLY | O_APPEND | O_CREAT, kSnapshotFileMode);
  if (!file) return fail(fmt::format("Failed to open the {} debug snapshot file: {}", platform.name, file.error()));
  struct stat info {};
  // Measures the file through the open descriptor, so the size belongs to the very file that is
  // written next.
  if (::fstat(file->get(), &info) != 0)
    return fail(fmt::format("Failed to open the {} debug snapshot file: {}", platform.name, os_error(errno)));
  // The new line is counted before it is written. With 8388600 bytes in the file, a 10-byte line
  // is refused and the file stays as it is, while one of 8 bytes still fits.
  if (static_cast<std::uint64_t>(info.st_size) + line.size() > kMaxDebugSnapshotFileBytes)
    return fail(fmt::format("The debug snapshot file of this publish job has reached {} MiB.",
                            kMaxDebugSnapshotFileBytes / (1024 * 1024)));
  const Result<void> written = append_line(file->get(), line);
  if (!written)
    return fail(fmt::format("Failed to write the {} debug snapshot file: {}", platform.name, written.error()));

  const std::string shown = path.string();
  // The stage is the page's text: one console line, whatever it holds.
  fmt::print(stdout, "{}[debug-snapshot] log={} stage={} file={}\n", platform.console_tag, payload.log_id,
             log_line_text(payload.stage), shown);
  // Output to a pipe is buffered in blocks, so without the flush the line could show up much
  // later.
  std::fflush(stdout);
  return shown;
}

}  // namespace

// "sync-170-3" passes. "sync-170" has no second dash, "sync--3" has an empty first number, and
// "sync-170-3-1" leaves "3-1" as the second part, which is not all digits. No slash or dot can get
// through, which is what lets the id serve as a file name.
bool has_sync_log_id_shape(std::string_view id) {
  constexpr std::string_view kPrefix = "sync-";
  if (!id.starts_with(kPrefix)) return false;
  id.remove_prefix(kPrefix.size());
  const size_t dash = id.find('-');
  if (dash == std::string_view::npos) return false;
  return ascii_digits(id.substr(0, dash)) && ascii_digits(id.substr(dash + 1));
}

// The descriptor decides the accepted window prefix, the directory, the name in messages and the
// console tag.
Result<std::string> report_zhihu_debug_snapshot(const AppState& state, std::string_view window_label,
                                               const PublishDebugSnapshotPayload& payload) {
  return report(descriptor(PlatformKey::Zhihu), state, window_label, payload);
}

Result<std::string> report_toutiao_debug_snapshot(const AppState& state, std::string_view window_label,
                                               const PublishDebugSnapshotPayload& payload) {
  return report(descriptor(PlatformKey::Toutiao), state, window_label, payload);
}

Result<std::string> report_baijiahao_debug_snapshot(const AppState& state, std::string_view window_label,
                                                    const PublishDebugSnapshotPayload& payload) {
  return report(descriptor(PlatformKey::Baijiahao), state, window_label, payload);
}

}  // namespace marvento
