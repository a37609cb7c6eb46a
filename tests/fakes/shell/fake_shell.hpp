#pragma once

// An in-memory Shell for tests and the headless harness: it records what the program asks of
// windows, keeps cookies per data store, and lets the test play the part of the pages (IPC
// calls, page loads, a user closing a window) and of a failing web view.

#include <functional>
#include <memory>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/shell_core.hpp"
#include "shell/shell.hpp"

namespace marvento {

class FakeShell final : public Shell {
 public:
  struct Window {
    WindowOptions options;  // as opened (handlers included)
    std::string url;        // committed
    std::string title;
    bool visible = false;
    int show_count = 0;
    int focus_count = 0;
    int clear_count = 0;  // clear_browsing_data calls
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;  // evaluate_script calls, in order
    std::vector<std::string> listening;  // events the current page listens to, one per listener
    // Events delivered into the current page: the event, the listener ids, the payload.
    struct Heard {
      std::string event;
      std::vector<std::int64_t> ids;
      std::string payload;
    };
    std::vector<Heard> heard;
    std::optional<std::string> refused;  // why the committed page failed admission
  };

  struct EmittedEvent {
    std::string event;
    std::string payload;
    std::vector<std::string> delivered_to;  // labels of the windows admitted to hear it
  };

  // Directories are `root`/data, `root`/logs and `root`/resources; an empty root makes them fail.
  explicit FakeShell(std::filesystem::path root = {});

  // --- Scripting ----------------------------------------------------------------------------
  void set_hooks(ShellHooks hooks);
  // Asked before every operation on a window (op: "open", "navigate", "url", "title", "show",
  // "focus", "close", "cookies", "set_cookie", "delete_cookie", "clear", "evaluate", "emit",
  // "open_url"); a message makes that call fail with it.
  void set_fault(std::function<std::optional<std::string>(std::string_view op, std::string_view label)> fault);
  // Runs at the start of every open_window, outside the shell's lock, so it may hold the call
  // (a window the system is slow to make) while other threads use the shell.
  void set_open_gate(std::function<void(std::string_view label)> gate);
  // The same at the start of every navigate.
  void set_navigate_gate(std::function<void(std::string_view label)> gate);
  // Answers evaluate_script; unset answers "null".
  void set_script_responder(std::function<Result<std::string>(std::string_view label, std::string_view script)> responder);
  // When on, open_window and navigate queue a Started and a Finished page load for the URL.
  void set_auto_page_loads(bool on);

  // --- Playing the pages and the user ---------------------------------------------------------
  // Runs the setup hook.
  Result<void> run_setup();
  // A call from the page the window shows, as the bridge makes it: it joins the command queue
  // behind what is queued, and is judged by the page the window had when it called (capability
  // check with the committed URL, built-ins, then the IPC hook). Queued handlers run afterwards.
  // Called from inside a queued job (a handler, the setup hook) it is answered at once. A later
  // answer is waited for, running what its continuation queues.
  Result<std::string> invoke(std::string_view label, std::string_view command, std::string_view args_json = "{}");
  // The same call without waiting: `answered` runs when the queue reaches it (run_queued), or
  // for a later answer when the job that finishes it has run.
  void post_call(std::string_view label, std::string_view command, std::string_view args_json,
                 std::function<void(Result<std::string>)> answered);
  // A page load in the window; Finished commits `url` first (a new page, a reload too, hears
  // no events of the old one).
  void fire_page_load(std::string_view label, PageLoadKind kind, std::string_view url);
  // The user closes the window: it goes away and its close handler runs.
  void fire_user_close(std::string_view label);
  void set_page(std::string_view label, std::string_view url, std::string_view title);
  // Handlers the shell's own operations caused (close, automatic page loads), in order.
  void run_queued();

  // --- Inspection -------------------------------------------------------------------------
  std::optional<Window> window(std::string_view label) const;
  std::vector<std::string> closed_windows() const;  // in closing order
  std::vector<WebCookie> store_cookies(const std::optional<DataStoreId>& store) const;
  void put_store_cookie(const std::optional<DataStoreId>& store, WebCookie cookie);
  std::vector<EmittedEvent> emitted() const;
  std::vector<std::string> opened_urls() const;
  // The window that last took the keyboard focus and is still open; empty for none.
  std::string focused_window() const;

  // --- Shell ------------------------------------------------------------------------------
  Result<void> open_window(WindowOptions options) override;
  Result<void> set_close_handler(std::string_view label, CloseHandler handler) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<std::string> url(std::string_view label) override;
  Result<std::string> title(std::string_view label) override;
  Result<void> show(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> close(std::string_view label) override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<std::vector<WebCookie>> cookies(std::string_view label) override;
  Result<void> set_cookie(std::string_view label, const WebCookie& cookie) override;
  Result<void> delete_cookie(std::string_view label, const WebCookie& cookie) override;
  Result<void> clear_browsing_data(std::string_view label) override;
  Result<std::string> evaluate_script(std::string_view label, std::string_view script) override;
  Result<void> emit(std::string_view event, std::string_view payload_json) override;
  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> log_dir() override;
  Result<std::filesystem::path> resource_dir() override;
  Result<void> open_url(std::string_view url) override;
  bool post_to_command_thread(std::function<void()> job) override;

 private:
  using Lock = std::unique_lock<std::mutex>;
  // Posts `job` and runs the queue; a job posted from inside a queued job runs after it.
  void run_job(std::function<void()> job);
  CallContext arrival(const Lock&, std::string_view label, std::uint64_t& page) const;
  Result<Window*> find(const Lock&, std::string_view op, std::string_view label);
  std::optional<std::string> fault_for(std::string_view op, std::string_view label) const;
  static std::string store_key(const std::optional<DataStoreId>& store);
  void queue_page_loads(const Lock&, const Window& window, const std::string& url);
  Result<std::filesystem::path> dir(std::string_view name) const;
  void commit(const Lock&, Window& window, std::string_view url);

  mutable std::mutex mutex_;
  std::filesystem::path root_;
  ShellHooks hooks_;
  std::shared_ptr<ShellCore> core_;
  std::function<std::optional<std::string>(std::string_view, std::string_view)> fault_;
  std::function<Result<std::string>(std::string_view, std::string_view)> responder_;
  std::function<void(std::string_view)> open_gate_;
  std::function<void(std::string_view)> navigate_gate_;
  bool auto_page_loads_ = false;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::string> closed_;
  std::map<std::string, std::vector<WebCookie>> stores_;
  std::vector<EmittedEvent> emitted_;
  std::vector<std::string> opened_urls_;
  std::string focused_;
};

}  // namespace marvento
