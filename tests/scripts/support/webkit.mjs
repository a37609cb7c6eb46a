// Runs an injected script in a real WebKitGTK window of the program's own shell, through
// marvento-script-runner (path in MARVENTO_SCRIPT_RUNNER), with the same API as chromium.mjs:
//
//   const run = await openScriptPageWebKit({ url, script, answer, width, height, visible });
//   run.calls, run.waitForCall(command, {timeout, predicate}), run.closed, run.close()
//   run.evaluate(js)   the completion value of js in the page's top frame, as JSON (null for
//                      undefined and for what JSON cannot carry); a thrown error rejects
//   run.loads          [{state: "started"|"finished", url}] as the window reported them
//   run.waitForLoad(predicate?, {timeout})  the next "finished" load matching, past ones included
// Every timeout here is a hang guard, stretched to its ceiling (time.mjs).
// Resolves once the first page finished loading. The shell answers one bridge call at a time,
// in arrival order, as the program does. Each run gets a temporary home (XDG directories),
// removed by close().

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import { answerCall, callLog } from "./calls.mjs";
import { ceiling } from "./time.mjs";

export function webkitAvailable() {
  return Boolean(process.env.MARVENTO_SCRIPT_RUNNER) && Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
}

export async function openScriptPageWebKit({
  url,
  script = "",
  answer,
  width = 1280,
  height = 900,
  visible = true,
  startTimeout = 30000,
} = {}) {
  const runner = process.env.MARVENTO_SCRIPT_RUNNER;
  if (!runner) throw new Error("MARVENTO_SCRIPT_RUNNER is not set (the marvento-script-runner program)");
  const home = mkdtempSync(path.join(tmpdir(), "marvento-webkit-"));
  const scriptFile = path.join(home, "script.js");
  const runtimeDir = path.join(home, "runtime");
  mkdirSync(runtimeDir, { mode: 0o700 });
  writeFileSync(scriptFile, script);
  const args = ["--url", url, "--script", scriptFile, "--width", String(width), "--height", String(height)];
  if (!visible) args.push("--hidden");
  const child = spawn(runner, args, {
    stdio: ["pipe", "pipe", "inherit"],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, "data"),
      XDG_CACHE_HOME: path.join(home, "cache"),
      XDG_STATE_HOME: path.join(home, "state"),
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_RUNTIME_DIR: runtimeDir,
      // No session bus: GLib would start one for the X display, and the desktop portals it then
      // activates stall the window's start and mount a folder into the temporary home.
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      GTK_A11Y: "none",
      // The GL shader cache is written by helper processes that outlive the runner.
      MESA_SHADER_CACHE_DISABLE: "true",
      // Xvfb has no GPU: composited frames would be drawn by the software GL rasterizer, which
      // more than doubles what a window costs in CPU. The page's scripts see no difference.
      WEBKIT_DISABLE_COMPOSITING_MODE: process.env.WEBKIT_DISABLE_COMPOSITING_MODE ?? "1",
      GDK_BACKEND: process.env.GDK_BACKEND ?? "x11",
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: process.env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS ?? "1",
    },
  });

  const log = callLog();
  const loads = [];
  const loadWaiters = new Set();
  const evaluations = new Map();
  let nextId = 1;
  let markClosed;
  const closed = new Promise((resolve) => (markClosed = resolve));
  let exitInfo = null;
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => {
      exitInfo = signal || `status ${code}`;
      resolve();
    }),
  );

  const write = (message) => {
    if (child.stdin.writable) child.stdin.write(JSON.stringify(message) + "\n");
  };
  child.stdin.on("error", () => {});

  const lines = createInterface({ input: child.stdout });
  lines.on("line", (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      process.stderr.write(`script runner said: ${line}\n`);
      return;
    }
    if (message.call) {
      const { id, command, args: callArgs, url: pageUrl } = message.call;
      log.push({ command, args: callArgs, url: pageUrl, at: Date.now() });
      answerCall(answer, command, callArgs).then((result) => write({ answer: { id, ...result } }));
    } else if (message.load) {
      loads.push(message.load);
      for (const waiter of [...loadWaiters]) waiter.check(message.load);
    } else if (message.evaluated) {
      const pending = evaluations.get(message.evaluated.id);
      if (!pending) return;
      evaluations.delete(message.evaluated.id);
      if ("error" in message.evaluated) pending.reject(new Error(message.evaluated.error));
      else pending.resolve(message.evaluated.ok);
    } else if (message.closed) {
      markClosed();
    }
  });

  exited.then(() => {
    for (const pending of evaluations.values()) pending.reject(new Error(`the script runner ended (${exitInfo})`));
    evaluations.clear();
    for (const waiter of [...loadWaiters]) waiter.fail(new Error(`the script runner ended (${exitInfo})`));
  });

  const waitForLoad = (predicate = () => true, { timeout: requested = 15000 } = {}) => {
    const timeout = ceiling(requested);
    const done = loads.find((load) => load.state === "finished" && predicate(load));
    if (done) return Promise.resolve(done);
    if (exitInfo) return Promise.reject(new Error(`the script runner ended (${exitInfo})`));
    return new Promise((resolve, reject) => {
      const waiter = {
        check(load) {
          if (load.state !== "finished" || !predicate(load)) return;
          this.settle();
          resolve(load);
        },
        fail(error) {
          this.settle();
          reject(error);
        },
        settle() {
          clearTimeout(timer);
          loadWaiters.delete(waiter);
        },
      };
      const timer = setTimeout(() => waiter.fail(new Error(`no page load finished within ${timeout} ms`)), timeout);
      loadWaiters.add(waiter);
    });
  };

  const evaluate = (js) => {
    if (exitInfo) return Promise.reject(new Error(`the script runner ended (${exitInfo})`));
    const id = nextId++;
    return new Promise((resolve, reject) => {
      evaluations.set(id, { resolve, reject });
      write({ evaluate: { id, script: String(js) } });
    });
  };

  let closing;
  const close = () => {
    closing ??= (async () => {
      write({ quit: true });
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), ceiling(5000));
      await exited;
      clearTimeout(timer);
      // WebKit's helper processes may still be writing into the home as the runner ends: try for
      // a while, and leave a temporary folder behind rather than fail the test over it.
      for (let attempt = 0; ; attempt++) {
        try {
          rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
          break;
        } catch (error) {
          if (attempt === 20) {
            process.stderr.write(`note: ${home} not removed: ${error.message}\n`);
            break;
          }
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
      }
    })();
    return closing;
  };

  try {
    await waitForLoad(() => true, { timeout: startTimeout });
  } catch (error) {
    await close();
    throw error;
  }
  return { calls: log.calls, waitForCall: log.waitForCall, evaluate, loads, waitForLoad, closed, close };
}
