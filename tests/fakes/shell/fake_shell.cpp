#include "fakes/shell/fake_shell.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace marvento {

namespace {

std::string window_gone(std::string_view label) { return fmt::format("No window is labelled {}.", label); }

bool same_cookie(const WebCookie& a, const WebCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

FakeShell::FakeShell(std::filesystem::path root) : root_(std::move(root)) {}

void FakeShell::set_hooks(ShellHooks hooks) {
  Lock lock(mutex_);
  hooks_ = std::move(hooks);
}

void FakeShell::set_fault(std::function<std::optional<std::string>(std::string_view, std::string_view)> fault) {
  Lock lock(mutex_);
  fault_ = std::move(fault);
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
  if (auto message = fault_for(op, label)) return fail(*message);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(window_gone(label));
  return &it->second;
}

std::string FakeShell::store_key(const std::optional<DataStoreId>& store) {
  return store ? data_store_dir_name(*store) : std::string("default");
}

void FakeShell::queue_page_loads(const Lock&, const Window& window, const std::string& url) {
  if (!auto_page_loads_ || !window.options.on_page_load) return;
  auto handler = window.options.on_page_load;
  std::string label = window.options.label;
  queued_.push_back([this, handler, label, url] {
    handler(PageLoadEvent{label, PageLoadKind::Started, url});
  });
  queued_.push_back([this, handler, label, url] {
    {
      Lock lock(mutex_);
      if (auto it = windows_.find(label); it != windows_.end()) it->second.url = url;
    }
    handler(PageLoadEvent{label, PageLoadKind::Finished, url});
  });
}

Result<void> FakeShell::run_setup() {
  std::function<Result<void>(Shell&)> setup;
  {
    Lock lock(mutex_);
    setup = hooks_.setup;
  }
  if (!setup) return {};
  auto result = setup(*this);
  run_queued();
  return result;
}

Result<std::string> FakeShell::invoke(std::string_view label, std::string_view command, std::string_view args_json) {
  CallContext context;
  ShellHooks hooks;
  {
    Lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail(window_gone(label));
    context = CallContext{std::string(label), it->second.refused ? std::string() : it->second.url};
    hooks = hooks_;
  }
  if (hooks.allowed && !hooks.allowed(context.window_label, context.page_url, command))
    return fail(acl_refusal_text(command));

  Result<std::string> result;
  auto args = nlohmann::json::parse(args_json, nullptr, false);
  if (command == kEventListenCommand || command == kEventUnlistenCommand) {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
      return fail("The event name is missing.");
    std::string event = args["event"];
    Lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail(window_gone(label));
    auto& listening = it->second.listening;
    if (command == kEventListenCommand) {
      listening.push_back(event);
    } else if (auto pos = std::find(listening.begin(), listening.end(), event); pos != listening.end()) {
      listening.erase(pos);
    }
    result = "null";
  } else if (command == kOpenUrlCommand) {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) return fail("The URL is missing.");
    auto opened = open_url(args["url"].get<std::string>());
    result = opened ? Result<std::string>("null") : fail(opened.error());
  } else if (command == kLogCommand) {
    result = "null";
  } else if (hooks.ipc) {
    result = hooks.ipc(*this, context, command, args_json);
  } else {
    result = fail(fmt::format("Unknown command {}", command));
  }
  run_queued();
  return result;
}

void FakeShell::fire_page_load(std::string_view label, PageLoadKind kind, std::string_view url) {
  PageLoadHandler handler;
  {
    Lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    if (kind == PageLoadKind::Finished) commit(lock, it->second, url);
    handler = it->second.options.on_page_load;
  }
  if (handler) handler(PageLoadEvent{std::string(label), kind, std::string(url)});
  run_queued();
}

void FakeShell::fire_user_close(std::string_view label) {
  CloseHandler handler;
  {
    Lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    handler = it->second.options.on_close;
    windows_.erase(it);
    closed_.emplace_back(label);
  }
  if (handler) handler(std::string(label));
  run_queued();
}

void FakeShell::set_page(std::string_view label, std::string_view url, std::string_view title) {
  Lock lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    if (it->second.url != url) commit(lock, it->second, url);
    it->second.title = std::string(title);
  }
}

// A new page: it hears no events of the old one and passes admission afresh.
void FakeShell::commit(const Lock&, Window& window, std::string_view url) {
  if (window.url != url) window.listening.clear();
  window.url = std::string(url);
  window.refused.reset();
  if (hooks_.admit_page) {
    if (auto admitted = hooks_.admit_page(url); !admitted) window.refused = admitted.error();
  }
}

void FakeShell::run_queued() {
  for (;;) {
    std::function<void()> next;
    {
      Lock lock(mutex_);
      if (queued_.empty()) return;
      next = std::move(queued_.front());
      queued_.pop_front();
    }
    next();
  }
}

