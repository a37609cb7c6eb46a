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
#include "models/platform.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

constexpr std::string_view kNoMatchingLog = "The debug snapshot does not match a known publish log.";
// Snapshots hold page addresses and page details of signed-in accounts: private to the user.
constexpr mode_t kSnapshotDirectoryMode = 0700;
constexpr mode_t kSnapshotFileMode = 0600;

std::string os_error(int error) { return std::strerror(error); }

bool ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<bool> entry_exists(const AppState& state, const PublishDebugSnapshotPayload& payload) {
  auto entries = MARVENTO_TRY(state->sync_logs.lock(lock_failure::kSyncLogsRead));
  for (const auto& entry : *entries)
    if (entry.id == payload.log_id && entry.account_id == payload.account_id) return true;
  return false;
}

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

Result<std::string> report(const PlatformDescriptor& platform, const AppState& state,
                           const PublishDebugSnapshotPayload& payload) {
  if (!MARVENTO_TRY(entry_exists(state, payload))) return fail(std::string(kNoMatchingLog));
  // The id names a file: only the shape the program issues may do so, whatever the log holds.
  if (!has_sync_log_id_shape(payload.log_id)) return fail(std::string(kNoMatchingLog));

  const auto data_dir = MARVENTO_TRY(app_data_dir());
  const auto platform_dir = data_dir / std::string(platform.key_text);
  const auto debug_dir = platform_dir / "debug";
  if (auto made = create_directory_tree(debug_dir, kSnapshotDirectoryMode); !made)
    return fail(fmt::format("Failed to prepare the {} debug directory: {}", platform.name, made.error()));
  const auto path = debug_dir / fmt::format("{}.jsonl", payload.log_id);

  std::string line;
  try {
    const json::Value object = {
        {"accountId", payload.account_id}, {"details", payload.details}, {"logId", payload.log_id},
        {"stage", payload.stage},          {"timestamp", unix_timestamp_secs()}, {"url", payload.url},
    };
    line = json::write_compact(object);
  } catch (const std::exception& error) {
    return fail(fmt::format("Failed to serialize the {} debug snapshot: {}", platform.name, error.what()));
  }
  line += '\n';

  // Never through a link: the file is always the one inside the debug directory.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kSnapshotFileMode);
  if (fd < 0)
    return fail(fmt::format("Failed to open the {} debug snapshot file: {}", platform.name, os_error(errno)));
  const Result<void> written = append_line(fd, line);
  ::close(fd);
  if (!written)
    return fail(fmt::format("Failed to write the {} debug snapshot file: {}", platform.name, written.error()));

  const std::string file = path.string();
  fmt::print(stdout, "{}[debug-snapshot] log={} stage={} file={}\n", platform.console_tag, payload.log_id,
             payload.stage, file);
  std::fflush(stdout);
  return file;
}

}  // namespace

bool has_sync_log_id_shape(std::string_view id) {
  constexpr std::string_view kPrefix = "sync-";
  if (!id.starts_with(kPrefix)) return false;
  id.remove_prefix(kPrefix.size());
  const size_t dash = id.find('-');
  if (dash == std::string_view::npos) return false;
  return ascii_digits(id.substr(0, dash)) && ascii_digits(id.substr(dash + 1));
}

Result<std::string> report_zhihu_debug_snapshot(const AppState& state, const PublishDebugSnapshotPayload& payload) {
  return report(descriptor(PlatformKey::Zhihu), state, payload);
}

Result<std::string> report_toutiao_debug_snapshot(const AppState& state, const PublishDebugSnapshotPayload& payload) {
  return report(descriptor(PlatformKey::Toutiao), state, payload);
}

Result<std::string> report_baijiahao_debug_snapshot(const AppState& state,
                                                    const PublishDebugSnapshotPayload& payload) {
  return report(descriptor(PlatformKey::Baijiahao), state, payload);
}

}  // namespace marvento
