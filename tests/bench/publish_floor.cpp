// The floor for the publish benchmark: the least a WebKitGTK program does to show N editor
// pages at once, each in a 1280 x 900 window of its own on a persistent network session of its
// own (cookies on disk, as an account's store). No cache model, no trimming: plain WebKit.
// Driven by lines on standard input, answering on standard output:
//   main <url>             a 1440 x 960 main window on the default session; "main-loaded <ns>"
//   open <name> <url>...   a window per pair, each on session <name>; "loaded <name> <ns>" per
//                          first finished load, "all-loaded <ns>" once every one has loaded
//   covers <file>...       in every open window, once its editor shows as many cover inputs,
//                          hands the i-th file to the i-th (through the view's file chooser, as
//                          a user picking it); "covered <name> <ns>" once the window's editor
//                          previews them all, "all-covered <ns>" once every window does
//   close                  closes every window but the main one and lets their sessions go;
//                          "closed <ns>"
//   quit
// Times are CLOCK_REALTIME nanoseconds. The sessions live under $XDG_DATA_HOME/publish-floor.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Window {
  std::string name;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitNetworkSession* session = nullptr;
  bool loaded = false;
  std::size_t next_cover = 0;  // the cover input to be handed a file next
};

GtkApplication* g_app = nullptr;
std::vector<Window*> g_windows;
int g_waiting = 0;
int g_covering = 0;
bool g_main_loaded = false;
std::vector<std::string> g_covers;

// The stand-in editor's cover inputs, one per slot, and its previews of what they uploaded.
constexpr const char* kCoverInputs = "document.querySelectorAll('.article-cover input[type=file]')";
constexpr const char* kCoverPreviews = "document.querySelectorAll('.article-cover img')";

long long realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void on_main_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_main_loaded) return;
  g_main_loaded = true;
  say("main-loaded " + std::to_string(realtime_ns()));
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || w->loaded) return;
  w->loaded = true;
  const long long now = realtime_ns();
  say("loaded " + w->name + " " + std::to_string(now));
  if (--g_waiting == 0) say("all-loaded " + std::to_string(now));
}

bool is_true(GObject* view, GAsyncResult* result) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  const bool yes = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  return yes;
}

bool live(Window* w) {
  for (Window* open : g_windows)
    if (open == w) return true;
  return false;
}

void evaluate(Window* w, const std::string& script, GAsyncReadyCallback done) {
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, done, w);
}

void watch_previews(Window* w);
void click_next_cover(Window* w);

gboolean retry_click(gpointer data) {
  if (live(static_cast<Window*>(data))) click_next_cover(static_cast<Window*>(data));
  return G_SOURCE_REMOVE;
}

gboolean retry_watch(gpointer data) {
  if (live(static_cast<Window*>(data))) watch_previews(static_cast<Window*>(data));
  return G_SOURCE_REMOVE;
}

// A click on a file input opens the view's file chooser (the script runs as a user gesture),
// once the editor has drawn its inputs and the one before holds its file: a view opens one
// chooser at a time.
void click_next_cover(Window* w) {
  const std::string k = std::to_string(w->next_cover);
  const std::string script = "(() => { const inputs = " + std::string(kCoverInputs) + "; if (inputs.length < " +
                             std::to_string(g_covers.size()) + ") return false; if (" + k + " > 0 && !inputs[" + k +
                             " - 1].files.length) return false; inputs[" + k + "].click(); return true; })()";
  evaluate(w, script, [](GObject* view, GAsyncResult* result, gpointer data) {
    if (!is_true(view, result) && live(static_cast<Window*>(data))) g_timeout_add(200, retry_click, data);
  });
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->next_cover >= g_covers.size()) return FALSE;
  const char* files[] = {g_covers[w->next_cover].c_str(), nullptr};
  webkit_file_chooser_request_select_files(request, files);
  if (++w->next_cover < g_covers.size())
    g_timeout_add(50, retry_click, w);
  else
    watch_previews(w);
  return TRUE;
}

void watch_previews(Window* w) {
  const std::string script = "(() => { const shown = [..." + std::string(kCoverPreviews) + "]; return shown.length >= " +
                             std::to_string(g_covers.size()) +
                             " && shown.every((image) => image.complete && image.naturalWidth > 0); })()";
  evaluate(w, script, [](GObject* view, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!live(w)) return;
    if (!is_true(view, result)) {
      g_timeout_add(200, retry_watch, w);
      return;
    }
    const long long now = realtime_ns();
    say("covered " + w->name + " " + std::to_string(now));
    if (--g_covering == 0) say("all-covered " + std::to_string(now));
  });
}

void set_covers(std::vector<std::string> files) {
  g_covers = std::move(files);
  g_covering = static_cast<int>(g_windows.size());
  for (Window* w : g_windows) {
    w->next_cover = 0;
    click_next_cover(w);
  }
}

void open_main(const std::string& url) {
  GtkWidget* window = gtk_application_window_new(g_app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_main_load), nullptr);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_window_present(GTK_WINDOW(window));
}

void open_window(const std::string& name, const std::string& url) {
  auto* w = new Window{name};
  const std::string root = std::string(g_get_user_data_dir()) + "/publish-floor/" + name;
  const std::string data = root + "/data", cache = root + "/cache";
  g_mkdir_with_parents(data.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  w->session = webkit_network_session_new(data.c_str(), cache.c_str());
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(w->session),
                                               (data + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", w->session, nullptr));
  w->view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), w);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), w);
  w->window = gtk_window_new();
  gtk_window_set_application(GTK_WINDOW(w->window), g_app);
  gtk_window_set_default_size(GTK_WINDOW(w->window), 1280, 900);
  gtk_window_set_child(GTK_WINDOW(w->window), view);
  ++g_waiting;
  g_windows.push_back(w);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_set_visible(w->window, TRUE);
}

void close_windows() {
  for (Window* w : g_windows) {
    GtkWidget* view = gtk_window_get_child(GTK_WINDOW(w->window));
    g_signal_handlers_disconnect_by_data(view, w);
    gtk_window_destroy(GTK_WINDOW(w->window));
    g_object_unref(w->session);
    delete w;
  }
  g_windows.clear();
  g_waiting = 0;
  g_covering = 0;
  say("closed " + std::to_string(realtime_ns()));
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_application_quit(G_APPLICATION(g_app));
    return G_SOURCE_REMOVE;
  }
  std::istringstream line(text ? text : "");
  g_free(text);
  std::string command;
  line >> command;
  if (command == "main") {
    std::string url;
    line >> url;
    open_main(url);
  } else if (command == "open") {
    std::string name, url;
    while (line >> name >> url) open_window(name, url);
  } else if (command == "covers") {
    std::vector<std::string> files;
    for (std::string file; line >> file;) files.push_back(file);
    set_covers(std::move(files));
  } else if (command == "close") {
    close_windows();
  } else if (command == "quit") {
    g_application_quit(G_APPLICATION(g_app));
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void activate(GtkApplication* app, gpointer) {
  g_application_hold(G_APPLICATION(app));
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
  g_io_channel_unref(input);
  say("ready");
}

}  // namespace

int main(int, char** argv) {
  g_app = gtk_application_new("com.halvik.marvento.publishfloor", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(g_app, "activate", G_CALLBACK(activate), nullptr);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(g_app), 1, args);
  g_object_unref(g_app);
  return status;
}
