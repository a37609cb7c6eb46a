/*
 * Passes update events on to the window shell and turns a failed delivery into a logged warning.
 */
#include "commands/shell_event_sink.hpp"

#include <spdlog/spdlog.h>

#include "shell/shell.hpp"

namespace marvento {

void ShellEventSink::emit(std::string_view event, std::string_view payload_json) {
  if (auto sent = shell_.emit(event, payload_json); !sent)
    spdlog::warn("Failed to emit {}: {}", event, sent.error());
}

}  // namespace marvento