std::optional<FakeShell::Window> FakeShell::window(std::string_view label) const {
  Lock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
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
  std::erase_if(cookies, [&](const WebCookie& c) { return same_cookie(c, cookie); });
  cookies.push_back(std::move(cookie));
}

std::vector<FakeShell::EmittedEvent> FakeShell::emitted() const {
  Lock lock(mutex_);
  return emitted_;
}

std::string FakeShell::focused_window() const {
  Lock lock(mutex_);
  return windows_.contains(focused_) ? focused_ : std::string();
}

std::vector<std::string> FakeShell::opened_urls() const {
  Lock lock(mutex_);
  return opened_urls_;
}

Result<void> FakeShell::open_window(WindowOptions options) {
  Lock lock(mutex_);
  if (auto message = fault_for("open", options.label)) return fail(*message);
  if (options.label.empty()) return fail("A window needs a label.");
  if (windows_.contains(options.label)) return fail(fmt::format("A window labelled {} already exists.", options.label));
  Window window;
  window.url = options.url.empty() ? "about:blank" : options.url;
  window.title = options.title;
  window.visible = options.visible;
  window.navigations.push_back(window.url);
  std::string label = options.label;
  window.options = std::move(options);
  auto& stored = windows_.emplace(label, std::move(window)).first->second;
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
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "navigate", label));
  window->navigations.emplace_back(url);
  if (auto_page_loads_) {
    queue_page_loads(lock, *window, std::string(url));
  } else {
    window->url = std::string(url);
    window->listening.clear();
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
  auto handler = window->options.on_close;
  windows_.erase(std::string(label));
  closed_.emplace_back(label);
  // Like the real shell, the handler runs after the caller is done, not inside close().
  if (handler) queued_.push_back([handler, name = std::string(label)] { handler(name); });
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
  auto it = stores_.find(store_key(window->options.data_store));
  return it == stores_.end() ? std::vector<WebCookie>{} : it->second;
}

Result<void> FakeShell::set_cookie(std::string_view label, const WebCookie& cookie) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "set_cookie", label));
  WebCookie stored = cookie;
  if (!stored.domain) {
    auto host_start = window->url.find("://");
    if (host_start == std::string::npos) return fail("A cookie without a domain needs a web page in the window.");
    auto host = window->url.substr(host_start + 3);
    host = host.substr(0, host.find_first_of("/:?#"));
    stored.domain = host;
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
  std::erase_if(cookies, [&](const WebCookie& c) { return same_cookie(c, cookie); });
  return {};
}

Result<void> FakeShell::clear_browsing_data(std::string_view label) {
  Lock lock(mutex_);
  auto* window = MARVENTO_TRY(find(lock, "clear", label));
  ++window->clear_count;
  stores_.erase(store_key(window->options.data_store));
  return {};
}

Result<std::string> FakeShell::evaluate_script(std::string_view label, std::string_view script) {
  decltype(responder_) responder;
  {
    Lock lock(mutex_);
    auto* window = MARVENTO_TRY(find(lock, "evaluate", label));
    window->scripts.emplace_back(script);
    responder = responder_;
  }
  if (!responder) return std::string("null");
  return responder(label, script);
}

Result<void> FakeShell::emit(std::string_view event, std::string_view payload_json) {
  std::vector<std::pair<std::string, std::string>> candidates;  // label, url
  decltype(hooks_.allowed) allowed;
  {
    Lock lock(mutex_);
    if (auto message = fault_for("emit", "")) return fail(*message);
    for (const auto& [label, window] : windows_) {
      if (std::find(window.listening.begin(), window.listening.end(), event) != window.listening.end())
        candidates.emplace_back(label, window.refused ? std::string() : window.url);
    }
    allowed = hooks_.allowed;
  }
  EmittedEvent record{std::string(event), std::string(payload_json), {}};
  for (auto& [label, url] : candidates)
    if (!allowed || allowed(label, url, kEventListenCommand)) record.delivered_to.push_back(label);
  Lock lock(mutex_);
  emitted_.push_back(std::move(record));
  return {};
}

Result<std::filesystem::path> FakeShell::dir(std::string_view name) const {
  if (root_.empty()) return fail(fmt::format("The {} directory is not available.", name));
  return root_ / name;
}

Result<std::filesystem::path> FakeShell::data_dir() { return dir("data"); }
Result<std::filesystem::path> FakeShell::log_dir() { return dir("logs"); }
Result<std::filesystem::path> FakeShell::resource_dir() { return dir("resources"); }

Result<void> FakeShell::open_url(std::string_view url) {
  Lock lock(mutex_);
  if (auto message = fault_for("open_url", url)) return fail(*message);
  bool allowed = hooks_.opener_allows ? hooks_.opener_allows(url) : opener_scheme_allowed(url);
  if (!allowed) return fail(fmt::format("The opener does not open {}", url));
  opened_urls_.emplace_back(url);
  return {};
}

}  // namespace marvento
