/*
 * Keeps, for each window label, the page it shows and that page's listeners, with one mutex
 * guarding the table. commit() comes first: it hands out a page number that listen() and
 * unlisten() must present, so a late call from a replaced page is refused. Lookups return copies,
 * which stay valid after the lock is released.
 */
#include "shell/core/listener_registry.hpp"

#include <fmt/format.h>

namespace marvento {

std::string window_gone_text(std::string_view label) { return fmt::format("No window is labelled {}.", label); }

std::uint64_t ListenerRegistry::commit(std::string_view label, std::string bridge_url) {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(label);
  if (it == pages_.end()) it = pages_.emplace(std::string(label), Page{}).first;
  // The counter is shared by all windows and raised before use, so the first page is 1, 0 is never
  // given out, and a label removed and committed again gets a new number.
  it->second.ref = PageRef{++next_page_, std::move(bridge_url)};
  it->second.listeners.clear();
  return it->second.ref.page;
}

void ListenerRegistry::remove(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = pages_.find(label); it != pages_.end()) pages_.erase(it);
}

std::optional<PageRef> ListenerRegistry::current(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(label);
  if (it == pages_.end()) return std::nullopt;
  return it->second.ref;
}

bool ListenerRegistry::is_current(std::string_view label, std::uint64_t page) const {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(label);
  return it != pages_.end() && it->second.ref.page == page;
}

// The caller must hold mutex_ and keep holding it while it uses the pointer; locking here again
// would deadlock.
Result<ListenerRegistry::Page*> ListenerRegistry::page_of(std::string_view label, std::uint64_t page) {
  auto it = pages_.find(label);
  if (it == pages_.end()) return fail(window_gone_text(label));
  if (it->second.ref.page != page) return fail("The page has changed.");
  return &it->second;
}

Result<void> ListenerRegistry::listen(std::string_view label, std::uint64_t page, std::int64_t id, std::string event) {
  std::lock_guard lock(mutex_);
  auto* found = MARVENTO_TRY(page_of(label, page));
  // Registering an id again replaces its event name.
  found->listeners[id] = std::move(event);
  return {};
}

Result<void> ListenerRegistry::unlisten(std::string_view label, std::uint64_t page, std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto* found = MARVENTO_TRY(page_of(label, page));
  // An id that isn't registered is no error.
  found->listeners.erase(id);
  return {};
}

std::vector<EventListeners> ListenerRegistry::listening_to(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<EventListeners> found;
  for (const auto& [label, page] : pages_) {
    // With listeners 1: a, 2: b and 5: a, asking for a gives ids 1 and 5; a page with no match is
    // left out.
    EventListeners entry{label, page.ref, {}};
    for (const auto& [id, name] : page.listeners)
      if (name == event) entry.ids.push_back(id);
    if (!entry.ids.empty()) found.push_back(std::move(entry));
  }
  return found;
}

std::vector<std::string> ListenerRegistry::events_of(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> events;
  if (auto it = pages_.find(label); it != pages_.end())
    for (const auto& [id, name] : it->second.listeners) events.push_back(name);
  return events;
}

}  // namespace marvento
