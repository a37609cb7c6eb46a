// The bridge on WebKitGTK: calls arrive as script messages in the bridge's isolated world and
// go to the command thread unparsed; answers come back in batches, one GTK wake-up for all
// that are ready.

#include "shell/bridge_scripts.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"

#include <spdlog/spdlog.h>

namespace marvento {

namespace {

// Carries calls from a page to the command thread, their answers back, and event scripts into
// pages. connect_bridge installs the scripts and the handler; on_script_message then takes
// references that travel with the call in a PendingReply. Answers cross threads in the replies
// vector, guarded by reply_mutex: post_reply fills it and arms a GSource, whose dispatch has
// flush_replies answer WebKit. start_replies has to run before answers are posted, and
// stop_replies takes the source away again.
constexpr const char* kMessageHandler = "marvento";

// A null world puts the script among the page's own scripts; a named one keeps its variables out
// of their reach. Either way it runs in the top frame only, at document start.
void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void release(PendingReply& pending) {
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.js);
}

}  // namespace

void GtkShell::Impl::connect_bridge(WebKitUserContentManager* content, GtkWin* w, std::string_view init_script) {
  // Connected before the handler is registered, so no message can arrive unheard. The signal's
  // detail has to spell the same name as kMessageHandler.
  g_signal_connect(content, "script-message-with-reply-received::marvento", G_CALLBACK(on_script_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kBridgeWorld);
  add_script(content, k_bridge_isolated_js, kBridgeWorld);
  add_script(content, k_bridge_page_js, nullptr);
  if (!init_script.empty()) add_script(content, init_script, nullptr);
}

gboolean GtkShell::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  Impl* impl = w->impl;
  std::string text = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : std::string();
  JSCContext* js = jsc_value_get_context(value);
  // WebKit lends the reply and the context for the length of the signal, while the answer comes
  // later: both need a reference of their own, which release gives back.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  // Parsed once, on the command thread: the GTK thread only hands the text over.
  bool posted = impl->core->commands().post(
      [self = impl->shared_from_this(), context = CallContext{w->label, w->bridge_url()}, page = w->page,
       text = std::move(text), reply, js] {
        send_answer(self->core->answer_message(context, page, text), [self, reply, js](Result<std::string> answer) {
          self->post_reply(PendingReply{reply, js, encode_reply(answer)});
        });
      });
  if (!posted) {
    PendingReply dropped{reply, js, {}};
    release(dropped);
  }
  // TRUE tells WebKit that the reply is taken care of here, though the answer is still to come.
  return TRUE;
}

namespace {

// GLib allocates the whole struct from the size given to g_source_new, so base must stay the first
// member for the casts to hold.
struct ReplySource {
  GSource base;
  GtkShell::Impl* impl;
};

gboolean dispatch_replies(GSource* source, GSourceFunc, gpointer) {
  // Disarmed before the flush, not after it: an answer posted while the flush is running arms the
  // source again, and a later reset would wipe out that wake-up.
  g_source_set_ready_time(source, -1);
  reinterpret_cast<ReplySource*>(source)->impl->flush_replies();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs reply_source_funcs = {nullptr, nullptr, dispatch_replies, nullptr, nullptr, nullptr};

}  // namespace

void GtkShell::Impl::start_replies() {
  GSource* source = g_source_new(&reply_source_funcs, sizeof(ReplySource));
  reinterpret_cast<ReplySource*>(source)->impl = this;
  // WebKit's own messages run at the default priority too; a higher one measured no faster.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_name(source, "marvento-bridge-replies");
  g_source_attach(source, nullptr);
  // The source is published only once it is complete, since post_reply uses it as soon as it sees
  // it.
  std::lock_guard lock(reply_mutex);
  reply_source = source;
}

void GtkShell::Impl::stop_replies() {
  std::vector<PendingReply> dropped;
  {
    std::lock_guard lock(reply_mutex);
    if (!reply_source) return;
    g_source_destroy(reply_source);
    g_source_unref(reply_source);
    reply_source = nullptr;
    // Taken out under the lock but released after it, so other threads do not wait for the
    // unreferencing.
    dropped.swap(replies);
  }
  for (auto& pending : dropped) release(pending);
}

void GtkShell::Impl::post_reply(PendingReply pending) {
  std::lock_guard lock(reply_mutex);
  if (!reply_source) {
    spdlog::debug("Dropped an answer: the shell has stopped.");
    return;
  }
  replies.push_back(std::move(pending));
  // If three answers come before a flush, the first arms the source and the other two just join
  // the vector.
  if (reply_scheduled) return;
  reply_scheduled = true;
  g_source_set_ready_time(reply_source, 0);
}

void GtkShell::Impl::flush_replies() {
  {
    std::lock_guard lock(reply_mutex);
    // flushing is empty here, so the swap leaves replies empty and lets the two vectors reuse each
    // other's storage. The flag is cleared under the same lock, so an answer is either in this
    // batch or arms the next.
    flushing.swap(replies);
    reply_scheduled = false;
  }
  for (auto& pending : flushing) {
    JSCValue* answer = jsc_value_new_string(pending.js, pending.encoded.c_str());
    webkit_script_message_reply_return_value(pending.reply, answer);
    g_object_unref(answer);
    release(pending);
  }
  flushing.clear();
}

Result<void> GtkShell::Impl::deliver_events(std::vector<EventDelivery> deliveries) {
  return call<void>([this, deliveries = std::move(deliveries)](Done<void> done) {
    for (const auto& delivery : deliveries) {
      auto it = windows.find(delivery.window_label);
      // The page that listened may have gone since the listeners were read.
      if (it == windows.end() || it->second->page != delivery.page) continue;
      webkit_web_view_evaluate_javascript(it->second->view, delivery.script.data(),
                                          static_cast<gssize>(delivery.script.size()), kBridgeWorld, nullptr, nullptr,
                                          nullptr, nullptr);
    }
    // Reported once the scripts are handed to WebKit; with no callback given, whether they ran or
    // failed is not known here.
    done({});
  });
}

Result<void> GtkShell::emit(std::string_view event, std::string_view payload_json) {
  return impl_->core->emit(event, payload_json,
                           [this](std::vector<EventDelivery> deliveries) { return impl_->deliver_events(std::move(deliveries)); });
}

}  // namespace marvento
