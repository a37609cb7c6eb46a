#include "state/list_store.hpp"

#include "models/json_forms.hpp"
#include "state/app_state.hpp"

namespace marvento {

namespace {

AccountList owned_part(const AccountList& list, const std::optional<std::string>& user) {
  return filter_accounts_for_user(list, user);
}

SyncLogList owned_part(const SyncLogList& list, const std::optional<std::string>& user) {
  return filter_sync_logs_for_user(list, user);
}

// An unreadable active user means nobody: the event still goes out, empty.
std::optional<std::string> user_now(Poisonable<std::optional<std::string>>& active_user) {
  return active_user_of(active_user).value_or(std::nullopt);
}

}  // namespace

template <class List>
typename ListStore<List>::Announcement ListStore<List>::announcement(const List& list) {
  Announcement announced;
  announced.user = user_now(active_user_);
  announced.payload = write_json_compact(owned_part(list, announced.user));
  return announced;
}

template <class List>
void ListStore<List>::send(EventSink& events, std::uint64_t generation, Announcement announced) {
  // Events leave in the order of their copies, each for the user active as it leaves, so the
  // user interface ends on the newest list of the current user.
  std::lock_guard lock(send_mutex_);
  if (generation < file_.written_generation() || generation <= sent_) return;
  if (auto user = user_now(active_user_); user != announced.user) {
    List owned;
    {
      auto guard = list_.lock(event_);
      if (!guard) return;
      owned = owned_part(**guard, user);
    }
    announced.payload = write_json_compact(owned);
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
