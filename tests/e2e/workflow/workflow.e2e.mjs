// The whole job of a user in the real program, driven through WebKitGTK's WebDriver: the program
// runs with --automation under WebKitWebDriver, its main window is the session's one window; the
// local web service and the stand-in sites run beside it in the namespace of tests/sites/netns.sh.
//
//   node workflow.e2e.mjs --binary build/marvento --origin http://127.0.0.2:8787 --source . --out build/e2e-output
//
// Prints one line per step ("ok", "FAIL" or "skipped: ... waits for ..."), a screenshot of the
// main window after each step goes into the output folder, and figures.json holds the timings and
// memory figures. Exits 0 when every step that ran passed, 1 otherwise, 77 outside the namespace.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

import { ceiling } from "../../scripts/support/time.mjs";
import { sitesAvailable, startSites } from "../../sites/support/sites.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, "");
    options[key] = argv[i + 1];
  }
  for (const key of ["binary", "origin", "source", "out"])
    if (!options[key]) throw new Error(`missing --${key}`);
  return options;
}

const options = parseArgs(process.argv.slice(2));
if (!sitesAvailable()) {
  console.log("skipped: not inside tests/sites/netns.sh (no private namespace here)");
  process.exit(77);
}

const binary = path.resolve(options.binary);
const source = path.resolve(options.source);
const out = path.resolve(options.out);
const origin = options.origin.replace(/\/+$/, "");
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const work = mkdtempSync(path.join(os.tmpdir(), "marvento-workflow-"));
const figures = {};
const children = [];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function log(line) {
  process.stdout.write(`${line}\n`);
}

function launch(name, command, args, env = {}) {
  const child = spawn(command, args, {
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const file = path.join(out, `${name}.log`);
  let text = "";
  const keep = (chunk) => {
    text += chunk;
    writeFileSync(file, text);
  };
  child.stdout.setEncoding("utf8").on("data", keep);
  child.stderr.setEncoding("utf8").on("data", keep);
  child.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve(signal || code)));
  children.push(child);
  return child;
}

