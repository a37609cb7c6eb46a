/*
 * An in-memory window shell for tests: windows, cookie stores, emitted events and opened addresses
 * are plain containers behind one mutex, while the command queue, the page registry and event
 * routing come from a ShellCore. Commands, page-load handlers and close handlers are posted to the
 * core's queue and run when it is drained. Test-side calls such as firing a page load drain it
 * themselves; shell operations such as close or navigate only post. Gates, script responders and
 * handlers are copied under the mutex and called after it is released, so they can call back into
 * the shell. Faults are asked for under the mutex.
 */
#include "fakes/shell/fake_shell.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/url.hpp"

namespace marvento {

namespace {

bool same_cookie(const WebCookie& a, const WebCookie& b) {
  // The value takes no part: name, domain and path identify a cookie, so setting sid=2 over sid=1
  // with the same domain and path replaces it. An absent domain equals only another absent domain.
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

FakeShell::FakeShell(std::filesystem::path root)
    : root_(std::move(root)), core_(std::make_shared<ShellCore>(ShellHooks{}, *this)) {}

void FakeShell::set_hooks(ShellHooks hooks) {
  Lock lock(mutex_);
  // A copy stays here because commit() asks admit_page itself; the core gets the original. Both
  // must be replaced together, or page admission and the core would follow different hooks.
  hooks_ = hooks;
  core_->replace_hooks(std::move(hooks));
}

void FakeShell::run_job(std::function<void()> job) {
  core_->commands().post(std::move(job));
  core_->commands().drain();
}

void FakeShell::set_fault(std::function<std::optional<std::string>(std::string_view, std::string_view)> fault) {
  Lock lock(mutex_);
  fault_ = std::move(fault);
}

void FakeShell::set_open_gate(std::function<void(std::string_view)> gate) {
  Lock lock(mutex_);
  open_gate_ = std::move(gate);
}

void FakeShell::set_navigate_gate(std::function<void(std::string_view)> gate) {
  Lock lock(mutex_);
  navigate_gate_ = std::move(gate);
}

void FakeShell::set_script_responder(std::function<Result<std::string>(std::string_view, std::string_view)> responder) {
  Lock lock(mutex_);
  responder_ = std::move(responder);
}

void FakeShell::set_auto_page_loads(bool on) {
  Lock lock(mutex_);
  auto_page_loads_ = on;
}

std::optional<std::string> FakeShell::fault_for(std::string_view op, std::string_view label) const {
  if (!fault_) return std::nullopt;
  return fault_(op, label);
}

Result<FakeShell::Window*> FakeShell::find(const Lock&, std::string_view op, std::string_view label) {
  // The fault is asked first, so a test can make an operation fail with its own message even for a
  // window that does not exist.
  if (auto message = fault_for(op, label)) return fail(*message);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(window_gone_text(label));
  // Points into the window map, so it may be used only while the caller's lock is held; the Lock
  // parameter makes callers show that they hold it.
  return &it->second;
}

std::string FakeShell::store_key(const std::optional<DataStoreId>& store) {
  // Windows without a store id all share the one entry named "default"; the others share by the
  // directory name of their id.
  return store ? data_store_dir_name(*store) : std::string("default");
}

void FakeShell::queue_page_loads(const Lock&, const Window& window, const std::string& url) {
  if (!auto_page_loads_ || !window.options.on_page_load) return;
  // Handler and label are copied because the window may be closed before the queued jobs run.
  auto handler = window.options.on_page_load;
  std::string label = window.options.label;
  // Two separate jobs, so Started is handled while the window still has its old address; the new
  // page is committed only just before Finished. Work queued earlier runs before both.
  core_->commands().post([handler, label, url] { handler(PageLoadEvent{label, PageLoadKind::Started, url}); });
  core_->commands().post([this, handler, label, url] {
    {
      Lock lock(mutex_);
      // The window is looked up again by label: if it closed in the meantime there is nothing to
      // commit, but the handler still hears Finished.
      if (auto it = windows_.find(label); it != windows_.end()) commit(lock, it->second, url);
    }
    handler(PageLoadEvent{label, PageLoadKind::Finished, url});
  });
}

Result<void> FakeShell::run_setup() {
  Result<void> result;
  // The job writes to a local variable through a reference, which relies on run_job draining the
  // queue before it returns. Without a setup hook the result stays a success.
  run_job([this, &result] {
    if (const auto& setup = core_->hooks().setup) result = setup(*this);
  });
  return result;
}

CallContext FakeShell::arrival(const Lock&, std::string_view label, std::uint64_t& page) const {
  auto ref = core_->pages().current(label);
  // Page 0 and an empty address stand for a window that has no current page.
  page = ref ? ref->page : 0;
  return CallContext{std::string(label), ref ? ref->bridge_url : std::string()};
}

void FakeShell::post_call(std::string_view label, std::string_view command, std::string_view args_json,
                          std::function<void(Result<std::string>)> answered) {
  CallContext context;
  std::uint64_t page = 0;
  {
    Lock lock(mutex_);
    if (!windows_.contains(label)) {
      answered(fail(window_gone_text(label)));
      return;
    }
    // The page is noted when the call arrives, not when its job runs. If a navigation queued
    // earlier commits a new page first, the core is still given the number of the page that made
    // the call.
    context = arrival(lock, label, page);
  }
  core_->commands().post([this, context = std::move(context), page, command = std::string(command),
                          args = std::string(args_json), answered = std::move(answered)] {
    send_answer(core_->answer_text(context, page, command, args), std::move(answered));
  });
}

Result<std::string> FakeShell::invoke(std::string_view label, std::string_view command, std::string_view args_json) {
  // Waiting here would block the thread that has to produce the answer, so the command runs in
  // place and only an immediate answer can be returned.
  if (core_->commands().draining_here()) {
    // Already on the command thread: the real shell could not wait here either.
    CallContext context;
    std::uint64_t page = 0;
    {
      Lock lock(mutex_);
      if (!windows_.contains(label)) return fail(window_gone_text(label));
      context = arrival(lock, label, page);
    }
    auto now = core_->answer_text(context, page, command, args_json);
    if (auto* answer = std::get_if<Result<std::string>>(&now)) return std::move(*answer);
    return fail("A later answer cannot be waited for on the command thread.");
  }
  struct Slot {
    std::mutex mutex;
    std::optional<Result<std::string>> answer;
  };
  // Shared with the callback, which may run on another thread; its own reference keeps the mutex
  // and the answer alive until it has let go of them.
  auto slot = std::make_shared<Slot>();
  post_call(label, command, args_json, [slot](Result<std::string> result) {
    std::lock_guard lock(slot->mutex);
    slot->answer = std::move(result);
  });
  const auto answered = [&slot] {
    std::lock_guard lock(slot->mutex);
    return slot->answer.has_value();
  };
  // Another thread may be running the queue, or a continuation may still be on its way.
  for (core_->commands().drain(); !answered(); core_->commands().drain())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard lock(slot->mutex);
  // The answer is written once and the loop has seen it present, so it can be moved out under the
  // lock.
  return std::move(*slot->answer);
}

bool FakeShell::post_to_command_thread(std::function<void()> job) { return core_->commands().post(std::move(job)); }

void FakeShell::fire_page_load(std::string_view label, PageLoadKind kind, std::string_view url) {
  PageLoadHandler handler;
  {
    Lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Only Finished commits the page. A Started event leaves the address, the heard events and the
    // admission result as they were.
    if (kind == PageLoadKind::Finished) commit(lock, it->second, url);
    handler = it->second.options.on_page_load;
  }
  if (!handler) {
    // Even without a handler the queue is drained, so jobs posted earlier have their turn as they
    // would with one.
    run_queued();
    return;
  }
  run_job([handler, event = PageLoadEvent{std::string(label), kind, std::string(url)}] { handler(event); });
}

void FakeShell::fire_user_close(std::string_view label) {
  CloseHandler handler;
  {
    Lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    handler = it->second.options.on_close;
    // The window is gone before its handler runs, so a handler that asks has_window() for this
    // label gets false. The handler was copied out first because erasing destroys the options that
    // hold it.
    windows_.erase(it);
    core_->pages().remove(label);
    closed_.emplace_back(label);
  }
  if (!handler) {
    run_queued();
    return;
  }
  run_job([handler, name = std::string(label)] { handler(name); });
}

void FakeShell::set_page(std::string_view label, std::string_view url, std::string_view title) {
  Lock lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    // The same address counts as the same page: heard events and the admission result stay and
    // only the title changes. A different address commits a new page.
    if (it->second.url != url) commit(lock, it->second, url);
    it->second.title = std::string(title);
  }
}

// A new page: it hears no events of the old one and passes admission afresh.
void FakeShell::commit(const Lock&, Window& window, std::string_view url) {
  window.url = std::string(url);
  window.refused.reset();
  window.heard.clear();
  if (hooks_.admit_page) {
    // The refusal text is kept on the window for tests to read.
    if (auto admitted = hooks_.admit_page(url); !admitted) window.refused = admitted.error();
  }
  // A refused page is still a new page to the core, but is registered with an empty address, while
  // window.url keeps the real one.
  core_->pages().commit(window.options.label, window.refused ? std::string() : window.url);
}

void FakeShell::run_queued() { core_->commands().drain(); }

std::optional<FakeShell::Window> FakeShell::window(std::string_view label) const {
  Lock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  Window copy = it->second;
  // The core keeps the listeners, so this field is filled in only on the copy handed out, as of
  // this call.
  copy.listening = core_->pages().events_of(label);
  return copy;
}

std::vector<std::string> FakeShell::closed_windows() const {
  Lock lock(mutex_);
  return closed_;
}

std::vector<WebCookie> FakeShell::store_cookies(const std::optional<DataStoreId>& store) const {
  Lock lock(mutex_);
  auto it = stores_.find(store_key(store));
  return it == stores_.end() ? std::vector<WebCookie>{} : it->second;
}

void FakeShell::put_store_cookie(const std::optional<DataStoreId>& store, WebCookie cookie) {
  Lock lock(mutex_);
  auto& cookies = stores_[store_key(store)];
  // Removing the match first keeps one cookie for each name, domain and path; the new one goes to
  // the end of the list. The domain is stored as given, with no window to take one from.
  std::erase_if(cookies, [&](const WebCookie& c) { return same_cookie(c, cookie); });
  cookies.push_back(std::move(cookie));
}

std::vector<FakeShell::EmittedEvent> FakeShell::emitted() const {
  Lock lock(mutex_);
  return emitted_;
}

std::string FakeShell::focused_window() const {
  Lock lock(mutex_);
  // The label is remembered after its window closes, so it is checked against the open windows
  // before it is reported.
  return windows_.contains(focused_) ? focused_ : std::string();
}

std::vector<std::string> FakeShell::opened_urls() const {
  Lock lock(mutex_);
  return opened_urls_;
}

Result<void> FakeShell::open_window(WindowOptions options) {
  std::function<void(std::string_view)> gate;
  {
    Lock lock(mutex_);
    gate = open_gate_;
  }
  // Called without the mutex, so a gate can hold this opening back while other threads go on using
  // the shell. The checks below come after it and see the state as it is by then.
  if (gate) gate(options.label);
  Lock lock(mutex_);
  if (auto message = fault_for("open", options.label)) return fail(*message);
  if (options.label.empty()) return fail("A window needs a label.");
  if (windows_.contains(options.label)) return fail(fmt::format("A window labelled {} already exists.", options.label));
  Window window;
  window.url = options.url.empty() ? "about:blank" : options.url;
  window.title = options.title;
  window.visible = options.visible;
  window.navigations.push_back(window.url);
  // The label is copied before the options are moved into the window, since it is still needed as
  // the map key.
  std::string label = options.label;
  window.options = std::move(options);
  auto& stored = windows_.emplace(label, std::move(window)).first->second;
  // The first page is registered at once, without asking admit_page, so the window has a current
  // page before any load event. A queued Finished event commits again, this time with the
  // admission check.
  core_->pages().commit(label, stored.url);
  queue_page_loads(lock, stored, stored.url);
  return {};
}

Result<void> FakeShell::set_close_handler(std::string_view label, CloseHandler handler) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "set_close_handler", label));
  window->options.on_close = std::move(handler);
  return {};
}

