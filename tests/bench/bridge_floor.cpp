// The floor for the bridge benchmark: the least a WebKitGTK program does for one round trip
// from a page: a script message handler that replies at once. The page runs 200 warm-up and
// 2,000 measured sequential calls and the program prints "floor_us_per_call <µs>".

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each await holds the next call back until the reply arrives, so calls never overlap. The elapsed
// milliseconds become microseconds per call: 400 ms over 2,000 calls gives 400 * 1000 / 2000 =
// 200. The title carries the result out to on_title().
constexpr const char* kPage = R"(<!doctype html><title>floor</title><script>
(async () => {
  const channel = window.webkit.messageHandlers.floor;
  for (let i = 0; i < 200; i++) await channel.postMessage('["noop",{}]');
  const t0 = performance.now();
  for (let i = 0; i < 2000; i++) await channel.postMessage('["noop",{}]');
  document.title = 'result:' + ((performance.now() - t0) * 1000 / 2000);
})();
</script>)";

// The answer is created in the message's own JavaScript context. Returning TRUE tells WebKit that
// the reply is handled here.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "1null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  // kPage is static, so the stream needs no free function; -1 means the text ends at its null
  // byte.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer app) {
  std::string title = webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "";
  // The page's initial title, "floor", also triggers this signal; only the prefixed one carries a
  // result. The prefix is 7 characters long, hence the offset below.
  if (title.rfind("result:", 0) != 0) return;
  std::printf("floor_us_per_call %.1f\n", std::atof(title.c_str() + 7));
  std::fflush(stdout);
  g_application_quit(G_APPLICATION(app));
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail, the registered name and the page's messageHandlers.floor must agree.
  // Connecting before registering means no message can arrive unheard.
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
  // The content manager can only be given at construction, so the view is built with
  // g_object_new(). The view keeps its own reference, which allows the unref below.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), app);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/bench.html");
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  // Non-unique, so a run starts its own instance instead of activating one already running.
  GtkApplication* app = gtk_application_new("com.halvik.marvento.bridgefloor", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
