#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "shell/bridge_scripts.hpp"
#include "shell/gtk/offscreen.hpp"

namespace marvento {

namespace {

constexpr const char* kBridgeWorld = "marvento-bridge";
constexpr const char* kMessageHandler = "marvento";
constexpr const char* kStoppedText = "The window shell has stopped.";

std::string window_gone(std::string_view label) { return fmt::format("No window is labelled {}.", label); }

std::string take_string(char* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

Result<void> make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", dir.string(), ec.message()));
  ::chmod(dir.c_str(), 0700);
  return {};
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
  const char* value = std::getenv(variable);
  if (value && *value && value[0] == '/') return value;
  const char* home = g_get_home_dir();
  return std::filesystem::path(home ? home : "/") / fallback_below_home;
}

std::optional<std::string> uri_host(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  std::optional<std::string> result;
  if (host && *host) result = host;
  g_uri_unref(parsed);
  return result;
}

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

// What a refused page is replaced by: the reason, as plain text in a minimal document.
std::string refusal_page(std::string_view message) {
  std::string escaped;
  for (char c : message) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>Marvento</title>"
         "<body style=\"font: 16px sans-serif; margin: 48px\"><p>" + escaped + "</p></body></html>";
}

}  // namespace

struct GtkWin {
  GtkShell::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitNetworkSession* session = nullptr;
  std::string committed;
  bool refused = false;  // the committed page failed admission: it gets no bridge
  std::uint64_t page = 0;  // bumped at every commit: listeners belong to one page
  std::map<std::int64_t, std::string> listeners;  // handler id → event name
  PageLoadHandler on_page_load;
  CloseHandler on_close;
  int inner_width = 0;
  int inner_height = 0;
  guint fit_tick = 0;
  bool offscreen = false;  // mapped out of sight: a hidden window whose page still lays out

  // The address calls and events are judged by: none for a refused page, so nothing admits it.
  std::string bridge_url() const { return refused ? std::string() : committed; }
};

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  GtkShellConfig config;
  GtkShell* owner = nullptr;

  // GTK thread only.
  GtkApplication* app = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> windows;
  std::map<std::string, WebKitNetworkSession*> sessions;
  std::optional<std::string> run_error;

  std::thread::id gtk_thread;
  std::atomic<bool> stopped{false};
  std::filesystem::path data_dir, cache_dir, log_dir;

  // The command thread.
  std::mutex queue_mutex;
  std::condition_variable queue_ready;
  std::deque<std::function<void()>> queue;
  bool queue_closed = false;
  bool command_busy = false;
  std::thread command_thread;

  bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread; }

  // --- Threads -----------------------------------------------------------------------------

  bool post_to_gtk(std::function<void()> task) {
    if (stopped) return false;
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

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
        done(fail(window_gone(label)));
        return;
      }
      start(*it->second, std::move(done));
    });
  }

  void post_command(std::function<void()> job) {
    std::lock_guard lock(queue_mutex);
    if (queue_closed) return;
    queue.push_back(std::move(job));
    queue_ready.notify_one();
  }

  void command_loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mutex);
        queue_ready.wait(lock, [this] { return queue_closed || !queue.empty(); });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
        command_busy = true;
      }
      try {
        job();
      } catch (const std::exception& error) {
        spdlog::error("A window handler failed: {}", error.what());
      } catch (...) {
        spdlog::error("A window handler failed.");
      }
      std::lock_guard lock(queue_mutex);
      command_busy = false;
    }
  }

  void stop_command_thread() {
    {
      std::lock_guard lock(queue_mutex);
      queue_closed = true;
      queue.clear();
      queue_ready.notify_all();
    }
    if (!command_thread.joinable()) return;
    // A command still running (an HTTP check, say) is abandoned rather than waited for; it
    // holds its own reference to this state.
    for (int i = 0; i < 20; ++i) {
      {
        std::lock_guard lock(queue_mutex);
        if (!command_busy) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool busy;
    {
      std::lock_guard lock(queue_mutex);
      busy = command_busy;
    }
    // The queue is closed and empty, so an idle thread is already on its way out.
    if (busy) {
      command_thread.detach();
    } else {
      command_thread.join();
    }
  }

  // --- Data stores -------------------------------------------------------------------------

  Result<WebKitNetworkSession*> session_for(const std::optional<DataStoreId>& id) {
    std::string name = id ? data_store_dir_name(*id) : std::string("default");
    if (auto it = sessions.find(name); it != sessions.end()) return it->second;
    auto data = data_dir / "webdata" / name;
    auto cache = cache_dir / "webdata" / name;
    MARVENTO_TRY_VOID(make_private_dir(data_dir));
    MARVENTO_TRY_VOID(make_private_dir(data_dir / "webdata"));
    MARVENTO_TRY_VOID(make_private_dir(data));
    MARVENTO_TRY_VOID(make_private_dir(cache));
    WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
    if (!session) return fail(fmt::format("Failed to open the web data store {}.", name));
    // Cookies stay in memory unless told where to persist.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    sessions.emplace(name, session);
    return session;
  }

  // --- Windows -----------------------------------------------------------------------------

  Result<void> create_window(WindowOptions options) {
    if (options.label.empty()) return fail("A window needs a label.");
    if (windows.contains(options.label))
      return fail(fmt::format("A window labelled {} already exists.", options.label));
    auto* session = MARVENTO_TRY(session_for(options.data_store));

    auto win = std::make_unique<GtkWin>();
    win->impl = this;
    win->label = options.label;
    win->session = session;
    win->on_page_load = std::move(options.on_page_load);
    win->on_close = std::move(options.on_close);
    GtkWin* w = win.get();

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::marvento", G_CALLBACK(on_script_message), w);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kBridgeWorld);
    auto add_script = [content](std::string_view source, const char* world) {
      std::string text(source);
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                   nullptr)
                : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    };
    add_script(k_bridge_isolated_js, kBridgeWorld);
    add_script(k_bridge_page_js, nullptr);
    if (!options.init_script.empty()) add_script(options.init_script, nullptr);

    // Only the main window is handed to an automation session; other windows stay ordinary.
    const gboolean automated = config.automation && options.label == config.main_window.label;
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                           "user-content-manager", content, "is-controlled-by-automation",
                                           automated, nullptr));
    g_object_unref(content);
    // Our own reference: GTK disposes the child before the window's "destroy" reaches us, and
    // the handlers below must be taken off a live object.
    g_object_ref_sink(w->view);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w);

    w->window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_application(w->window, app);
    gtk_window_set_title(w->window, options.title.c_str());
    gtk_window_set_default_size(w->window, options.width, options.height);
    gtk_window_set_child(w->window, GTK_WIDGET(w->view));
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
    w->inner_width = options.width;
    w->inner_height = options.height;
    w->fit_tick = gtk_widget_add_tick_callback(GTK_WIDGET(w->view), fit_inner_size, w, nullptr);
    windows.emplace(w->label, std::move(win));

    std::string url = options.url.empty() ? std::string("about:blank") : options.url;
    webkit_web_view_load_uri(w->view, url.c_str());
    if (options.visible) {
      if (options.focused) {
        gtk_window_present(w->window);
      } else {
        gtk_widget_set_visible(GTK_WIDGET(w->window), TRUE);
      }
    } else {
      // An unmapped web view has no size: its page would lay out at 0 x 0.
      w->offscreen = gtk_offscreen::map_offscreen(w->window);
    }
    return {};
  }

  // The default size counts a title bar drawn by GTK itself (Wayland, some X11 desktops) while
  // the size asked for is the page's: grow the window once by what the first layout shows.
  static gboolean fit_inner_size(GtkWidget* view, GdkFrameClock*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    int width = gtk_widget_get_width(view);
    int height = gtk_widget_get_height(view);
    if (width <= 0 || height <= 0) return G_SOURCE_CONTINUE;
    int dx = w->inner_width - width;
    int dy = w->inner_height - height;
    w->fit_tick = 0;
    if (dx > 0 || dy > 0) {
      int window_width = 0, window_height = 0;
      gtk_window_get_default_size(w->window, &window_width, &window_height);
      gtk_window_set_default_size(w->window, window_width + std::max(dx, 0), window_height + std::max(dy, 0));
    }
    return G_SOURCE_REMOVE;
  }

  // window.close() from the page, where WebKit allows it: the window goes as if the user had
  // closed it, close handler included.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    gtk_window_destroy(w->window);
  }

  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    Impl* impl = w->impl;
    auto it = impl->windows.find(w->label);
    if (it == impl->windows.end() || it->second.get() != w) return;
    std::unique_ptr<GtkWin> gone = std::move(it->second);
    impl->windows.erase(it);
    // The view outlives this handler for a moment; nothing of it may reach the freed record.
    if (gone->fit_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(gone->view), gone->fit_tick);
    g_signal_handlers_disconnect_by_data(gone->view, gone.get());
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(gone->view), gone.get());
    g_object_unref(gone->view);
    if (gone->on_close) {
      auto handler = std::move(gone->on_close);
      impl->post_command([handler, label = gone->label] { handler(label); });
    }
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        w->impl->post_page_load(*w, PageLoadKind::Started, uri ? uri : "");
        break;
      case WEBKIT_LOAD_COMMITTED:
        // Calls are judged by this address, not by the pending one get_uri gives earlier.
        w->committed = uri ? uri : "";
        ++w->page;
        w->listeners.clear();
        w->refused = false;
        if (const auto& admit = w->impl->config.hooks.admit_page) {
          if (auto admitted = admit(w->committed); !admitted) {
            w->refused = true;
            spdlog::warn("Stopped the page in window {}: {}", w->label, admitted.error());
            webkit_web_view_stop_loading(view);
            webkit_web_view_load_html(view, refusal_page(admitted.error()).c_str(), "about:blank");
          }
        }
        break;
      case WEBKIT_LOAD_FINISHED:
        w->impl->post_page_load(*w, PageLoadKind::Finished, w->committed.empty() ? (uri ? uri : "") : w->committed);
        break;
      default:
        break;
    }
  }

  void post_page_load(GtkWin& w, PageLoadKind kind, std::string url) {
    if (!w.on_page_load) return;
    post_command([handler = w.on_page_load, event = PageLoadEvent{w.label, kind, std::move(url)}] { handler(event); });
  }

  // window.open and links aimed at a new window: never a new web view, the system browser
  // instead, for pages allowed to use the opener.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !*uri) return nullptr;
    auto self = w->impl->shared_from_this();
    CallContext context{w->label, w->bridge_url()};
    self->post_command([self, context, url = std::string(uri)] {
      auto& hooks = self->config.hooks;
      if (!hooks.allowed || !hooks.allowed(context.window_label, context.page_url, kOpenUrlCommand)) return;
      if (auto opened = self->owner->open_url(url); !opened)
        spdlog::warn("Did not open {} from window {}: {}", url, context.window_label, opened.error());
    });
    return nullptr;
  }

  // --- The bridge --------------------------------------------------------------------------

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    Impl* impl = w->impl;
    std::string text = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : std::string();
    auto message = nlohmann::json::parse(text, nullptr, false);
    JSCContext* js = jsc_value_get_context(value);
    if (!message.is_array() || message.size() != 2 || !message[0].is_string()) {
      JSCValue* answer = jsc_value_new_string(js, "0The bridge received a malformed call.");
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      return TRUE;
    }
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    auto self = impl->shared_from_this();
    CallContext context{w->label, w->bridge_url()};
    std::uint64_t page = w->page;
    self->post_command([self, context, page, command = message[0].get<std::string>(),
                        args = message[1].dump(), reply, js] {
      Result<std::string> result = self->answer(context, page, command, args);
      std::string encoded = result ? "1" + *result : "0" + result.error();
      bool posted = self->post_to_gtk([reply, js, encoded] {
        JSCValue* answer = jsc_value_new_string(js, encoded.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
      if (!posted) spdlog::debug("Dropped the answer to {}: the shell has stopped.", command);
    });
    return TRUE;
  }

  // On the command thread: one call, judged by the window and the page it had committed.
  Result<std::string> answer(const CallContext& context, std::uint64_t page, const std::string& command,
                             const std::string& args_json) {
    auto& hooks = config.hooks;
    if (!hooks.allowed || !hooks.allowed(context.window_label, context.page_url, command))
      return fail(acl_refusal_text(command));
    if (command == kEventListenCommand || command == kEventUnlistenCommand) {
      auto args = nlohmann::json::parse(args_json, nullptr, false);
      const char* id_key = command == kEventListenCommand ? "handler" : "eventId";
      if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains(id_key) ||
          !args[id_key].is_number_integer())
        return fail(fmt::format("Invalid arguments for {}", command));
      std::string event = args["event"];
      std::int64_t id = args[id_key];
      bool listen = command == kEventListenCommand;
      MARVENTO_TRY_VOID(with_window<void>(context.window_label, [page, event, id, listen](GtkWin& w, Done<void> done) {
        if (w.page != page) {
          done(fail("The page has changed."));
          return;
        }
        if (listen) {
          w.listeners[id] = event;
        } else {
          w.listeners.erase(id);
        }
        done({});
      }));
      return std::string("null");
    }
    if (command == kOpenUrlCommand) {
      auto args = nlohmann::json::parse(args_json, nullptr, false);
      if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
        return fail(fmt::format("Invalid arguments for {}", command));
      MARVENTO_TRY_VOID(owner->open_url(args["url"].get<std::string>()));
      return std::string("null");
    }
    if (command == kLogCommand) {
      auto args = nlohmann::json::parse(args_json, nullptr, false);
      if (args.is_object() && args.contains("message") && args["message"].is_string())
        spdlog::info("[{}] {}", context.window_label, args["message"].get<std::string>());
      return std::string("null");
    }
    if (!hooks.ipc) return fail(fmt::format("Unknown command {}", command));
    return hooks.ipc(*owner, context, command, args_json);
  }

  // --- The embedded site -------------------------------------------------------------------

  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::optional<AppResource> resource;
    auto host = uri_host(webkit_uri_scheme_request_get_uri(request));
    if (host == "localhost" && impl->config.resources) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      resource = impl->config.resources(path && *path ? path : "/");
    }
    if (!resource) resource = AppResource{404, "text/plain; charset=utf-8", "Not Found"};
    auto* body = new std::string(std::move(resource->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(resource->status), nullptr);
    if (!resource->content_type.empty())
      webkit_uri_scheme_response_set_content_type(response, resource->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // --- Automation ----------------------------------------------------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->config.app_name.empty() ? "marvento" : impl->config.app_name.c_str());
    const unsigned* version = impl->config.app_version;
    webkit_application_info_set_version(info, version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), impl);
  }

  // The session drives the main window; it gets no windows of its own.
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    auto it = impl->windows.find(impl->config.main_window.label);
    return it == impl->windows.end() ? nullptr : it->second->view;
  }

  // --- Start ---------------------------------------------------------------------------------

  static void on_activate(GApplication*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, impl, nullptr);
    // A secure context, so the embedded pages get the same web APIs as the hosted copy.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
    if (impl->config.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), impl);
    }

    if (auto opened = impl->create_window(impl->config.main_window); !opened) {
      impl->run_error = fmt::format("Failed to open the main window: {}", opened.error());
      g_application_quit(G_APPLICATION(impl->app));
      return;
    }
    auto self = impl->shared_from_this();
    impl->command_thread = std::thread([self] { self->command_loop(); });
    // First job of the command thread: no call is answered before the setup hook returned.
    impl->post_command([self] {
      if (!self->config.hooks.setup) return;
      auto result = self->config.hooks.setup(*self->owner);
      if (result) return;
      self->post_to_gtk([self, message = result.error()] {
        self->run_error = message;
        g_application_quit(G_APPLICATION(self->app));
      });
    });
  }
};

