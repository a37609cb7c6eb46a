#pragma once

#include <string_view>

namespace marvento {

inline constexpr std::string_view kAccountsUpdatedEvent = "accounts-updated";
inline constexpr std::string_view kSyncLogsUpdatedEvent = "sync-logs-updated";

// Where update events go: every listening page of every window. The window shell provides the
// real one; a failure to deliver is the sink's business and never reaches the caller.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the event's payload as compact JSON text.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace marvento
