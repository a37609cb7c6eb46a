#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/event_sink.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

namespace marvento {

// Makes `user_id` (trimmed; empty or absent means nobody) the active desktop user, hands the
// records without an owner to that user, and announces both lists for the new user. Both
// events go out on every call that gets that far, also for the same id again or for nobody.
Result<void> set_active_desktop_user(const AppState& state, EventSink& events,
                                     const std::optional<std::string>& user_id);

// Gives `user_id` every account without an owner, and every ownerless sync-log entry of an
// account the user now owns; trims white space around the owner ids of other records. Writes
// each list that changed and announces nothing (the caller does).
Result<void> migrate_legacy_desktop_data_for_user(const AppState& state, std::string_view user_id);

}  // namespace marvento
