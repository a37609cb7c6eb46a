/*
 * Routes a page's call to the operation registered under its name and decodes the arguments for
 * it. handle_ipc_call packs what the shell hands over into a CommandCall, and CommandTable looks
 * up the name and runs the operation found or rejects the call. The *_argument helpers return
 * either the value or an error text naming the key and the command. The map has no lock, so add
 * must not run while another thread dispatches.
 */
#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/json_text_reader.hpp"

namespace marvento {

namespace {

// Arguments that are not an object count as having no keys, so both cases give null. The pointer
// leads into call.args and lives no longer than it.
const json::Value* find_argument(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

bool is_command_name(std::string_view name) {
  return std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end();
}

std::string argument_error(const CommandCall& call, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason);
}

Result<Shell*> app_argument(const CommandCall& call) {
  if (call.app == nullptr) return fail(argument_error(call, "app", "the application is not available"));
  return call.app;
}

Result<EventSink*> events_argument(const CommandCall& call) {
  if (call.events == nullptr) {
    // Names `app` rather than `events`, so the page gets the same text as from app_argument.
    return fail(argument_error(call, "app", "the application is not available"));
  }
  return call.events;
}

Result<const AppState*> state_argument(const CommandCall& call) {
  if (call.state == nullptr) {
    return fail(argument_error(call, "state", "the application state is not registered"));
  }
  return call.state;
}

Result<std::string> text_argument(const CommandCall& call, std::string_view key) {
  const json::Value* value = find_argument(call, key);
  if (value == nullptr) return fail(argument_error(call, key, fmt::format("missing required key {}", key)));
  // A key that is present but null ends here as a wrong type; only optional_text_argument takes
  // null as none.
  if (!value->is_string()) {
    return fail(argument_error(call, key, json::invalid_type(json::describe_unexpected(*value), "a string")));
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text_argument(const CommandCall& call,
                                                          std::string_view key) {
  const json::Value* value = find_argument(call, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return fail(argument_error(call, key, json::invalid_type(json::describe_unexpected(*value), "a string")));
  }
  return std::optional<std::string>(value->get<std::string>());
}

std::string answer_message(std::string_view message) {
  std::string out;
  json::append_quoted(out, message);
  return out;
}

std::string answer_nothing() { return "null"; }

std::string unknown_command_error(std::string_view name) {
  return fmt::format("Unknown command {}", name);
}

CommandReply handle_ipc_call(const CommandTable& table, Shell& shell, EventSink& events,
                              const AppState* state, const CallContext& context,
                              std::string_view command, const json::Value& args) {
  // This object lives on the stack and holds views and references, so an operation that answers
  // later must not keep a reference to it.
  const CommandCall call{command, args, &shell, &events, context.window_label, context.page_url, state};
  return table.answer(call);
}

void CommandTable::add(std::string_view name, Operation operation) {
  // Checked before the emplace, which would silently keep the first operation on a duplicate name.
  // An empty operation would otherwise throw only when its command is called.
  if (!is_command_name(name) || operations_.contains(std::string(name)) || !operation) {
    // The name is a view that need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "marvento: invalid registration of the command %.*s\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  operations_.emplace(std::string(name), std::move(operation));
}

std::optional<CommandReply> CommandTable::dispatch(const CommandCall& call) const {
  auto it = operations_.find(std::string(call.command));
  if (it == operations_.end()) return std::nullopt;
  return it->second(call);
}

CommandReply CommandTable::answer(const CommandCall& call) const {
  if (auto answered = dispatch(call)) return std::move(*answered);
  return fail(unknown_command_error(call.command));
}

}  // namespace marvento
