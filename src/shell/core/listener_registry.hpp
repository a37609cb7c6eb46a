#pragma once

// The pages the bridge knows: per window, the page it shows (a number bumped at every commit,
// so a reload is a new page too), the address its calls are judged by, and the event
// listeners that page registered, keyed by the page's handler ids. A new page starts with none.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace marvento {

// Every shell's answer for a label no window has.
std::string window_gone_text(std::string_view label);

struct PageRef {
  std::uint64_t page = 0;
  std::string bridge_url;  // the committed address; empty for a page refused admission
};

// The listeners of one page for one event.
struct EventListeners {
  std::string window_label;
  PageRef page;
  std::vector<std::int64_t> ids;
};

class ListenerRegistry {
 public:
  // A window's page has committed; the old page's listeners are gone. Answers the new page.
  std::uint64_t commit(std::string_view label, std::string bridge_url);
  void remove(std::string_view label);
  std::optional<PageRef> current(std::string_view label) const;
  bool is_current(std::string_view label, std::uint64_t page) const;

  // Fails when the window is gone or shows another page than the calling one.
  Result<void> listen(std::string_view label, std::uint64_t page, std::int64_t id, std::string event);
  Result<void> unlisten(std::string_view label, std::uint64_t page, std::int64_t id);

  // Every page with a listener for `event`, in the order of the window labels.
  std::vector<EventListeners> listening_to(std::string_view event) const;
  // The events the window's current page listens to, one entry per listener.
  std::vector<std::string> events_of(std::string_view label) const;

 private:
  struct Page {
    PageRef ref;
    std::map<std::int64_t, std::string> listeners;  // handler id → event name
  };
  Result<Page*> page_of(std::string_view label, std::uint64_t page);

  mutable std::mutex mutex_;
  std::map<std::string, Page, std::less<>> pages_;
  std::uint64_t next_page_ = 0;
};

}  // namespace marvento
