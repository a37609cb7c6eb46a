// Real windows under a display (Xvfb in CI): one scenario per run, chosen by the first
// argument; the second names the folder that holds the run's XDG directories (so a second run
// can find the first one's data stores). Exit status 0 when every check held.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "app_identity.hpp"
#include "loopback_http.hpp"
#include "page_wait.hpp"
#include "../support/time_scale.hpp"
#include "window_env.hpp"
#include "x11_window_probe.hpp"

#include <gtk/gtk.h>
#include "shell/gtk/gtk_shell.hpp"

using namespace marvento;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The links are clicked by scenario_opener: a web address and a file address that ask for a new
// window, and one without a target that it clicks with Ctrl held. Other scenarios compare the
// title Main.
std::string index_page() {
  return R"(<!doctype html><html><head><title>Main</title></head><body>
<a id="blank" href="https://example.com/from-link" target="_blank">out</a>
<a id="file" href="file:///etc/hostname" target="_blank">file</a>
<a id="same" href="https://example.com/ctrl">same</a>
</body></html>)";
}

// Shared by the thread that runs a scenario and the shell's callbacks. The callbacks append to the
// lists under the mutex, the scenario reads them through copy(), and failures decides the exit
// status. shell is set once the GtkShell exists and before it runs, so neither side finds it null.
struct Harness {
  GtkShell* shell = nullptr;
  std::mutex mutex;
  std::vector<std::string> calls;       // "label command args" for every call the handler saw
  std::vector<std::string> opened;      // addresses handed to the system
  std::vector<std::string> page_loads;  // "label started|finished url"
  std::vector<std::string> closed;
  std::vector<std::string> failures;
  // Atomic because the command handler reads it before taking the mutex.
  std::atomic<bool> setup_done{false};
  // Calls handled while setup_done was still false; scenario_setup_order expects 0.
  std::atomic<int> calls_before_setup{0};

  // A failed check is recorded and the scenario goes on, so one run can report several. The lock
  // also keeps the printed lines whole.
  void check(bool ok, const std::string& what) {
    std::lock_guard lock(mutex);
    if (!ok) failures.push_back(what);
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
  }

  // Gives a copy, so that the caller can go through it while callbacks append; a push_back may
  // move the original's storage.
  template <class T>
  std::vector<T> copy(const std::vector<T>& list) {
    std::lock_guard lock(mutex);
    return list;
  }

  // Evaluates `expression` in the page until it gives something other than null.
  json wait_value(const std::string& label, const std::string& expression, std::chrono::milliseconds limit = 10s) {
    return e2e::wait_value(*shell, label, expression, limit);
  }

  // Runs invoke in the page and waits for its outcome: {"ok": value} or {"err": text}.
  json page_invoke(const std::string& label, const std::string& call) {
    // counter needs no lock, as only the thread that runs the scenario comes here. A new slot for
    // each call keeps an old answer from being read as the new one.
    std::string slot = fmt::format("__r{}", ++counter);
    // A function has no JSON form, so an answer such as the unlisten function of event.listen is
    // stored as the text 'function'. Undefined becomes null inside the ok object, so the slot
    // itself is no longer null and the wait ends. The trailing 1 lets the script return without
    // waiting for the promise.
    auto started = shell->evaluate_script(
        label, fmt::format("window.{0} = null; ({1}).then(v => window.{0} = {{ok: v === undefined ? null : typeof v === 'function' ? 'function' : v}}, "
                           "e => window.{0} = {{err: e}}); 1",
                           slot, call));
    // No check looks for the key start, so a script that could not run fails the caller's check,
    // and checks that print the answer show the reason.
    if (!started) return {{"start", started.error()}};
    return wait_value(label, "window." + slot);
  }

  bool wait_url(const std::string& label, const std::string& url) { return e2e::wait_url(*shell, label, url); }

  int counter = 0;
};

// Starting values for a window, which callers change afterwards. Without a store, data_store stays
// empty.
WindowOptions window_at(std::string label, std::string url, std::optional<DataStoreId> store = std::nullopt) {
  WindowOptions options;
  options.label = std::move(label);
  // Copied from the member, since the parameter has been moved from.
  options.title = options.label;
  options.width = 800;
  options.height = 600;
  options.url = std::move(url);
  options.data_store = store;
  return options;
}

// The same tag names the same store in every run, which lets cookies-second open again what
// cookies-first filled under 0xa1 and 0xb2.
DataStoreId store(std::uint8_t tag) {
  DataStoreId id{};
  id.fill(tag);
  return id;
}

// Name and value have to match in one cookie, so sid=alpha and sid=beta can be told apart although
// both are named sid.
bool has_cookie(const std::vector<WebCookie>& cookies, const std::string& name, const std::string& value) {
  for (const auto& c : cookies)
    if (c.name == name && c.value == value) return true;
  return false;
}

void scenario_window(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  // Null until the document is complete, so the size and title are not taken from a half-loaded
  // page. main() asks for 1440 x 960.
  auto size = h.wait_value("main", "document.readyState === 'complete' ? [innerWidth, innerHeight, document.title] : null");
  h.check(size == json({1440, 960, "Main"}), "main window's page is 1440 x 960 and titled: " + size.dump());
  h.check(shell.title("main") == std::string("Main"), "title() gives the page title");
  h.check(shell.url("main") == std::string("app://localhost/index.html"), "url() gives the committed address");
  auto bridge = h.wait_value("main",
                             "[typeof __MARVENTO_INTERNALS__.invoke, __MARVENTO__.core.invoke === "
                             "__MARVENTO_INTERNALS__.invoke, typeof __MARVENTO__.event.listen, "
                             "typeof __MARVENTO__.opener.openUrl, typeof __MARVENTO__.log.info]");
  // The true in second place says that both bridge objects share one and the same invoke function.
  h.check(bridge == json({"function", true, "function", "function", "function"}), "bridge objects: " + bridge.dump());
  // The assignment may throw or be ignored, and the catch accepts both. Had it worked, typeof
  // would give "number".
  auto frozen = h.wait_value("main", "(() => { try { window.__MARVENTO_INTERNALS__ = 1; } catch (e) {} return typeof __MARVENTO_INTERNALS__; })()");
  h.check(frozen == "object", "a page cannot replace the bridge");

  auto loads = h.copy(h.page_loads);
  bool finished = std::find(loads.begin(), loads.end(), "main finished app://localhost/index.html") != loads.end();
  h.check(finished, "the page-load handler saw the main page finish");

  // A remote page in another window gets the bridge too, before the window's own script.
  auto other = window_at("other", origin + "/page.html");
  // typeof is evaluated when this script runs, so "object" shows that the bridge was already in
  // place by then.
  other.init_script = "window.__sawBridge = typeof window.__MARVENTO_INTERNALS__;";
  other.on_close = [&h](const std::string& label) {
    std::lock_guard lock(h.mutex);
    h.closed.push_back(label);
  };
  h.check(bool(shell.open_window(other)), "second window opens");
  // The first window still holds the label, so the second open has to fail whatever its address.
  h.check(!shell.open_window(window_at("other", "about:blank")), "a label is used once");
  h.check(h.wait_url("other", origin + "/page.html"), "second window commits its page");
  h.check(h.wait_value("other", "window.__sawBridge") == "object", "the window's script runs after the bridge");
  h.check(shell.has_window("other"), "has_window finds the window");
  h.check(bool(shell.close("other")), "close succeeds");
  // The close handler may run after close() has returned, so its record is polled. When the time
  // runs out, the loop just ends and the check below fails.
  for (const auto until = std::chrono::steady_clock::now() + marvento::test_time::ceiling(); (h.copy(h.closed).empty()) && std::chrono::steady_clock::now() < until;) std::this_thread::sleep_for(20ms);
  h.check(h.copy(h.closed) == std::vector<std::string>{"other"}, "the close handler ran");
  auto gone = shell.url("other");
  h.check(!gone && gone.error() == "No window is labelled other.", "operations on a closed window fail");
  h.check(!shell.evaluate_script("other", "1"), "evaluate on a closed window fails");
}

