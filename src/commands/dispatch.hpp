#pragma once

// The IPC command handler: the table of the program's 29 commands, the decoding of their
// arguments, and dispatch by name. The capability check happens in the bridge before a call
// gets here; operations that must come from a particular window check its label themselves.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"
#include "core/result.hpp"
#include "models/json_forms.hpp"
#include "shell/shell.hpp"

namespace marvento {

class AppState;
class EventSink;

// Every own command, as the pages call it; names are compared byte for byte.
inline constexpr std::array<std::string_view, 29> kCommandNames = {
    "list_connected_accounts",
    "list_sync_logs",
    "get_sync_log_retry_draft",
    "clear_sync_logs",
    "set_active_desktop_user",
    "list_baijiahao_categories",
    "start_platform_login",
    "start_baijiahao_login",
    "refresh_connected_account_status",
    "refresh_baijiahao_account_status",
    "remove_connected_account",
    "validate_zhihu_login_status",
    "validate_toutiao_login_status",
    "capture_toutiao_login",
    "capture_baijiahao_login",
    "report_baijiahao_account_status",
    "publish_content_to_connected_accounts",
    "publish_content_to_baijiahao",
    "report_zhihu_publish_progress",
    "report_toutiao_publish_progress",
    "report_zhihu_publish_result",
    "report_toutiao_publish_result",
    "report_baijiahao_publish_result",
    "report_zhihu_debug_snapshot",
    "report_toutiao_debug_snapshot",
    "report_baijiahao_debug_snapshot",
    "get_desktop_runtime_diagnostics",
    "record_frontend_diagnostic",
    "open_macos_app",
};

bool is_command_name(std::string_view name);

// What the window shell hands over with one call. The pointers stay valid for the call.
struct CommandCall {
  std::string_view command;
  const json::Value& args;            // the call's argument object
  Shell* app = nullptr;               // the application: windows, paths, events
  EventSink* events = nullptr;        // update events to every page
  std::string_view window_label = {}; // the calling window
  std::string_view page_url = {};     // the page it had committed when it called
  const AppState* state = nullptr;    // registered by the setup hook
};

// The answer of a call: the JSON text of the result, or the error text.
using CommandAnswer = Result<std::string>;
// What an operation gives back: its answer, or a LaterAnswer that its continuation finishes on
// the command thread. The continuation copies what it needs of the call (the state handle, the
// arguments); of its pointers only `app` and `events` stay valid until the answer is finished.
using CommandReply = IpcAnswer;

// Arguments, obtained in the order application, window, state, then the JSON argument; the
// first that cannot be obtained fails the call before the operation runs.
Result<Shell*> app_argument(const CommandCall& call);
Result<EventSink*> events_argument(const CommandCall& call);
Result<const AppState*> state_argument(const CommandCall& call);
// Required text under `key`.
Result<std::string> text_argument(const CommandCall& call, std::string_view key);
// Optional text under `key`: absent or null is none.
Result<std::optional<std::string>> optional_text_argument(const CommandCall& call,
                                                          std::string_view key);
// The argument error text, which names the key and the command.
std::string argument_error(const CommandCall& call, std::string_view key, std::string_view reason);

// The record under "payload", read by its value reader.
template <class T>
Result<T> payload_argument(const CommandCall& call) {
  const json::Value* value = nullptr;
  if (call.args.is_object()) {
    auto it = call.args.find("payload");
    if (it != call.args.end()) value = &*it;
  }
  if (value == nullptr) return fail(argument_error(call, "payload", "missing required key payload"));
  auto record = read_json_value<T>(*value);
  if (!record) return fail(argument_error(call, "payload", record.error()));
  return record;
}

// Answers in the forms of the result column.
std::string answer_message(std::string_view message);
std::string answer_nothing();

// The bridge's rejection of a name that no operation handles.
std::string unknown_command_error(std::string_view name);

class CommandTable;

// The IPC handler that the shell calls for every admitted call (ShellHooks::ipc) with the
// argument object it parsed: dispatches, and rejects a name that no operation handles. `state` is
// null until the setup hook has registered it.
CommandReply handle_ipc_call(const CommandTable& table, Shell& shell, EventSink& events,
                              const AppState* state, const CallContext& context,
                              std::string_view command, const json::Value& args);

class CommandTable {
 public:
  using Operation = std::function<CommandReply(const CommandCall&)>;

  // Registers the operation behind one of the 29 names. A name outside the table, or one
  // registered twice, is a programming error and ends the process.
  void add(std::string_view name, Operation operation);

  // Runs the call's operation; nullopt when the name is not handled (unknown, or its
  // operation not registered), and then nothing has run.
  std::optional<CommandReply> dispatch(const CommandCall& call) const;

  // The bridge's view: a name that is not handled is rejected with an error naming it.
  CommandReply answer(const CommandCall& call) const;

 private:
  std::unordered_map<std::string, Operation> operations_;
};

}  // namespace marvento
