// Runs an injected script in a real window of the program's shell and hands every bridge call
// to the test process, which answers it. One JSON message per line; stdout carries only these.
//
//   marvento-script-runner --url U --script FILE [--width W] [--height H] [--hidden]
//
// stdout: {"call":{"id":N,"command":…,"args":…,"url":…}}   (the call waits for its answer)
//         {"load":{"state":"started"|"finished","url":…}}
//         {"evaluated":{"id":N,"ok":<json>}} | {"evaluated":{"id":N,"error":"text"}}
//         {"closed":true}                                    (the page called window.close())
// stdin:  {"answer":{"id":N,"ok":<json>}} | {"answer":{"id":N,"error":"text"}}
//         {"evaluate":{"id":N,"script":"js"}}
//         {"quit":true}                                      (so does the end of stdin)

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "shell/gtk/gtk_shell.hpp"

namespace {

using nlohmann::json;
using marvento::Result;

constexpr const char* kLabel = "script-runner";
constexpr const char* kTitle = "Script runner";

// Shared by the evaluator thread and the shell's callbacks, which both call emit; holding it
// across write and flush keeps one message from landing inside another.
std::mutex out_mutex;
// The protocol's own copy of stdout; fd 1 itself goes to stderr, so nothing that GLib, GTK or
// WebKit's child processes print there can break a line of the protocol.
FILE* protocol = stdout;

// Puts one message on one line. The dump is compact and JSON escapes line breaks inside strings,
// so the newline added here is the sole one. Invalid UTF-8 becomes the replacement character,
// where the default handler would throw. The flush is needed because a piped stream is fully
// buffered and the test would wait for a line still held here.
void emit(const json& message) {
  std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), protocol);
  std::fflush(protocol);
}

// _Exit skips static destructors and exit handlers and need not flush stdio, so both streams are
// flushed by hand first.
[[noreturn]] void finish(int status) {
  std::fflush(protocol);
  std::fflush(stderr);
  // Threads may still wait on stdin or on an answer; nothing of them needs tearing down.
  std::_Exit(status);
}

// Calls waiting for the test's answer, by id.
class Answers {
 public:
  // Blocks the calling thread until answer() fills the entry for this id or quit() is called. The
  // entry is registered and the lock held before the call is emitted, so even an immediate answer
  // finds its id and cannot slip past the wait.
  Result<std::string> ask(const std::string& command, const json& args, const std::string& url) {
    std::unique_lock lock(mutex_);
    if (quitting_) return std::unexpected(std::string("The script runner is quitting."));
    const std::int64_t id = next_id_++;
    pending_[id] = std::nullopt;
    emit({{"call", {{"id", id}, {"command", command}, {"args", args}, {"url", url}}}});
    // Several callers can wait on this one condition variable, so each wake-up checks the caller's
    // own id again.
    changed_.wait(lock, [&] { return quitting_ || pending_[id].has_value(); });
    auto answer = std::move(pending_[id]);
    pending_.erase(id);
    // An entry still empty after the wait means quit() woke it. An answer stored before quitting
    // is still handed back.
    if (!answer) return std::unexpected(std::string("The script runner is quitting."));
    return std::move(*answer);
  }

  // Accepts the first answer for a waiting id. An unknown id, or one already filled but not yet
  // collected by ask(), is logged and dropped, so a second answer cannot replace the first.
  void answer(std::int64_t id, Result<std::string> result) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second) {
      spdlog::warn("An answer for call {}, which is not waiting.", id);
      return;
    }
    it->second = std::move(result);
    changed_.notify_all();
  }

  // The flag stays set, so calls now waiting end with an error and later ones are turned away
  // before they emit anything.
  void quit() {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t next_id_ = 1;
  bool quitting_ = false;
  // An empty optional means still waiting. A filled one holds the test's decision, which may
  // itself be an error.
  std::map<std::int64_t, std::optional<Result<std::string>>> pending_;
};

// Evaluations run one at a time off the reader thread, so answers keep flowing meanwhile.
class Evaluator {
 public:
  // thread_ is declared last, so the mutex, condition and queue that loop() uses exist before it
  // starts. The loop never returns, so this object must live until the process ends.
  explicit Evaluator(marvento::Shell& shell) : shell_(shell), thread_([this] { loop(); }) { thread_.detach(); }

  void push(std::int64_t id, std::string script) {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(id, std::move(script));
    ready_.notify_one();
  }

