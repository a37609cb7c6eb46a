// The shell contract in real windows: GtkShell under a display, the pages played by scripts in
// them. One shell serves the whole suite; the tests run beside its command thread once the
// setup hook has returned. Usage: marvento_shell_contract_e2e <work dir> [gtest flags]

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "loopback_http.hpp"
#include "page_wait.hpp"
#include "window_env.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell_contract/shell_contract.hpp"

namespace marvento {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kAdmitted = "app://localhost/";
constexpr const char* kPageUrl = "app://localhost/index.html";
constexpr const char* kMainUrl = "app://localhost/start.html";

// Every page records what the shell delivers into it, listened to or not.
constexpr const char* kRecordDeliveries =
    "window.__raw = []; addEventListener('__marvento_ipc_event', e => window.__raw.push(e.detail));";

// Plays the contract suite's driver on real windows: scripts run in the page, and their results
// come back through window variables that are polled. gtk has to be set before a call that reaches
// the shell; window() works without it, which main() needs when it builds the configuration.
class GtkPages final : public contract::PageDriver {
 public:
  explicit GtkPages(std::string origin) : origin_(std::move(origin)) {}
  GtkShell* gtk = nullptr;

  Shell& shell() override { return *gtk; }
  contract::Recorder& recorder() override { return recorder_; }

  // The handlers keep a pointer to this object, so it has to outlive the shell; main() declares it
  // first.
  WindowOptions window(const std::string& label, std::string url) {
    WindowOptions options;
    options.label = label;
    options.title = label;
    options.url = std::move(url);
    options.init_script = kRecordDeliveries;
    options.on_page_load = [this](const PageLoadEvent& event) {
      recorder_.add(fmt::format("load {} {} {}", event.window_label,
                                event.kind == PageLoadKind::Started ? "started" : "finished", event.url));
    };
    options.on_close = [this](const std::string& closed) { recorder_.add("close " + closed); };
    return options;
  }

  // The admitted page lies under kAdmitted, the other on the loopback origin outside it. Returning
  // after wait_url lets a test call into the page straight away.
  Result<void> open(const std::string& label, bool admitted) override {
    std::string url = admitted ? std::string(kPageUrl) : origin_ + "/page.html";
    MARVENTO_TRY_VOID(gtk->open_window(window(label, url)));
    if (!wait_url(label, url)) return fail("The page did not load.");
    return {};
  }

  json wait_value(const std::string& label, const std::string& expression) {
    return e2e::wait_value(*gtk, label, expression);
  }
  bool wait_url(const std::string& label, const std::string& url) { return e2e::wait_url(*gtk, label, url); }

  // Runs a promise expression in the page and waits for what it settled with.
  json settle_promise(const std::string& label, const std::string& promise) {
    // A new slot for each call keeps an earlier answer from being taken for this one.
    std::string slot = fmt::format("__r{}", ++slots_);
    // The script returns 1 at once and leaves the promise running. Null in the slot means not
    // settled yet; a promise that gives undefined stores {ok: null}, an object, so that the wait
    // still ends.
    auto started = gtk->evaluate_script(
        label, fmt::format("window.{0} = null; ({1}).then(v => window.{0} = {{ok: v === undefined ? null : v}}, "
                           "e => window.{0} = {{err: String(e)}}); 1",
                           slot, promise));
    if (!started) return {{"err", started.error()}};
    return wait_value(label, "window." + slot);
  }

  // args is pasted in as JavaScript source, such as {"a":1}, while command is quoted by json.
  static std::string invoke_expression(const std::string& command, const std::string& args) {
    return fmt::format("__MARVENTO_INTERNALS__.invoke({}, {})", json(command).dump(), args);
  }

  // An ok value comes back as JSON text, so the string hi keeps its quotes. Null, which wait_value
  // gives after its time limit, ends in the last branch.
  static Result<std::string> outcome(const json& settled) {
    if (settled.is_object() && settled.contains("ok")) return settled["ok"].dump();
    if (settled.is_object() && settled.contains("err") && settled["err"].is_string())
      return fail(settled["err"].get<std::string>());
    return fail("The page never answered: " + settled.dump());
  }

  Result<std::string> call(const std::string& label, const std::string& command, const std::string& args) override {
    return outcome(settle_promise(label, invoke_expression(command, args)));
  }

  std::vector<Result<std::string>> calls_together(
      const std::string& label, const std::vector<std::pair<std::string, std::string>>& calls) override {
    // Each call catches its own failure, because Promise.all rejects at the first one and would
    // lose the other answers. The answers keep the order of the calls; an empty vector means the
    // batch did not settle.
    std::string list;
    for (const auto& [command, args] : calls) {
      if (!list.empty()) list += ", ";
      list += invoke_expression(command, args) + ".then(v => ({ok: v}), e => ({err: String(e)}))";
    }
    auto settled = settle_promise(label, "Promise.all([" + list + "])");
    std::vector<Result<std::string>> answers;
    if (!settled.contains("ok") || !settled["ok"].is_array()) return answers;
    for (const auto& each : settled["ok"]) answers.push_back(outcome(each));
    return answers;
  }

  // Handler ids of the driver's own, far from the ones the page's script counts.
  Result<std::int64_t> listen(const std::string& label, const std::string& event) override {
    std::int64_t id = 1000 + ++ids_;
    MARVENTO_TRY_VOID(call(label, std::string(kEventListenCommand), fmt::format(R"({{"event":"{}","handler":{}}})", event, id)));
    return id;
  }

