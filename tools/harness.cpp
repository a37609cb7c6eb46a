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
// "window" defaults to "main"; a "url" commits that page in the window first (opening the
// window when there is none). Requests are answered one at a time, in order; the harness exits
// once its input has ended and every answer is written. Everything else the program prints to
// standard output (its log lines, console lines) goes to standard error instead, so standard
// output carries the protocol only.

#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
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
#include "harness_shell.hpp"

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
  Harness(AppContext& context, Output& output)
      : context_(context),
        output_(output),
        shell_(fake_, [this](std::string_view event, std::string_view payload) { on_event(event, payload); }) {}

  Result<void> start() {
    // The program receives the harness's shell wherever the real one would pass itself, so
    // that every event it emits is seen here.
    hooks_ = make_shell_hooks(context_, managed_);
    ShellHooks wrapped = hooks_;
    wrapped.ipc = [this](Shell&, const CallContext& call, std::string_view command, std::string_view args) {
      return hooks_.ipc(shell_, call, command, args);
    };
    wrapped.setup = [this](Shell&) { return hooks_.setup(shell_); };
    fake_.set_hooks(wrapped);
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

  // Events reach the main window when its page may listen to them.
  void on_event(std::string_view event, std::string_view payload) {
    auto url = fake_.url(kMainWindow);
    if (!url || (hooks_.allowed && !hooks_.allowed(kMainWindow, *url, kEventListenCommand))) return;
    output_.line(fmt::format(R"({{"event":{},"payload":{}}})", json_string(event), payload));
  }

  AppContext& context_;
  Output& output_;
  ManagedState managed_;
  FakeShell fake_;
  HarnessShell shell_;
  ShellHooks hooks_;
};

}  // namespace
}  // namespace marvento::harness

int main() {
  using namespace marvento;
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
  auto* harness = new harness::Harness(*context, output);  // lives until _exit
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
  // Background threads of the program may still run; leave without tearing anything down
  // under them, as the real program does when its window shell quits.
  std::fflush(nullptr);
  ::_exit(0);
}
