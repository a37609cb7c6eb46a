#pragma once

#include <string>
#include <string_view>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace marvento {

// Re-checks one of the active user's accounts with its platform's quick validation; answers a
// short status sentence or the validation's error text.
Result<std::string> refresh_connected_account_status(const AppState& state, EventSink& events,
                                                     std::string_view account_id);

// The same for Baijiahao accounts only.
Result<std::string> refresh_baijiahao_account_status(const AppState& state, EventSink& events,
                                                     std::string_view account_id);

}  // namespace marvento
