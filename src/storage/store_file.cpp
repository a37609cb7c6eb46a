/*
 * Reads and writes the JSON file behind each StoreFile, and clears temporary files left by
 * interrupted writes. Loading goes from the resolved path through a guarded read and the parser,
 * and a failure carries the file's path when there is one to move aside. Writing fills buffer_
 * with the whole text first, then replaces the file atomically from it. Both directions share one
 * size cap, so what is written can be read back. write_mutex_ guards the buffer and the order of
 * generations, directory_mutex_ the directory kept after its first resolution.
 */
#include "storage/store_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/file_read.hpp"
#include "core/utf8.hpp"
#include "models/json_forms.hpp"
#include "models/platform.hpp"
#include "storage/cover_files.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

constexpr std::string_view kNotRegularText = "not a regular file";

// Whole mebibytes are shown as such: 268435456 gives "larger than 256 MiB", while 1000 gives
// "larger than 1000 bytes".
std::string too_large_text(std::uint64_t max_bytes) {
  if (max_bytes % (1024 * 1024) == 0) return fmt::format("larger than {} MiB", max_bytes / (1024 * 1024));
  return fmt::format("larger than {} bytes", max_bytes);
}

// Why a file of this kind and size is not read, if it is not.
std::optional<std::string> refusal(const struct stat& info, std::uint64_t max_bytes) {
  // A directory answers as reading one always did.
  if (S_ISDIR(info.st_mode)) return os_error_text(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::string(kNotRegularText);
  // The cap is inclusive: a file of exactly max_bytes is still read.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large_text(max_bytes);
  return std::nullopt;
}

// Reads a regular file of at most `max_bytes`. The kind is checked before opening and
// again on the opened descriptor; a link is never followed and a FIFO never waited on.
Result<std::string> read_store_text(const std::filesystem::path& path, const struct stat& before,
                                    std::uint64_t max_bytes) {
  // `before` comes from lstat, so a link is refused here as not regular, and a device is refused
  // without being opened, which could itself have effects.
  if (auto refused = refusal(before, max_bytes)) return fail(std::move(*refused));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(errno == ELOOP ? std::string(kNotRegularText) : os_error_text(errno));
  // The name may have come to mean another file since the lstat; only the descriptor tells what
  // will really be read.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return fail(os_error_text(error));
  }
  if (auto refused = refusal(info, max_bytes)) {
    ::close(fd);
    return fail(std::move(*refused));
  }
  auto text = read_to_end(fd, max_bytes, static_cast<std::size_t>(info.st_size));
  ::close(fd);
  // A file that grows past the cap after the fstat ends in EFBIG and gets the same wording as one
  // refused by its size.
  if (!text) return fail(text.error() == EFBIG ? too_large_text(max_bytes) : os_error_text(text.error()));
  if (!utf8::is_valid(*text)) return fail("stream did not contain valid UTF-8");
  return std::move(*text);
}

// A failed load: the message, and the file when one exists but could not be used.
struct LoadFailure {
  std::string message;
  // Empty when the data directory itself could not be resolved: load_or_set_aside then has nothing
  // to move and passes the error on.
  std::optional<std::filesystem::path> file;
};

template <class List>
std::expected<List, LoadFailure> load_file(const Result<std::filesystem::path>& resolved, std::string_view label,
                                           std::uint64_t max_bytes) {
  if (!resolved) return std::unexpected(LoadFailure{resolved.error(), std::nullopt});
  const auto& path = *resolved;
  struct stat info {};
  // lstat looks at the name itself, so a dangling link counts as present and goes on to be refused
  // instead of passing for a missing store.
  if (::lstat(path.c_str(), &info) != 0) return List{};
  auto text = read_store_text(path, info, max_bytes);
  if (!text) return std::unexpected(LoadFailure{fmt::format("Failed to read the {}: {}", label, text.error()), path});
  auto records = read_json_text<List>(*text);
  if (!records) {
    return std::unexpected(LoadFailure{fmt::format("Failed to parse the {}: {}", label, records.error()), path});
  }
  return std::move(*records);
}

// Renames without ever replacing an existing file.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step here. The result is 0 or an errno value, and EEXIST
  // makes load_or_set_aside try its next name.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace; check first, which is enough at start-up.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

template <class List>
Result<std::filesystem::path> StoreFile<List>::path() {
  // Writers call this with write_mutex_ already held, so the directory has a mutex of its own;
  // taking write_mutex_ here would deadlock them.
  std::lock_guard lock(directory_mutex_);
  if (!directory_) {
    // Only a success is kept, so after a failure the next call resolves again.
    auto resolved = app_data_dir();
    if (!resolved) return fail(std::move(resolved).error());
    directory_ = std::move(*resolved);
  }
  return *directory_ / file_name_;
}

template <class List>
Result<List> StoreFile<List>::load() {
  auto loaded = load_file<List>(path(), label_, max_bytes_);
  if (!loaded) return fail(std::move(loaded.error().message));
  return std::move(*loaded);
}