 private:
  // Takes jobs in the order they were pushed. The lock covers just the queue, not the evaluation,
  // so push() does not stall the reader behind a slow script.
  void loop() {
    for (;;) {
      std::pair<std::int64_t, std::string> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      auto result = shell_.evaluate_script(kLabel, job.second);
      if (!result) {
        emit({{"evaluated", {{"id", job.first}, {"error", result.error()}}}});
        continue;
      }
      // Parses without exceptions. A result of 3 is sent as the number 3, while text that is not
      // JSON is reported as null.
      auto value = json::parse(*result, nullptr, false);
      emit({{"evaluated", {{"id", job.first}, {"ok", value.is_discarded() ? json() : value}}}});
    }
  }

  marvento::Shell& shell_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::int64_t, std::string>> queue_;
  std::thread thread_;
};

// A failed load says little through the shell; its reason goes to stderr for the test's log.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  spdlog::warn("Loading {} failed: {}", uri ? uri : "", error ? error->message : "");
  // FALSE marks the signal as not handled, so logging here leaves WebKit's own treatment of the
  // failure in place.
  return FALSE;
}

gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer) {
  // The flags are a bit set, so one value can carry several reasons at once.
  spdlog::warn("Loading {} failed: the certificate was refused (flags {:#x})", uri ? uri : "", static_cast<unsigned>(flags));
  return FALSE;
}

// Reached both from the notify signal and by a direct call for a window that is new in the list,
// with a child that may be null or some other widget.
void on_window_child(GObject* window, GParamSpec*, gpointer) {
  GtkWidget* child = gtk_window_get_child(GTK_WINDOW(window));
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return;
  // The mark on the view keeps a second visit from connecting the handlers again, which would log
  // a failure twice.
  if (g_object_get_data(G_OBJECT(child), "marvento-runner-watch")) return;
  g_object_set_data(G_OBJECT(child), "marvento-runner-watch", GINT_TO_POINTER(1));
  g_signal_connect(child, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(child, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), nullptr);
}

// Looks at just the inserted range and ignores removals: position 2 with one item added visits
// index 2.
void on_toplevels_changed(GListModel* model, guint position, guint, guint added, gpointer) {
  for (guint i = position; i < position + added; ++i) {
    GObject* window = G_OBJECT(g_list_model_get_item(model, i));
    if (GTK_IS_WINDOW(window)) {
      g_signal_connect(window, "notify::child", G_CALLBACK(on_window_child), nullptr);
      // A child set before the signal was connected sends no notification, so the present one is
      // checked at once.
      on_window_child(window, nullptr, nullptr);
    }
    // g_list_model_get_item returned a reference of our own, released here; the signal connection
    // does not depend on it.
    g_object_unref(window);
  }
}

