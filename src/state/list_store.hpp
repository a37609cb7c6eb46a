#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/event_sink.hpp"
#include "core/poisonable.hpp"
#include "core/result.hpp"
#include "storage/store_file.hpp"

namespace marvento {

// One list of the state (the accounts, the sync log) with everything that keeps its memory,
// its file and the user interface in step: the list behind its lock, the file it is written
// to, the order of its copies, and the event that announces it.
//
// Every change goes through `update`, which does the whole sequence: lock, copy, change the
// copy, unlock, make its file text, keep it as the list, write it, and only after a successful
// write announce it. A change whose text the store refuses for its size never becomes the list:
// kept, it would make every later write of the list fail the same way. A change whose write
// fails for any other reason (a full disk, a permission) stays in memory, and the next
// successful write stores it, unless it was made with `update_or_undo`. Changes of one list
// follow one another; copies are numbered, and a copy overtaken by a newer one is neither
// written nor announced, so the file and the last event always hold the newest list. Nothing is
// written or sent while the lock is held.
template <class List>
class ListStore {
 public:
  using Guard = typename Poisonable<List>::Guard;

  // `active_user` is the state's active desktop user: each announcement carries the part of
  // the list that user owns at the moment it is sent.
  // `max_bytes` bounds the file's text (the store's own cap unless a test asks for less).
  ListStore(std::string_view file_name, std::string_view label, std::string_view event,
            Poisonable<std::optional<std::string>>& active_user, List initial = {},
            std::uint64_t max_bytes = kMaxStoreFileBytes)
      : list_(std::move(initial)), file_(file_name, label, max_bytes), event_(event), active_user_(active_user) {}
  ListStore(const ListStore&) = delete;
  ListStore& operator=(const ListStore&) = delete;

  // For reading. A poisoned lock answers `failure_text` and is never read again.
  Result<Guard> lock(std::string_view failure_text) { return list_.lock(failure_text); }
  template <class F>
  auto with(std::string_view failure_text, F&& read) {
    return list_.with(failure_text, std::forward<F>(read));
  }
  bool is_poisoned() { return list_.is_poisoned(); }

  // The one update operation. `change` runs under the lock on a copy of the list and tells
  // whether it changed it: it returns void (changed), bool, Result<void> (an error leaves before
  // any write) or Result<bool>. An unchanged list is neither written nor announced. The lock's
  // failure answers `failure_text`; a list too large for the store answers the store's error and
  // leaves the list as it was; a failed write answers its error and announces nothing.
  template <class Change>
  Result<void> update(EventSink& events, std::string_view failure_text, Change&& change) {
    return apply(&events, failure_text, change);
  }

  // The same for a change that stands only once it is on disk: it is written before it becomes
  // the list, and a failed write answers its error and leaves the list as it was, as for a
  // change refused for its size. For what would do harm if it outlived a failed write (new
  // entries whose request answered that error, yet would be listed, stored by a later write and
  // time out as if they had run).
  template <class Change>
  Result<void> update_or_undo(EventSink& events, std::string_view failure_text, Change&& change) {
    return apply(&events, failure_text, change, true);
  }

  // The same without the announcement, for a caller that announces on its own later.
  template <class Change>
  Result<void> update_unannounced(std::string_view failure_text, Change&& change) {
    return apply(nullptr, failure_text, change);
  }

  // Announces the list as it is now, in order with the copies of `update`.
  Result<void> announce(EventSink& events, std::string_view failure_text);

  // Replaces the list with the one its file holds, the file moved aside when it cannot be read
  // (see StoreFile::load_or_set_aside). Meant for start-up, before anyone else holds the state.
  Result<void> load_or_set_aside();

  // Sync log only: removes the cover files of `names` that the list does not name and no hold
  // keeps, in order with the updates. For the files of entries that never reached the list.
  void let_go_of_unnamed_cover_files(const std::vector<std::string>& names);

 private:
  struct Copy {
    std::uint64_t generation = 0;
    List value{};
  };

