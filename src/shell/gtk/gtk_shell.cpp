#include "shell/gtk/gtk_shell_impl.hpp"

#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>

#include <spdlog/spdlog.h>

#include "shell/gtk/offscreen.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/gtk/window_placement.hpp"
#include "storage/paths.hpp"

namespace marvento {

namespace {

// The latest a window opened on a blank page appears when no page of its own has come by then
// (a job that failed after its window was made still leaves the user a window to close).
constexpr guint kBlankWindowAppearsAfterMs = 2000;

Result<void> make_private_dir(const std::filesystem::path& dir) {
  if (auto made = create_directory_tree(dir, 0700); !made)
    return fail(fmt::format("Failed to create {}: {}", dir.string(), made.error()));
  // One left by an older version may be open to others.
  ::chmod(dir.c_str(), 0700);
  return {};
}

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

// Tasks from other threads; the queue of GTK thread work keeps their order.
bool GtkShell::Impl::post_to_gtk(std::function<void()> task) {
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

// --- Data stores ---------------------------------------------------------------------------

Result<WebKitNetworkSession*> GtkShell::Impl::acquire_session(const std::string& name) {
  if (auto it = sessions.find(name); it != sessions.end()) {
    ++it->second.users;
    return it->second.session;
  }
  auto data = MARVENTO_TRY(config.dirs.webdata) / name;
  auto cache = MARVENTO_TRY(config.dirs.webcache) / name;
  MARVENTO_TRY_VOID(make_private_dir(data));
  MARVENTO_TRY_VOID(make_private_dir(cache));
  WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());
  if (!session) return fail(fmt::format("Failed to open the web data store {}.", name));
  // Cookies stay in memory unless told where to persist.
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                               (data / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  sessions.emplace(name, StoreUse{session, 1});
  return session;
}

// The network process keeps a session's state for as long as the session lives: one per
// account ever opened would add up over a long day.
void GtkShell::Impl::release_session(const std::string& name) {
  auto it = sessions.find(name);
  if (it == sessions.end() || --it->second.users > 0) return;
  WebKitNetworkSession* session = it->second.session;
  sessions.erase(it);
  g_object_unref(session);
}

void GtkShell::Impl::release_session_later(const std::string& name) {
  struct Release {
    std::weak_ptr<Impl> impl;
    std::string name;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* release = static_cast<Release*>(data);
        if (auto self = release->impl.lock()) self->release_session(release->name);
        return G_SOURCE_REMOVE;
      },
      new Release{weak_from_this(), name}, [](gpointer data) { delete static_cast<Release*>(data); });
}

// Opened and closed windows leave freed heap with the allocator; it goes back to the system once
// a batch of opens or closes has settled, on a worker thread so the loop goes on meanwhile.
void GtkShell::Impl::schedule_heap_trim() {
#ifdef __GLIBC__
  if (trim_source) g_source_remove(trim_source);
  trim_source = g_timeout_add_seconds(
      2,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->trim_source = 0;
        GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
        g_task_run_in_thread(task, [](GTask*, gpointer, gpointer, GCancellable*) { ::malloc_trim(0); });
        g_object_unref(task);
        return G_SOURCE_REMOVE;
      },
      this);
#endif
}

// --- Windows -------------------------------------------------------------------------------

Result<void> GtkShell::Impl::create_window(WindowOptions options) {
  if (options.label.empty()) return fail("A window needs a label.");
  if (windows.contains(options.label))
    return fail(fmt::format("A window labelled {} already exists.", options.label));
  std::string store = options.data_store ? data_store_dir_name(*options.data_store) : std::string("default");
  auto* session = MARVENTO_TRY(acquire_session(store));

  auto win = std::make_unique<GtkWin>();
  win->impl = this;
  win->label = options.label;
  win->session = session;
  win->store = std::move(store);
  win->on_page_load = std::move(options.on_page_load);
  win->on_close = std::move(options.on_close);
  GtkWin* w = win.get();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  connect_bridge(content, w, options.init_script);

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
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);

  w->window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(w->window, app);
  gtk_window_set_title(w->window, options.title.c_str());
  gtk_window_set_default_size(w->window, options.width, options.height);
  gtk_window_set_child(w->window, GTK_WIDGET(w->view));
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroy), w);
  w->inner_width = options.width;
  w->inner_height = options.height;
  w->centered = options.centered && options.visible;
  w->fit_tick = gtk_widget_add_tick_callback(GTK_WIDGET(w->view), fit_inner_size, w, nullptr);
  w->page = core->pages().commit(w->label, std::string());
  windows.emplace(w->label, std::move(win));

  // A blank start loads nothing: the view starts its web process with its first real page.
  const bool blank = options.url.empty() || options.url == "about:blank";
  if (!blank) webkit_web_view_load_uri(w->view, options.url.c_str());
  w->deferred = !options.visible   ? GtkWin::Appearance::Offscreen
                : options.focused ? GtkWin::Appearance::Present
                                  : GtkWin::Appearance::Show;
  if (blank) {
    w->appear_source = g_timeout_add(
        kBlankWindowAppearsAfterMs,
        [](gpointer data) -> gboolean {
          auto* win = static_cast<GtkWin*>(data);
          win->appear_source = 0;
          appear(*win);
          return G_SOURCE_REMOVE;
        },
        w);
  } else {
    appear(*w);
  }
  // What was built on the way (a publish job's script with its covers, on a thread of each job's
  // own) is freed by now but stays with the allocator's arenas unless given back.
  schedule_heap_trim();
  return {};
}

