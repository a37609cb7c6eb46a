#include "state/list_store.hpp"

#include <spdlog/spdlog.h>

#include "models/json_forms.hpp"
#include "state/app_state.hpp"
#include "state/sync_logs.hpp"
#include "storage/cover_files.hpp"

namespace marvento {

namespace {

std::string payload_of(const AccountList& list, const std::optional<std::string>& user) {
  return write_json_compact(filter_accounts_for_user(list, user));
}

std::string payload_of(const SyncLogList& list, const std::optional<std::string>& user) {
  return sync_log_listing(list, user);
}

// From this share of the cap on, the sync log lets go of its oldest finished drafts, down to
// half the cap, so that no change is ever refused for the history it keeps.
constexpr std::uint64_t kNearCapNumerator = 3;
constexpr std::uint64_t kNearCapDenominator = 4;

// An unreadable active user means nobody: the event still goes out, empty.
std::optional<std::string> user_now(Poisonable<std::optional<std::string>>& active_user) {
  return active_user_of(active_user).value_or(std::nullopt);
}

// Removes the files of `gone` that `list` does not name (and no hold keeps). Called in the
// update order.
void let_go_unless_named(Poisonable<SyncLogList>& list, std::string_view failure_text,
                         std::unordered_set<std::string> gone) {
  if (gone.empty()) return;
  {
    auto guard = list.lock(failure_text);
    if (!guard) return;
    for (const auto& name : cover_files_named(**guard)) gone.erase(name);
  }
  let_go_of_cover_files({gone.begin(), gone.end()});
}

}  // namespace

template <>
void ListStore<AccountList>::settle(AccountList&) {}

template <>
Result<void> ListStore<AccountList>::serialize(AccountList& list) {
  return file_.serialize(list);
}

template <>
void ListStore<AccountList>::written(const AccountList&) {}

// A job that can no longer be continued has no use for its draft: the draft, covers and all,
// goes with its success.
template <>
void ListStore<SyncLogList>::settle(SyncLogList& list) {
  for (auto& entry : list)
    if (entry.retry_draft && !can_be_continued(entry)) entry.retry_draft.reset();
}

template <>
Result<void> ListStore<SyncLogList>::serialize(SyncLogList& list) {
  Result<void> made = file_.serialize(list);
  const std::uint64_t size = file_.serialized_bytes();
  const std::uint64_t cap = file_.max_bytes();
  if (size < cap / kNearCapDenominator * kNearCapNumerator) return made;
  const std::size_t dropped = let_go_of_oldest_finished_drafts(list, size - cap / 2);
  if (dropped == 0) return made;
  settle(list);
  spdlog::warn("The {} came to {} bytes, near its limit of {}: the retry drafts of its {} oldest finished "
               "entries were let go.",
               file_.label(), size, cap, dropped);
  return file_.serialize(list);
}

// Cover files that the list named before and names no more go once the list without them is on
// disk: a stop in between leaves a list whose files are all there.
template <>
void ListStore<SyncLogList>::written(const SyncLogList& before) {
  let_go_unless_named(list_, event_, cover_files_named(before));
}

template <>
void ListStore<SyncLogList>::let_go_of_unnamed_cover_files(const std::vector<std::string>& names) {
  // Under the update order: an entry that names one of them is in the list by now, or its
  // request still holds the file.
  std::lock_guard order(update_mutex_);
  let_go_unless_named(list_, event_, {names.begin(), names.end()});
}

template <class List>
typename ListStore<List>::Announcement ListStore<List>::announcement(const List& list) {
  Announcement announced;
  announced.user = user_now(active_user_);
  announced.payload = payload_of(list, announced.user);
  return announced;
}

template <class List>
void ListStore<List>::send(EventSink& events, std::uint64_t generation, Announcement announced) {
  // Events leave in the order of their copies, each for the user active as it leaves, so the
  // user interface ends on the newest list of the current user.
  std::lock_guard lock(send_mutex_);
  if (generation < file_.written_generation() || generation <= sent_) return;
  if (auto user = user_now(active_user_); user != announced.user) {
    auto guard = list_.lock(event_);
    if (!guard) return;
    announced.payload = payload_of(**guard, user);
  }
  sent_ = generation;
  events.emit(event_, announced.payload);
}

template <class List>
Result<void> ListStore<List>::announce(EventSink& events, std::string_view failure_text) {
  std::lock_guard order(update_mutex_);
  Copy copy;
  {
    auto guard = list_.lock(failure_text);
    if (!guard) return fail(std::move(guard).error());
    copy.generation = ++generation_;
    copy.value = **guard;
  }
  send(events, copy.generation, announcement(copy.value));
  return {};
}

template <class List>
Result<void> ListStore<List>::load_or_set_aside() {
  auto loaded = MARVENTO_TRY(file_.load_or_set_aside());
  auto guard = MARVENTO_TRY(list_.lock(file_.label()));
  *guard = std::move(loaded);
  return {};
}

template class ListStore<AccountList>;
template class ListStore<SyncLogList>;

}  // namespace marvento
