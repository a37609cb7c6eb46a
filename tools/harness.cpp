// marvento-harness: the program without windows. It runs the real start-up (setup hook, stores
// in the XDG directories of its environment), the real capability check and the real command
// dispatch on an in-memory shell, and talks JSON lines:
//
//   in  {"id":1,"window":"main","url":"app://localhost/web","command":"list_sync_logs","args":{}}
//   out {"id":1,"ok":<answer>}  or  {"id":1,"error":"<error text>"}
//   in  {"id":2,"serve":"/web"}
//   out {"id":2,"status":200,"type":"text/html","sha256":"<hex of the body>"}
//   out {"event":"accounts-updated","payload":[...]}   whenever the main window would hear one
//
// Window requests play the user and the pages of the windows the program opens (README,
// "Drive the program without windows"): "windows", "initScripts", "load", "cookies",
// "setCookies", "close", "evaluate", and with --manual-clock "clock".
//
// "window" defaults to "main"; a "url" commits that page in the window first (opening the
// window when there is none). Requests are answered one at a time, in order; the harness exits
// once its input has ended and every answer is written. Everything else the program prints to
// standard output (its log lines, console lines) goes to standard error instead, so standard
// output carries the protocol only.

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/embedded.hpp"
#include "app/run.hpp"
#include "app/setup.hpp"
#include "core/json.hpp"
#include "core/json_text_reader.hpp"
#include "fakes/manual_clock.hpp"
#include "harness_shell.hpp"
#include "platform/linux/linux_platform.hpp"

