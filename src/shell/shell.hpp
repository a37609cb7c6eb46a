#pragma once

// The one way the program touches windows. No GTK or WebKit type crosses this header, so
// everything above it compiles and is tested without a display (FakeShell in tests/fakes).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace marvento {

// Names a persistent web data store (cookies, local storage, caches). Windows opened with the
// same identifier share one store; no identifier means the application's default store.
using DataStoreId = std::array<std::uint8_t, 16>;

// The 32 lower-case hexadecimal digits that name the store's directory under "webdata".
std::string data_store_dir_name(const DataStoreId& id);

// A cookie as a web view's store holds it. Unset optionals are attributes the cookie does not
// carry; `expires` in Unix seconds (none: a session cookie).
struct WebCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<bool> secure;
  std::optional<bool> http_only;
  std::optional<std::int64_t> expires;
  std::optional<std::string> same_site;  // "Strict", "Lax" or "None"

  bool operator==(const WebCookie&) const = default;
};

enum class PageLoadKind { Started, Finished };

struct PageLoadEvent {
  std::string window_label;
  PageLoadKind kind = PageLoadKind::Started;
  std::string url;  // the address being loaded (Started) or the committed one (Finished)
};

// Window handlers run on the command thread, one at a time with the IPC calls.
using PageLoadHandler = std::function<void(const PageLoadEvent&)>;
using CloseHandler = std::function<void(const std::string& window_label)>;

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 800;   // inner size in logical pixels: the page's viewport
  int height = 600;
  bool visible = true;
  bool centered = false;
  bool focused = true;  // take the keyboard focus when shown
  std::string url = "about:blank";
  // Placed at document start into the top frame of every page the window loads, after the
  // bridge (frames inside a page never receive it). Empty for none.
  std::string init_script;
  std::optional<DataStoreId> data_store;
  // A directory of the window's own (a sign-in's session directory). The web data itself
  // lives in the store that `data_store` names, where a publish window of the same account
  // finds it again.
  std::optional<std::filesystem::path> data_dir;
  PageLoadHandler on_page_load;
  CloseHandler on_close;
};

// Who is calling through the bridge: the window and the URL the window had committed when the
// call arrived (never anything the page itself claims).
struct CallContext {
  std::string window_label;
  std::string page_url;
};

// The answer to a call that its hook could not give before returning: the slow part runs off
// the command thread and its continuation, queued back there with post_to_command_thread,
// finishes the answer. Copies share one answer. Calls that arrive meanwhile are answered.
class LaterAnswer {
 public:
  using Send = std::function<void(Result<std::string>)>;

  LaterAnswer();

  // The program's end, on the command thread: the answer goes to the page now; a second
  // finish is ignored. A later answer dropped unfinished answers kAnswerDroppedText.
  void finish(Result<std::string> answer) const;
  // Kept alive until the answer is finished (what the continuation borrows from its caller).
  void keep(std::shared_ptr<const void> borrowed) const;
  // The shell's end: where the answer goes; at once when it is already finished.
  void send_to(Send send) const;
  bool finished() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

inline constexpr std::string_view kAnswerDroppedText = "The command ended without an answer.";

// What a hook answers: now, or later.
using IpcAnswer = std::variant<Result<std::string>, LaterAnswer>;

// Hands the answer to `send`: at once, or when the later answer is finished.
void send_answer(IpcAnswer answer, LaterAnswer::Send send);

class Shell {
 public:
  virtual ~Shell() = default;

  // Every operation may be called from any thread. Those naming a window fail with a message
  // when no window has that label (it may have closed a moment ago).
  virtual Result<void> open_window(WindowOptions options) = 0;
  virtual Result<void> set_close_handler(std::string_view label, CloseHandler handler) = 0;
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  // The committed URL of the window's page ("about:blank" before anything committed).
  virtual Result<std::string> url(std::string_view label) = 0;
  virtual Result<std::string> title(std::string_view label) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> focus(std::string_view label) = 0;
  // The window's close handler runs afterwards on the command thread.
  virtual Result<void> close(std::string_view label) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Cookies of the window's web data store, in the store's order.
  virtual Result<std::vector<WebCookie>> cookies(std::string_view label) = 0;
  // A cookie without a domain belongs to the host of the window's current page.
  virtual Result<void> set_cookie(std::string_view label, const WebCookie& cookie) = 0;
  // Deletes the stored cookie with the same name, domain and path (a listed cookie as it was
  // listed identifies itself); deleting a cookie that is not stored succeeds.
  virtual Result<void> delete_cookie(std::string_view label, const WebCookie& cookie) = 0;
  // Every kind of website data of the window's store (shared by the store's windows).
  virtual Result<void> clear_browsing_data(std::string_view label) = 0;