Result<void> FakeShell::navigate(std::string_view label, std::string_view url) {
  std::function<void(std::string_view)> gate;
  {
    Lock lock(mutex_);
    gate = navigate_gate_;
  }
  if (gate) gate(label);
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "navigate", label));
  window->navigations.emplace_back(url);
  if (auto_page_loads_) {
    // The request is recorded now, but the window's address changes only when the queued Finished
    // job runs. Until the queue is drained, url() still returns the old page.
    queue_page_loads(lock, *window, std::string(url));
  } else {
    commit(lock, *window, url);
  }
  return {};
}

Result<std::string> FakeShell::url(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "url", label));
  return window->url;
}

Result<std::string> FakeShell::title(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "title", label));
  return window->title;
}

Result<void> FakeShell::show(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "show", label));
  window->visible = true;
  ++window->show_count;
  return {};
}

Result<void> FakeShell::focus(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "focus", label));
  ++window->focus_count;
  focused_ = std::string(label);
  return {};
}

Result<void> FakeShell::close(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "close", label));
  // Copied before the erase, which destroys the window and leaves the pointer from find()
  // dangling.
  auto handler = window->options.on_close;
  windows_.erase(std::string(label));
  core_->pages().remove(label);
  closed_.emplace_back(label);
  // Like the real shell, the handler runs after the caller is done, not inside close().
  if (handler) core_->commands().post([handler, name = std::string(label)] { handler(name); });
  return {};
}