GtkShell::GtkShell(GtkShellConfig config) : impl_(std::make_shared<Impl>()) {
  impl_->config = std::move(config);
  impl_->owner = this;
  const std::string& id = impl_->config.app_id;
  impl_->data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") / id;
  impl_->cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / id;
  impl_->log_dir = xdg_dir("XDG_STATE_HOME", ".local/state") / id / "logs";
}

GtkShell::~GtkShell() { impl_->stopped = true; }

Result<void> GtkShell::run() {
  auto& impl = *impl_;
  impl.gtk_thread = std::this_thread::get_id();
  if (!gtk_init_check()) return fail("GTK could not open a display.");
  if (!impl.config.app_name.empty()) g_set_application_name(impl.config.app_name.c_str());
  // Never unique: a second copy (a test run beside the program) must not hand its start to
  // the first.
  impl.app = gtk_application_new(impl.config.app_id.empty() ? nullptr : impl.config.app_id.c_str(),
                                 G_APPLICATION_NON_UNIQUE);
  g_signal_connect(impl.app, "activate", G_CALLBACK(Impl::on_activate), &impl);
  char* argv[] = {nullptr};
  int status = g_application_run(G_APPLICATION(impl.app), 0, argv);
  impl.stopped = true;
  impl.stop_command_thread();
  for (auto& [name, session] : impl.sessions) g_object_unref(session);
  impl.sessions.clear();
  g_object_unref(impl.app);
  impl.app = nullptr;
  if (impl.run_error) return fail(*impl.run_error);
  if (status != 0) return fail(fmt::format("The event loop ended with status {}.", status));
  return {};
}