template <class List>
Result<List> StoreFile<List>::load_or_set_aside() {
  auto loaded = load_file<List>(path(), label_, max_bytes_);
  if (loaded) return std::move(*loaded);
  if (!loaded.error().file) return fail(std::move(loaded.error().message));

  const auto& file = *loaded.error().file;
  const std::string base = fmt::format("{}.unreadable-{}", file.filename().string(), unix_timestamp_secs());
  // Starting at EEXIST lets the loop run its first round. If "accounts.json.unreadable-N" is
  // taken, "accounts.json.unreadable-N-2" follows, then "-3"; any other error ends the loop at
  // once.
  int error = EEXIST;
  std::filesystem::path kept;
  for (int attempt = 1; error == EEXIST && attempt <= 1000; ++attempt) {
    kept = file.parent_path() / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
    error = rename_no_replace(file, kept);
  }
  if (error != 0) {
    return fail(fmt::format("{}; the file could not be moved aside: {}", loaded.error().message, os_error_text(error)));
  }
  spdlog::warn("{}. The file was kept as {}; starting with an empty {}.", loaded.error().message, kept.string(), label_);
  return List{};
}

template <class List>
Result<void> StoreFile<List>::serialize_locked(const List& list) {
  // clear leaves the capacity in place for reuse. After any failure below buffer_ is empty, so
  // write_serialized may only follow a serialize that succeeded.
  buffer_.clear();
  try {
    append_json_indented(buffer_, list);
  } catch (const std::exception& error) {
    buffer_ = std::string();
    return fail(fmt::format("Failed to serialize the {}: {}", label_, error.what()));
  }
  // Stored before the cap is tested, so a caller can learn the size of a text that did not fit.
  // When serialising throws, the earlier size stays.
  serialized_bytes_.store(buffer_.size());
  if (buffer_.size() > max_bytes_) {
    const std::size_t size = buffer_.size();
    // Never keep that much memory around for the next write.
    buffer_ = std::string();
    return fail(fmt::format("Failed to serialize the {}: the text would be {} bytes, {}, which the store does not "
                            "read back",
                            label_, size, too_large_text(max_bytes_)));
  }
  return {};
}

template <class List>
Result<void> StoreFile<List>::write_serialized_locked(std::uint64_t generation) {
  // With 7 written, 5 and 7 return success untouched and 8 goes on. Since written_ starts at 0,
  // numbering has to start at 1.
  if (generation <= written_.load()) return {};
  const auto target = MARVENTO_TRY(path());
  if (!target.has_parent_path() || !target.has_filename()) return fail(fmt::format("The {} path is invalid.", label_));
  auto written = write_file_atomically(target, buffer_, 0600);
  // The data directory was removed while the program ran: make it again, once.
  std::error_code missing;
  // Any other failure is reported without a second try. The retry keeps the directory already
  // resolved, so the store does not move if the environment has changed.
  if (!written && !std::filesystem::is_directory(target.parent_path(), missing)) {
    if (auto made = create_directory_tree(target.parent_path(), 0700); !made)
      return fail(fmt::format("Failed to prepare the {} directory: {}", label_, made.error()));
    written = write_file_atomically(target, buffer_, 0600);
  }
  if (!written) return fail(fmt::format("Failed to persist the {}: {}", label_, written.error()));
  // Advanced only after success, so a failed generation can be tried again under the same number.
  written_.store(generation);
  return {};
}

template <class List>
Result<void> StoreFile<List>::serialize(const List& list) {
  std::lock_guard lock(write_mutex_);
  return serialize_locked(list);
}

template <class List>
Result<void> StoreFile<List>::write_serialized(std::uint64_t generation) {
  std::lock_guard lock(write_mutex_);
  return write_serialized_locked(generation);
}

template <class List>
Result<void> StoreFile<List>::write(std::uint64_t generation, const List& list) {
  // Held across both steps, so no other call can replace buffer_ between making the text and
  // writing it.
  std::lock_guard lock(write_mutex_);
  // A newer copy already on disk makes this one pointless; skip the serialisation too.
  if (generation <= written_.load()) return {};
  MARVENTO_TRY_VOID(serialize_locked(list));
  return write_serialized_locked(generation);
}

namespace {

// "<sync-log id>.jsonl", as the debug snapshot files are named.
bool is_snapshot_file_name(std::string_view name) {
  // "sync-12-3.jsonl" leaves "12-3", split into "12" and "3", and is accepted. "sync-12.jsonl" has
  // no second dash, and "sync-1-2-3.jsonl" leaves "2-3", which is not all digits. Prefix and
  // suffix cannot overlap, so both removals stay within the name.
  constexpr std::string_view kPrefix = "sync-";
  constexpr std::string_view kSuffix = ".jsonl";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  const auto dash = name.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// symlink_status does not follow a link at the last component, though links higher up are
// followed. A missing path or an error gives false.
bool is_plain_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
}

}  // namespace

Result<std::size_t> remove_interrupted_writes() {
  const auto data = MARVENTO_TRY(app_data_dir());
  std::size_t removed = MARVENTO_TRY(remove_temporary_files(data, [](std::string_view target) {
    return target == kAccountsFileName || target == kSyncLogsFileName;
  }));
  if (const auto covers = data / kCoversDirectoryName; is_plain_directory(covers))
    removed += MARVENTO_TRY(remove_temporary_files(covers, is_cover_file_name));
  for (const auto& platform : platforms()) {
    // Both levels are tested below, because testing "debug" alone would pass through a link
    // standing in for the platform's directory.
    const auto debug = data / std::string(platform.key_text) / "debug";
    // Never through a link, and nothing is made that is not there.
    if (!is_plain_directory(debug.parent_path()) || !is_plain_directory(debug)) continue;
    removed += MARVENTO_TRY(remove_temporary_files(debug, is_snapshot_file_name));
  }
  return removed;
}

// The member templates are defined in this source file, so each list type in use needs its
// instantiation here and the matching extern line in the header; without it the program would not
// link.
template class StoreFile<AccountList>;
template class StoreFile<SyncLogList>;

}  // namespace marvento