void scenario_invoke(Harness& h, const std::string&) {
  auto echo = h.page_invoke("main", R"(__MARVENTO_INTERNALS__.invoke('echo', {text: '你好', n: [1, 2]}))");
  h.check(echo == json({{"ok", {{"n", {1, 2}}, {"text", "你好"}}}}), "a command answers: " + echo.dump());
  // Called with no second argument at all, which has to work like an empty one; the handler's
  // "null" arrives as null.
  auto core = h.page_invoke("main", "__MARVENTO__.core.invoke('noop')");
  h.check(core == json({{"ok", nullptr}}), "core.invoke without arguments: " + core.dump());
  auto unknown = h.page_invoke("main", "__MARVENTO_INTERNALS__.invoke('nope', {})");
  h.check(unknown == json({{"err", "Unknown command nope"}}), "an unknown command fails with its text: " + unknown.dump());
  // The log command is refused by the allowed hook even for the main window, so it leaves no entry
  // in calls.
  auto log = h.page_invoke("main", "__MARVENTO__.log.info('hello')");
  h.check(log == json({{"err", "Command shell|log not allowed by ACL"}}), "the log part is refused: " + log.dump());
  auto calls = h.copy(h.calls);
  // Two entries, for echo and nope: noop is not recorded and the log call never reached the
  // handler. n stands before text, though the page sent text first, because nlohmann::json sorts
  // object keys.
  h.check(calls.size() == 2 && calls[0] == "main echo {\"n\":[1,2],\"text\":\"你好\"}",
          "the handler saw the window label and the arguments: " + (calls.empty() ? "" : calls[0]));
}

// Follows one event name through two windows and a navigation: who may listen, who hears an emit,
// and when delivery ends. __events in a page grows from step to step, so the expected lists build
// on each other and the steps cannot be reordered.
void scenario_events(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  // The comma expression sets up the list and has the promise of listen as its value, so the
  // listener is registered by the time page_invoke returns.
  auto listen = h.page_invoke(
      "main", "(window.__events = [], __MARVENTO__.event.listen('accounts-updated', p => window.__events.push(p)))");
  h.check(listen == json({{"ok", "function"}}), "main window listens and gets an unlisten function: " + listen.dump());
  h.check(bool(shell.open_window(window_at("other", origin + "/page.html"))), "second window opens");
  h.check(h.wait_url("other", origin + "/page.html"), "second window commits its page");
  auto refused = h.page_invoke(
      "other", "(window.__events = [], __MARVENTO__.event.listen('accounts-updated', p => window.__events.push(p)))");
  h.check(refused == json({{"err", "Command shell|event.listen not allowed by ACL"}}),
          "a window on another origin cannot listen: " + refused.dump());
  h.check(bool(shell.emit("accounts-updated", R"([{"id":"a","n":1}])")), "emit succeeds");
  h.check(bool(shell.emit("sync-logs-updated", "[]")), "emit of an event nobody hears succeeds");
  auto got = h.wait_value("main", "window.__events.length ? window.__events : null");
  h.check(got == json::parse(R"([[{"id":"a","n":1}]])"), "the listener received the payload: " + got.dump());
  // The main window has its event by now; the pause gives a wrong delivery to the other window
  // time to show up.
  std::this_thread::sleep_for(300ms);
  h.check(h.wait_value("other", "window.__events.length") == 0, "the other window heard nothing");

  // Unlisten stops delivery.
  auto unlisten = h.page_invoke(
      "main", "__MARVENTO__.event.listen('accounts-updated', p => window.__events.push('second:' + JSON.stringify(p)))"
              ".then(u => { window.__unlisten = u; return null; })");
  h.check(unlisten.contains("ok"), "a second listener registers");
  h.check(bool(shell.emit("accounts-updated", "[2]")), "emit succeeds");
  // One emit adds two entries here, 1 + 2 = 3: the first listener pushes [2] and the second pushes
  // its marked text after it.
  auto both = h.wait_value("main", "window.__events.length === 3 ? window.__events : null");
  h.check(both == json::parse(R"([[{"id":"a","n":1}],[2],"second:[2]"])"), "both listeners heard it: " + both.dump());
  // The result of unlisten is not waited for, so the pause lets it take effect before the next
  // emit. The 1 ends the wait at the first try, so unlisten is called once.
  h.wait_value("main", "(window.__unlisten(), 1)");
  std::this_thread::sleep_for(200ms);
  h.check(bool(shell.emit("accounts-updated", "[3]")), "emit succeeds");
  // With >= a surplus entry that is already there also ends the wait and then fails the
  // comparison; === would run into the time limit instead.
  auto after = h.wait_value("main", "window.__events.length >= 4 ? window.__events : null");
  h.check(after == json::parse(R"([[{"id":"a","n":1}],[2],"second:[2]",[3]])"), "an unlistened handler is quiet: " + after.dump());

  // A listener belongs to its page: after navigating to another origin nothing arrives.
  h.check(bool(shell.navigate("main", origin + "/page.html")), "main navigates away");
  h.check(h.wait_url("main", origin + "/page.html"), "main commits the other page");
  // The new document has no __events of its own. With the list in place, a length of 0 means that
  // nothing came.
  h.wait_value("main", "(window.__events = [], 1)");
  h.check(bool(shell.emit("accounts-updated", "[4]")), "emit succeeds");
  std::this_thread::sleep_for(300ms);
  h.check(h.wait_value("main", "window.__events.length") == 0, "the new page heard nothing");
}

// The window keeps its label main and only its address changes, which is enough to lose the
// commands: the allowed hook checks both for each call.
void scenario_acl(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  h.check(bool(shell.navigate("main", origin + "/page.html")), "main navigates to a loopback page");
  h.check(h.wait_url("main", origin + "/page.html"), "main commits it");
  auto refused = h.page_invoke("main", "__MARVENTO_INTERNALS__.invoke('echo', {})");
  h.check(refused == json({{"err", "Command echo not allowed by ACL"}}), "the loopback page is refused: " + refused.dump());
  auto opener = h.page_invoke("main", "__MARVENTO__.opener.openUrl('https://example.com/')");
  h.check(opener == json({{"err", "Command shell|opener.open_url not allowed by ACL"}}), "and so is the opener");
  // The handler records echo before it answers, so an empty list shows that the refusal came
  // first.
  h.check(h.copy(h.calls).empty(), "the handler never ran");
}

