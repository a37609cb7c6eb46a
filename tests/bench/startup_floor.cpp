// The floor for the start-up benchmark: the least a WebKitGTK program does to show the same
// embedded page in one window of the same size. Prints "loaded <CLOCK_REALTIME ns>" when the
// page has finished loading, then quits.
// With an address (marvento-startup-floor <url>) it shows that page instead and stays open: the
// floor of the idle-memory benchmark.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "app/embedded.hpp"

namespace {

std::string g_url;  // empty: the embedded page, quitting once loaded

long long realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  auto served = marvento::serve_embedded(marvento::embedded_front_end(), webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()), served->content_type.c_str());
  g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer app) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded %lld\n", realtime_ns());
  std::fflush(stdout);
  if (g_url.empty()) g_application_quit(G_APPLICATION(app));
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Marvento");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), app);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_url.empty() ? "app://localhost/web" : g_url.c_str());
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_url = argv[1];
  argc = 1;
  GtkApplication* app = gtk_application_new("com.halvik.marvento.floor", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