Result<void> GtkShell::open_window(WindowOptions options) {
  return impl_->call<void>([this, options = std::move(options)](Done<void> done) mutable {
    done(impl_->create_window(std::move(options)));
  });
}

Result<void> GtkShell::set_close_handler(std::string_view label, CloseHandler handler) {
  return impl_->with_window<void>(label, [handler = std::move(handler)](GtkWin& w, Done<void> done) {
    w.on_close = handler;
    done({});
  });
}

Result<void> GtkShell::navigate(std::string_view label, std::string_view url) {
  return impl_->with_window<void>(label, [url = std::string(url)](GtkWin& w, Done<void> done) {
    webkit_web_view_load_uri(w.view, url.c_str());
    done({});
  });
}

Result<std::string> GtkShell::url(std::string_view label) {
  return impl_->with_window<std::string>(label, [](GtkWin& w, Done<std::string> done) {
    done(w.committed.empty() ? std::string("about:blank") : w.committed);
  });
}

Result<std::string> GtkShell::title(std::string_view label) {
  return impl_->with_window<std::string>(label, [](GtkWin& w, Done<std::string> done) {
    const char* title = webkit_web_view_get_title(w.view);
    done(std::string(title ? title : ""));
  });
}

Result<void> GtkShell::show(std::string_view label) {
  return impl_->with_window<void>(label, [](GtkWin& w, Done<void> done) {
    if (w.offscreen) {
      w.offscreen = false;
      gtk_offscreen::bring_onscreen(w.window);
    } else {
      gtk_widget_set_visible(GTK_WIDGET(w.window), TRUE);
    }
    done({});
  });
}