  // Runs `script` in the page's top frame and answers its completion value as JSON text
  // ("null" for undefined or a value JSON cannot express); a thrown error fails with its text.
  virtual Result<std::string> evaluate_script(std::string_view label, std::string_view script) = 0;

  // Sends the event to the listeners of every page that the capability check admits for
  // event listening; other pages never see it.
  virtual Result<void> emit(std::string_view event, std::string_view payload_json) = 0;

  virtual Result<std::filesystem::path> data_dir() = 0;
  virtual Result<std::filesystem::path> log_dir() = 0;
  virtual Result<std::filesystem::path> resource_dir() = 0;

  // The system's default handler for the address (browser, mail, phone); only addresses the
  // opener scope allows.
  virtual Result<void> open_url(std::string_view url) = 0;

  // Queues `job` onto the command thread behind every call and handler queued before it: how
  // work that ran elsewhere comes back to program state. False once the shell has stopped, and
  // the job is dropped.
  virtual bool post_to_command_thread(std::function<void()> job) = 0;
};

// Built-in commands of the bridge; they pass the same capability check as the program's own.
inline constexpr std::string_view kEventListenCommand = "shell|event.listen";
inline constexpr std::string_view kEventUnlistenCommand = "shell|event.unlisten";
inline constexpr std::string_view kOpenUrlCommand = "shell|opener.open_url";
inline constexpr std::string_view kLogCommand = "shell|log";

// "Command {} not allowed by ACL".
std::string acl_refusal_text(std::string_view command);

// Whether the opener scope admits `url`: http, https, mailto and tel addresses.
bool opener_scheme_allowed(std::string_view url);

// What the program hands the shell. The shell calls every hook but `admit_page` on the command
// thread.
struct ShellHooks {
  // True when a call may go on: the capability table admits it, or the name is neither a
  // built-in nor one of the program's commands (the IPC handler then answers it as unknown).
  std::function<bool(std::string_view window_label, std::string_view page_url, std::string_view command)>
      allowed;
  // Answers one admitted call of the program's commands: the JSON result text, or the error
  // text that the page's promise is rejected with, now or as a LaterAnswer. `args` was parsed
  // once, on arrival.
  std::function<IpcAnswer(Shell& shell, const CallContext& context, std::string_view command,
                          const nlohmann::json& args)>
      ipc;
  // Runs once, after the main window exists and before any call is answered. A failure ends
  // the shell's run with that message.
  std::function<Result<void>(Shell& shell)> setup;
  // Runs once, in the run that goes on, before the main window is made: the program's hold on
  // what it must not share with another run. A failure ends the run with that message before
  // any window exists. Unset claims nothing.
  std::function<Result<void>()> claim;
  // Runs instead of all the rest when this run found the program already running under its
  // application id and handed its start over (that run's main window came forward). A failure
  // ends the run with that message. Unset: the hand-over is the run's success.
  std::function<Result<void>()> handed_over;
  // The opener scope; unset means opener_scheme_allowed.
  std::function<bool(std::string_view url)> opener_allows;
  // Asked as a page commits, on the shell's own thread (so it must not block): a failure stops
  // the page, shows the message in its place, and no call or event reaches the page. Unset
  // admits every page.
  std::function<Result<void>(std::string_view url)> admit_page;
};

// A file of the embedded site, looked up by request path (called on the shell's own thread,
// so it must not block).
struct AppResource {
  int status = 200;
  std::string content_type;
  std::string body;
};
using ResourceLookup = std::function<std::optional<AppResource>(std::string_view path)>;

// The embedded site's origin; pages there are the program's own.
inline constexpr std::string_view kAppOrigin = "app://localhost";

}  // namespace marvento