bool FakeShell::has_window(std::string_view label) {
  Lock lock(mutex_);
  return windows_.contains(label);
}

std::vector<std::string> FakeShell::window_labels() {
  Lock lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Result<std::vector<WebCookie>> FakeShell::cookies(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "cookies", label));
  // Cookies belong to the store, not the window, so two windows with the same store id see the
  // same list. A store nobody has written to reads as empty.
  auto it = stores_.find(store_key(window->options.data_store));
  return it == stores_.end() ? std::vector<WebCookie>{} : it->second;
}

Result<void> FakeShell::set_cookie(std::string_view label, const WebCookie& cookie) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "set_cookie", label));
  WebCookie stored = cookie;
  // The missing domain is filled in from the window's page before the comparison below, so setting
  // the cookie again from the same host replaces it instead of adding a second one.
  if (!stored.domain) {
    auto host = url::host_name(window->url);
    if (!host) return fail("A cookie without a domain needs a web page in the window.");
    stored.domain = std::move(*host);
  }
  auto& cookies = stores_[store_key(window->options.data_store)];
  std::erase_if(cookies, [&](const WebCookie& c) { return same_cookie(c, stored); });
  cookies.push_back(std::move(stored));
  return {};
}

Result<void> FakeShell::delete_cookie(std::string_view label, const WebCookie& cookie) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "delete_cookie", label));
  auto& cookies = stores_[store_key(window->options.data_store)];
  // Deleting a cookie that is not there succeeds and changes nothing in the list.
  std::erase_if(cookies, [&](const WebCookie& c) { return same_cookie(c, cookie); });
  return {};
}