// The host page embeds evil.html from the loopback origin. The frame's script tries each way to
// the bridge, notes what happened and posts its notes to the parent, which keeps them in
// __frameReport.
void scenario_iframe(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  h.check(bool(shell.navigate("main", "app://localhost/frame-host.html")), "main loads a page with a foreign frame");
  auto report = h.wait_value("main", "window.__frameReport", 15s);
  h.check(report.is_object(), "the frame loaded and reported: " + report.dump());
  if (report.is_object()) {
    h.check(report["internals"] == "undefined" && report["api"] == "undefined", "the frame has no bridge");
    h.check(report["handler"] == "undefined", "the frame sees no message handler");
    // Touching the window of another origin throws, and the frame's script turns that into
    // "blocked".
    h.check(report["parentDispatch"] == "blocked", "the frame cannot dispatch on the top window");
    h.check(report["topInternals"] == "blocked", "the frame cannot read the top window's bridge");
  }
  // Refusing the frame must not cost the page around it its own access.
  auto own = h.page_invoke("main", "__MARVENTO_INTERNALS__.invoke('echo', {from: 'top'})");
  h.check(own.contains("ok"), "the admitted top page still calls");
  // The frame also dispatched a request on its own window and tried to post a message directly; a
  // call from either would need a moment to reach the handler.
  std::this_thread::sleep_for(500ms);
  // evil is not one of the known commands, so the allowed hook would let it pass and the handler
  // would record it. That makes its absence from calls a real sign that no such call arrived.
  for (const auto& call : h.copy(h.calls)) h.check(call.find("evil") == std::string::npos, "no call from the frame: " + call);
  (void)origin;
}

void scenario_opener(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  h.wait_value("main", "document.readyState === 'complete' ? 1 : null");
  // click() returns undefined, which wait_value takes as null and answers by running the script
  // again. The added 1 ends the wait at the first try, so the link is clicked once; the lines
  // below do the same.
  h.wait_value("main", "(document.getElementById('blank').click(), 1)");
  h.wait_value("main", "(document.getElementById('file').click(), 1)");
  // This link has no target, so the Ctrl key is what sets it apart from a plain click. The event
  // bubbles and can be cancelled, like one from a real mouse.
  h.wait_value("main", "(document.getElementById('same').dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, ctrlKey: true})), 1)");
  h.wait_value("main", "(window.open('https://example.org/popup'), 1)");
  h.wait_value("main", "(window.open('file:///etc/hostname'), 1)");
  auto direct = h.page_invoke("main", "__MARVENTO__.opener.openUrl('mailto:someone@example.com')");
  h.check(direct.contains("ok"), "openUrl opens a mailto address");
  auto file = h.page_invoke("main", "__MARVENTO__.opener.openUrl('file:///etc/hostname')");
  h.check(file.contains("err"), "openUrl refuses a file address: " + file.dump());
  // Four addresses are due: the blank link, the Ctrl click, the popup and the mailto address. The
  // file addresses must not arrive, which the exact comparison further down checks.
  for (const auto until = std::chrono::steady_clock::now() + marvento::test_time::ceiling(); (h.copy(h.opened).size() < 4) && std::chrono::steady_clock::now() < until;) std::this_thread::sleep_for(20ms);
  // A window on a page that may not use the opener cannot pop anything up either.
  h.check(bool(shell.open_window(window_at("other", origin + "/page.html"))), "second window opens");
  h.check(h.wait_url("other", origin + "/page.html"), "second window commits its page");
  h.wait_value("other", "(window.open('https://example.net/not-allowed'), 1)");
  std::this_thread::sleep_for(300ms);
  // A multiset ignores the order of arrival but still counts an address that was opened twice.
  std::multiset<std::string> opened;
  for (const auto& url : h.copy(h.opened)) opened.insert(url);
  std::multiset<std::string> expected{"https://example.com/from-link", "https://example.com/ctrl",
                                      "https://example.org/popup", "mailto:someone@example.com"};
  h.check(opened == expected, "the system got exactly the allowed addresses: " + json(h.copy(h.opened)).dump());
  h.check(h.wait_url("main", "app://localhost/index.html"), "the main window stayed on its page");
}