  template <class Change>
  Result<void> apply(EventSink* events, std::string_view failure_text, Change& change, bool undo_unwritten = false) {
    std::lock_guard order(update_mutex_);
    Copy copy;
    {
      auto guard = list_.lock(failure_text);
      if (!guard) return fail(std::move(guard).error());
      copy.value = **guard;
      // A change that throws poisons the lock as one made on the list itself would.
      const Result<bool> changed = run(change, copy.value);
      if (!changed) return fail(changed.error());
      if (!*changed) return {};
    }
    settle(copy.value);
    MARVENTO_TRY_VOID(serialize(copy.value));
    // No other update runs meanwhile, so the copy is what the list becomes.
    std::optional<Announcement> announced;
    if (events) announced = announcement(copy.value);
    if (undo_unwritten) {
      // On disk first: nobody ever reads a change that may not stand.
      {
        auto guard = list_.lock(failure_text);
        if (!guard) return fail(std::move(guard).error());
        copy.generation = ++generation_;
      }
      MARVENTO_TRY_VOID(file_.write_serialized(copy.generation));
    }
    {
      auto guard = list_.lock(failure_text);
      if (!guard) return fail(std::move(guard).error());
      if (!undo_unwritten) copy.generation = ++generation_;
      std::swap(**guard, copy.value);
    }
    // The list as it was, released outside the lock.
    const List before = std::exchange(copy.value, List{});
    if (!undo_unwritten) MARVENTO_TRY_VOID(file_.write_serialized(copy.generation));
    written(before);
    if (announced) send(*events, copy.generation, std::move(*announced));
    return {};
  }

  template <class Change>
  static Result<bool> run(Change& change, List& list) {
    using Answer = std::invoke_result_t<Change&, List&>;
    if constexpr (std::is_void_v<Answer>) {
      change(list);
      return true;
    } else if constexpr (std::is_same_v<Answer, bool>) {
      return change(list);
    } else if constexpr (std::is_same_v<Answer, Result<void>>) {
      Result<void> answer = change(list);
      if (!answer) return fail(std::move(answer).error());
      return true;
    } else {
      static_assert(std::is_same_v<Answer, Result<bool>>, "a change returns void, bool, Result<void> or Result<bool>");
      return change(list);
    }
  }

  // What a list's store adds to the steps of an update (nothing for the accounts; for the sync
  // log, its drafts' cover files): `settle` brings a changed copy to the form the store keeps,
  // `serialize` makes its file text (and may let go of bulk to keep it under the cap), and
  // `written` follows a successful write of the list that replaced `before`. Called with
  // update_mutex_ held.
  void settle(List& list);
  Result<void> serialize(List& list);
  void written(const List& before);

  // An event's payload: the part of a list that `user` owns.
  struct Announcement {
    std::optional<std::string> user;
    std::string payload;
  };
  // The payload of `list` for the user active now.
  Announcement announcement(const List& list);
  // Sends copy `generation`'s payload unless a newer copy was written or sent already. Called
  // with update_mutex_ held, so the list is still that copy: when the active user changed since
  // the payload was made, it is made again from the list for the user active now.
  void send(EventSink& events, std::uint64_t generation, Announcement announced);

  Poisonable<List> list_;
  // One update at a time, from its copy to its file; never held with the list's lock waited on
  // by anyone holding it.
  std::mutex update_mutex_;
  // Numbers the copies; guarded by the list's lock.
  std::uint64_t generation_ = 0;
  StoreFile<List> file_;
  std::string_view event_;
  Poisonable<std::optional<std::string>>& active_user_;
  std::mutex send_mutex_;
  std::uint64_t sent_ = 0;  // guarded by send_mutex_
};

// Accounts keep nothing beside their file; the sync log keeps its drafts' cover files.
template <>
void ListStore<AccountList>::settle(AccountList& list);
template <>
Result<void> ListStore<AccountList>::serialize(AccountList& list);
template <>
void ListStore<AccountList>::written(const AccountList& before);
template <>
void ListStore<SyncLogList>::settle(SyncLogList& list);
template <>
Result<void> ListStore<SyncLogList>::serialize(SyncLogList& list);
template <>
void ListStore<SyncLogList>::written(const SyncLogList& before);
template <>
void ListStore<SyncLogList>::let_go_of_unnamed_cover_files(const std::vector<std::string>& names);

extern template class ListStore<AccountList>;
extern template class ListStore<SyncLogList>;

using AccountStore = ListStore<AccountList>;
using SyncLogStore = ListStore<SyncLogList>;

}  // namespace marvento
