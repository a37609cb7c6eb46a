// The two script runners behind one interface, for tests that run every scenario in both, and
// the scripts as the program itself builds them (marvento-script-tool, path in
// MARVENTO_SCRIPT_TOOL; without it the build.mjs stand-in).
//
//   for (const runner of runners) describe(runner.name, {skip: runner.skip}, () => { ... })
//   const run = await runner.open({url, script, answer})   chromium.mjs / webkit.mjs API
//   await runner.stop()                                     after the runner's last test
//   builtScript(name, config)

import { execFileSync } from "node:child_process";

import { buildScript } from "./build.mjs";
import { launchChromium, openScriptPage } from "./chromium.mjs";
import { ceiling } from "./time.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./webkit.mjs";

export function builtScript(name, config = {}) {
  const tool = process.env.MARVENTO_SCRIPT_TOOL;
  if (!tool) return buildScript(name, config);
  return execFileSync(tool, [name], { input: JSON.stringify(config), encoding: "utf8" });
}

export const runners = [
  {
    name: "chromium",
    skip: false,
    browser: null,
    async open(options) {
      this.browser ??= await launchChromium();
      return openScriptPage(this.browser, options);
    },
    async stop() {
      await this.browser?.close();
      this.browser = null;
    },
  },
  {
    name: "webkit",
    get skip() {
      return webkitAvailable() ? false : "the WebKit runner is not available (MARVENTO_SCRIPT_RUNNER, a display)";
    },
    open(options) {
      return openScriptPageWebKit({ ...options, visible: false });
    },
    async stop() {},
  },
];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls an evaluation until it gives a truthy value (the value), or fails once the ceiling of
// `timeout` (time.mjs) passed.
export async function waitFor(run, js, { timeout = 10000, interval = 100, what = js } = {}) {
  const deadline = Date.now() + ceiling(timeout);
  for (;;) {
    let value = null;
    try {
      value = await run.evaluate(js);
    } catch {
      // A page being replaced answers nothing for a moment.
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// Replaces window.alert in the current document by a recorder (window.__alerts), so a test
// sees what the script would show without a dialog blocking the page.
export const RECORD_ALERTS = "window.__alerts = []; window.alert = (message) => { window.__alerts.push(String(message)); }; true";