// First half of a pair: cookies-second has to run after it on the same work folder and finds the
// cookies left here.
void scenario_cookies_first(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  h.check(bool(shell.open_window(window_at("a", origin + "/page.html", store(0xa1)))), "window of store A opens");
  h.check(bool(shell.open_window(window_at("b", origin + "/page.html", store(0xb2)))), "window of store B opens");
  h.check(h.wait_url("a", origin + "/page.html") && h.wait_url("b", origin + "/page.html"), "both commit");
  // Now plus 86400 seconds, one day ahead. A cookie without an expiry lasts only for the session
  // and would not be there for cookies-second.
  auto expires = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 86400;
  WebCookie alpha{"sid", "alpha", "127.0.0.1", "/", std::nullopt, true, expires, std::nullopt};
  // Unlike alpha, this cookie is not HTTP-only, so the page can read it through document.cookie at
  // the end.
  WebCookie beta{"sid", "beta", "127.0.0.1", "/", std::nullopt, std::nullopt, expires, std::nullopt};
  h.check(bool(shell.set_cookie("a", alpha)), "set a cookie in A");
  h.check(bool(shell.set_cookie("b", beta)), "set a cookie in B");
  // It has no expiry either, and it is deleted again below, which leaves one cookie in A, the
  // count that cookies-second expects.
  WebCookie host_only{"tmp", "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  h.check(bool(shell.set_cookie("a", host_only)), "set a cookie without a domain");
  auto a = shell.cookies("a");
  auto b = shell.cookies("b");
  // The same name with another value in each store shows that neither store sees the other's
  // cookie. The leading a guards against a failed read, which has no list to look into.
  h.check(a && has_cookie(*a, "sid", "alpha") && !has_cookie(*a, "sid", "beta") && has_cookie(*a, "tmp", "x"),
          "A holds its own cookies");
  h.check(b && has_cookie(*b, "sid", "beta") && !has_cookie(*b, "sid", "alpha"), "B holds its own cookie");
  if (a) {
    for (const auto& c : *a)
      if (c.name == "sid") h.check(c.http_only == true && c.path == "/" && c.expires == expires, "attributes survive");
    // Deletes the cookie as the store listed it, not host_only, which carries no domain or path.
    for (const auto& c : *a)
      if (c.name == "tmp") h.check(bool(shell.delete_cookie("a", c)), "delete a listed cookie");
  }
  a = shell.cookies("a");
  h.check(a && !has_cookie(*a, "tmp", "x") && has_cookie(*a, "sid", "alpha"), "only the deleted cookie is gone");
  h.check(h.wait_value("b", "document.cookie") == "sid=beta", "B's page sees its cookie");
}

// Second half of the pair, in a new process on the same folder. A blank page is enough, as the
// cookies are read from the stores and not from a document.
void scenario_cookies_second(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  h.check(bool(shell.open_window(window_at("a", "about:blank", store(0xa1)))), "store A opens again");
  h.check(bool(shell.open_window(window_at("b", "about:blank", store(0xb2)))), "store B opens again");
  auto a = shell.cookies("a");
  auto b = shell.cookies("b");
  h.check(a && has_cookie(*a, "sid", "alpha") && a->size() == 1, "A's cookie survived the restart");
  h.check(b && has_cookie(*b, "sid", "beta") && b->size() == 1, "B's cookie survived the restart");
  // Clears A alone; B is read again afterwards to show that the clearing stays within one store.
  h.check(bool(shell.clear_browsing_data("a")), "clear A's browsing data");
  a = shell.cookies("a");
  b = shell.cookies("b");
  h.check(a && a->empty(), "A is empty");
  h.check(b && has_cookie(*b, "sid", "beta"), "B is untouched");
  (void)origin;
}

// The page calls while the setup hook is still running: the answer waits for the hook.
void scenario_setup_order(Harness& h, const std::string&) {
  // order.html stores the answer itself, so the echoed arguments appear here without an ok around
  // them.
  auto early = h.wait_value("main", "window.__early");
  h.check(early == json({{"early", true}}), "the page's first call was answered: " + early.dump());
  // The counter covers calls that reached the handler too early; the answer above alone would not
  // show when the call ran.
  h.check(h.calls_before_setup == 0, "no call ran before the setup hook returned");
}

// A window opened hidden (a publish window) still lays its page out at the asked size and
// runs it as a visible page would, and is not on screen.
void scenario_hidden(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  auto options = window_at("hidden", origin + "/page.html");
  options.width = 1280;
  options.height = 900;
  options.visible = false;
  options.focused = false;
  h.check(bool(shell.open_window(std::move(options))), "open a hidden window");
  // The first layout comes a moment after the page has loaded, as in a visible window.
  auto seen = h.wait_value("hidden", "document.readyState === 'complete' && innerWidth > 0 ? [innerWidth, innerHeight, document.visibilityState] : null");
  // visibilityState has to read "visible" although the window is not shown: a page that believes
  // itself hidden may hold back its work.
  h.check(seen == json({1280, 900, "visible"}), "the hidden page is 1280 x 900 and runs as a visible one: " + seen.dump());
  h.check(!shell.window_labels().empty(), "the hidden window is listed");
  // wait_value runs this script again and again. The first run starts the frame loop, the test for
  // undefined keeps later runs from starting another, and null is given until more than 3 frames
  // have been counted.
  auto frames = h.wait_value("hidden", R"((() => { if (window.__frames === undefined) { window.__frames = 0;
      const tick = () => { window.__frames++; requestAnimationFrame(tick); }; requestAnimationFrame(tick); }
      return window.__frames > 3 ? window.__frames : null; })())");
  h.check(frames.is_number(), "animation frames run in the hidden page: " + frames.dump());
  // The page itself measures how long a 50 ms timer takes. The limit of 1000 ms leaves room for a
  // slow machine.
  auto timers = h.page_invoke("hidden", "new Promise(r => { const t0 = performance.now(); setTimeout(() => r(performance.now() - t0), 50); })");
  h.check(timers.contains("ok") && timers["ok"].get<double>() < 1000, "timers run in the hidden page: " + timers.dump());
  h.check(bool(shell.show("hidden")), "a hidden window can be shown later");
  auto shown = h.wait_value("hidden", "[innerWidth, innerHeight]");
  h.check(shown == json({1280, 900}), "shown, the page keeps its size: " + shown.dump());
  h.check(bool(shell.close("hidden")), "close it");
}

// The 32 x 32 entry of a _NET_WM_ICON value, as ARGB pixels; empty when it has none.
std::vector<std::uint32_t> icon_of_size_32(const std::vector<std::uint32_t>& icon) {
  // The property holds entries one after another: width, height, then width * height pixels. If a
  // 16 x 16 entry comes first, it takes 2 + 256 = 258 values and the next entry starts at 258. The
  // condition makes sure that both sizes can be read.
  for (std::size_t at = 0; at + 2 <= icon.size();) {
    const std::size_t width = icon[at], height = icon[at + 1];
    const std::size_t end = at + 2 + width * height;
    // An entry that claims more pixels than there are ends the search, since its pixels would lie
    // beyond the vector.
    if (end > icon.size()) break;
    if (width == 32 && height == 32) return {icon.begin() + static_cast<long>(at + 2), icon.begin() + static_cast<long>(end)};
    at = end;
  }
  return {};
}

// How many of the icon's pixels differ from icons/32x32.png (compared premultiplied, so either
// form of the same pixels agrees); -1 when the file cannot be read.
int pixels_unlike_the_icon_file(const std::vector<std::uint32_t>& argb) {
  GError* error = nullptr;
  GdkPixbuf* file = gdk_pixbuf_new_from_file(MARVENTO_SOURCE_DIR "/icons/32x32.png", &error);
  if (!file) {
    std::cout << "icon file: " << (error ? error->message : "?") << std::endl;
    if (error) g_error_free(error);
    return -1;
  }
  int unlike = 0;
  const int channels = gdk_pixbuf_get_n_channels(file);
  // Rows may be padded, so row y starts at y * stride and not at y * 32 * channels.
  const int stride = gdk_pixbuf_get_rowstride(file);
  // The pixels belong to the pixbuf, so it is released only after the loops.
  const guchar* bytes = gdk_pixbuf_read_pixels(file);
  // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127) / 255 =
  // 100.
  const auto premultiplied = [](int colour, int alpha) { return (colour * alpha + 127) / 255; };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const guchar* p = bytes + y * stride + x * channels;
      // A file without an alpha channel counts as fully opaque.
      const int a = channels == 4 ? p[3] : 255;
      // argb has to hold at least 32 * 32 values; scenario_placement checks the size before it
      // calls.
      const std::uint32_t seen = argb[static_cast<std::size_t>(y * 32 + x)];
      const int seen_a = static_cast<int>(seen >> 24);
      // Alpha may be off by 1 and colours by 2, which covers rounding when the pixels were
      // converted.
      bool same = std::abs(seen_a - a) <= 1;
      for (int c = 0; c < 3 && same; ++c) {
        // c = 0, 1, 2 gives shifts of 16, 8 and 0, so red, green and blue of the ARGB value meet
        // the file's bytes in their order.
        const int seen_c = static_cast<int>((seen >> (16 - 8 * c)) & 0xff);
        const int want = premultiplied(p[c], a);
        // The first comparison takes the seen colour as plain and multiplies it by alpha; the
        // second takes it as already multiplied.
        same = std::abs(premultiplied(seen_c, seen_a) - want) <= 2 || std::abs(seen_c - want) <= 2;
      }
      if (!same) ++unlike;
    }
  }
  g_object_unref(file);
  return unlike;
}

// The sign-in windows' inner size.
constexpr int kLoginWindowWidth = 1180;
// With these sizes scenario_placement needs a screen of more than 1280 x 960, since it asks for
// over 100 pixels to spare each way.
constexpr int kLoginWindowHeight = 860;