Result<void> FakeShell::clear_browsing_data(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "clear", label));
  ++window->clear_count;
  // Drops the cookies of the whole store, so other windows that share it lose theirs as well.
  stores_.erase(store_key(window->options.data_store));
  return {};
}

Result<std::string> FakeShell::evaluate_script(std::string_view label, std::string_view script) {
  decltype(responder_) responder;
  {
    Lock lock(mutex_);
    auto* window = MARVENTO_TRY(find(lock, "evaluate", label));
    // Recorded before the responder is asked, so a script whose answer is a failure is still
    // listed.
    window->scripts.emplace_back(script);
    responder = responder_;
  }
  // Without a responder a script evaluates to JSON null.
  if (!responder) return std::string("null");
  return responder(label, script);
}

Result<void> FakeShell::emit(std::string_view event, std::string_view payload_json) {
  {
    Lock lock(mutex_);
    if (auto message = fault_for("emit", "")) return fail(*message);
  }
  EmittedEvent record{std::string(event), std::string(payload_json), {}};
  // The mutex is free at this point because the callback takes it itself. The callback fills in
  // the record through a reference, one label for each window reached.
  auto sent = core_->emit(event, payload_json, [&](std::vector<EventDelivery> deliveries) -> Result<void> {
    Lock lock(mutex_);
    for (auto& delivery : deliveries) {
      auto it = windows_.find(delivery.window_label);
      // The window may have closed or moved to another page since the core chose the receivers;
      // such a delivery is dropped, so a new page never hears events meant for the old one.
      if (it == windows_.end() || !core_->pages().is_current(delivery.window_label, delivery.page)) continue;
      it->second.heard.push_back(Window::Heard{std::string(event), std::move(delivery.ids), std::string(payload_json)});
      record.delivered_to.push_back(std::move(delivery.window_label));
    }
    return {};
  });
  // An event the core rejects is not added to the emitted list. One that reached no window is,
  // with an empty delivered_to.
  if (!sent) return sent;
  Lock lock(mutex_);
  emitted_.push_back(std::move(record));
  return {};
}

Result<std::filesystem::path> FakeShell::dir(std::string_view name) const {
  // An empty root makes the data, log and resource directories all fail, which lets a test cover a
  // missing directory. Otherwise only the path is built; nothing is created on disk.
  if (root_.empty()) return fail(fmt::format("The {} directory is not available.", name));
  return root_ / name;
}

Result<std::filesystem::path> FakeShell::data_dir() { return dir("data"); }
Result<std::filesystem::path> FakeShell::log_dir() { return dir("logs"); }
Result<std::filesystem::path> FakeShell::resource_dir() { return dir("resources"); }

Result<void> FakeShell::open_url(std::string_view url) {
  Lock lock(mutex_);
  if (auto message = fault_for("open_url", url)) return fail(*message);
  // The core's own opener rule decides, so an address it refuses fails here too and does not
  // appear in opened_urls().
  if (!core_->opener_allows(url)) return fail(fmt::format("The opener does not open {}", url));
  opened_urls_.emplace_back(url);
  return {};
}

}  // namespace marvento