namespace marvento::harness {
namespace {

// The JSON text of a top-level member exactly as the request spelled it (a long number or -0
// would change when read into a value and written again); the last one when the key repeats.
std::optional<std::string> raw_member_text(std::string_view text, std::string_view key) {
  json::TextReader reader(text);
  if (reader.peek_ws() != '{') return std::nullopt;
  reader.eat();
  std::optional<std::string> found;
  bool first = true, has = false;
  std::string name;
  while (reader.next_key(first, has, name) && has) {
    if (!reader.object_colon()) return std::nullopt;
    reader.peek_ws();
    const std::size_t start = reader.index();
    if (!reader.ignore_value()) return std::nullopt;
    if (name == key) found = std::string(text.substr(start, reader.index() - start));
  }
  if (reader.failed()) return std::nullopt;
  return found;
}

constexpr std::string_view kMainWindow = "main";

// The protocol stream; lines from the command thread and from background threads never mix.
class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}

  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }

 private:
  std::mutex mutex_;
  std::FILE* stream_;
};

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string json_string(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

class Harness {
 public:
  Harness(AppContext& context, Output& output, std::shared_ptr<testing::ManualClock> clock)
      : context_(context),
        output_(output),
        clock_(std::move(clock)),
        shell_(fake_, [this](std::string_view event, std::string_view payload) { on_event(event, payload); }) {}

  Result<void> start() {
    // The program receives the harness's shell wherever the real one would pass itself, so
    // that every event it emits is seen here.
    hooks_ = make_shell_hooks(context_, managed_, linux_platform());
    // As the real shell does: the data directory is this run's before any window exists.
    MARVENTO_TRY_VOID(hooks_.claim());
    ShellHooks wrapped = hooks_;
    wrapped.ipc = [this](Shell&, const CallContext& call, std::string_view command, const json::Value& args) {
      return hooks_.ipc(shell_, call, command, args);
    };
    wrapped.setup = [this](Shell&) { return hooks_.setup(shell_); };
    fake_.set_hooks(wrapped);
    fake_.set_script_responder([this](std::string_view label, std::string_view) -> Result<std::string> {
      std::lock_guard lock(answers_mutex_);
      auto it = evaluation_answers_.find(std::string(label));
      return it == evaluation_answers_.end() ? std::string("null") : it->second;
    });
    for (const auto& window : context_.windows) MARVENTO_TRY_VOID(fake_.open_window(main_window_options(window)));
    return fake_.run_setup();
  }

  // One request line; always answers with exactly one line.
  void handle(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) {
      output_.line(fmt::format(R"({{"id":null,"error":{}}})",
                               json_string(parsed ? "The request is not a JSON object." : parsed.error())));
      return;
    }
    const json::Value& request = *parsed;
    const std::string id = raw_member_text(text, "id").value_or("null");
    for (const auto& [member, handler] : handlers()) {
      if (request.contains(member)) {
        output_.line((this->*handler)(id, request));
        return;
      }
    }
    output_.line(fmt::format(R"({{"id":{},"error":{}}})", id, json_string("The request names nothing to do.")));
  }

 private:
  using Handler = std::string (Harness::*)(const std::string& id, const json::Value& request);

  // Request kinds, recognised by the member that names them.
  static const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> kinds = {
        {"command", &Harness::command},
        {"serve", &Harness::serve},
        {"windows", &Harness::windows},
        {"initScripts", &Harness::init_scripts},
        {"load", &Harness::load},
        {"cookies", &Harness::cookies},
        {"setCookies", &Harness::set_cookies},
        {"close", &Harness::close},
        {"clock", &Harness::clock},
        {"evaluate", &Harness::evaluate},
    };
    return kinds;
  }

  static std::string error_line(const std::string& id, std::string_view message) {
    return fmt::format(R"({{"id":{},"error":{}}})", id, json_string(message));
  }

  std::string command(const std::string& id, const json::Value& request) {
    const json::Value& command = request["command"];
    const json::Value window = request.value("window", json::Value(kMainWindow));
    if (!command.is_string() || !window.is_string()) {
      return error_line(id, "\"command\" and \"window\" must be strings.");
    }
    const std::string label = window.get<std::string>();
    if (request.contains("url")) {
      if (!request["url"].is_string()) return error_line(id, "\"url\" must be a string.");
      const std::string url = request["url"].get<std::string>();
      if (!fake_.has_window(label)) {
        WindowOptions options;
        options.label = label;
        options.url = url;
        if (auto opened = fake_.open_window(std::move(options)); !opened) return error_line(id, opened.error());
      }
      fake_.set_page(label, url, fake_.title(label).value_or(""));
    }
    const json::Value args = request.value("args", json::Value::object());
    auto answer = fake_.invoke(label, command.get<std::string>(), json::write_compact(args));
    if (!answer) return error_line(id, answer.error());
    return fmt::format(R"({{"id":{},"ok":{}}})", id, *answer);
  }

  std::string serve(const std::string& id, const json::Value& request) {
    if (!request["serve"].is_string()) return error_line(id, "\"serve\" must be a string.");
    auto served = serve_embedded(*context_.assets, request["serve"].get<std::string>());
    if (!served) return fmt::format(R"({{"id":{},"status":404}})", id);
    return fmt::format(R"({{"id":{},"status":200,"type":{},"sha256":"{}"}})", id, json_string(served->content_type),
                       sha256_hex(served->body));
  }

  static std::string ok_line(const std::string& id, const json::Value& value) {
    return fmt::format(R"({{"id":{},"ok":{}}})", id, json::write_compact(value));
  }

  static json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
  }

  std::string windows(const std::string& id, const json::Value&) {
    json::Value list = json::Value::array();
    const std::string focused = fake_.focused_window();
    for (const auto& label : fake_.window_labels()) {  // sorted: the fake keeps them in a map
      auto window = fake_.window(label);
      if (!window) continue;
      json::Value scripts = json::Value::array();
      if (!window->options.init_script.empty()) scripts.push_back(sha256_hex(window->options.init_script));
      list.push_back({
          {"label", label},
          {"url", window->url},
          {"title", window->title},
          {"width", window->options.width},
          {"height", window->options.height},
          {"visible", window->visible},
          {"focused", label == focused},
          {"dataDir", window->options.data_dir ? json::Value(window->options.data_dir->string()) : json::Value()},
          {"store", window->options.data_store ? json::Value(data_store_dir_name(*window->options.data_store))
                                               : json::Value()},
          {"initScripts", scripts},
      });
    }
    return fmt::format(R"({{"id":{},"windows":{}}})", id, json::write_compact(list));
  }

  std::string init_scripts(const std::string& id, const json::Value& request) {
    if (!request["initScripts"].is_string()) return error_line(id, "\"initScripts\" must be a window label.");
    auto window = fake_.window(request["initScripts"].get<std::string>());
    if (!window) return error_line(id, fmt::format("No window is labelled {}.", request["initScripts"].get<std::string>()));
    json::Value scripts = json::Value::array();
    if (!window->options.init_script.empty()) scripts.push_back(window->options.init_script);
    return fmt::format(R"({{"id":{},"initScripts":{}}})", id, json::write_compact(scripts));
  }

  std::string load(const std::string& id, const json::Value& request) {
    const json::Value& load = request["load"];
    if (!load.is_object() || !load.value("window", json::Value()).is_string() ||
        !load.value("url", json::Value()).is_string() || !load.value("state", json::Value()).is_string()) {
      return error_line(id, "\"load\" needs the strings \"window\", \"url\" and \"state\".");
    }
    const std::string state = load["state"].get<std::string>();
    if (state != "started" && state != "finished") return error_line(id, "\"state\" is \"started\" or \"finished\".");
    const std::string label = load["window"].get<std::string>();
    if (!fake_.has_window(label)) return error_line(id, fmt::format("No window is labelled {}.", label));
    fake_.fire_page_load(label, state == "finished" ? PageLoadKind::Finished : PageLoadKind::Started,
                         load["url"].get<std::string>());
    return ok_line(id, json::Value());
  }

  static json::Value cookie_json(const WebCookie& cookie) {
    return {
        {"name", cookie.name},
        {"value", cookie.value},
        {"domain", optional_text(cookie.domain)},
        {"path", optional_text(cookie.path)},
        {"expires", cookie.expires ? json::Value(*cookie.expires) : json::Value()},
        {"secure", cookie.secure ? json::Value(*cookie.secure) : json::Value()},
        {"httpOnly", cookie.http_only ? json::Value(*cookie.http_only) : json::Value()},
        {"sameSite", optional_text(cookie.same_site)},
    };
  }

  static Result<WebCookie> cookie_from_json(const json::Value& value) {
    if (!value.is_object() || !value.value("name", json::Value()).is_string() ||
        !value.value("value", json::Value()).is_string()) {
      return fail("A cookie needs the strings \"name\" and \"value\".");
    }
    WebCookie cookie;
    cookie.name = value["name"].get<std::string>();
    cookie.value = value["value"].get<std::string>();
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = value.find(key);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
      auto it = value.find(key);
      if (it == value.end() || !it->is_boolean()) return std::nullopt;
      return it->get<bool>();
    };
    cookie.domain = text("domain");
    cookie.path = text("path");
    cookie.same_site = text("sameSite");
    cookie.secure = flag("secure");
    cookie.http_only = flag("httpOnly");
    if (auto it = value.find("expires"); it != value.end() && it->is_number_integer()) cookie.expires = it->get<std::int64_t>();
    return cookie;
  }

  std::string cookies(const std::string& id, const json::Value& request) {
    if (!request["cookies"].is_string()) return error_line(id, "\"cookies\" must be a window label.");
    auto listed = fake_.cookies(request["cookies"].get<std::string>());
    if (!listed) return error_line(id, listed.error());
    json::Value list = json::Value::array();
    for (const auto& cookie : *listed) list.push_back(cookie_json(cookie));
    return fmt::format(R"({{"id":{},"cookies":{}}})", id, json::write_compact(list));
  }

  std::string set_cookies(const std::string& id, const json::Value& request) {
    const json::Value& set = request["setCookies"];
    if (!set.is_object() || !set.value("window", json::Value()).is_string() ||
        !set.value("cookies", json::Value()).is_array()) {
      return error_line(id, "\"setCookies\" needs \"window\" and a \"cookies\" array.");
    }
    const std::string label = set["window"].get<std::string>();
    for (const auto& value : set["cookies"]) {
      auto cookie = cookie_from_json(value);
      if (!cookie) return error_line(id, cookie.error());
      if (auto stored = fake_.set_cookie(label, *cookie); !stored) return error_line(id, stored.error());
    }
    return ok_line(id, json::Value());
  }

  std::string close(const std::string& id, const json::Value& request) {
    if (!request["close"].is_string()) return error_line(id, "\"close\" must be a window label.");
    const std::string label = request["close"].get<std::string>();
    if (!fake_.has_window(label)) return error_line(id, fmt::format("No window is labelled {}.", label));
    fake_.fire_user_close(label);
    return ok_line(id, json::Value());
  }

  std::string clock(const std::string& id, const json::Value& request) {
    if (!clock_) return error_line(id, "The clock moves by itself; start the harness with --manual-clock.");
    const json::Value advance = request["clock"].is_object() ? request["clock"].value("advanceMs", json::Value())
                                                             : json::Value();
    if (!advance.is_number_integer() || advance.get<std::int64_t>() < 0) {
      return error_line(id, "\"clock\" needs a non-negative integer \"advanceMs\".");
    }
    clock_->advance_and_settle(std::chrono::milliseconds(advance.get<std::int64_t>()));
    // Close handlers of windows that background threads closed run here, as on the command thread.
    fake_.run_queued();
    return ok_line(id, json::Value());
  }

  std::string evaluate(const std::string& id, const json::Value& request) {
    const json::Value& evaluate = request["evaluate"];
    if (!evaluate.is_object() || !evaluate.value("window", json::Value()).is_string() || !evaluate.contains("answer")) {
      return error_line(id, "\"evaluate\" needs \"window\" and \"answer\".");
    }
    std::lock_guard lock(answers_mutex_);
    evaluation_answers_[evaluate["window"].get<std::string>()] = json::write_compact(evaluate["answer"]);
    return ok_line(id, json::Value());
  }

  // Events reach the main window when its page may listen to them.
  void on_event(std::string_view event, std::string_view payload) {
    auto url = fake_.url(kMainWindow);
    if (!url || (hooks_.allowed && !hooks_.allowed(kMainWindow, *url, kEventListenCommand))) return;
    output_.line(fmt::format(R"({{"event":{},"payload":{}}})", json_string(event), payload));
  }

  AppContext& context_;
  Output& output_;
  std::shared_ptr<testing::ManualClock> clock_;  // null: the system clock
  std::mutex answers_mutex_;
  std::map<std::string, std::string> evaluation_answers_;
  ManagedState managed_;
  FakeShell fake_;
  HarnessShell shell_;
  ShellHooks hooks_;
};

}  // namespace
}  // namespace marvento::harness