// A sign-in window (its size, centred) is placed in the middle of the screen; it and the main
// window show the program's 32 x 32 icon. Windows opened on a blank page appear later.
void scenario_placement(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  // The X server is searched by title, so the process id keeps a window of another run from being
  // taken for this one.
  const std::string title = fmt::format("Marvento sign-in {}", ::getpid());
  auto options = window_at("zhihu-login-placement", origin + "/page.html");
  options.title = title;
  options.width = kLoginWindowWidth;
  options.height = kLoginWindowHeight;
  options.centered = true;
  h.check(bool(shell.open_window(std::move(options))), "open a centred sign-in window");
  // innerWidth stays 0 until the first layout, so the size is read only after that.
  auto laid_out = h.wait_value("zhihu-login-placement", "document.readyState === 'complete' && innerWidth > 0 ? [innerWidth, innerHeight] : null", 60s);
  h.check(laid_out == json({kLoginWindowWidth, kLoginWindowHeight}), "the sign-in page has the window's size: " + laid_out.dump());

  // The window reaches its place a moment after it is mapped; wait for it to settle there.
  const auto centred = [](const e2e::XWindowFacts& f) {
    // Doubling avoids halves: a window 1180 wide on a screen 1920 wide belongs at x = 370, and 2 *
    // 370 + 1180 - 1920 = 0. A window one pixel off gives 2 and still passes.
    return std::abs(2 * f.x + f.width - f.screen_width) <= 2 && std::abs(2 * f.y + f.height - f.screen_height) <= 2;
  };
  std::optional<e2e::XWindowFacts> seen;
  for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    seen = e2e::x11_window_facts(title);
    // Visible, at least the asked width and in its place, all in the same reading. When the time
    // runs out, the last reading stays in seen, so that the lines below can print where the window
    // was.
    if (seen && seen->viewable && seen->width >= kLoginWindowWidth && centred(*seen)) break;
  }
  h.check(seen.has_value(), "the X server shows the sign-in window");
  // The window stays open on this path; main() closes whatever is left after the scenario.
  if (!seen) return;
  std::cout << fmt::format("sign-in window at {},{} size {}x{} on a {}x{} screen", seen->x, seen->y, seen->width,
                           seen->height, seen->screen_width, seen->screen_height)
            << std::endl;
  // On a screen hardly larger than the window, a window in the corner would pass for a centred
  // one, so the next check would prove little.
  h.check(seen->screen_width > seen->width + 100 && seen->screen_height > seen->height + 100,
          "the screen is large enough to tell a centred window (run under a 1920x1200 display)");
  h.check(centred(*seen), "the sign-in window is centred on the screen");

  // main() gives the main window the fixed title Marvento, not one with the process id.
  const auto main_window = e2e::x11_window_facts("Marvento");
  h.check(main_window.has_value(), "the X server shows the main window");
  for (const auto& [name, facts] : {std::pair{"sign-in", seen}, std::pair{"main", main_window}}) {
    if (!facts) continue;
    const auto icon = icon_of_size_32(facts->icon);
    h.check(icon.size() == 32u * 32u, fmt::format("the {} window has a 32 x 32 icon ({} values set)", name, facts->icon.size()));
    // The comparison reads 1024 pixels without a check of its own, so an icon that was not found
    // must not get there.
    if (icon.size() == 32u * 32u) {
      const int unlike = pixels_unlike_the_icon_file(icon);
      h.check(unlike == 0, fmt::format("the {} window's icon is icons/32x32.png ({} pixels differ)", name, unlike));
    }
  }
  h.check(bool(shell.close("zhihu-login-placement")), "close it");

  // A window opened on a blank page (as a publish job opens its window, then signs it in) is
  // not drawn for that page: it appears with its first page, or a moment later when nothing
  // sends it anywhere.
  const auto on_screen = [](const std::string& name) {
    for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
      if (auto facts = e2e::x11_window_facts(name); facts && facts->viewable) return true;
    }
    return false;
  };
  const std::string sent_title = fmt::format("Marvento blank then sent {}", ::getpid());
  auto sent = window_at("zhihu-publish-sent", "about:blank", store(0x5e));
  sent.title = sent_title;
  // Taken before the window opens, so the elapsed time below cannot come out too short.
  const auto opened = std::chrono::steady_clock::now();
  h.check(bool(shell.open_window(std::move(sent))), "open a window on a blank page");
  // One call through the loop and the store's network process, as the job's cookies take.
  h.check(bool(shell.cookies("zhihu-publish-sent")), "its store answers");
  // A blank window shows up by itself after a while, so its absence means something only within
  // the first second. On a slow machine the step prints a note and fails nothing.
  if (std::chrono::steady_clock::now() - opened < 1s) {
    h.check(!e2e::x11_window_facts(sent_title), "the blank window is not on screen before it is sent anywhere");
  } else {
    std::cout << "the store took a second or more to answer: whether the blank window waited is not told" << std::endl;
  }
  h.check(bool(shell.navigate("zhihu-publish-sent", origin + "/page.html")), "send it to a page");
  h.check(on_screen(sent_title), "the window appears with its page");
  const std::string idle_title = fmt::format("Marvento blank left alone {}", ::getpid());
  auto idle = window_at("zhihu-publish-idle", "about:blank");
  idle.title = idle_title;
  h.check(bool(shell.open_window(std::move(idle))), "open another window on a blank page");
  h.check(on_screen(idle_title), "a blank window that nothing sends anywhere appears all the same");
  for (const char* label : {"zhihu-publish-sent", "zhihu-publish-idle"}) h.check(bool(shell.close(label)), "close it");
}

// WebKit processes that are children of this process, and the summed PSS (KiB) of this
// process and those children.
std::pair<int, long> webkit_footprint() {
  // Reads word by word until "Pss:" and takes the number after it. The whole word has to match, so
  // longer keys that begin with Pss are passed over. A file that cannot be opened, as when the
  // process has just ended, counts as 0.
  auto pss_of = [](const std::string& pid) -> long {
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> value;
        return value;
      }
    }
    return 0;
  };
  const std::string self = std::to_string(::getpid());
  long pss = pss_of(self);
  int processes = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    // Only the folders in /proc whose names are all digits are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // A process name may itself contain parentheses and spaces, so the last one ends it: "42 (a)
    // b) S 7" gives the name "a) b".
    const auto close_paren = line.rfind(')');
    // A process that ended meanwhile leaves an empty line, which has no parenthesis.
    if (close_paren == std::string::npos) continue;
    const std::string comm = line.substr(line.find('(') + 1, close_paren - line.find('(') - 1);
    // Skips the parenthesis and the space after it, so the next two words are the state and the
    // parent's id.
    std::istringstream rest(line.substr(close_paren + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    // Only direct children whose names begin with WebKit count; a process started by one of those
    // children has another parent id and is left out.
    if (ppid != self || comm.rfind("WebKit", 0) != 0) continue;
    ++processes;
    pss += pss_of(pid);
  }
  return {processes, pss};
}