Result<void> GtkShell::focus(std::string_view label) {
  return impl_->with_window<void>(label, [](GtkWin& w, Done<void> done) {
    if (w.offscreen) {
      w.offscreen = false;
      gtk_offscreen::bring_onscreen(w.window);
    }
    gtk_window_present(w.window);
    done({});
  });
}

Result<void> GtkShell::close(std::string_view label) {
  return impl_->with_window<void>(label, [](GtkWin& w, Done<void> done) {
    // Destroying runs on_window_destroy, which frees `w`.
    gtk_window_destroy(w.window);
    done({});
  });
}

bool GtkShell::has_window(std::string_view label) {
  auto found = impl_->call<bool>([this, label = std::string(label)](Done<bool> done) {
    done(impl_->windows.contains(label));
  });
  return found && *found;
}

std::vector<std::string> GtkShell::window_labels() {
  auto labels = impl_->call<std::vector<std::string>>([this](Done<std::vector<std::string>> done) {
    std::vector<std::string> result;
    for (const auto& [label, w] : impl_->windows) result.push_back(label);
    done(std::move(result));
  });
  return labels ? *labels : std::vector<std::string>{};
}

namespace {

WebCookie from_soup(SoupCookie* cookie) {
  WebCookie result;
  result.name = soup_cookie_get_name(cookie);
  result.value = soup_cookie_get_value(cookie);
  if (const char* domain = soup_cookie_get_domain(cookie)) result.domain = domain;
  if (const char* path = soup_cookie_get_path(cookie)) result.path = path;
  result.secure = soup_cookie_get_secure(cookie) != FALSE;
  result.http_only = soup_cookie_get_http_only(cookie) != FALSE;
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) result.expires = g_date_time_to_unix(expires);
  switch (soup_cookie_get_same_site_policy(cookie)) {
    case SOUP_SAME_SITE_POLICY_STRICT:
      result.same_site = "Strict";
      break;
    case SOUP_SAME_SITE_POLICY_LAX:
      result.same_site = "Lax";
      break;
    case SOUP_SAME_SITE_POLICY_NONE:
      result.same_site = "None";
      break;
  }
  return result;
}

