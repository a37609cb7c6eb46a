// Runs an injected script in headless Chromium (Debian's) with a stand-in for the shell's
// bridge, so a test sees every call the script makes and answers it.
//
//   const browser = await launchChromium();   one browser per test process, shared by every
//                                             holder (close() lets go of it); each page gets a
//                                             context of its own
//   const run = await openScriptPage(browser, { url, script, answer, width, height, clock });
//   run.page           the playwright Page
//   run.calls          [{command, args, url, at}] in arrival order (args as the JSON sent)
//   run.waitForCall(command, {timeout, predicate})  the earliest matching call, past or future
//   run.evaluate(js)   runs js in the page's top frame, resolves with its completion value
//                      as JSON (undefined and what JSON cannot carry: null)
//   run.closed         resolves when the page called window.close() (the page stays open)
//   run.close()
// answer(command, args) -> {ok: value} | {error: "text"} (may be async; default {ok: null}).
// clock: true (or playwright's clock.install options, e.g. {time}) installs page.clock before
// the page loads; drive it with run.page.clock.runFor(ms) and friends. onPage(page) is called
// before the first load, for listeners that must see all of it (its requests, say).
//
// Like the real shell, the bridge and the script exist in the top frame only: playwright's
// init scripts run in every frame, so both are guarded here.

import { chromium } from "playwright-core";

import { answerCall, callLog } from "./calls.mjs";
import { ceiling } from "./time.mjs";

export const CHROMIUM_PATH = "/usr/bin/chromium";
const FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let shared = null;
let holders = 0;
let lingering = null;
// The describes of a file run one after another, each closing its handle before the next opens
// one: the browser outlives its last holder by this much.
const LINGER_MS = 500;

// A handle on the process's one browser: what the browser offers, but close() lets go of it and
// the browser closes shortly after its last holder let go.
export async function launchChromium() {
  clearTimeout(lingering);
  lingering = null;
  shared ??= chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: FLAGS, timeout: ceiling() }).catch((error) => {
    shared = null;
    throw error;
  });
  const launching = shared;
  holders += 1;
  let browser;
  try {
    browser = await launching;
  } catch (error) {
    holders -= 1;
    throw error;
  }
  let released = false;
  const close = async () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders > 0 || shared !== launching) return;
    lingering = setTimeout(() => {
      if (holders > 0 || shared !== launching) return;
      shared = null;
      browser.close().catch(() => {});
    }, LINGER_MS);
  };
  return new Proxy(browser, {
    get(target, key) {
      if (key === "close") return close;
      const value = Reflect.get(target, key, target);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

const BRIDGE_BINDING = "__marventoScriptRunnerCall";
const CLOSE_BINDING = "__marventoScriptRunnerClose";

// The page side, mirroring the shell's bridge: the same objects, the same JSON round trip.
function standIn(bridgeName, closeName) {
  const call = window[bridgeName];
  const closed = window[closeName];
  try {
    delete window[bridgeName];
    delete window[closeName];
  } catch (_) {}
  if (window.top !== window) return;
  if (Object.prototype.hasOwnProperty.call(window, "__MARVENTO_INTERNALS__")) return;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      let text;
      try {
        text = stringify(args === undefined || args === null ? {} : args);
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      call(String(command), text).then(
        (answer) => {
          if (answer && typeof answer.error === "string") reject(answer.error);
          else resolve(parse(answer.ok));
        },
        (error) => reject(String(error && error.message ? error.message : error)),
      );
    });
  const listen = (event, handler) =>
    invoke("shell|event.listen", { event: String(event), handler: 0 }).then(() => () => {
      void handler;
      invoke("shell|event.unlisten", { event: String(event), eventId: 0 }).catch(() => {});
    });
  const openUrl = (url) => invoke("shell|opener.open_url", { url: String(url) });
  const log = (level) => (message) => invoke("shell|log", { level, message: String(message) });
  const define = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, enumerable: false, configurable: false });
  define("__MARVENTO_INTERNALS__", freeze({ invoke }));
  define(
    "__MARVENTO__",
    freeze({
      core: freeze({ invoke }),
      event: freeze({ listen }),
      opener: freeze({ openUrl }),
      log: freeze({ trace: log(5), debug: log(4), info: log(3), warn: log(2), error: log(1) }),
    }),
  );
  window.close = () => {
    closed();
  };
}

// A global script as the shell injects it, not a function body: indirect eval.
const scriptInTopFrame = (script) =>
  `if (window.top === window) (0, eval)(${JSON.stringify(`${script}\n//# sourceURL=marvento-injected-script.js`)});`;

export async function openScriptPage(browser, { url, script = "", answer, width = 1280, height = 900, clock, onPage } = {}) {
  const context = await browser.newContext({
    ignoreHTTPSErrors: true,
    bypassCSP: true,
    viewport: { width, height },
  });
  // Playwright's own 30 s defaults (navigation, waits) are hang guards too.
  context.setDefaultTimeout(ceiling());
  context.setDefaultNavigationTimeout(ceiling());
  const page = await context.newPage();
  const log = callLog();
  let markClosed;
  const closed = new Promise((resolve) => (markClosed = resolve));

  await page.exposeBinding(BRIDGE_BINDING, async (source, command, argsJson) => {
    const args = JSON.parse(argsJson);
    log.push({ command, args, url: source.frame.url(), at: Date.now() });
    const result = await answerCall(answer, command, args);
    return "error" in result ? result : { ok: JSON.stringify(result.ok) };
  });
  await page.exposeBinding(CLOSE_BINDING, () => markClosed());
  await page.addInitScript(`(${standIn})(${JSON.stringify(BRIDGE_BINDING)}, ${JSON.stringify(CLOSE_BINDING)});`);
  if (script) await page.addInitScript(scriptInTopFrame(script));
  if (clock) await page.clock.install(clock === true ? {} : clock);
  if (onPage) onPage(page);
  try {
    await page.goto(url);
  } catch (error) {
    await context.close();
    throw error;
  }

  const evaluate = async (js) => {
    const text = await page.evaluate((source) => {
      const value = (0, eval)(source);
      const json = value === undefined ? undefined : JSON.stringify(value);
      return json === undefined ? "null" : json;
    }, js);
    return JSON.parse(text);
  };
  return {
    page,
    calls: log.calls,
    waitForCall: log.waitForCall,
    evaluate,
    closed,
    close: () => context.close(),
  };
}