// Whether a WebKit network process of ours holds `file` open.
bool network_process_holds(const std::filesystem::path& file) {
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Linux keeps 15 characters of a process name, so WebKitNetworkProcess is listed as
    // WebKitNetworkPr.
    if (line.find("(WebKitNetworkPr") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != self) continue;
    std::error_code ec;
    // With ec, a descriptor folder that cannot be opened gives an empty loop and no exception.
    for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", ec)) {
      std::error_code link_ec;
      // The paths are compared as text, so file has to be the absolute path as the kernel shows
      // it. A link that cannot be read gives an empty path, which matches no file.
      if (std::filesystem::read_symlink(fd.path(), link_ec) == file) return true;
    }
  }
  return false;
}

// Waits (generously: the machine may be busy) until `holds` gives `wanted`.
template <class F>
bool wait_for(F holds, std::chrono::seconds limit = 120s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (holds()) return true;
    std::this_thread::sleep_for(250ms);
  }
  // One more look after the deadline, so that a condition which came true during the last sleep
  // still counts.
  return holds();
}

// What closed windows held is given back: their web processes end, a data store nobody uses
// is let go (its cookie file closed) and opened again, cookies intact, by the next window.
void scenario_lifetimes(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  // Counted with only the main window open. The checks below compare against this number, so they
  // do not depend on how many processes the main window needs.
  const int start = webkit_footprint().first;
  auto webdata = storage_shell_dirs().webdata;
  h.check(bool(webdata), "the web data directory is known");
  if (!webdata) return;
  const auto cookie_file = *webdata / data_store_dir_name(store(0x51)) / "cookies.sqlite";

  const std::string page = origin + "/page.html";
  h.check(bool(shell.open_window(window_at("one", page, store(0x51)))), "a window of store 51 opens");
  // Both windows share one store, so closing the first must not let the store go while the second
  // still uses it.
  h.check(bool(shell.open_window(window_at("two", page, store(0x51)))), "a second window of store 51 opens");
  h.check(h.wait_url("one", page) && h.wait_url("two", page), "both commit");
  // The expiry puts the cookie on disk; a session cookie would be gone once the store is let go,
  // and the third window could not find it.
  auto expires = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 86400;
  h.check(bool(shell.set_cookie("one", WebCookie{"sid", "kept", "127.0.0.1", "/", std::nullopt, std::nullopt, expires, std::nullopt})),
          "set a cookie in store 51");
  // Seeing the file held first gives the opposite check below its worth: with a wrong path that
  // one would pass at once.
  h.check(wait_for([&] { return network_process_holds(cookie_file); }), "the open store holds its cookie file");

  h.check(bool(shell.close("one")), "close the first window");
  auto two = shell.cookies("two");
  h.check(two && has_cookie(*two, "sid", "kept"), "the store's other window keeps its cookies");
  h.check(h.wait_value("two", "document.cookie") == "sid=kept", "and its page sends them");
  h.check(bool(shell.close("two")), "close the second window");
  // Letting go is not immediate after the close, so it is polled.
  h.check(wait_for([&] { return !network_process_holds(cookie_file); }), "the unused store lets go of its cookie file");

  h.check(bool(shell.open_window(window_at("three", page, store(0x51)))), "store 51 opens again");
  h.check(h.wait_url("three", page), "it commits");
  auto three = shell.cookies("three");
  // Exactly one cookie: the store opened again has the old one and nothing added.
  h.check(three && has_cookie(*three, "sid", "kept") && three->size() == 1, "the cookie came back from disk");
  h.check(h.wait_value("three", "document.cookie") == "sid=kept", "the page sends it");
  h.check(bool(shell.close("three")), "close it");

  // Windows of other stores, hidden as publish windows are: no process stays for them.
  for (std::uint8_t tag : {0x52, 0x53, 0x54}) {
    // fmt prints an unsigned char as a number, so tag 0x52 gives the label store-82, and the close
    // below builds the same text.
    auto options = window_at(fmt::format("store-{}", tag), page, store(tag));
    options.visible = false;
    options.focused = false;
    h.check(bool(shell.open_window(std::move(options))), fmt::format("a window of store {} opens", tag));
  }
  for (std::uint8_t tag : {0x52, 0x53, 0x54})
    h.check(!h.wait_value(fmt::format("store-{}", tag), "document.readyState === 'complete' ? 1 : null", 60s).is_null(),
            fmt::format("store {} loaded", tag));
  const int open = webkit_footprint().first;
  // If the new windows had added no process, the wait below would succeed without showing
  // anything.
  h.check(open > start, fmt::format("the windows have web processes of their own ({} > {})", open, start));
  for (std::uint8_t tag : {0x52, 0x53, 0x54}) (void)shell.close(fmt::format("store-{}", tag));
  // Updated by each look of the wait, so the message can name the last count.
  int left = open;
  // The message is made after the wait, so that it shows what the wait ended on.
  const bool ended = wait_for([&] { return (left = webkit_footprint().first) <= start; });
  h.check(ended, fmt::format("the closed windows' web processes end ({} left, {} at the start)", left, start));
  h.check(h.wait_value("main", "document.title") == "Main", "the main window still answers");

  // A cookie read still on its way when its window closes, as a sign-in watchdog's poll can be:
  // the store it held is let go once the read has answered, and the program goes on.
  int raced = 0;
  for (int round = 0; round < 12; ++round) {
    const std::string label = fmt::format("closing-{}", round);
    if (!shell.open_window(window_at(label, page, store(static_cast<std::uint8_t>(0x60 + round)))) || !h.wait_url(label, page)) {
      h.check(false, fmt::format("window {} opens", label));
      // Leaves raced below 12, so the check after the loop fails as well.
      break;
    }
    // The window is closed only after one read has succeeded, so the reader is certain to be in
    // its loop by then.
    std::atomic<bool> read_once{false};
    std::thread reader([&] {
      while (shell.cookies(label)) read_once = true;
    });
    while (!read_once) std::this_thread::sleep_for(1ms);
    // The last round notes that its store was open, so that the check after the loop, which waits
    // for that file to be released, starts from a known state.
    if (round == 11) {
      const auto file = *webdata / data_store_dir_name(store(0x60 + 11)) / "cookies.sqlite";
      h.check(wait_for([&] { return network_process_holds(file); }), "the last one's store is open while its window is");
    }
    (void)shell.close(label);
    // The reader's loop ends when a read fails on the closed window, so the join has to come after
    // the close; before it, the join would never return.
    reader.join();
    ++raced;
  }
  h.check(raced == 12, fmt::format("twelve windows closed under their cookie reads ({})", raced));
  const auto last_file = *webdata / data_store_dir_name(store(0x60 + 11)) / "cookies.sqlite";
  h.check(wait_for([&] { return !network_process_holds(last_file); }), "and their stores are let go");
  h.check(h.wait_value("main", "document.title") == "Main", "the main window answers after them");
}