int main(int argc, char** argv) {
  using namespace marvento;
  std::shared_ptr<testing::ManualClock> clock;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--manual-clock") {
      // Background threads wait for "clock" requests; the command thread's own pauses pass at once.
      clock = std::make_shared<testing::ManualClock>(std::chrono::system_clock::now(),
                                                     testing::ManualClock::Mode::BackgroundBlocks);
      set_current_clock(clock);
    } else {
      std::fprintf(stderr, "marvento-harness: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // Keep the protocol on the original standard output and send the program's own output
  // (log records, console lines) to standard error.
  const int protocol_fd = ::dup(STDOUT_FILENO);
  std::FILE* protocol = protocol_fd >= 0 ? ::fdopen(protocol_fd, "w") : nullptr;
  if (protocol == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("marvento-harness");
    return 1;
  }
  harness::Output output(protocol);

  auto context = build_app_context(embedded_front_end());
  if (!context) {
    output.line(fmt::format(R"({{"fatal":{}}})", harness::json_string(context.error())));
    return 1;
  }
  auto* harness = new harness::Harness(*context, output, clock);  // lives until _exit
  if (auto started = harness->start(); !started) {
    output.line(fmt::format(R"({{"fatal":{}}})", harness::json_string(started.error())));
    std::fflush(nullptr);
    ::_exit(1);
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    harness->handle(line);
  }
  // Background threads that are not waiting on the manual clock finish their step first, so
  // that what they print belongs to the run.
  if (clock) clock->settle();
  // Background threads of the program may still run; leave without tearing anything down
  // under them, as the real program does when its window shell quits.
  std::fflush(nullptr);
  ::_exit(0);
}
