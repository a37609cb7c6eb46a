// The program as `run` assembles it, with one observer on the main window: when its first
// page has finished loading, prints one JSON line with the time (CLOCK_REALTIME ns), the
// committed URL and what the page itself sees (viewport, location, title, the bridge), waits
// MARVENTO_PROBE_HOLD_MS (so a screenshot can be taken), then closes the window.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/run.hpp"
#include "platform/linux/gtk_start.hpp"
#include "platform/linux/linux_platform.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

long long realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

constexpr const char* kFacts =
    "({width: window.innerWidth, height: window.innerHeight, href: location.href, title: document.title,"
    " bridge: typeof window.__MARVENTO_INTERNALS__, text: document.body ? document.body.innerText.length : 0})";

}  // namespace

int main() {
  using namespace marvento;
  const AppContext context = build_context_on_thread([] { return build_app_context(embedded_front_end()); });
  ManagedState managed;
  auto start = make_shell_start(context, managed, linux_platform());
  if (!start) fatal(start.error(), 1);
  GtkShellConfig config = gtk_shell_config(std::move(*start));

  std::atomic<Shell*> shell_ptr{nullptr};
  std::atomic<bool> reported{false};
  const char* hold = std::getenv("MARVENTO_PROBE_HOLD_MS");
  const int hold_ms = hold ? std::atoi(hold) : 0;
  config.main_window.on_page_load = [&](const PageLoadEvent& event) {
    if (event.kind != PageLoadKind::Finished || reported.exchange(true)) return;
    const long long loaded = realtime_ns();
    std::thread([&, loaded, url = event.url] {
      Shell* shell = shell_ptr.load();
      const auto facts = shell->evaluate_script("main", kFacts);
      nlohmann::json line = {{"loaded", loaded}, {"url", url}};
      line["facts"] = facts ? nlohmann::json::parse(*facts, nullptr, false) : nlohmann::json();
      line["error"] = facts ? "" : facts.error();
      std::printf("%s\n", line.dump().c_str());
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      (void)shell->close("main");
    }).detach();
  };

  GtkShell shell(std::move(config));
  shell_ptr = &shell;
  if (auto ran = shell.run(); !ran) fatal(fmt::format("error while running the Marvento application: {}", ran.error()), 1);
  return 0;
}