// Publish windows as the jobs open them (hidden, 1280 x 900, a store per account), one after
// another, each closed once its page has loaded; then ten at once. Figures, not checks.
void scenario_publish_bench(Harness& h, const std::string& origin) {
  GtkShell& shell = *h.shell;
  auto publish_window = [&](int i) {
    // Store tags are i + 1: 1 to 50 for the windows in turn and 101 to 110 for the batch, so no
    // window opens a store that an earlier one has used.
    auto options = window_at(fmt::format("zhihu-publish-bench-{}", i), origin + "/page.html", store(static_cast<std::uint8_t>(i + 1)));
    options.width = 1280;
    options.height = 900;
    options.visible = false;
    options.focused = false;
    return options;
  };
  // Gives the processes of closed windows time to end before they are counted.
  auto settle = [] { std::this_thread::sleep_for(1500ms); };
  settle();
  auto [p0, pss0] = webkit_footprint();
  std::cout << fmt::format("publish_bench start processes={} pss_kib={}", p0, pss0) << std::endl;
  for (int i = 0; i < 50; ++i) {
    const std::string label = fmt::format("zhihu-publish-bench-{}", i);
    h.check(bool(shell.open_window(publish_window(i))), "open " + label);
    const bool sized = !h.wait_value(label, "document.readyState === 'complete' && innerWidth === 1280 ? 1 : null", 30s).is_null();
    if (!sized) {
      // Shows how far the page got, since the failed check alone does not tell a slow load from a
      // wrong width.
      auto seen = shell.evaluate_script(label, "[document.readyState, innerWidth, innerHeight, document.visibilityState]");
      std::cout << "unsized " << label << " " << (seen ? *seen : seen.error()) << std::endl;
    }
    h.check(sized, label + " loaded at its size");
    h.check(bool(shell.close(label)), "close " + label);
    // A figure after each tenth window shows whether processes or memory grow with the number of
    // windows closed.
    if ((i + 1) % 10 == 0) {
      settle();
      auto [p, pss] = webkit_footprint();
      std::cout << fmt::format("publish_bench after={} processes={} pss_kib={}", i + 1, p, pss) << std::endl;
    }
  }
  // Ten at once, as one request for ten accounts opens them.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) h.check(bool(shell.open_window(publish_window(100 + i))), "open batch window");
  long peak = 0;
  for (int i = 0; i < 10; ++i) {
    h.check(!h.wait_value(fmt::format("zhihu-publish-bench-{}", 100 + i), "document.readyState === 'complete' ? 1 : null", 30s).is_null(), "batch window loaded");
  }
  // Runs from before the first open until the last page was seen loaded. The pages are polled one
  // after another, so the figure can include a few of wait_value's 20 ms pauses.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  // One reading, taken while all ten windows are still open.
  peak = webkit_footprint().second;
  for (int i = 0; i < 10; ++i) (void)shell.close(fmt::format("zhihu-publish-bench-{}", 100 + i));
  settle();
  auto [p1, pss1] = webkit_footprint();
  std::cout << fmt::format("publish_bench batch10_ms={} batch10_peak_pss_kib={}", elapsed.count(), peak) << std::endl;
  std::cout << fmt::format("publish_bench end processes={} pss_kib={}", p1, pss1) << std::endl;
}

// For tests/bench/publish_bench.sh: N publish windows at once (MARVENTO_BENCH_WINDOWS, hidden,
// 1280 x 900, a store per account, as one publish request opens them) on one page
// (MARVENTO_BENCH_URL). Prints "opening", "all-loaded" (every window's first finished load) and
// "closed" with CLOCK_REALTIME nanoseconds, then "settled" 30 s after the close, and holds
// until a line on standard input, so the bench measures the processes meanwhile.
void scenario_publish_n(Harness& h, const std::string& origin) {
  // Both settings may be absent: the count is then 10 and the page is the loopback one.
  GtkShell& shell = *h.shell;
  const char* count_text = std::getenv("MARVENTO_BENCH_WINDOWS");
  const char* url_text = std::getenv("MARVENTO_BENCH_URL");
  const int count = count_text ? std::atoi(count_text) : 10;
  const std::string url = url_text ? url_text : origin + "/page.html";
  auto now_ns = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
  };
  // Shared pointers, because the load handlers keep copies: a handler that runs after this
  // function has returned still finds its counters.
  auto loaded = std::make_shared<std::atomic<int>>(0);
  auto done = std::make_shared<std::atomic<long long>>(0);
  std::this_thread::sleep_for(3s);
  std::cout << "opening " << now_ns() << std::endl;
  for (int i = 0; i < count; ++i) {
    // The cast wraps after 0xff, so up to 256 windows get a store of their own; beyond that,
    // stores would be shared.
    auto options = window_at(fmt::format("zhihu-publish-{}", i), url, store(static_cast<std::uint8_t>(0x80 + i)));
    options.width = 1280;
    options.height = 900;
    options.visible = false;
    options.focused = false;
    // One flag for each window, so that a page which loads again, as after a redirect, is counted
    // once.
    auto first = std::make_shared<std::atomic<bool>>(false);
    options.on_page_load = [=](const PageLoadEvent& event) {
      if (event.kind != PageLoadKind::Finished || first->exchange(true)) return;
      // The time is taken in the handler of the last window to load, not by the wait below, which
      // looks only every 250 ms.
      if (++*loaded == count) *done = now_ns();
    };
    h.check(bool(shell.open_window(std::move(options))), fmt::format("open window {}", i));
  }
  h.check(wait_for([&] { return loaded->load() == count; }, 600s), "every window loaded");
  std::cout << "all-loaded " << done->load() << std::endl;
  std::this_thread::sleep_for(3s);
  for (int i = 0; i < count; ++i) (void)shell.close(fmt::format("zhihu-publish-{}", i));
  std::cout << "closed " << now_ns() << std::endl;
  std::this_thread::sleep_for(30s);
  std::cout << "settled " << now_ns() << std::endl;
  std::string line;
  std::getline(std::cin, line);
}

