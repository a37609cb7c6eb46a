/*
 * Puts together what the window shell is started with, and builds the application context it rests
 * on. build_context_on_thread either returns a context or ends the process. make_shell_start then
 * prepares the data directory, copies names and versions out of the context and gathers the hooks
 * and the resource lookup. Those callbacks keep pointers and references to the context and the
 * managed state, and the IPC hook asks for the state afresh on each call.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/commands.hpp"
#include "app/page_trust.hpp"
#include "commands/shell_event_sink.hpp"
#include "storage/paths.hpp"
#include "app_identity.hpp"

namespace marvento {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Lives on the caller's stack and is filled by the worker thread. The caller reads it only after
// the join, so it needs no lock.
struct ContextJob {
  std::function<Result<AppContext>()> build;
  std::optional<Result<AppContext>> result;
  std::string panic;
};

// Exceptions become text here, since one that left a thread's start routine would terminate the
// process before the caller could report it.
void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result = job->build();
  } catch (const std::exception& error) {
    job->panic = error.what();
  } catch (...) {
    job->panic = "unknown exception";
  }
  return nullptr;
}

}  // namespace

[[noreturn]] void fatal(const std::string& message, int status) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(status);
}

AppContext build_context_on_thread(std::function<Result<AppContext>()> build) {
  ContextJob job{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, so strerror is given that
  // value.
  if (started != 0)
    fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(started)), 101);
  pthread_join(thread, nullptr);

  if (!job.panic.empty())
    fatal(fmt::format("creating the generated application context panicked: {}", job.panic), 101);
  // Covers both a missing result and a result that holds an error. The result can be missing with
  // an empty panic when the exception's what() was empty; that case reads "no context".
  if (!job.result || !*job.result)
    fatal(fmt::format("creating the generated application context panicked: {}",
                      job.result ? job.result->error() : std::string("no context")),
          101);
  return std::move(**job.result);
}

WindowOptions main_window_options(const WindowConfig& config) {
  WindowOptions options;
  options.label = config.label;
  options.title = config.title;
  options.width = config.width;
  options.height = config.height;
  options.visible = config.visible;
  options.focused = config.focus;
  options.centered = false;
  // The two parts are joined as they stand; no separator is put between them.
  options.url = std::string(kAppOrigin) + config.url;
  return options;
}

ShellHooks make_shell_hooks(const AppContext& context, ManagedState& managed, const DesktopPlatform& platform,
                            const RunOptions& options) {
  // The hooks copy this pointer, so they read the caller's own table for as long as the shell
  // runs.
  const CapabilityTable* capabilities = &context.capabilities;
  ShellHooks hooks;
  hooks.allowed = [capabilities](std::string_view label, std::string_view page_url, std::string_view command) {
    return capabilities->admit(command, label, page_url) != Admission::Refused;
  };
  // Built once and shared: std::function needs a copyable callable, and all its copies then use
  // the same table.
  auto commands = std::make_shared<const CommandTable>(build_command_table(platform));
  hooks.ipc = [commands, &managed](Shell& shell, const CallContext& call, std::string_view command,
                                   const json::Value& args) -> IpcAnswer {
    auto events = std::make_shared<ShellEventSink>(shell);
    // A copy taken under the lock of ManagedState and kept for this call. Until the setup hook has
    // finished it is empty, and the handler gets a null pointer.
    const auto state = managed.get();
    auto reply = handle_ipc_call(*commands, shell, *events, state ? &*state : nullptr, call, command, args);
    // A continuation still emits through this sink.
    if (auto* later = std::get_if<LaterAnswer>(&reply)) later->keep(events);
    return reply;
  };
  hooks.setup = [&managed](Shell& shell) { return run_setup_hook(shell, managed); };
  hooks.claim = [&managed] { return managed.claim_data_directory(); };
  // Every switch there is shapes how the program starts (automation is allowed as its web
  // context is made, for the driver that started it), so a running program takes none.
  hooks.handed_over = [&managed, untaken = run_switches(options)]() -> Result<void> {
    std::fprintf(stdout, "Marvento is already running with this data directory: its window was brought forward.\n");
    std::fflush(stdout);
    // A plain second start ends well here. With --automation the list holds that switch, so
    // end_with stores the message and fails, and run prints it in place of the shell's own error.
    if (untaken.empty()) return {};
    return managed.end_with(fmt::format(
        "The running program did not take {}: a program takes its switches only as it starts. Close it and start "
        "again, or start on another data directory (another XDG_DATA_HOME).",
        fmt::join(untaken, " ")));
  };
  hooks.opener_allows = [capabilities](std::string_view url) { return capabilities->opener_allows(url); };
  hooks.admit_page = check_page_commit;
  return hooks;
}

// Holds the table by reference, so the table must outlive the lookup. A path the table does not
// serve gives nullopt, not an AppResource with an error status.
ResourceLookup make_resource_lookup(const EmbeddedTable& assets) {
  return [&assets](std::string_view path) -> std::optional<AppResource> {
    auto served = serve_embedded(assets, path);
    if (!served) return std::nullopt;
    return AppResource{200, std::move(served->content_type), std::move(served->body)};
  };
}

Result<ShellStart> make_shell_start(const AppContext& context, ManagedState& managed, const DesktopPlatform& platform,
                                    const RunOptions& options) {
  ShellStart start;
  start.app_id = std::string(kAppIdentifier);
  start.instance_id = MARVENTO_TRY(managed.prepare_data_directory());
  start.app_name = context.package.product_name;
  const SemanticVersion& version = context.package.version;
  start.app_version[0] = static_cast<unsigned>(version.major);
  start.app_version[1] = static_cast<unsigned>(version.minor);
  start.app_version[2] = static_cast<unsigned>(version.patch);
  // The configuration must list at least one window, as front() on an empty list is undefined.
  // Later entries are not used here.
  start.main_window = main_window_options(context.windows.front());
  start.hooks = make_shell_hooks(context, managed, platform, options);
  start.dirs = storage_shell_dirs();
  start.resources = make_resource_lookup(*context.assets);
  start.automation = options.automation;
  return start;
}

}  // namespace marvento