// Lists the store's cookies; the SoupCookie pointers live until `use` returns.
void list_soup_cookies(WebKitCookieManager* manager, std::function<void(Result<GList*>)> use) {
  auto* state = new std::function<void(Result<GList*>)>(std::move(use));
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<GList*>)>> use(static_cast<std::function<void(Result<GList*>)>*>(data));
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        if (error) {
          (*use)(fail(error_text(error)));
          return;
        }
        (*use)(cookies);
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
      },
      state);
}

bool same_cookie(SoupCookie* stored, const WebCookie& cookie) {
  const char* domain = soup_cookie_get_domain(stored);
  const char* path = soup_cookie_get_path(stored);
  return cookie.name == soup_cookie_get_name(stored) &&
         cookie.domain.value_or("") == (domain ? domain : "") && cookie.path.value_or("/") == (path ? path : "/");
}

}  // namespace

Result<std::vector<WebCookie>> GtkShell::cookies(std::string_view label) {
  return impl_->with_window<std::vector<WebCookie>>(label, [](GtkWin& w, Done<std::vector<WebCookie>> done) {
    list_soup_cookies(webkit_network_session_get_cookie_manager(w.session), [done](Result<GList*> listed) {
      if (!listed) {
        done(fail(listed.error()));
        return;
      }
      std::vector<WebCookie> result;
      for (GList* item = *listed; item; item = item->next) result.push_back(from_soup(static_cast<SoupCookie*>(item->data)));
      done(std::move(result));
    });
  });
}

Result<void> GtkShell::set_cookie(std::string_view label, const WebCookie& cookie) {
  return impl_->with_window<void>(label, [cookie](GtkWin& w, Done<void> done) {
    std::optional<std::string> domain = cookie.domain;
    if (!domain) domain = uri_host(w.committed);
    if (!domain) {
      done(fail("A cookie without a domain needs a web page in the window."));
      return;
    }
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), domain->c_str(),
                                       cookie.path.value_or("/").c_str(), -1);
    if (cookie.secure.value_or(false)) soup_cookie_set_secure(soup, TRUE);
    if (cookie.http_only.value_or(false)) soup_cookie_set_http_only(soup, TRUE);
    if (cookie.expires) {
      GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
      soup_cookie_set_expires(soup, expires);
      g_date_time_unref(expires);
    }
    if (cookie.same_site) {
      if (*cookie.same_site == "Strict") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT);
      if (*cookie.same_site == "Lax") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX);
      if (*cookie.same_site == "None") soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
    }
    auto* state = new Done<void>(std::move(done));
    webkit_cookie_manager_add_cookie(
        webkit_network_session_get_cookie_manager(w.session), soup, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done<void>> done(static_cast<Done<void>*>(data));
          GError* error = nullptr;
          if (webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
            (*done)({});
          } else {
            (*done)(fail(error_text(error)));
          }
        },
        state);
    soup_cookie_free(soup);
  });
}

Result<void> GtkShell::delete_cookie(std::string_view label, const WebCookie& cookie) {
  // The store deletes only an exact match of what it holds, so the cookie is looked up first
  // and the stored object itself is deleted.
  return impl_->with_window<void>(label, [cookie](GtkWin& w, Done<void> done) {
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(w.session);
    list_soup_cookies(manager, [manager, cookie, done](Result<GList*> listed) {
      if (!listed) {
        done(fail(listed.error()));
        return;
      }
      struct Pending {
        int left = 1;
        std::optional<std::string> error;
        Done<void> done;
        void finish_one() {
          if (--left > 0) return;
          if (error) {
            done(fail(*error));
          } else {
            done({});
          }
          delete this;
        }
      };
      auto* pending = new Pending{1, std::nullopt, done};
      for (GList* item = *listed; item; item = item->next) {
        auto* stored = static_cast<SoupCookie*>(item->data);
        if (!same_cookie(stored, cookie)) continue;
        ++pending->left;
        webkit_cookie_manager_delete_cookie(
            manager, stored, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* pending = static_cast<Pending*>(data);
              GError* error = nullptr;
              if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
                pending->error = error_text(error);
              pending->finish_one();
            },
            pending);
      }
      pending->finish_one();
    });
  });
}

