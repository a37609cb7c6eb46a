#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "models/account.hpp"
#include "models/sync_log.hpp"

namespace marvento {

// The two store files, directly in the app data directory, and the labels that name them in
// every message about them.
inline constexpr std::string_view kAccountsFileName = "accounts.json";
inline constexpr std::string_view kSyncLogsFileName = "sync-logs.json";
inline constexpr std::string_view kAccountStoreLabel = "account store";
inline constexpr std::string_view kSyncLogStoreLabel = "sync log store";

// A store file larger than this is not read. The largest honest store is the sync log, whose
// entries keep the article HTML of their retry drafts: ten thousand long articles come to a
// few dozen MiB, so 256 MiB leaves room for years of use while a stray huge file (or one that
// keeps growing) can no longer make start-up read and parse without end.
inline constexpr std::uint64_t kMaxStoreFileBytes = 256ull * 1024 * 1024;

// One list's file: `<data dir>/<file name>`, holding the whole list of all desktop users as
// indented JSON, mode 0600. The data directory is resolved (and created) on first use and
// kept; a write that finds it gone prepares it once more.
template <class List>
class StoreFile {
 public:
  // `max_bytes` bounds what is read and, the same, what is written.
  StoreFile(std::string_view file_name, std::string_view label, std::uint64_t max_bytes = kMaxStoreFileBytes)
      : file_name_(file_name), label_(label), max_bytes_(max_bytes) {}
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  std::string_view label() const { return label_; }

  // A missing file is an empty list. A file that cannot be read or is not a JSON array of
  // valid records fails ("Failed to read the {}: {}", "Failed to parse the {}: {}") and is
  // left as it is. Anything but a regular file (a link, a FIFO, a device) and a file over
  // the store's size cap cannot be read; neither is ever followed, waited on or read whole.
  Result<List> load();

  // The start-up form: a file that exists but cannot be read or parsed is renamed beside
  // itself (bytes intact, "<name>.unreadable-<unix seconds>"; a link is moved, not what it
  // points to), a Warn line says where, and the list starts empty, so the next write cannot
  // destroy the records it may still hold. Fails only when the data directory cannot be had
  // or the file cannot be moved aside.
  Result<List> load_or_set_aside();

  // Replaces the file with `list`, copy number `generation` of it, atomically. Copies are
  // written in the order of their numbers: one not newer than the last written is dropped as
  // superseded (success, and nothing is touched). A list whose text would be larger than the
  // reader takes fails ("Failed to serialize the {}: {}") and the file stays as it was, so
  // that no write can make the next start set the whole store aside.
  Result<void> write(std::uint64_t generation, const List& list);

  // The same in two steps, for a caller that keeps a change only once its text is known to fit:
  // `serialize` makes the text of `list` and fails as `write` does for one too large;
  // `write_serialized` then writes that text as copy `generation`. The caller orders the calls:
  // nothing else may serialize in between.
  Result<void> serialize(const List& list);
  Result<void> write_serialized(std::uint64_t generation);

  // The size of the text the last `serialize` made, whether or not it fitted, and the cap.
  std::uint64_t serialized_bytes() const { return serialized_bytes_.load(); }
  std::uint64_t max_bytes() const { return max_bytes_; }

  // The number of the newest copy written so far (0 before the first).
  std::uint64_t written_generation() const { return written_.load(); }

 private:
  Result<std::filesystem::path> path();
  // The steps above with write_mutex_ held.
  Result<void> serialize_locked(const List& list);
  Result<void> write_serialized_locked(std::uint64_t generation);

  std::string_view file_name_;
  std::string_view label_;
  std::uint64_t max_bytes_;
  std::mutex directory_mutex_;
  std::optional<std::filesystem::path> directory_;  // guarded by directory_mutex_
  std::mutex write_mutex_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> serialized_bytes_{0};
  // Kept between writes: filling memory that is already mapped is many times faster than a
  // fresh allocation of the whole serialised list. Guarded by write_mutex_.
  std::string buffer_;
};

// Removes the temporary files that writes killed before their rename left (they may hold the
// cookies of accounts removed since): beside the two stores, the cover files and each platform's
// debug snapshot files, only names of the form those writes give them. For start-up, by the program
// that holds the data directory, before the stores are read. Answers how many files went.
Result<std::size_t> remove_interrupted_writes();

extern template class StoreFile<AccountList>;
extern template class StoreFile<SyncLogList>;

using AccountsFile = StoreFile<AccountList>;
using SyncLogsFile = StoreFile<SyncLogList>;

}  // namespace marvento
