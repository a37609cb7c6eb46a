/*
 * Loads, writes and announces two record lists kept as JSON files in the app data directory. The
 * templates do the work for both lists; a Store specialisation for each supplies the file name,
 * label, event, owner filter and ordering state, and the public functions at the end only choose
 * the instantiation. Writing and announcing are separate steps tied together by generation
 * numbers: persist_store records the generation it wrote, and emit_store checks its copy against
 * that record before sending. A caller that wants both must therefore write first and announce
 * second, as persist_and_emit does.
 */
#include "storage/stores.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/utf8.hpp"
#include "models/json_forms.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

// Ordering of one store's writes and events. Several threads may write one store at once;
// each brings a copy stamped when it was taken under the field lock, and only copies newer
// than the last one written (or announced) go through.
struct StoreOrder {
  // Held from the generation check until written is raised, so a slower thread with an older copy
  // cannot replace a newer file.
  std::mutex write_mutex;
  // Generation of the newest copy on disk. It is atomic because emit_store reads it while holding
  // only emit_mutex. It starts at 0, so a copy needs generation 1 or higher to be written.
  std::atomic<std::uint64_t> written{0};
  // Kept between writes: filling memory that is already mapped is many times faster than
  // a fresh allocation of the whole serialised list. Guarded by write_mutex.
  std::string buffer;
  // Separate from write_mutex, so a slow event sink does not hold up disk writes of the same
  // store.
  std::mutex emit_mutex;
  std::uint64_t emitted = 0;  // guarded by emit_mutex
};

// Declared without a body: using a list type that has no specialisation fails to compile.
template <class List>
struct Store;

template <>
struct Store<AccountList> {
  static constexpr std::string_view file_name = kAccountsFileName;
  static constexpr std::string_view label = kAccountStoreLabel;
  static constexpr std::string_view event = kAccountsUpdatedEvent;
  static AccountList filter(const AccountList& list, const std::optional<std::string>& user) {
    return filter_accounts_for_user(list, user);
  }
  // One instance per list type, so the two stores neither block nor supersede each other. It lives
  // as long as the process and is not tied to an AppState, so copies taken from different states
  // are compared by the same numbers.
  static StoreOrder& order() {
    static StoreOrder instance;
    return instance;
  }
};