Result<void> GtkShell::clear_browsing_data(std::string_view label) {
  return impl_->with_window<void>(label, [](GtkWin& w, Done<void> done) {
    auto* state = new Done<void>(std::move(done));
    webkit_website_data_manager_clear(
        webkit_network_session_get_website_data_manager(w.session), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done<void>> done(static_cast<Done<void>*>(data));
          GError* error = nullptr;
          if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
            (*done)({});
          } else {
            (*done)(fail(error_text(error)));
          }
        },
        state);
  });
}

Result<std::string> GtkShell::evaluate_script(std::string_view label, std::string_view script) {
  return impl_->with_window<std::string>(label, [script = std::string(script)](GtkWin& w, Done<std::string> done) {
    auto* state = new Done<std::string>(std::move(done));
    webkit_web_view_evaluate_javascript(
        w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Done<std::string>> done(static_cast<Done<std::string>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            std::string message = error_text(error);
            // WebKit's word for a completion value it cannot carry out of the page (a function,
            // a DOM node): the caller asked for nothing it could use.
            if (message == "Unsupported result type") {
              (*done)(std::string("null"));
            } else {
              (*done)(fail(std::move(message)));
            }
            return;
          }
          std::string json = "null";
          if (!jsc_value_is_undefined(value)) {
            if (char* text = jsc_value_to_json(value, 0)) json = take_string(text);
          }
          g_object_unref(value);
          (*done)(std::move(json));
        },
        state);
  });
}

Result<void> GtkShell::emit(std::string_view event, std::string_view payload_json) {
  struct Candidate {
    std::string label;
    std::string url;
    std::uint64_t page = 0;
    std::vector<std::int64_t> ids;
  };
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) return fail("The event payload is not JSON.");
  auto candidates = MARVENTO_TRY(impl_->call<std::vector<Candidate>>(
      [this, event = std::string(event)](Done<std::vector<Candidate>> done) {
        std::vector<Candidate> found;
        for (const auto& [label, w] : impl_->windows) {
          Candidate candidate{label, w->bridge_url(), w->page, {}};
          for (const auto& [id, name] : w->listeners)
            if (name == event) candidate.ids.push_back(id);
          if (!candidate.ids.empty()) found.push_back(std::move(candidate));
        }
        done(std::move(found));
      }));
  // The capability check runs here, off the GTK thread, with the address each page had.
  auto& allowed = impl_->config.hooks.allowed;
  std::erase_if(candidates, [&](const Candidate& c) { return !allowed || !allowed(c.label, c.url, kEventListenCommand); });
  if (candidates.empty()) return {};
  return impl_->call<void>([this, candidates = std::move(candidates), event = std::string(event),
                            payload = std::move(payload)](Done<void> done) {
    for (const auto& candidate : candidates) {
      auto it = impl_->windows.find(candidate.label);
      if (it == impl_->windows.end() || it->second->page != candidate.page) continue;
      nlohmann::json message = {{"event", event}, {"ids", candidate.ids}, {"payload", payload}};
      std::string script = "window.__marventoDeliver(" + nlohmann::json(message.dump()).dump() + ")";
      webkit_web_view_evaluate_javascript(it->second->view, script.data(), static_cast<gssize>(script.size()),
                                          kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
    }
    done({});
  });
}

Result<std::filesystem::path> GtkShell::data_dir() { return impl_->data_dir; }

Result<std::filesystem::path> GtkShell::log_dir() { return impl_->log_dir; }

Result<std::filesystem::path> GtkShell::resource_dir() {
  if (impl_->config.resource_dir) return *impl_->config.resource_dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("Failed to find the program's directory: {}", ec.message()));
  return exe.parent_path();
}

Result<void> GtkShell::open_url(std::string_view url) {
  auto& hooks = impl_->config.hooks;
  bool in_scope = hooks.opener_allows ? hooks.opener_allows(url) : opener_scheme_allowed(url);
  if (!in_scope) return fail(fmt::format("The opener does not open {}", url));
  if (impl_->config.system_open) return impl_->config.system_open(url);
  return impl_->call<void>([url = std::string(url)](Done<void> done) {
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(context), &error);
    g_object_unref(context);
    if (launched) {
      done({});
    } else {
      done(fail(fmt::format("Failed to open {}: {}", url, error_text(error))));
    }
  });
}

}  // namespace marvento