// An empty url or script_path counts as not given, and parse_options then refuses the command
// line.
struct Options {
  std::string url;
  std::string script_path;
  int width = 1280;
  int height = 900;
  bool hidden = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value it reads: for "--url U --hidden", i goes from 1 to 2 and the loop
    // goes on at 3 with --hidden.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--hidden") {
      options.hidden = true;
      continue;
    }
    if (!(v = value())) return std::nullopt;
    try {
      if (arg == "--url") options.url = *v;
      else if (arg == "--script") options.script_path = *v;
      else if (arg == "--width") options.width = std::stoi(*v);
      else if (arg == "--height") options.height = std::stoi(*v);
      else return std::nullopt;
    } catch (const std::exception&) {
      // std::stoi throws for text that does not start with a number and for one too large for int;
      // both end in the usage message.
      return std::nullopt;
    }
  }
  if (options.url.empty() || options.script_path.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // The duplicate must be taken before dup2 overwrites fd 1, or the way to the test process would
  // be lost. If dup fails, the protocol stays on the ordinary stdout.
  if (int fd = dup(STDOUT_FILENO); fd >= 0) {
    if (FILE* copy = fdopen(fd, "w")) protocol = copy;
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  spdlog::set_default_logger(spdlog::stderr_color_mt("script-runner"));
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: marvento-script-runner --url U --script FILE [--width W] [--height H] [--hidden]\n");
    // Status 2 stands for a bad command line or an unreadable script; 1 for a missing display or a
    // shell that failed to run.
    return 2;
  }
  std::ifstream file(options->script_path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "script-runner: cannot read %s\n", options->script_path.c_str());
    return 2;
  }
  std::ostringstream script;
  script << file.rdbuf();

  Answers answers;
  // The opener below needs the shell, yet it is part of the config the shell is built from. It
  // captures this pointer by reference, and the pointer is set once the shell exists.
  marvento::GtkShell* shell_ptr = nullptr;

  marvento::GtkShellConfig config;
  config.app_id = "com.halvik.marvento.ScriptRunner";
  config.dirs = marvento::storage_shell_dirs();
  config.app_name = kTitle;
  auto& window = config.main_window;
  window.label = kLabel;
  window.title = kTitle;
  window.width = options->width;
  window.height = options->height;
  window.visible = !options->hidden;
  window.url = options->url;
  window.init_script = script.str();
  // A page's window.close() reaches the shell, which closes the window as the user would.
  window.on_close = [](const std::string&) { emit({{"closed", true}}); };
  window.on_page_load = [](const marvento::PageLoadEvent& event) {
    const char* state = event.kind == marvento::PageLoadKind::Started ? "started" : "finished";
    emit({{"load", {{"state", state}, {"url", event.url}}}});
  };
  // Turns no call away, whatever its window, address or command. A test refuses a call by
  // answering it with an error.
  config.hooks.allowed = [](std::string_view, std::string_view, std::string_view) { return true; };
  config.hooks.ipc = [&answers](marvento::Shell&, const marvento::CallContext& context, std::string_view command,
                                const json& args) -> Result<std::string> {
    // Holds the thread that runs this hook until the answer arrives, which is why stdin is read on
    // a thread of its own.
    return answers.ask(std::string(command), args, context.page_url);
  };
  // A test never hands an address to the desktop: the opener becomes a call the test answers.
  config.system_open = [&answers, &shell_ptr](std::string_view url) -> Result<void> {
    std::string page = shell_ptr ? shell_ptr->url(kLabel).value_or("") : "";
    auto answered = answers.ask("shell|opener.open_url", json{{"url", std::string(url)}}, page);
    // Success or error is what counts here; the value of an "ok" answer is dropped.
    if (!answered) return std::unexpected(answered.error());
    return {};
  };

  marvento::GtkShell shell(std::move(config));
  shell_ptr = &shell;

  if (!gtk_init_check()) {
    std::fprintf(stderr, "script-runner: GTK could not open a display\n");
    return 1;
  }
  // The list reports just the changes made after this connection, so it is set up before
  // shell.run().
  g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(on_toplevels_changed), nullptr);

  Evaluator evaluator(shell);
  // Leaves the loop on "quit" or at the end of stdin. Bad lines are logged and skipped, so one of
  // them does not end the run. If a message holds several keys, "answer" is taken before
  // "evaluate", and that before "quit".
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto message = json::parse(line, nullptr, false);
      if (message.is_discarded() || !message.is_object()) {
        spdlog::warn("Ignored a line that is not a JSON object: {}", line);
        continue;
      }
      if (message.contains("answer")) {
        const auto& a = message["answer"];
        if (!a.is_object() || !a.contains("id") || !a["id"].is_number_integer()) {
          spdlog::warn("Ignored a malformed answer: {}", line);
          continue;
        }
        // "error" wins over "ok", and an error that is not a string is passed on as its JSON text.
        // An answer with neither, such as {"id":4}, resolves the call with null.
        if (a.contains("error"))
          answers.answer(a["id"], std::unexpected(a["error"].is_string() ? a["error"].get<std::string>()
                                                                         : a["error"].dump()));
        else
          answers.answer(a["id"], a.contains("ok") ? a["ok"].dump() : std::string("null"));
      } else if (message.contains("evaluate")) {
        const auto& e = message["evaluate"];
        if (!e.is_object() || !e.contains("id") || !e["id"].is_number_integer() || !e.contains("script") ||
            !e["script"].is_string()) {
          spdlog::warn("Ignored a malformed evaluation: {}", line);
          continue;
        }
        evaluator.push(e["id"], e["script"]);
      } else if (message.contains("quit")) {
        break;
      } else {
        spdlog::warn("Ignored an unknown message: {}", line);
      }
    }
    // Waiting calls end first: the command thread must be free to run the close handler.
    answers.quit();
    // If the close is refused, there is no closing to wait for, so the process ends at once.
    if (!shell.close(kLabel)) finish(0);
    // When the window closes in time and run() returns, main ends the process during this sleep
    // and the warning is not reached.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    spdlog::warn("The window did not close within 5 s; leaving anyway.");
    finish(0);
  });
  // The reader may sit in getline for as long as stdin stays open, so joining it could hang.
  reader.detach();

  auto ran = shell.run();
  if (!ran) {
    std::fprintf(stderr, "script-runner: %s\n", ran.error().c_str());
    finish(1);
  }
  // Leaving through finish keeps answers, shell and evaluator alive for the detached threads that
  // hold references to them; a plain return would destroy them first.
  finish(0);
}
