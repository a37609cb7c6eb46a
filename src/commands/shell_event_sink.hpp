#pragma once

#include "commands/event_sink.hpp"

namespace marvento {

class Shell;

// Update events through the window shell; a failed delivery is logged, never returned.
class ShellEventSink final : public EventSink {
 public:
  explicit ShellEventSink(Shell& shell) : shell_(shell) {}
  void emit(std::string_view event, std::string_view payload_json) override;

 private:
  Shell& shell_;
};

}  // namespace marvento