void GtkShell::Impl::appear(GtkWin& w) {
  const auto how = std::exchange(w.deferred, GtkWin::Appearance::None);
  cancel_appearance(w);
  switch (how) {
    case GtkWin::Appearance::None:
      return;
    case GtkWin::Appearance::Offscreen:
      // An unmapped web view has no size: its page would lay out at 0 x 0.
      w.offscreen = gtk_offscreen::map_offscreen(w.window);
      return;
    case GtkWin::Appearance::Present:
    case GtkWin::Appearance::Show:
      if (w.centered) gtk_placement::centre_on_monitor(w.window, w.inner_width, w.inner_height);
      if (how == GtkWin::Appearance::Present) {
        gtk_window_present(w.window);
      } else {
        gtk_widget_set_visible(GTK_WIDGET(w.window), TRUE);
      }
      return;
  }
}

void GtkShell::Impl::cancel_appearance(GtkWin& w) {
  if (w.appear_source) g_source_remove(std::exchange(w.appear_source, 0));
}

// The default size counts a title bar drawn by GTK itself (Wayland, some X11 desktops) while
// the size asked for is the page's: grow the window once by what the first layout shows.
gboolean GtkShell::Impl::fit_inner_size(GtkWidget* view, GdkFrameClock*, gpointer data) {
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
    if (w->centered)
      gtk_placement::centre_on_monitor(w->window, window_width + std::max(dx, 0), window_height + std::max(dy, 0));
  }
  return G_SOURCE_REMOVE;
}

// window.close() from the page, where WebKit allows it: the window goes as if the user had
// closed it, close handler included.
void GtkShell::Impl::on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  gtk_window_destroy(w->window);
}

// WebKit leaves such a page blank and says nothing; the log is where a user's report starts.
void GtkShell::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it went over its memory limit"
                                                                          : "it was ended";
  spdlog::warn("The page in window {} stopped: its web process ended because {}.", w->label, why);
}

void GtkShell::Impl::on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  Impl* impl = w->impl;
  auto it = impl->windows.find(w->label);
  if (it == impl->windows.end() || it->second.get() != w) return;
  std::unique_ptr<GtkWin> gone = std::move(it->second);
  impl->windows.erase(it);
  // The view outlives this handler for a moment; nothing of it may reach the freed record.
  cancel_appearance(*gone);
  if (gone->fit_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(gone->view), gone->fit_tick);
  g_signal_handlers_disconnect_by_data(gone->view, gone.get());
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(gone->view), gone.get());
  g_object_unref(gone->view);
  impl->release_session(gone->store);
  impl->schedule_heap_trim();
  impl->core->pages().remove(gone->label);
  if (gone->on_close) {
    auto handler = std::move(gone->on_close);
    impl->core->commands().post([handler, label = gone->label] { handler(label); });
  }
}

void GtkShell::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      w->impl->post_page_load(*w, PageLoadKind::Started, uri ? uri : "");
      break;
    case WEBKIT_LOAD_COMMITTED:
      appear(*w);
      // Calls are judged by this address, not by the pending one get_uri gives earlier.
      w->committed = uri ? uri : "";
      w->refused = false;
      if (const auto& admit = w->impl->core->hooks().admit_page) {
        if (auto admitted = admit(w->committed); !admitted) {
          w->refused = true;
          spdlog::warn("Stopped the page in window {}: {}", w->label, admitted.error());
          webkit_web_view_stop_loading(view);
          webkit_web_view_load_html(view, refusal_page(admitted.error()).c_str(), "about:blank");
        }
      }
      // A new page, a reload too: the old page's listeners are gone.
      w->page = w->impl->core->pages().commit(w->label, w->bridge_url());
      break;
    case WEBKIT_LOAD_FINISHED:
      w->impl->post_page_load(*w, PageLoadKind::Finished, w->committed.empty() ? (uri ? uri : "") : w->committed);
      break;
    default:
      break;
  }
}

void GtkShell::Impl::post_page_load(GtkWin& w, PageLoadKind kind, std::string url) {
  if (!w.on_page_load) return;
  core->commands().post([handler = w.on_page_load, event = PageLoadEvent{w.label, kind, std::move(url)}] { handler(event); });
}

