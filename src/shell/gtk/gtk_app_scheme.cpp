// The embedded site (app://localhost) and the automation session of the main window.

#include "shell/gtk/gtk_shell_impl.hpp"

namespace marvento {

// Answers WebKit on two fronts: loads on the app scheme, and requests from an automation session.
// A load is checked for its host, its path goes to the configured resource lookup, and the body,
// status and type found are streamed back; where nothing is found the page gets a 404. When a
// session starts, one handler describes the application to it and connects the other, which finds
// the view to drive in the shell's window map. The handlers take the Impl as their signal data.
void GtkShell::Impl::on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::optional<AppResource> resource;
  auto host = url::host_name(webkit_uri_scheme_request_get_uri(request));
  if (host == "localhost" && impl->config.resources) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing or empty path is looked up as "/", so the lookup gets a path it can match.
    resource = impl->config.resources(path && *path ? path : "/");
  }
  if (!resource) resource = AppResource{404, "text/plain; charset=utf-8", "Not Found"};
  auto* body = new std::string(std::move(resource->body));
  // The bytes point into the heap string without copying it. The stream may hold them after this
  // handler returns, so the string is deleted with their last reference and not here.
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

// --- Automation -------------------------------------------------------------------------

void GtkShell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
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
WebKitWebView* GtkShell::Impl::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Looked up at each request, so a main window that has closed gives null instead of a stale
  // view.
  auto it = impl->windows.find(impl->config.main_window.label);
  return it == impl->windows.end() ? nullptr : it->second->view;
}

}  // namespace marvento