// Every wait below is a hang guard: the figure given, stretched to its ceiling (time.mjs).
async function waitForPort(host, port, requested = 15000) {
  const timeout = ceiling(requested);
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const open = await new Promise((resolve) => {
      const socket = net.connect({ host, port }, () => {
        socket.destroy();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
    await sleep(100);
  }
  throw new Error(`nothing listens on ${host}:${port} after ${timeout} ms`);
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// --- Processes and memory ------------------------------------------------------------------

function processTable() {
  const table = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const comm = stat.slice(stat.indexOf("(") + 1, close);
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      table.push({ pid: Number(entry), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

// The program and every process below it (WebKit's web and network processes).
function programProcesses(programPid) {
  const table = processTable();
  const found = table.filter((p) => p.pid === programPid);
  for (let i = 0; i < found.length; i++)
    for (const p of table) if (p.ppid === found[i].pid) found.push(p);
  return found;
}

function webkitProcesses(programPid) {
  return programProcesses(programPid).filter((p) => /^WebKit/.test(p.comm));
}

// The summed PSS; `byProcess` gets each process's, by its name and pid, to show where it sits.
function pssKiB(programPid, byProcess) {
  let total = 0;
  for (const p of programProcesses(programPid)) {
    try {
      const rollup = readFileSync(`/proc/${p.pid}/smaps_rollup`, "utf8");
      const match = /^Pss:\s+(\d+) kB/m.exec(rollup);
      if (match) total += Number(match[1]);
      if (match && byProcess) byProcess[`${p.comm} ${p.pid}`] = Number(match[1]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

function findProgram(driverPid) {
  const table = processTable();
  const below = [driverPid];
  for (let i = 0; i < below.length; i++)
    for (const p of table) if (p.ppid === below[i]) {
      if (p.comm === path.basename(binary).slice(0, 15)) return p.pid;
      below.push(p.pid);
    }
  return undefined;
}

// --- The session ---------------------------------------------------------------------------

class Program {
  constructor(env) {
    this.env = env;
  }

  async start() {
    current = this;
    const port = await freePort();
    this.driverProcess = launch(`webdriver-${Date.now()}`, "WebKitWebDriver", [`--port=${port}`], this.env);
    await waitForPort("127.0.0.1", port);
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const capabilities = new Capabilities();
    capabilities.set("webkitgtk:browserOptions", { binary, args: ["--automation"] });
    const started = Date.now();
    this.driver = WebDriver.createSession(executor, capabilities);
    await this.driver.getSession();
    figures.sessionStartMs ??= Date.now() - started;
    for (const until = Date.now() + ceiling(5000); !this.pid && Date.now() < until; ) {
      this.pid = findProgram(this.driverProcess.pid);
      if (!this.pid) await sleep(100);
    }
    if (!this.pid) throw new Error("the program's process was not found under WebKitWebDriver");
  }

  // Quits the program as a user would: its main window closes.
  async quit() {
    const exited = new Promise((resolve) => {
      const timer = setInterval(() => {
        if (!existsSync(`/proc/${this.pid}`) || readFileSync(`/proc/${this.pid}/stat`, "utf8").includes(") Z ")) {
          clearInterval(timer);
          resolve(true);
        }
      }, 100);
      setTimeout(() => {
        clearInterval(timer);
        resolve(false);
      }, ceiling(15000));
    });
    try {
      await this.driver.close();
    } catch {
      // the last window's close can end the session with the program
    }
    try {
      await this.driver.quit();
    } catch {
      // already gone with the program
    }
    const gone = await exited;
    this.driverProcess.kill("SIGTERM");
    await this.driverProcess.exited;
    return gone;
  }

  script(body, ...args) {
    return this.driver.executeScript(body, ...args);
  }

  async waitFor(what, condition, timeout = 20000, ...args) {
    const deadline = Date.now() + ceiling(timeout);
    let last;
    while (Date.now() < deadline) {
      try {
        last = await this.driver.executeScript(condition, ...args);
        if (last) return last;
      } catch (error) {
        last = String(error && error.message);
      }
      await sleep(200);
    }
    const href = await this.driver.getCurrentUrl().catch(() => "?");
    const text = await this.text().catch(() => "?");
    throw new Error(`timed out waiting for ${what} at ${href}; last: ${JSON.stringify(last)}; page: ${text.slice(0, 400)}`);
  }

  text() {
    return this.script("return document.body ? document.body.innerText : ''");
  }

  // Goes to a page of the workbench and waits until it is the page shown: the page before it can
  // still answer a wait for its text while a busy machine has the navigation on its way.
  async go(pathname) {
    await this.script("location.assign(arguments[0])", pathname);
    await this.waitFor(`the page ${pathname}`, "return location.pathname === arguments[0] && document.readyState === 'complete'",
      60000, pathname);
  }

  waitForText(what, texts, timeout) {
    return this.waitFor(what, "return arguments[0].every((t) => (document.body ? document.body.innerText : '').includes(t))",
      timeout, [].concat(texts));
  }

  // Types into a React-controlled input the way a keystroke would reach it. A freshly loaded page
  // shows its exported HTML before React takes it over, and what is typed before that is lost: the
  // input must carry React's props first.
  async fill(selector, value) {
    await this.waitFor(`React on ${selector}`, `
      const el = document.querySelector(arguments[0]);
      return !!el && Object.keys(el).some((key) => key.startsWith('__reactProps$'));`, 20000, selector);
    return this.script(`
      const el = document.querySelector(arguments[0]);
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));`, selector, value);
  }

  // WebKitGTK's element-click command is not available here; the page's own click is.
  click(selector) {
    return this.script(`
      const el = document.querySelector(arguments[0]);
      if (!el) throw new Error('no ' + arguments[0]);
      el.click();`, selector);
  }

  clickText(selector, text) {
    return this.script(`
      const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
      if (!el) throw new Error('no ' + arguments[0] + ' with ' + arguments[1]);
      el.click();`, selector, text);
  }

  async screenshot(name) {
    // Entrance animations settle first.
    await sleep(800);
    const png = await this.driver.takeScreenshot();
    writeFileSync(path.join(out, `${name}.png`), Buffer.from(png, "base64"));
  }
}

// --- Steps ---------------------------------------------------------------------------------

const results = [];

async function step(name, body) {
  const started = Date.now();
  try {
    const outcome = await body();
    const ms = Date.now() - started;
    if (outcome && outcome.skipped) {
      results.push({ name, skipped: outcome.skipped });
      log(`skipped: ${name}: ${outcome.skipped}`);
      return false;
    }
    results.push({ name, ok: true, ms });
    log(`ok: ${name} (${ms} ms)`);
    return true;
  } catch (error) {
    results.push({ name, ok: false, error: String(error && error.stack || error) });
    log(`FAIL: ${name}: ${error && error.stack || error}`);
    log(`  processes then: ${liveProcesses()}`);
    return false;
  }
}

// Which of the program's processes were still there when a step failed: a session lost with the
// program gone is a crash, one lost with it running is not.
let current;
function liveProcesses() {
  if (!current || !current.pid) return "the program had not started";
  const found = programProcesses(current.pid);
  if (!found.some((p) => p.pid === current.pid)) return `the program (pid ${current.pid}) is gone`;
  return found.map((p) => `${p.comm} ${p.pid}`).join(", ");
}

// The end of every log the run kept, so that a failure on a machine whose files are gone says why.
function printLogTails(lines = 60) {
  for (const name of readdirSync(out).filter((n) => n.endsWith(".log")).sort()) {
    const text = readFileSync(path.join(out, name), "utf8").trimEnd().split("\n");
    log(`--- the last ${Math.min(lines, text.length)} lines of ${name}`);
    for (const line of text.slice(-lines)) log(`  ${line.slice(0, 600)}`);
  }
}

const user = {
  name: "Ada Lovelace",
  email: `e2e-${Date.now()}@example.com`,
  password: "correct horse 1",
};

async function signUp(program) {
  await program.waitFor("the hand-over to the service origin", "return location.href.startsWith(arguments[0])", 30000, origin);
  await program.waitFor("the sign-in screen", "return location.pathname === '/login' && document.body.innerText.includes('欢迎回来')", 30000);
  await program.click('a[href^="/register"]');
  await program.waitForText("the sign-up screen", "创建账号");
  await program.fill("input[type=email]", user.email);
  await program.fill("input[type=password]", user.password);
  await program.fill("input[autocomplete=username]", user.name);
  await program.click("button[type=submit]");
  await program.waitFor("the workbench", "return location.pathname === '/web'", 30000);
  await program.waitForText("the workbench home", [`欢迎回来，${user.name}`, "桌面桥接已连接"], 30000);
  const bridge = await program.script("return typeof window.__MARVENTO_INTERNALS__");
  if (bridge !== "object") throw new Error(`the hosted workbench has no desktop bridge (${bridge})`);
}

const PLATFORMS = [
  { key: "zhihu", label: "知乎", account: "知乎测试用户" },
  { key: "toutiao", label: "头条号", account: "头条测试作者" },
  { key: "baijiahao", label: "百家号", account: "百家号测试作者" },
];

function run(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    child.stdout.setEncoding("utf8").on("data", (chunk) => (stdout += chunk));
    child.once("exit", (code) => resolve({ code, stdout }));
  });
}

// The program's visible top-level X windows other than the main window.
async function otherWindows(program) {
  let listed = await run("xdotool", ["search", "--onlyvisible", "--pid", String(program.pid), "--name", "."]);
  // Without _NET_WM_PID on its windows: the display is the test's own, every window is the program's.
  if (!listed.stdout.trim()) listed = await run("xdotool", ["search", "--onlyvisible", "--name", "."]);
  const ids = listed.stdout.split("\n").filter(Boolean);
  const others = [];
  for (const id of ids) {
    const name = await run("xdotool", ["getwindowname", id]);
    if (name.stdout.trim() !== "Marvento") others.push({ id, name: name.stdout.trim() });
  }
  return others;
}

// The user's part of a sign-in: the stand-in's form comes prefilled, so a click into the page,
// Tab to the first field and Enter submit it, all through XTest on the sign-in window.
async function pressSignIn(program, platform, sites) {
  const deadline = Date.now() + ceiling(20000);
  let window;
  while (!window && Date.now() < deadline) {
    window = (await otherWindows(program))[0];
    if (!window) await sleep(200);
  }
  if (!window) throw new Error(`no sign-in window for ${platform.key}`);
  // The stand-in renders its form a moment after the page loads.
  await sleep(2500);
  // Keys pressed before the form is there go nowhere: press again until the stand-in saw them.
  for (const until = Date.now() + ceiling(); Date.now() < until; ) {
    await run("xdotool", ["mousemove", "--window", window.id, "5", "5", "click", "1"]);
    await run("xdotool", ["windowfocus", "--sync", window.id]);
    await run("xdotool", ["key", "--delay", "150", "Tab", "Return"]);
    const end = Date.now() + 4000;
    while (Date.now() < end) {
      if ((await sites.control.records(platform.key, "signin")).length > 0) return window;
      await sleep(200);
    }
  }
  throw new Error(`the ${platform.key} stand-in saw no sign-in from window ${window.name}`);
}

// Whether the program serves a command at all: a call with arguments it refuses changes nothing.
async function hasCommand(program, command, args) {
  const answer = await program.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__MARVENTO_INTERNALS__.invoke(arguments[0], arguments[1]).then(() => done(''), (e) => done(String(e)));`,
    command, args);
  return !/^Unknown command/.test(answer);
}

async function connectAccounts(program, sites) {
  await program.go("/web/accounts");
  await program.waitForText("the accounts page", "已连接账号");
  for (const platform of PLATFORMS) {
    await program.waitFor("the add-account button", "return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('添加新账号') && !b.disabled)");
    await program.clickText("button", "添加新账号");
    await program.waitFor("the platform picker", "return !!document.querySelector('[aria-label=\"选择平台\"], [role=dialog]')");
    await program.clickText("[role=dialog] button, [aria-label=\"选择平台\"] button", platform.label);
    await pressSignIn(program, platform, sites);
    await program.waitForText(`the ${platform.key} account on the accounts page`, platform.account, 60000);
    // The sign-in window closes once the account is stored.
    const end = Date.now() + ceiling(15000);
    while ((await otherWindows(program)).length > 0 && Date.now() < end) await sleep(200);
  }
}

const article = {
  title: `端到端测试文章 ${Date.now() % 100000}`,
  text: "这是一篇由端到端测试写下的文章，正文里有一张图片。",
  image: "https://images.marvento.test/article/photo-1.jpg",
  // Made at start: the platforms want covers of at least 372 × 248, the image host's are smaller.
  cover: undefined,
  tags: ["测试", "自动化"],
  // The first publish's requests, by account id (keepRetryDrafts).
  drafts: undefined,
};


async function listSyncLogs(program) {
  return program.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__MARVENTO_INTERNALS__.invoke('list_sync_logs', {}).then(done, (e) => done({ error: String(e) }));`);
}

// Writes the article in the editor as a user would and presses the publish button (or saves it as
// a draft) for the accounts named.
async function writeAndPublish(program, { accounts, mode = "publish", title = article.title }) {
  await program.go("/web/editor");
  await program.waitForText("the editor", "内容编辑器");
  await program.waitFor("the editor's accounts", "return arguments[0].every((n) => [...document.querySelectorAll('button[aria-pressed]')].some((b) => b.textContent.includes(n) && !b.disabled))",
    30000, accounts);
  // The editor restores its autosaved article once after it opens.
  await sleep(1500);
  await program.script(`
    const body = document.querySelector('[aria-label=正文]');
    body.focus();
    body.innerHTML = '<p>' + arguments[0] + '</p><p><img src="' + arguments[1] + '"></p>';
    body.dispatchEvent(new InputEvent('input', { bubbles: true }));`, article.text, article.image);
  for (const tag of article.tags) {
    await program.fill("input[aria-label=标签]", tag);
    await program.script(`document.querySelector('input[aria-label=标签]').dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true }));`);
  }
  // The cover as the file chooser would hand it over.
  const cover = readFileSync(article.cover).toString("base64");
  await program.script(`
    const input = document.querySelector('input[type=file][aria-label=上传封面], input[type=file]');
    const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'cover.jpg', { type: 'image/jpeg' }));
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));`, cover, article.cover);
  // The first category on offer at each level.
  for (const level of ["一级分类", "二级分类"]) {
    await program.waitFor(`the ${level} options`, "const s = document.querySelector(`select[aria-label=${arguments[0]}]`); return !s || (!s.disabled && s.options.length > 1)", 30000, level);
    await program.script(`
      const select = document.querySelector('select[aria-label=' + arguments[0] + ']');
      if (!select) return;
      const option = [...select.options].find((o) => o.value);
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
      select.dispatchEvent(new Event('change', { bubbles: true }));`, level);
  }
  await program.fill("input[aria-label=文章标题]", title);
  await program.waitFor("the title", "return document.querySelector('input[aria-label=文章标题]').value === arguments[0]", 5000, title);
  article.tags = await program.script(
    "return [...document.querySelectorAll('button[aria-label^=\"删除标签 \"]')].map((b) => b.getAttribute('aria-label').slice(5))");
  for (const name of accounts)
    await program.script(`
      const button = [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.includes(arguments[0]));
      if (button.getAttribute('aria-pressed') !== 'true') button.click();`, name);
  await program.screenshot(`editor-${mode}-${accounts.length}`);
  await program.clickText("button", mode === "draft" ? "草稿" : "一键发布");
  await program.waitFor("the sync-log page", "return location.pathname === '/web/sync-log'", 60000);
}

// The retry drafts of the first publish's jobs, by account id, fetched while the jobs run: a
// job that succeeded keeps no draft, and lists carry none.
async function keepRetryDrafts(program) {
  const answer = await program.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [title] = arguments;
    (async () => {
      const invoke = window.__MARVENTO_INTERNALS__.invoke;
      const drafts = {};
      for (const entry of (await invoke('list_sync_logs', {})).filter((e) => e.articleTitle === title))
        drafts[entry.accountId] = await invoke('get_sync_log_retry_draft', { logId: entry.id });
      return drafts;
    })().then((v) => done({ ok: v }), (e) => done({ error: String(e) }));`, article.title);
  if (answer.error) throw new Error(`the first publish's retry drafts: ${answer.error}`);
  article.drafts = answer.ok;
}

// What the editor's publish button sends, for what the editor page offers no control for: the
// request of the first publish to that account (its job's retry draft) with another title and
// operation.
async function sendThroughBridge(program, { accounts, title, mode = "publish" }) {
  const answer = await program.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [names, title, mode, drafts] = arguments;
    (async () => {
      const invoke = window.__MARVENTO_INTERNALS__.invoke;
      const all = await invoke('list_connected_accounts', {});
      const accountIds = all.filter((a) => names.includes(a.displayName)).map((a) => a.id);
      const first = drafts[accountIds[0]];
      if (!first) throw new Error('no earlier publish to ' + names[0]);
      const payload = { ...first, publishRequestId: null, title, mode, accountIds };
      return invoke('publish_content_to_connected_accounts', { payload });
    })().then((v) => done({ ok: v }), (e) => done({ error: String(e) }));`, accounts, title, mode, article.drafts ?? {});
  if (answer.error) throw new Error(`publish_content_to_connected_accounts: ${answer.error}`);
  return answer.ok;
}

async function waitForJobs(program, count, timeout) {
  const deadline = Date.now() + ceiling(timeout);
  let logs;
  while (Date.now() < deadline) {
    logs = await listSyncLogs(program);
    if (Array.isArray(logs) && logs.length >= count && logs.slice(0, count).every((e) => e.status !== "processing" && e.status !== "syncing"))
      return logs.slice(0, count);
    await sleep(500);
  }
  throw new Error(`the jobs did not finish: ${JSON.stringify(logs).slice(0, 800)}`);
}

const digest = async (algorithm, bytes) => (await import("node:crypto")).createHash(algorithm).update(bytes).digest("hex");

// What each stand-in editor recorded of the submission titled `title`, in one shape:
// {mode, text, images, covers: [sha256 | md5], category, tags}; members a platform does not take
// stay undefined.
async function receivedArticle(sites, platform, title) {
  if (platform === "zhihu") {
    const records = [...await sites.control.records("zhihu", "publish"), ...await sites.control.records("zhihu", "draft")]
      .filter((r) => r.data.title === title);
    const publish = records.filter((r) => r.kind === "publish");
    const chosen = publish.length ? publish : records;
    return chosen.map(({ kind, data }) => ({
      mode: kind, text: data.html, images: (String(data.html).match(/<img\b/g) || []).length,
      covers: data.cover ? [data.cover.md5] : [],
    }));
  }
  const records = (await sites.control.records(platform, "article")).filter((r) => r.data.title === title);
  return records.map(({ data }) => platform === "toutiao"
    ? { mode: data.mode, text: data.text ?? data.html, images: (data.images || []).length, covers: data.covers || [],
      category: data.category, tags: data.tags }
    : { mode: data.operation, text: data.content, images: (data.contentImages || []).length,
      covers: (data.covers || []).map((c) => c.sha256), category: data.category, tags: data.tags });
}

async function checkArticle(sites, platform, { mode = "publish", title = article.title } = {}) {
  const received = await receivedArticle(sites, platform, title);
  if (received.length !== 1) throw new Error(`${platform}: ${received.length} submissions titled ${title}: ${JSON.stringify(received).slice(0, 400)}`);
  const [got] = received;
  const cover = readFileSync(article.cover);
  const problems = [];
  if (!String(got.text).includes(article.text)) problems.push(`body ${JSON.stringify(got.text).slice(0, 200)}`);
  if (got.images !== 1) problems.push(`${got.images} body images`);
  const coverDigests = [await digest("sha256", cover), await digest("md5", cover)];
  if (!got.covers.some((c) => coverDigests.includes(c))) problems.push(`covers ${JSON.stringify(got.covers)}`);
  if (got.tags !== undefined && JSON.stringify([...got.tags].sort()) !== JSON.stringify([...article.tags].sort())) problems.push(`tags ${JSON.stringify(got.tags)}`);
  if (got.category !== undefined && !got.category) problems.push("no category");
  if (got.mode !== mode) problems.push(`operation ${got.mode}`);
  if (problems.length) throw new Error(`${platform} received another article: ${problems.join("; ")}`);
}

async function main() {
  // A display of its own: the keys pressed by XTest must reach this program's windows only, and
  // other tests may share the caller's display.
  const display = await startXvfb();
  process.env.DISPLAY = display;
  const env = {
    XDG_DATA_HOME: path.join(work, "data"),
    XDG_STATE_HOME: path.join(work, "state"),
    XDG_CACHE_HOME: path.join(work, "cache"),
    XDG_CONFIG_HOME: path.join(work, "config"),
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1",
    DISPLAY: display,
    // The article's image comes from the stand-in image host, which listens on 127.0.0.1.
    MARVENTO_ALLOW_LOOPBACK_IMAGES: "1",
  };

  article.cover = path.join(work, "cover.jpg");
  if ((await run("convert", ["-size", "800x500", "gradient:#2f6fd0-#d0402f", article.cover])).code !== 0)
    throw new Error("ImageMagick could not make the cover image");
  const { hostname, port } = new URL(origin);
  const service = launch("service", process.execPath, [path.join(source, "service/src/main.js"),
    "--data-dir", path.join(work, "service"), "--site", path.join(source, "web/out"),
    "--host", hostname, "--port", port]);
  await waitForPort(hostname, Number(port));
  const sites = await startSites();
  try {
    let program = new Program(env);
    const started = await step("0. the program starts under WebKitWebDriver", async () => {
      await program.start();
      const handles = await program.driver.getAllWindowHandles();
      if (handles.length !== 1) throw new Error(`${handles.length} window handles, expected the main window only`);
    });
    if (!started) return;

    await step("1. sign up on the sign-in screen; the workbench opens", async () => {
      await signUp(program);
      await sleep(1500);
      figures.pssIdleKiB = pssKiB(program.pid, (figures.pssIdleByProcess = {}));
      figures.webkitProcessesIdle = webkitProcesses(program.pid).length;
      await program.screenshot("1-workbench");
    });

    const hasSignInSites = PLATFORMS.every((p) => existsSync(path.join(source, "tests/sites", p.key, "signin.mjs")));
    const signIn = await hasCommand(program, "start_platform_login", { platformKey: "__none__" });
    await step("2. connect one account on each platform", async () => {
      if (!hasSignInSites) return { skipped: "waits for the stand-in sign-in sites" };
      if (!signIn) return { skipped: "waits for sign-in windows in the program (start_platform_login)" };
      await connectAccounts(program, sites);
      await sleep(1500);
      figures.pssAfterSignInsKiB = pssKiB(program.pid, (figures.pssAfterSignInsByProcess = {}));
      figures.webkitProcessesAfterSignIns = webkitProcesses(program.pid).length;
      await program.screenshot("2-accounts");
    });
    figures.step2Ms = results.at(-1).ms;

    const editors = PLATFORMS.every((p) => existsSync(path.join(source, "tests/sites", p.key, "editor.mjs")));
    const publishing = await hasCommand(program, "publish_content_to_connected_accounts", {});
    const publishWaits = !editors ? "waits for the three stand-in editors and publish automations"
      : !publishing ? "waits for publishing in the program (publish_content_to_connected_accounts)" : undefined;
    await step("3-4. publish one article to the three accounts; the stand-ins received it", async () => {
      if (publishWaits) return { skipped: publishWaits };
      if (results.find((r) => r.name.startsWith("2."))?.ok !== true) return { skipped: "needs the accounts of step 2" };
      await writeAndPublish(program, { accounts: PLATFORMS.map((p) => p.account) });
      await keepRetryDrafts(program);
      const jobs = await waitForJobs(program, 3, 120000);
      const failed = jobs.filter((e) => e.status !== "success");
      if (failed.length) throw new Error(`not every job succeeded: ${JSON.stringify(failed)}`);
      for (const platform of PLATFORMS) await checkArticle(sites, platform.key);
      figures.pssAfterPublishKiB = pssKiB(program.pid, (figures.pssAfterPublishByProcess = {}));
      await sleep(3000);
      figures.webkitProcessesAfterPublishWindowsClosed = webkitProcesses(program.pid).length;
      await program.screenshot("3-4-sync-log");
      // What the whole job leaves behind once the closed windows have had time to go.
      await sleep(30000);
      figures.pssSettledAfterPublishKiB = pssKiB(program.pid, (figures.pssSettledAfterPublishByProcess = {}));
      figures.webkitProcessesSettledAfterPublish = webkitProcesses(program.pid).length;
    });
    figures.step3to4Ms = results.at(-1).ms;

    const published = () => results.find((r) => r.name.startsWith("3-4."))?.ok === true;
    const toutiao = PLATFORMS[1];
    await step("5. save a draft on one platform; the stand-in shows a draft", async () => {
      if (!published()) return { skipped: "needs the publish of steps 3-4" };
      const title = `${article.title} 草稿`;
      const before = (await listSyncLogs(program)).length;
      // The editor page offers no draft button: the draft goes out as the page's own publish call
      // would send it, with the operation "draft".
      await sendThroughBridge(program, { accounts: [toutiao.account], title, mode: "draft" });
      const [job] = await waitForJobs(program, before + 1, 120000);
      if (job.status !== "success" || job.operation !== "draft") throw new Error(`the draft job: ${JSON.stringify(job)}`);
      await checkArticle(sites, toutiao.key, { title, mode: "draft" });
      await program.go("/web/sync-log");
      await program.waitForText("the draft in the sync log", title);
      await program.screenshot("5-draft");
    });

    await step("6. a verification page and a silent editor: the sync log says so", async () => {
      if (!published()) return { skipped: "needs the publish of steps 3-4" };
      // The Baijiahao editor names its verification notice; the Toutiao automation has no marker
      // for one and would only time out.
      const baijiahao = PLATFORMS[2];
      await sites.control.setState(baijiahao.key, { editorOutcome: "verify" });
      let before = (await listSyncLogs(program)).length;
      await sendThroughBridge(program, { accounts: [baijiahao.account], title: `${article.title} 验证` });
      const [verified] = await waitForJobs(program, before + 1, 150000);
      await sites.control.setState(baijiahao.key, { editorOutcome: "success" });
      if (verified.status !== "failure" || !/验证/.test(verified.statusMessage ?? ""))
        throw new Error(`the verification job: ${JSON.stringify(verified)}`);
      // The editor page never comes, so no script runs to report: only the program's own
      // time-out can end the job.
      await sites.control.setState(toutiao.key, { editor: { stall: true } });
      before += 1;
      const started = Date.now();
      let silent;
      try {
        await sendThroughBridge(program, { accounts: [toutiao.account], title: `${article.title} 无响应` });
        [silent] = await waitForJobs(program, before + 1, 200000);
      } finally {
        await sites.control.setState(toutiao.key, { editor: { stall: false, outcome: "success" } });
      }
      figures.silentJobFailedAfterMs = Date.now() - started;
      if (silent.status !== "failure" || silent.statusMessage !== "头条号正式发布超过 180 秒未完成，已自动标记为同步失败。")
        throw new Error(`the silent job: ${JSON.stringify(silent)}`);
      if (figures.silentJobFailedAfterMs < 175000) throw new Error(`the silent job failed after ${figures.silentJobFailedAfterMs} ms`);
      await program.go("/web/sync-log");
      await program.waitForText("the failures in the sync log", "超过 180 秒未完成");
      await program.screenshot("6-failures");
    });

    await step("7. restart: user, accounts and sync log remain; publish without signing in again", async () => {
      if (results.find((r) => r.name.startsWith("3-4."))?.ok !== true) return { skipped: "needs the publish of steps 3-4" };
      const before = await listSyncLogs(program);
      if (!(await program.quit())) throw new Error("the program did not end when its main window closed");
      program = new Program(env);
      await program.start();
      // WebKit keeps no cookie of a page controlled by automation in the persistent store, so the
      // web sign-in of the main window cannot outlive a restart here (a window the user drives keeps
      // it): where the sign-in screen comes back the user signs in again, and the accounts, the sync
      // log and the platform sessions must still be there.
      await program.waitFor("the hand-over after the restart", "return location.href.startsWith(arguments[0]) && (location.pathname === '/web' || location.pathname === '/login')", 60000, origin);
      await program.waitFor("the workbench or the sign-in screen", "return document.body.innerText.includes(arguments[0]) || (location.pathname === '/login' && document.body.innerText.includes('欢迎回来'))", 30000, `欢迎回来，${user.name}`);
      if (await program.script("return location.pathname === '/login'")) {
        log("  the web sign-in did not survive the restart; signing in again");
        figures.webSignInSurvivedRestart = false;
        await program.fill("input[type=email]", user.email);
        await program.fill("input[type=password]", user.password);
        await program.click("button[type=submit]");
      } else {
        figures.webSignInSurvivedRestart = true;
      }
      await program.waitForText("the workbench after the restart", `欢迎回来，${user.name}`, 60000);
      await program.go("/web/accounts");
      await program.waitForText("the accounts after the restart", PLATFORMS.map((p) => p.account), 30000);
      const after = await listSyncLogs(program);
      if (JSON.stringify(after.map((e) => e.id)) !== JSON.stringify(before.map((e) => e.id)))
        throw new Error(`the sync log changed across the restart: ${JSON.stringify(after).slice(0, 400)}`);
      const signIns = PLATFORMS.map(async (p) => (await sites.control.records(p.key, "signin")).length);
      const title = `${article.title} 重启后`;
      await writeAndPublish(program, { accounts: [PLATFORMS[1].account], title });
      const [job] = await waitForJobs(program, before.length + 1, 120000);
      if (job.status !== "success") throw new Error(`the publish after the restart: ${JSON.stringify(job)}`);
      await checkArticle(sites, PLATFORMS[1].key, { title });
      const signInsAfter = PLATFORMS.map(async (p) => (await sites.control.records(p.key, "signin")).length);
      if (JSON.stringify(await Promise.all(signIns)) !== JSON.stringify(await Promise.all(signInsAfter)))
        throw new Error("the publish after the restart signed in again");
      await program.screenshot("7-after-restart");
    });

    await program.quit();

    await step("8. without --automation the program refuses the session", async () => {
      const port = await freePort();
      const driverProcess = launch("webdriver-refused", "WebKitWebDriver", [`--port=${port}`], env);
      await waitForPort("127.0.0.1", port);
      const capabilities = new Capabilities();
      capabilities.set("webkitgtk:browserOptions", { binary, args: [] });
      const driver = WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), capabilities);
      const outcome = await Promise.race([
        driver.getSession().then(() => "a session", (error) => `refused: ${error.message}`),
        sleep(25000).then(() => "refused: no session within 25 s"),
      ]);
      const pid = findProgram(driverProcess.pid);
      if (pid) process.kill(pid, "SIGTERM");
      driverProcess.kill("SIGTERM");
      await driverProcess.exited;
      for (let i = 0; i < 50 && pid && programProcesses(pid).length > 0; i++) await sleep(100);
      if (!outcome.startsWith("refused")) throw new Error("the program without --automation accepted a WebDriver session");
      log(`  ${outcome}`);
    });
  } finally {
    await sites.stop();
  }
}

// Xvfb picks a free display itself and names it once it takes clients, so that two runs started
// side by side never end up on one display.
async function startXvfb() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] });
  children.push(child);
  let said = "";
  child.stderr.setEncoding("utf8").on("data", (chunk) => writeFileSync(path.join(out, "xvfb.log"), (said += chunk)));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`Xvfb named no display: ${said}`)), ceiling(5000));
    child.stdio[3].setEncoding("utf8").on("data", (chunk) => {
      text += chunk;
      if (!text.includes("\n")) return;
      clearTimeout(timer);
      resolve(text.trim());
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (${code}): ${said}`));
    });
  });
  return `:${number}`;
}

// GTK's document portal may have mounted itself below the XDG folders; it is this namespace's own.
async function removeWork() {
  await sleep(300);
  const mounts = readFileSync("/proc/self/mounts", "utf8").split("\n").map((line) => line.split(" ")[1])
    .filter((point) => point && point.startsWith(work + "/"));
  for (const point of mounts.reverse()) await run("umount", ["-l", point]);
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(work, { recursive: true, force: true });
      return;
    } catch (error) {
      // WebKit's helper processes may still be writing their caches as they go.
      if (attempt === 10) return log(`note: ${work} not removed: ${error.message}`);
      await sleep(300);
    }
  }
}

let status = 0;
try {
  await main();
} catch (error) {
  log(`FAIL: ${error && error.stack || error}`);
  status = 1;
} finally {
  for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  await removeWork();
}
if (results.some((r) => r.ok === false)) status = 1;
if (status !== 0) printLogTails();
writeFileSync(path.join(out, "figures.json"), `${JSON.stringify({ ...figures, results }, null, 2)}\n`);
log(`figures: ${JSON.stringify(figures)}`);
log(status === 0 ? `workflow passed; screenshots in ${out}` : "workflow failed");
process.exit(status);