template <>
struct Store<SyncLogList> {
  static constexpr std::string_view file_name = kSyncLogsFileName;
  static constexpr std::string_view label = kSyncLogStoreLabel;
  static constexpr std::string_view event = kSyncLogsUpdatedEvent;
  static SyncLogList filter(const SyncLogList& list, const std::optional<std::string>& user) {
    return filter_sync_logs_for_user(list, user);
  }
  static StoreOrder& order() {
    static StoreOrder instance;
    return instance;
  }
};

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal can interrupt the read before any byte arrives; that is no failure, so read
      // again.
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Checked on the whole text, not per chunk, because a multi-byte character can be split across
  // two reads.
  if (!utf8::is_valid(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// A failed load: the message, and the file when one exists but could not be used.
struct LoadFailure {
  std::string message;
  // Decides what load_or_set_aside can do: with a path it renames the file, without one it has
  // nothing to move and returns the message as an error.
  std::optional<std::filesystem::path> file;
};

template <class List>
std::expected<List, LoadFailure> load_store() {
  using S = Store<List>;
  auto directory = app_data_dir();
  if (!directory) return std::unexpected(LoadFailure{directory.error(), std::nullopt});
  const auto path = *directory / S::file_name;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return List{};
  auto text = read_whole_file(path);
  if (!text) return std::unexpected(LoadFailure{fmt::format("Failed to read the {}: {}", S::label, text.error()), path});
  auto records = read_json_text<List>(*text);
  if (!records) {
    return std::unexpected(LoadFailure{fmt::format("Failed to parse the {}: {}", S::label, records.error()), path});
  }
  return std::move(*records);
}

template <class List>
Result<List> load_plain() {
  auto loaded = load_store<List>();
  if (!loaded) return fail(std::move(loaded.error().message));
  return std::move(*loaded);
}

// Renames without ever replacing an existing file.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so a file that appears at the target in the
  // meantime is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag or the call is not supported here. Other errors go back to the
  // caller, whose retry loop depends on seeing EEXIST.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace; check first, which is enough at start-up.
  struct stat info {};
  // lstat does not follow links, so a dangling symlink also counts as a name already taken.
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

template <class List>
Result<List> load_or_set_aside() {
  using S = Store<List>;
  auto loaded = load_store<List>();
  if (loaded) return std::move(*loaded);
  if (!loaded.error().file) return fail(std::move(loaded.error().message));

  const auto& file = *loaded.error().file;
  const std::string base = fmt::format("{}.unreadable-{}", file.filename().string(), unix_timestamp_secs());
  // Starting at EEXIST makes the loop below run at least once.
  int error = EEXIST;
  std::filesystem::path kept;
  // Only a taken name leads to another try. At second 1700000000 accounts.json is first offered
  // accounts.json.unreadable-1700000000, then the same name with -2, -3 and so on up to -1000.
  // Success or a different error ends the loop at once.
  for (int attempt = 1; error == EEXIST && attempt <= 1000; ++attempt) {
    kept = file.parent_path() / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
    error = rename_no_replace(file, kept);
  }
  if (error != 0) {
    return fail(fmt::format("{}; the file could not be moved aside: {}", loaded.error().message, os_error_text(error)));
  }
  spdlog::warn("{}. The file was kept as {}; starting with an empty {}.", loaded.error().message, kept.string(),
               S::label);
  return List{};
}

// Writes the copy if its generation is above the last one written. With generation 7 on disk, a
// copy numbered 6 or 7 returns success without touching the file, and 8 replaces it.
template <class List>
Result<void> persist_store(const Versioned<List>& copy) {
  using S = Store<List>;
  StoreOrder& order = S::order();
  const auto directory = MARVENTO_TRY(app_data_dir());
  const auto path = directory / S::file_name;
  const auto parent = path.parent_path();
  if (parent.empty()) return fail(fmt::format("The {} path is invalid.", S::label));
  if (auto made = create_directory_tree(parent); !made) {
    return fail(fmt::format("Failed to prepare the {} directory: {}", S::label, made.error()));
  }
  std::lock_guard lock(order.write_mutex);
  // A newer copy already on disk makes this one pointless; skip the serialisation too.
  if (copy.generation <= order.written.load()) return {};
  order.buffer.clear();
  append_json_indented(order.buffer, copy.value);
  if (auto written = write_file_atomically(path, order.buffer, 0600); !written) {
    return fail(fmt::format("Failed to persist the {}: {}", S::label, written.error()));
  }
  // Raised only after the write succeeded. After a failure the old number stays, so the same copy
  // can be tried again.
  order.written.store(copy.generation);
  return {};
}

template <class List>
void emit_store(const AppState& state, EventSink& events, const Versioned<List>& copy) {
  using S = Store<List>;
  StoreOrder& order = S::order();
  // Events leave in the order of their copies, each filtered for the user active as it leaves,
  // so the user interface ends on the newest list of the current user.
  std::lock_guard lock(order.emit_mutex);
  // The first test is strict because the copy just written has a generation equal to written and
  // must pass; the second stops repeats. With written at 8 and emitted at 6, copy 7 is dropped and
  // copy 8 goes out once.
  if (copy.generation < order.written.load() || copy.generation <= order.emitted) return;
  order.emitted = copy.generation;
  auto user = current_active_user_id(state);
  // A failure to read the active user is treated like having no user, so the event still goes out.
  const std::optional<std::string> user_id = user ? std::move(*user) : std::nullopt;
  // Sent with emit_mutex held. The mutex is not recursive, so a sink must not announce the same
  // store again from within this call.
  events.emit(S::event, write_json_compact(S::filter(copy.value, user_id)));
}

template <class List>
Result<void> persist_and_emit(const AppState& state, EventSink& events, const Versioned<List>& copy) {
  // Success here can also mean the copy was skipped because a newer one is on disk; emit_store
  // then drops it by the same numbers.
  MARVENTO_TRY_VOID(persist_store(copy));
  emit_store(state, events, copy);
  return {};
}

}  // namespace

Result<AccountList> load_accounts() { return load_plain<AccountList>(); }
Result<SyncLogList> load_sync_logs() { return load_plain<SyncLogList>(); }

Result<AccountList> load_accounts_or_set_aside() { return load_or_set_aside<AccountList>(); }
Result<SyncLogList> load_sync_logs_or_set_aside() { return load_or_set_aside<SyncLogList>(); }

Result<void> persist_accounts(const Versioned<AccountList>& accounts) { return persist_store(accounts); }
Result<void> persist_sync_logs(const Versioned<SyncLogList>& entries) { return persist_store(entries); }

void emit_accounts_updated(const AppState& state, EventSink& events, const Versioned<AccountList>& accounts) {
  emit_store(state, events, accounts);
}

void emit_sync_logs_updated(const AppState& state, EventSink& events, const Versioned<SyncLogList>& entries) {
  emit_store(state, events, entries);
}

Result<void> persist_account_update(const AppState& state, EventSink& events, const Versioned<AccountList>& accounts) {
  return persist_and_emit(state, events, accounts);
}

Result<void> persist_accounts_and_emit(const AppState& state, EventSink& events,
                                       const Versioned<AccountList>& accounts) {
  return persist_and_emit(state, events, accounts);
}

Result<void> persist_sync_log_update(const AppState& state, EventSink& events, const Versioned<SyncLogList>& entries) {
  return persist_and_emit(state, events, entries);
}

Result<void> persist_sync_logs_and_emit(const AppState& state, EventSink& events,
                                        const Versioned<SyncLogList>& entries) {
  return persist_and_emit(state, events, entries);
}

Result<void> persist_sync_logs_and_notify_updates(const AppState& state, EventSink& events,
                                                  const Versioned<SyncLogList>& entries) {
  return persist_and_emit(state, events, entries);
}

}  // namespace marvento
