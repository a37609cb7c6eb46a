/*
 * Binds command names to the functions that carry them out. A handler reads what it needs from the
 * call, runs one operation and turns the outcome into an answer; a step that fails ends the
 * handler with its error. The table starts empty, takes the core commands, then those of accounts
 * and publishing, and goes to the caller by value.
 */
#include "app/commands.hpp"

#include "accounts/registration.hpp"
#include "app/desktop_platform.hpp"
#include "app/diagnostics.hpp"
#include "app/open_app.hpp"
#include "publish/registration.hpp"
#include "state/active_user.hpp"
#include "state/sync_logs.hpp"

namespace marvento {

void register_core_commands(CommandTable& table, const DesktopPlatform& platform) {
  table.add("list_sync_logs", [](const CommandCall& call) -> CommandAnswer {
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    return write_sync_log_listing(MARVENTO_TRY(list_sync_logs(*state, *events)));
  });
  table.add("clear_sync_logs", [](const CommandCall& call) -> CommandAnswer {
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    return answer_message(MARVENTO_TRY(clear_sync_logs(*state, *events)));
  });
  table.add("set_active_desktop_user", [](const CommandCall& call) -> CommandAnswer {
    EventSink* events = MARVENTO_TRY(events_argument(call));
    const AppState* state = MARVENTO_TRY(state_argument(call));
    // Read as optional, so a call without userId still reaches the operation, which decides what
    // its absence means.
    auto user_id = MARVENTO_TRY(optional_text_argument(call, "userId"));
    MARVENTO_TRY_VOID(set_active_desktop_user(*state, *events, user_id));
    return answer_nothing();
  });
  // The name is copied into the handler: `platform` is only a reference, and the table may outlive
  // it.
  table.add("get_desktop_runtime_diagnostics", [name = platform.name](const CommandCall&) -> CommandAnswer {
    return write_json_compact(MARVENTO_TRY(get_desktop_runtime_diagnostics(name)));
  });
  table.add("record_frontend_diagnostic", [](const CommandCall& call) -> CommandAnswer {
    auto payload = MARVENTO_TRY(payload_argument<FrontendDiagnosticPayload>(call));
    MARVENTO_TRY_VOID(record_frontend_diagnostic(payload));
    return answer_nothing();
  });
  // The handler shares ownership of the launcher and so keeps it alive. The pointer must not be
  // null, since the call dereferences it.
  table.add("open_macos_app", [launcher = platform.launcher](const CommandCall& call) -> CommandAnswer {
    auto target = MARVENTO_TRY(text_argument(call, "target"));
    return answer_message(MARVENTO_TRY(open_macos_app(target, *launcher)));
  });
}

CommandTable build_command_table(const DesktopPlatform& platform) {
  CommandTable table;
  register_core_commands(table, platform);
  register_accounts_commands(table);
  register_publishing_commands(table);
  return table;
}

}  // namespace marvento