void scenario_bench(Harness& h, const std::string&) {
  // The first 200 calls warm things up and are not timed. performance.now() gives milliseconds, so
  // times 1000 and divided by 2000 makes microseconds per call: 400 ms in all gives 200. The calls
  // run one after another, and noop keeps the handler's own work small.
  auto result = h.page_invoke("main", R"((async () => {
    const invoke = window.__MARVENTO_INTERNALS__.invoke;
    for (let i = 0; i < 200; i++) await invoke('noop', {});
    const t0 = performance.now();
    for (let i = 0; i < 2000; i++) await invoke('noop', {});
    return (performance.now() - t0) * 1000 / 2000;
  })())");
  h.check(result.contains("ok"), "2,000 sequential calls finished");
  // Without an ok, as when the calls outlast page_invoke's time limit, there is no number to print
  // and get would throw.
  if (result.contains("ok")) std::cout << fmt::format("bridge_us_per_call {:.1f}", result["ok"].get<double>()) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: marvento_shell_e2e <scenario> <work dir>\n";
    return 2;
  }
  std::string scenario = argv[1];
  std::filesystem::path work = argv[2];
  // Has to come before storage_shell_dirs() below. The folder is not emptied, unlike in a test
  // that starts afresh, because cookies-second needs what cookies-first left in it.
  e2e::use_private_desktop_dirs(work);

  // evil.html is the frame that scenario_iframe loads. Its attempts on the parent, the top window
  // and the message handler each sit in a try block, so a blocked one is noted and the script
  // still reaches the line that posts the report.
  e2e::LoopbackHttp loopback([](const std::string& path) -> std::string {
    if (path == "/page.html") return "<!doctype html><title>Loop</title><p>loopback</p>";
    if (path == "/evil.html")
      return R"(<!doctype html><script>
const r = {};
r.internals = typeof window.__MARVENTO_INTERNALS__;
r.api = typeof window.__MARVENTO__;
r.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marvento);
try { parent.dispatchEvent(new CustomEvent('__marvento_ipc_request', {detail: '1:["evil",{}]'})); r.parentDispatch = 'sent'; } catch (e) { r.parentDispatch = 'blocked'; }
try { r.topInternals = typeof top.__MARVENTO_INTERNALS__; } catch (e) { r.topInternals = 'blocked'; }
window.dispatchEvent(new CustomEvent('__marvento_ipc_request', {detail: '2:["evil",{}]'}));
try { window.webkit.messageHandlers.marvento.postMessage('["evil",{}]'); r.post = 'sent'; } catch (e) { r.post = 'blocked'; }
parent.postMessage(JSON.stringify(r), '*');
</script>)";
    return {};
  });
  std::string origin = loopback.origin();

  Harness h;
  // Commands that the allowed hook rules on; others pass it and get the handler's Unknown command
  // answer. std::less<> allows a lookup by string_view without building a string. Being static,
  // the set can be used in the hook without a capture.
  static const std::set<std::string, std::less<>> known{"echo",
                                                        "noop",
                                                        std::string(kEventListenCommand),
                                                        std::string(kEventUnlistenCommand),
                                                        std::string(kOpenUrlCommand),
                                                        std::string(kLogCommand)};
  GtkShellConfig config;
  config.app_id = "com.halvik.marvento.e2e";
  config.dirs = storage_shell_dirs();
  config.app_name = "Marvento";
  config.icon_name = std::string(kAppIdentifier);
  const bool setup_order = scenario == "setup-order";
  const std::string main_url = setup_order ? "app://localhost/order.html" : "app://localhost/index.html";
  // window_at sets 800 x 600 and the label as title, so the main window's own values have to
  // follow this line.
  config.main_window = window_at("main", main_url);
  config.main_window.title = "Marvento";
  config.main_window.width = 1440;
  config.main_window.height = 960;
  // Holds h by reference; h is declared before the shell and so outlives it.
  config.main_window.on_page_load = [&h](const PageLoadEvent& event) {
    std::lock_guard lock(h.mutex);
    h.page_loads.push_back(fmt::format("{} {} {}", event.window_label,
                                       event.kind == PageLoadKind::Started ? "started" : "finished", event.url));
  };
  // origin is captured as a copy, to build the address of the frame in frame-host.html.
  config.resources = [origin](std::string_view path) -> std::optional<AppResource> {
    if (path == "/index.html") return AppResource{200, "text/html; charset=utf-8", index_page()};
    if (path == "/order.html")
      return AppResource{200, "text/html; charset=utf-8",
                         "<!doctype html><title>Order</title><script>__MARVENTO_INTERNALS__.invoke('echo', "
                         "{early: true}).then(v => window.__early = v, e => window.__early = {error: e});</script>"};
    if (path == "/frame-host.html")
      return AppResource{200, "text/html; charset=utf-8",
                         "<!doctype html><title>Host</title><script>addEventListener('message', e => { "
                         "window.__frameReport = JSON.parse(e.data); });</script><iframe src=\"" +
                             origin + "/evil.html\"></iframe>"};
    return std::nullopt;
  };
  config.system_open = [&h](std::string_view url) -> Result<void> {
    std::lock_guard lock(h.mutex);
    h.opened.emplace_back(url);
    return {};
  };
  config.hooks.allowed = [](std::string_view label, std::string_view url, std::string_view command) {
    if (!known.contains(command)) return true;
    if (command == kLogCommand) return false;
    return label == "main" && url.starts_with("app://localhost/");
  };
  config.hooks.ipc = [&h](Shell&, const CallContext& context, std::string_view command,
                          const json& args) -> Result<std::string> {
    // Comes first, so that even a command which fails below is counted if it ran too early.
    if (!h.setup_done) ++h.calls_before_setup;
    // noop takes no lock and leaves no record: scenario_bench makes 2,200 such calls, and
    // scenario_invoke counts on finding two entries without it.
    if (command != "noop") {
      std::lock_guard lock(h.mutex);
      h.calls.push_back(fmt::format("{} {} {}", context.window_label, command, args.dump()));
    }
    if (command == "echo") return args.dump();
    // Answers are JSON text, so this reaches the page as null and not as a string.
    if (command == "noop") return std::string("null");
    return fail(fmt::format("Unknown command {}", command));
  };

  // Declared outside the hook, which only starts it; main() joins it after run().
  std::thread driver;
  config.hooks.setup = [&](Shell&) -> Result<void> {
    if (setup_order) {
      // Long enough for the page to load and call while the hook still runs.
      if (!h.wait_url("main", main_url)) h.check(false, "the order page loaded during setup");
      std::this_thread::sleep_for(1500ms);
    }
    // Set after the pause above, so in the setup-order run a call handled during that pause is
    // counted as too early.
    h.setup_done = true;
    // The scenario runs beside the command thread, which must stay free to answer the pages.
    driver = std::thread([&] {
      if (h.wait_url("main", main_url)) {
        if (scenario == "window") scenario_window(h, origin);
        else if (scenario == "invoke") scenario_invoke(h, origin);
        else if (scenario == "events") scenario_events(h, origin);
        else if (scenario == "acl") scenario_acl(h, origin);
        else if (scenario == "iframe") scenario_iframe(h, origin);
        else if (scenario == "opener") scenario_opener(h, origin);
        else if (scenario == "cookies-first") scenario_cookies_first(h, origin);
        else if (scenario == "cookies-second") scenario_cookies_second(h, origin);
        else if (scenario == "bench") scenario_bench(h, origin);
        else if (scenario == "hidden") scenario_hidden(h, origin);
        else if (scenario == "placement") scenario_placement(h, origin);
        else if (scenario == "publish-bench") scenario_publish_bench(h, origin);
        else if (scenario == "lifetimes") scenario_lifetimes(h, origin);
        else if (scenario == "publish-n") scenario_publish_n(h, origin);
        else if (setup_order) scenario_setup_order(h, origin);
        else h.check(false, "unknown scenario " + scenario);
      } else {
        h.check(false, "the main window loaded its page");
      }
      // Closes what the scenario left open, the main window included, so that run() can come to
      // its end.
      for (const auto& label : h.shell->window_labels()) (void)h.shell->close(label);
    });
    return {};
  };

  GtkShell shell(std::move(config));
  // Set before run(), since the setup hook and the scenario's thread use the pointer.
  h.shell = &shell;
  auto ran = shell.run();
  // After the join no scenario is adding checks, so failures is read below without the lock. If
  // the setup hook never ran, there is no thread to join.
  if (driver.joinable()) driver.join();
  if (!ran) {
    std::cerr << "shell: " << ran.error() << "\n";
    return 1;
  }
  if (!h.failures.empty()) {
    std::cerr << h.failures.size() << " check(s) failed\n";
    return 1;
  }
  return 0;
}
