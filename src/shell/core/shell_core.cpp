/*
 * Takes a page's call through the capability check and on to a built-in command or the program's
 * handler, and sends events the other way. The answer functions differ in the form of their input,
 * but each checks the capability before route(), which does no such check itself. Listen calls
 * fill the registry that emit() later reads to find its receivers. The hooks decide what is
 * admitted, and the owner shell opens addresses.
 */
#include "shell/core/shell_core.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace marvento {

ShellCore::ShellCore(ShellHooks hooks, Shell& owner) : hooks_(std::move(hooks)), owner_(owner) {}

bool ShellCore::allowed(const CallContext& context, std::string_view command) const {
  // Without an `allowed` hook every call is refused.
  return hooks_.allowed && hooks_.allowed(context.window_label, context.page_url, command);
}

bool ShellCore::opener_allows(std::string_view url) const {
  return hooks_.opener_allows ? hooks_.opener_allows(url) : opener_scheme_allowed(url);
}

IpcAnswer ShellCore::answer_message(const CallContext& context, std::uint64_t page,
                                              std::string_view message) {
  // Decoding has to come before the capability check here, because the command name is inside the
  // message.
  auto call = decode_bridge_call(message);
  if (!call) return fail(std::move(call).error());
  return answer(context, page, call->command, call->args);
}

Result<std::string> ShellCore::listen(const CallContext& context, std::uint64_t page, std::string_view command,
                                      const json::Value& args) {
  const bool listening = command == kEventListenCommand;
  // The two commands name the same listener id differently in their arguments.
  const char* id_key = listening ? "handler" : "eventId";
  // Arguments that aren't an object yield end(), so they fail the same check as a missing member.
  // The id must be a JSON integer: 3 passes, "3" and 3.5 don't. Unlisten needs the event member
  // too, although removal goes by id alone.
  auto event = args.is_object() ? args.find("event") : args.end();
  auto id = args.is_object() ? args.find(id_key) : args.end();
  if (event == args.end() || !event->is_string() || id == args.end() || !id->is_number_integer())
    return fail(fmt::format("Invalid arguments for {}", command));
  if (listening) {
    MARVENTO_TRY_VOID(pages_.listen(context.window_label, page, id->get<std::int64_t>(), event->get<std::string>()));
  } else {
    MARVENTO_TRY_VOID(pages_.unlisten(context.window_label, page, id->get<std::int64_t>()));
  }
  // A successful answer is JSON text, so a command without a result answers null.
  return std::string("null");
}

IpcAnswer ShellCore::answer(const CallContext& context, std::uint64_t page, std::string_view command,
                                      const json::Value& args) {
  if (!allowed(context, command)) return fail(acl_refusal_text(command));
  return route(context, page, command, args);
}

IpcAnswer ShellCore::answer_text(const CallContext& context, std::uint64_t page, std::string_view command,
                                           std::string_view args_json) {
  // A refused caller gets the refusal even when its argument text is malformed.
  if (!allowed(context, command)) return fail(acl_refusal_text(command));
  auto args = parse_call_args(command, args_json);
  if (!args) return fail(std::move(args).error());
  return route(context, page, command, *args);
}

IpcAnswer ShellCore::route(const CallContext& context, std::uint64_t page, std::string_view command,
                                     const json::Value& args) {
  // Built-in names are matched first, so the program's handler never receives them.
  if (command == kEventListenCommand || command == kEventUnlistenCommand) return listen(context, page, command, args);
  if (command == kOpenUrlCommand) {
    auto url = args.is_object() ? args.find("url") : args.end();
    if (url == args.end() || !url->is_string()) return fail(fmt::format("Invalid arguments for {}", command));
    if (auto opened = owner_.open_url(url->get_ref<const std::string&>()); !opened) return fail(opened.error());
    return std::string("null");
  }
  if (command == kLogCommand) {
    auto message = args.is_object() ? args.find("message") : args.end();
    // A missing or non-text message is skipped, and the call still succeeds.
    if (message != args.end() && message->is_string())
      spdlog::info("[{}] {}", context.window_label, message->get_ref<const std::string&>());
    return std::string("null");
  }
  if (!hooks_.ipc) return fail(fmt::format("Unknown command {}", command));
  return hooks_.ipc(owner_, context, command, args);
}

void ShellCore::post_setup(std::function<void(std::string)> failed) {
  // First job of the command thread: no call is answered before the setup hook returned.
  commands_.post([self = shared_from_this(), failed = std::move(failed)] {
    // Without a setup hook the job ends quietly and `failed` isn't called.
    if (!self->hooks_.setup) return;
    if (auto result = self->hooks_.setup(self->owner_); !result) failed(result.error());
  });
}

Result<void> ShellCore::emit(std::string_view event, std::string_view payload_json,
                             const std::function<Result<void>(std::vector<EventDelivery>)>& deliver) {
  // Encoding comes first, so a payload that isn't JSON fails even when no page listens.
  auto encoded = MARVENTO_TRY(EncodedEvent::make(event, payload_json));
  std::vector<EventDelivery> deliveries;
  // The list is a copy and the registry's lock is already released, so the hook and `deliver` may
  // use the registry.
  for (auto& listeners : pages_.listening_to(event)) {
    CallContext context{listeners.window_label, listeners.page.bridge_url};
    // The right to listen is checked again at each event, against the address the page committed;
    // a refused page is skipped without an error.
    if (!allowed(context, kEventListenCommand)) continue;
    // The script must be built before the ids are moved into the delivery.
    std::string script = encoded.delivery_script(listeners.ids);
    deliveries.push_back(EventDelivery{std::move(listeners.window_label), listeners.page.page,
                                       std::move(listeners.ids), std::move(script)});
  }
  // With no receiver the event counts as delivered and `deliver` isn't called.
  if (deliveries.empty()) return {};
  return deliver(std::move(deliveries));
}

}  // namespace marvento