// window.open and links aimed at a new window: never a new web view, the system browser
// instead, for pages allowed to use the opener.
GtkWidget* GtkShell::Impl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !*uri) return nullptr;
  auto self = w->impl->shared_from_this();
  CallContext context{w->label, w->bridge_url()};
  self->core->commands().post([self, context, url = std::string(uri)] {
    if (!self->core->allowed(context, kOpenUrlCommand)) return;
    if (auto opened = self->owner->open_url(url); !opened)
      spdlog::warn("Did not open {} from window {}: {}", url, context.window_label, opened.error());
  });
  return nullptr;
}

// --- Start ---------------------------------------------------------------------------------

void GtkShell::Impl::on_activate(GApplication*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->activated) {
    // Another start under this id handed over: the program it meant to open is this one.
    if (auto it = impl->windows.find(impl->config.main_window.label); it != impl->windows.end()) {
      gtk_window_present(it->second->window);
      spdlog::info("A second start on this data directory brought the main window forward.");
    }
    return;
  }
  impl->activated = true;
  // Before any window: nothing of the program's data is touched unless it is this run's.
  if (const auto& claim = impl->core->hooks().claim) {
    if (auto claimed = claim(); !claimed) {
      impl->run_error = claimed.error();
      g_application_quit(G_APPLICATION(impl->app));
      return;
    }
  }
  // WebKit sizes its web-process cache once, as its first context is made, from the cache
  // model then set: a web browser's keeps the process of every closed window's site for
  // minutes. The model is global and the call takes any context, so a short-lived one carries
  // it ahead of the default. "Document browser" keeps the HTTP disk cache and a small page
  // cache, and no spare processes.
  WebKitWebContext* ahead = webkit_web_context_new();
  webkit_web_context_set_cache_model(ahead, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  g_object_unref(ahead);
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
  impl->start_replies();
  impl->core->commands().start_thread();
  impl->core->post_setup([self](std::string message) {
    self->post_to_gtk([self, message = std::move(message)] {
      self->run_error = message;
      g_application_quit(G_APPLICATION(self->app));
    });
  });
}

GtkShell::GtkShell(GtkShellConfig config) : impl_(std::make_shared<Impl>()) {
  impl_->config = std::move(config);
  impl_->owner = this;
  impl_->core = std::make_shared<ShellCore>(std::move(impl_->config.hooks), *this);
}

GtkShell::~GtkShell() { impl_->stopped = true; }

Result<void> GtkShell::run() {
  auto& impl = *impl_;
  impl.gtk_thread = std::this_thread::get_id();
  if (!gtk_init_check()) return fail("GTK could not open a display.");
  if (!impl.config.app_name.empty()) g_set_application_name(impl.config.app_name.c_str());
  // Before any window exists, so every window shows it.
  if (!impl.config.icon_name.empty()) gtk_window_icon::install_default_icon(impl.config.icon_name);
  impl.app = gtk_application_new(impl.config.app_id.empty() ? nullptr : impl.config.app_id.c_str(),
                                 impl.config.unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  g_signal_connect(impl.app, "activate", G_CALLBACK(Impl::on_activate), &impl);
  // "startup" comes only to the run that goes on: a unique run that ends well without it found
  // its id taken and handed its start over. Without a session bus every run goes on by itself
  // (the program's claim then decides).
  g_signal_connect_swapped(impl.app, "startup", G_CALLBACK(+[](Impl* self) { self->primary = true; }), &impl);
  char* argv[] = {nullptr};
  int status = g_application_run(G_APPLICATION(impl.app), 0, argv);
  const bool handed_over = impl.config.unique && !impl.primary && status == 0;
  impl.stopped = true;
  impl.core->commands().close();
  impl.stop_replies();
  if (impl.trim_source) g_source_remove(impl.trim_source);
  impl.trim_source = 0;
  for (auto& [name, use] : impl.sessions) g_object_unref(use.session);
  impl.sessions.clear();
  g_object_unref(impl.app);
  impl.app = nullptr;
  if (handed_over) {
    if (const auto& told = impl.core->hooks().handed_over) return told();
    return {};
  }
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
    if (w.deferred != GtkWin::Appearance::None) {
      w.deferred = GtkWin::Appearance::Show;
      Impl::appear(w);
    } else if (w.offscreen) {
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
    if (w.deferred != GtkWin::Appearance::None) {
      w.deferred = GtkWin::Appearance::Present;
      Impl::appear(w);
    } else if (w.offscreen) {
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

Result<std::filesystem::path> GtkShell::data_dir() { return impl_->config.dirs.data; }

Result<std::filesystem::path> GtkShell::log_dir() { return impl_->config.dirs.logs; }

Result<std::filesystem::path> GtkShell::resource_dir() {
  if (impl_->config.resource_dir) return *impl_->config.resource_dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("Failed to find the program's directory: {}", ec.message()));
  return exe.parent_path();
}

bool GtkShell::post_to_command_thread(std::function<void()> job) { return impl_->core->commands().post(std::move(job)); }

Result<void> GtkShell::open_url(std::string_view url) {
  if (!impl_->core->opener_allows(url)) return fail(fmt::format("The opener does not open {}", url));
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
