#pragma once

// The part of a window shell that has nothing to do with a platform: routing a page's call
// (capability check, the shell's built-in commands, the program's handler), the command queue
// and the listener registry, and fanning an event out to the pages admitted to hear it. Every
// shell keeps one and adds only how messages arrive and how answers and events reach a page.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/bridge_codec.hpp"
#include "shell/core/command_queue.hpp"
#include "shell/core/listener_registry.hpp"
#include "shell/shell.hpp"

namespace marvento {

// One page's share of an event: the script that hands it to the page's listeners.
struct EventDelivery {
  std::string window_label;
  std::uint64_t page = 0;
  std::vector<std::int64_t> ids;
  std::string script;
};

class ShellCore : public std::enable_shared_from_this<ShellCore> {
 public:
  // `owner` is the shell the hooks receive; it outlives every job the core runs.
  ShellCore(ShellHooks hooks, Shell& owner);

  const ShellHooks& hooks() const { return hooks_; }
  // Only before any call or window: a test shell takes its hooks after construction.
  void replace_hooks(ShellHooks hooks) { hooks_ = std::move(hooks); }
  CommandQueue& commands() { return commands_; }
  ListenerRegistry& pages() { return pages_; }
  const ListenerRegistry& pages() const { return pages_; }

  bool allowed(const CallContext& context, std::string_view command) const;
  bool opener_allows(std::string_view url) const;

  // On the command thread: one call from `page` of the context's window, judged by the address
  // that page had committed.
  IpcAnswer answer(const CallContext& context, std::uint64_t page, std::string_view command,
                             const json::Value& args);
  // The same for argument text (a test's call): the capability check comes before parsing.
  IpcAnswer answer_text(const CallContext& context, std::uint64_t page, std::string_view command,
                                  std::string_view args_json);
  // The same for a message as the bridge script sends it.
  IpcAnswer answer_message(const CallContext& context, std::uint64_t page, std::string_view message);

  // Queues the setup hook; `failed` runs on the command thread with its error. The core must
  // be held by a shared pointer (a job keeps it alive).
  void post_setup(std::function<void(std::string)> failed);

  // The pages that listen to `event` and may hear it; `deliver` hands the scripts over.
  Result<void> emit(std::string_view event, std::string_view payload_json,
                    const std::function<Result<void>(std::vector<EventDelivery>)>& deliver);

 private:
  IpcAnswer route(const CallContext& context, std::uint64_t page, std::string_view command,
                            const json::Value& args);
  Result<std::string> listen(const CallContext& context, std::uint64_t page, std::string_view command,
                             const json::Value& args);

  ShellHooks hooks_;
  Shell& owner_;
  CommandQueue commands_;
  ListenerRegistry pages_;
};

}  // namespace marvento