  // id is the handler number that listen() chose and returned.
  Result<void> unlisten(const std::string& label, std::int64_t id) override {
    MARVENTO_TRY_VOID(call(label, std::string(kEventUnlistenCommand), fmt::format(R"({{"event":"x","eventId":{}}})", id)));
    return {};
  }

  Result<void> reload(const std::string& label) override {
    // __old disappears with the old document, so its absence tells the new page from the old one.
    // The timeout lets this script return before the reload takes its page away.
    MARVENTO_TRY_VOID(gtk->evaluate_script(label, "window.__old = 1; setTimeout(() => location.reload(), 0); 1"));
    if (wait_value(label, "window.__old === undefined && document.readyState === 'complete' ? 1 : null").is_null())
      return fail("The page did not reload.");
    return {};
  }

  std::vector<contract::Delivery> heard(const std::string& label) override {
    std::vector<contract::Delivery> found;
    // Each recorded entry is itself JSON text: the page parses the entries, and the loop below
    // parses the list of them. A script that fails gives an empty list, just like a page that
    // heard nothing.
    auto raw = gtk->evaluate_script(label, "window.__raw.map(t => JSON.parse(t))");
    if (!raw) return found;
    for (const auto& message : json::parse(*raw, nullptr, false))
      found.push_back({message.value("event", ""), message.value("ids", std::vector<std::int64_t>{}),
                       message.value("payload", json())});
    return found;
  }

  // A fixed pause, because an event that must not arrive gives nothing to poll for.
  void settle() override { std::this_thread::sleep_for(300ms); }

  Result<std::string> early_answer() override { return outcome(wait_value("main", "window.__early")); }

  std::vector<std::string> opened() override {
    std::lock_guard lock(recorder_.mutex);
    return recorder_.opened;
  }

 private:
  std::string origin_;
  contract::Recorder recorder_;
  int slots_ = 0;
  std::int64_t ids_ = 0;
};

// gtest constructs the fixtures itself, so they reach the single driver through this pointer.
GtkPages* pages = nullptr;

class GtkShellContract : public contract::ShellContract {
 protected:
  contract::PageDriver& driver() override { return *pages; }
};

MARVENTO_SHELL_CONTRACT_TESTS(GtkShellContract)

}  // namespace
}  // namespace marvento

int main(int argc, char** argv) {
  using namespace marvento;
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags, so the first argument left is the work
  // directory.
  if (argc < 2) {
    std::cerr << "usage: marvento_shell_contract_e2e <work dir> [gtest flags]\n";
    return 2;
  }
  std::filesystem::path work = argv[1];
  // Each run starts from an empty folder; a path that does not exist is no error here.
  std::filesystem::remove_all(work);
  e2e::use_private_desktop_dirs(work);

  e2e::LoopbackHttp loopback([](const std::string& path) -> std::string {
    if (path == "/page.html") return "<!doctype html><title>Loop</title><p>loopback</p>";
    return {};
  });
  GtkPages driver(loopback.origin());
  pages = &driver;

  GtkShellConfig config;
  config.app_id = "com.halvik.marvento.contract";
  config.app_name = "Marvento";
  config.dirs = storage_shell_dirs();
  config.main_window = driver.window("main", kMainUrl);
  config.resources = [](std::string_view path) -> std::optional<AppResource> {
    // The main page calls at once, while the setup hook still runs.
    if (path == "/index.html") return AppResource{200, "text/html; charset=utf-8", "<!doctype html><title>Page</title>"};
    if (path == "/start.html")
      return AppResource{200, "text/html; charset=utf-8",
                         "<!doctype html><title>Main</title><script>__MARVENTO_INTERNALS__.invoke('echo', {early: true})"
                         ".then(v => window.__early = {ok: v}, e => window.__early = {err: e});</script>"};
    return std::nullopt;
  };
  config.system_open = [&driver](std::string_view url) -> Result<void> {
    std::lock_guard lock(driver.recorder().mutex);
    driver.recorder().opened.emplace_back(url);
    return {};
  };
  config.hooks = contract::contract_hooks(driver.recorder(), std::string(kAdmitted), [&driver](Shell&) {
    // Long enough for the main page to load and call while the hook still runs.
    driver.wait_url("main", kMainUrl);
    std::this_thread::sleep_for(500ms);
  });
  std::thread tests;
  // Stays 1 unless the tests run to their end and store their own result.
  int status = 1;
  // Kept so that the wrapper can run the contract's own setup first and start the tests after it.
  auto setup = config.hooks.setup;
  config.hooks.setup = [&](Shell& shell) -> Result<void> {
    auto done = setup(shell);
    tests = std::thread([&] {
      status = RUN_ALL_TESTS();
      for (const auto& label : shell.window_labels()) (void)shell.close(label);
    });
    return done;
  };

  GtkShell shell(std::move(config));
  // Needed before run(), since the setup hook and the tests go through this pointer.
  driver.gtk = &shell;
  auto ran = shell.run();
  // The test thread writes status, so it is read only after the join. The thread is not joinable
  // if the setup hook never ran.
  if (tests.joinable()) tests.join();
  if (!ran) {
    std::cerr << "shell: " << ran.error() << "\n";
    return 1;
  }
  return status;
}
