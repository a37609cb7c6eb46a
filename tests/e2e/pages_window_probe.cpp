// The program as `run` assembles it, with a driver on the main window that walks the web user
// interface as a user would: the embedded "/web" hands over to the service origin, the gate
// recovers and sends the visitor to the sign-in screen, sign-up leads back to "/web" with the
// desktop bridge working on the hosted page, then the quick-fill page, the landing page and
// sign-out. Run with "restart" it is the same program started again on the same data: the
// workbench must open without signing in, and the walk goes on from there. Each step prints one
// JSON line; at "shot" lines it waits for one line on standard input, so that the calling script
// can take a screenshot of the window first.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/run.hpp"
#include "platform/linux/gtk_start.hpp"
#include "platform/linux/linux_platform.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "../support/time_scale.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Driver {
  marvento::Shell* shell = nullptr;
  std::string origin;
  bool restarted = false;
  bool failed = false;

  void say(const json& line) {
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
  }

  void fail(const std::string& step, const std::string& why) {
    say({{"step", step}, {"ok", false}, {"error", why}});
    failed = true;
  }

  json eval(const std::string& script) {
    auto result = shell->evaluate_script("main", script);
    if (!result) return json();
    return json::parse(*result, nullptr, false);
  }

  // Polls `condition` (a script giving true or false) until it holds or the ceiling of `timeout`
  // passes (support/time_scale.hpp).
  bool wait_for(const std::string& step, const std::string& condition, std::chrono::milliseconds timeout = 20s) {
    const auto until = std::chrono::steady_clock::now() + marvento::test_time::ceiling(timeout);
    while (std::chrono::steady_clock::now() < until) {
      if (eval(fmt::format("(() => {{ try {{ return Boolean({}); }} catch (e) {{ return false; }} }})()", condition)) ==
          json(true)) {
        say({{"step", step}, {"ok", true}, {"href", eval("location.href")}});
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    fail(step, fmt::format("timed out at {}", eval("location.href").dump()));
    return false;
  }

  // Runs a script whose value is a promise and waits for its JSON result.
  json await(const std::string& promise) {
    eval(fmt::format(
        "window.__e2e = undefined; Promise.resolve().then(() => {}).then("
        "(v) => {{ window.__e2e = JSON.stringify({{ ok: v === undefined ? null : v }}); }},"
        "(e) => {{ window.__e2e = JSON.stringify({{ error: String(e && e.message || e) }}); }}); null",
        promise));
    for (const auto until = std::chrono::steady_clock::now() + marvento::test_time::ceiling(); std::chrono::steady_clock::now() < until;) {
      json value = eval("window.__e2e === undefined ? null : window.__e2e");
      if (value.is_string()) return json::parse(value.get<std::string>(), nullptr, false);
      std::this_thread::sleep_for(100ms);
    }
    return json{{"error", "no answer"}};
  }

  void shot(const std::string& name) {
    std::this_thread::sleep_for(1500ms);  // entrance animations
    say({{"shot", name}});
    std::string ack;
    std::getline(std::cin, ack);
  }

  void run() {
    const std::string text = "document.body ? document.body.innerText : ''";
    const auto has_text = [&](const std::string& s) { return fmt::format("({}).includes({})", text, json(s).dump()); };
    const std::string set_value =
        "const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);"
        " el.dispatchEvent(new Event('input', { bubbles: true })); };";

    // 1. The hand-over: same path on the service origin, bridge still there.
    if (!wait_for("hand-over", fmt::format("location.href === {}", json(origin + "/web").dump()))) return;
    json bridge = eval("typeof window.__MARVENTO_INTERNALS__");
    say({{"step", "bridge on the hosted page"}, {"ok", bridge == json("object")}, {"typeof", bridge}});
    if (bridge != json("object")) failed = true;

    if (restarted) {
      // The sign-in of the first run is still there: no sign-in screen on the way.
      if (!wait_for("workbench without signing in again",
                    fmt::format("location.href === {} && {}", json(origin + "/web").dump(),
                                has_text("欢迎回来，Ada Lovelace")))) {
        return;
      }
      walk_on(has_text);
      return;
    }

    // 2. No session: one recovery, then the sign-in screen.
    if (!wait_for("recovery", has_text("正在恢复桌面登录状态..."), 5s)) return;
    if (!wait_for("sign-in screen", fmt::format("location.href === {} && {}", json(origin + "/login?next=%2Fweb").dump(),
                                                has_text("欢迎回来")))) {
      return;
    }
    if (!wait_for("desktop diagnostics on the sign-in screen", has_text("桌面数据目录"))) return;
    shot("login");

    // 3. Sign-up through the form.
    eval("document.querySelector('a[href^=\"/register\"]').click()");
    if (!wait_for("sign-up screen", has_text("创建账号"))) return;
    // What is typed before React takes over the exported page is lost.
    if (!wait_for("sign-up form live",
                  "Object.keys(document.querySelector('input[type=email]')).some((k) => k.startsWith('__reactProps$'))")) {
      return;
    }
    const std::string email = fmt::format("e2e-{}@example.com", std::time(nullptr));
    eval(fmt::format("{} set(document.querySelector('input[type=email]'), {}); "
                     "set(document.querySelector('input[type=password]'), 'correct horse 1'); "
                     "set(document.querySelector('input[autocomplete=username]'), 'Ada Lovelace'); null",
                     set_value, json(email).dump()));
    shot("register");
    eval("document.querySelector('button[type=submit]').click()");

    // 4. The workbench home with the live counters of the real backend (no accounts yet).
    if (!wait_for("workbench home", fmt::format("location.href === {} && {} && {}", json(origin + "/web").dump(),
                                                has_text("欢迎回来，Ada Lovelace"), has_text("桌面桥接已连接")))) {
      return;
    }
    if (!wait_for("live counters", has_text("0 条需要人工复核") + " && " + has_text("0/1 个账号状态正常"))) return;
    json accounts = await("window.__MARVENTO_INTERNALS__.invoke('list_connected_accounts', {})");
    say({{"step", "list_connected_accounts from the hosted page"}, {"ok", accounts.contains("ok")}, {"answer", accounts}});
    if (!accounts.contains("ok")) failed = true;
    json diagnostics = await("window.__MARVENTO_INTERNALS__.invoke('get_desktop_runtime_diagnostics', {})");
    say({{"step", "get_desktop_runtime_diagnostics"}, {"ok", diagnostics.contains("ok")}, {"answer", diagnostics}});
    if (!diagnostics.contains("ok")) failed = true;
    shot("home");
  }

  template <typename HasText>
  void walk_on(const HasText& has_text) {
    // 5. The side navigation's links, then the quick-fill page and the landing page.
    eval("document.querySelector('aside a[href=\"/web/sync-log\"]').click()");
    if (!wait_for("side navigation", fmt::format("location.href === {}", json(origin + "/web/sync-log").dump()))) return;
    // The workbench pages on the real backend's empty lists.
    if (!wait_for("sync-log page", has_text("还没有发布日志。") + " && " + has_text("显示 0-0 / 0 条"))) return;
    shot("sync-log");
    eval("document.querySelector('aside a[href=\"/web/accounts\"]').click()");
    if (!wait_for("accounts page", fmt::format("location.href === {} && {}", json(origin + "/web/accounts").dump(),
                                               has_text("还没有连接任何账号")))) {
      return;
    }
    shot("accounts");
    eval("document.querySelector('aside a[href=\"/web/editor\"]').click()");
    if (!wait_for("editor", has_text("内容编辑器") + " && " + has_text("还没有可用发布账号，先去账号页登录平台。"))) return;
    shot("editor");
    eval("location.assign('/quick-fill')");
    if (!wait_for("quick-fill page", fmt::format("location.href === {} && {}", json(origin + "/web/quick-fill").dump(),
                                                 has_text("勾选左侧复选框")))) {
      return;
    }
    shot("quick-fill");
    eval("location.assign('/')");
    if (!wait_for("landing page", has_text("进入控制台"))) return;
    shot("landing");

    // 6. Sign-out from the user menu.
    eval("location.assign('/web')");
    if (!wait_for("back home", has_text("欢迎回来，Ada Lovelace"))) return;
    eval("document.querySelector('aside button[aria-expanded]').click()");
    if (!wait_for("user menu", has_text("退出登录"))) return;
    eval("[...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.includes('退出登录')).click()");
    wait_for("signed out", fmt::format("location.pathname === '/login' && {}", has_text("欢迎回来")));
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace marvento;
  const AppContext context = build_context_on_thread([] { return build_app_context(embedded_front_end()); });
  ManagedState managed;
  auto start = make_shell_start(context, managed, linux_platform());
  if (!start) fatal(start.error(), 1);
  GtkShellConfig config = gtk_shell_config(std::move(*start));

  Driver driver;
  driver.origin = std::string(config_text::service_origin);
  driver.restarted = argc > 1 && std::string(argv[1]) == "restart";
  std::atomic<bool> started{false};
  config.main_window.on_page_load = [&](const PageLoadEvent& event) {
    if (event.kind != PageLoadKind::Finished) return;
    driver.say({{"loaded", event.url}});
    if (started.exchange(true)) return;
    std::thread([&] {
      driver.run();
      driver.say({{"done", !driver.failed}});
      (void)driver.shell->close("main");
    }).detach();
  };

  GtkShell shell(std::move(config));
  driver.shell = &shell;
  if (auto ran = shell.run(); !ran) fatal(fmt::format("error while running the Marvento application: {}", ran.error()), 1);
  return driver.failed ? 1 : 0;
}
