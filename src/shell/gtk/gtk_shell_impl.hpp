#pragma once

// GtkShell's inside, shared by its source files (windows, bridge, cookies, the app scheme).
// Everything here but the thread helpers runs on the GTK thread.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/url.hpp"
#include "shell/core/shell_core.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace marvento {

inline constexpr const char* kBridgeWorld = "marvento-bridge";
inline constexpr const char* kStoppedText = "The window shell has stopped.";

// Takes a string GLib allocated.
std::string take_string(char* text);
// The error's message (freeing the error).
std::string error_text(GError* error);

// A waited-for answer from the GTK thread.
template <class T>
struct Waiter {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Result<T>> value;

  void fulfil(Result<T> result) {
    std::lock_guard lock(mutex);
    if (!value) value = std::move(result);
    ready.notify_all();
  }
};

template <class T>
using Done = std::function<void(Result<T>)>;

struct GtkWin {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitNetworkSession* session = nullptr;
  std::string store;  // the name `session` is held under in Impl::sessions
  std::string committed;
  bool refused = false;    // the committed page failed admission: it gets no bridge
  std::uint64_t page = 0;  // the registry's number of the page it shows
  PageLoadHandler on_page_load;
  CloseHandler on_close;
  int inner_width = 0;
  int inner_height = 0;
  guint fit_tick = 0;
  bool offscreen = false;  // mapped out of sight: a hidden window whose page still lays out
  bool centered = false;   // placed in the middle of its monitor when shown
  // A window opened on a blank page appears with its first page (or a moment later at the
  // latest): the first frames of windows opened side by side held up the loop, and with it
  // their cookie calls and the starts of their pages.
  enum class Appearance { None, Present, Show, Offscreen };
  Appearance deferred = Appearance::None;
  guint appear_source = 0;

  // The address calls and events are judged by: none for a refused page, so nothing admits it.
  std::string bridge_url() const { return refused ? std::string() : committed; }
};

// An answer on its way back into a page.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* js = nullptr;
  std::string encoded;
};

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  GtkShellConfig config;
  GtkShell* owner = nullptr;
  std::shared_ptr<ShellCore> core;

  // GTK thread only.
  GtkApplication* app = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> windows;
  // A data store's session lives while a window or a cookie call uses it; closed, its store
  // stays on disk for the next window of that account.
  struct StoreUse {
    WebKitNetworkSession* session = nullptr;
    int users = 0;
  };
  std::map<std::string, StoreUse, std::less<>> sessions;
  guint trim_source = 0;  // the heap trim after closed windows, while one is due
  std::optional<std::string> run_error;
  bool activated = false;  // a later activation is a second start handing over
  bool primary = false;    // "startup" ran: this run is the one that goes on under the id

  std::thread::id gtk_thread;
  std::atomic<bool> stopped{false};

  // Answers from the command thread, handed over to the GTK thread in batches: one wake-up of
  // a source that lives as long as the loop, no allocation per answer.
  std::mutex reply_mutex;
  std::vector<PendingReply> replies;
  std::vector<PendingReply> flushing;  // GTK thread: the batch being answered
  bool reply_scheduled = false;
  GSource* reply_source = nullptr;  // null before and after the loop

  bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread; }

  // --- Threads (gtk_shell.cpp, and the waits below) ---------------------------------------------
  bool post_to_gtk(std::function<void()> task);

  // Runs `start` on the GTK thread and waits until it (or the WebKit call it begins) answers.
  template <class T>
  Result<T> call(std::function<void(Done<T>)> start) {
    auto waiter = std::make_shared<Waiter<T>>();
    Done<T> done = [waiter](Result<T> result) { waiter->fulfil(std::move(result)); };
    if (on_gtk_thread()) {
      start(done);
      for (;;) {
        {
          std::lock_guard lock(waiter->mutex);
          if (waiter->value) return std::move(*waiter->value);
        }
        g_main_context_iteration(nullptr, TRUE);
      }
    }
    if (!post_to_gtk([start = std::move(start), done] { start(done); })) return fail(kStoppedText);
    std::unique_lock lock(waiter->mutex);
    while (!waiter->value) {
      // A loop that has ended never answers; the flag lets the caller go.
      if (waiter->ready.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout && stopped &&
          !waiter->value)
        return fail(kStoppedText);
    }
    return std::move(*waiter->value);
  }

  template <class T>
  Result<T> with_window(std::string_view label, std::function<void(GtkWin&, Done<T>)> start) {
    return call<T>([this, label = std::string(label), start = std::move(start)](Done<T> done) {
      auto it = windows.find(label);
      if (it == windows.end()) {
        done(fail(window_gone_text(label)));
        return;
      }
      start(*it->second, std::move(done));
    });
  }

  // --- Windows (gtk_shell.cpp) ---------------------------------------------------------------
  Result<WebKitNetworkSession*> acquire_session(const std::string& name);
  void release_session(const std::string& name);
  void release_session_later(const std::string& name);
  // Holds the window's store until `done` has run (a cookie call the window's close may outlive).
  // It is let go on a later turn of the loop: `done` goes inside WebKit's answer, whose task
  // still holds the store's cookie manager, and that must not outlive its store.
  template <class T>
  Done<T> holding_store(const GtkWin& w, Done<T> done) {
    auto held = std::shared_ptr<void>(nullptr, [weak = weak_from_this(), name = w.store](void*) {
      if (auto self = weak.lock()) self->release_session_later(name);
    });
    ++sessions.at(w.store).users;
    return [held = std::move(held), done = std::move(done)](Result<T> result) { done(std::move(result)); };
  }
  void schedule_heap_trim();
  static void appear(GtkWin& w);
  static void cancel_appearance(GtkWin& w);
  Result<void> create_window(WindowOptions options);
  static gboolean fit_inner_size(GtkWidget* view, GdkFrameClock*, gpointer data);
  static void on_view_close(WebKitWebView*, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static void on_window_destroy(GtkWidget*, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  void post_page_load(GtkWin& w, PageLoadKind kind, std::string url);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
  static void on_activate(GApplication*, gpointer data);

  // --- The bridge (gtk_bridge.cpp) -------------------------------------------------------------
  void connect_bridge(WebKitUserContentManager* content, GtkWin* w, std::string_view init_script);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  void start_replies();
  void stop_replies();
  void post_reply(PendingReply reply);
  void flush_replies();
  Result<void> deliver_events(std::vector<EventDelivery> deliveries);

  // --- The embedded site and automation (gtk_app_scheme.cpp) ------------------------------------
  static void on_app_request(WebKitURISchemeRequest* request, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data);
};

}  // namespace marvento
