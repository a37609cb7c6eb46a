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
void ListStore<List>::send(EventSink& events, const Copy& copy) {
  // Events leave in the order of their copies, each filtered for the user active as it leaves,
  // so the user interface ends on the newest list of the current user.
  std::lock_guard lock(send_mutex_);
  if (copy.generation < file_.written_generation() || copy.generation <= sent_) return;
  sent_ = copy.generation;
  const auto user = user_now(active_user_);
  events.emit(event_, write_json_compact(owned_part(copy.value, user)));
}

template <class List>
Result<void> ListStore<List>::announce(EventSink& events, std::string_view failure_text) {
  Copy copy;
  {
    auto guard = list_.lock(failure_text);
    if (!guard) return fail(std::move(guard).error());
    copy.generation = ++generation_;
    copy.value = **guard;
  }
  send(events, copy);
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
