// The program itself judging what a publish script reported: marvento-harness (path in
// MARVENTO_HARNESS) with one connected account per platform, whose sessions the stand-in sites
// accept. A report goes in as the script sent it, from a publish window the program opened for
// it, and what the program then records comes back.
//
//   const program = await startProgram(sites)   sites: startSites() (the same namespace)
//   const { entry, account } = await program.judge("toutiao", payload)
//     entry    the job's sync-log entry after the report ({status, statusMessage, ...})
//     account  the account after the report ({status, statusMessage, ...})
//   await program.stop()
// Every publish checks its account over HTTP first, which makes a marked account connected
// again, so one program serves every case of a file.

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import { ceiling } from "./time.mjs";

export function programAvailable() {
  return Boolean(process.env.MARVENTO_HARNESS);
}

const MAIN = { window: "main", url: "app://localhost/web" };
const RESULTS = {
  zhihu: "report_zhihu_publish_result",
  toutiao: "report_toutiao_publish_result",
  baijiahao: "report_baijiahao_publish_result",
};
// The session cookie each stand-in reads (tests/sites/<platform>/signin.mjs) and its domain.
const SESSIONS = {
  zhihu: { name: "z_c0", domain: "zhihu.com", platform: "Zhihu" },
  toutiao: { name: "sessionid", domain: "toutiao.com", platform: "Toutiao" },
  baijiahao: { name: "BDUSS", domain: "baidu.com", platform: "Baijiahao" },
};
const COVER = { name: "cover.png", mimeType: "image/png", bytesBase64: "aGVsbG8=" };
const USER = "script-tests";

const accountId = (key) => `${key}-1765843200000001`;
const tokenOf = (key) => `${key}0123456789abcdef0123456789abcdef`;

function accountRecord(key, root) {
  const session = SESSIONS[key];
  const now = 1765843200;
  return {
    id: accountId(key),
    userId: USER,
    platform: session.platform,
    platformKey: key,
    displayName: `${session.platform} 测试账号`,
    avatarUrl: null,
    accountId: `${key}-1`,
    status: "connected",
    statusMessage: "已连接",
    loginUrl: "https://example.invalid/",
    cookieSnapshot: `${session.name}=${tokenOf(key)}`,
    cookieNames: [session.name],
    nativeCookies: [{ name: session.name, value: tokenOf(key), domain: session.domain, path: "/", secure: true, http_only: true }],
    profileDir: path.join(root, "profiles", key),
    detectionMode: "watchdog",
    lastCheckedAt: null,
    lastLoginAt: null,
    createdAt: now,
    updatedAt: now,
  };
}

export async function startProgram(sites) {
  const harness = process.env.MARVENTO_HARNESS;
  if (!harness) throw new Error("MARVENTO_HARNESS is not set (the marvento-harness program)");
  const root = mkdtempSync(path.join(tmpdir(), "marvento-program-"));
  const dataDir = path.join(root, "data", "com.halvik.marvento");
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(path.join(dataDir, "accounts.json"), JSON.stringify(Object.keys(SESSIONS).map((key) => accountRecord(key, root)), null, 2));
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("MARVENTO_")));
  const child = spawn(harness, [], {
    cwd: root,
    stdio: ["pipe", "pipe", "pipe"],
    env: {
      ...env,
      HOME: root,
      XDG_DATA_HOME: path.join(root, "data"),
      XDG_STATE_HOME: path.join(root, "state"),
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_CACHE_HOME: path.join(root, "cache"),
      MARVENTO_SHOW_PUBLISH_WINDOW: "0",
    },
  });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (stderr = (stderr + chunk).slice(-20000)));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (message.id === undefined) return;
    const pending = waiting.get(message.id);
    waiting.delete(message.id);
    pending?.(message);
  });
  exited.then(() => {
    for (const pending of waiting.values()) pending({ error: `the harness ended\n${stderr}` });
    waiting.clear();
  });

  const ask = (request) => {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no harness answer to ${JSON.stringify(request)}\n${stderr}`)), ceiling());
      waiting.set(id, (answer) => {
        clearTimeout(timer);
        resolve(answer);
      });
      child.stdin.write(JSON.stringify({ id, ...request }) + "\n");
    });
  };
  const call = async (command, args = {}, from = MAIN) => {
    const answer = await ask({ ...from, command, args });
    if ("error" in answer) throw new Error(`${command}: ${answer.error}`);
    return answer.ok;
  };

  await call("set_active_desktop_user", { userId: USER });

  // One judgement at a time: each opens a job of its own.
  let queue = Promise.resolve();
  const judge = (key, payload) => {
    const turn = queue.then(async () => {
      const session = SESSIONS[key];
      await sites.control.setState(key, { sessions: { [tokenOf(key)]: { name: `${session.platform} 测试账号`, avatarUrl: null } } });
      const before = new Set((await ask({ windows: true })).windows.map((w) => w.label));
      await call("publish_content_to_connected_accounts", {
        payload: {
          accountIds: [accountId(key)],
          title: "标题",
          htmlContent: "<p>正文</p>",
          mode: payload.resultType === "draft" ? "draft" : "publish",
          category: "科技",
          tags: [],
          coverLayout: "single",
          coverImages: [COVER],
        },
      });
      const window = (await ask({ windows: true })).windows.find((w) => !before.has(w.label) && w.label.startsWith(`${key}-publish-`));
      if (!window) throw new Error(`no ${key} publish window opened\n${stderr}`);
      const entry = (await call("list_sync_logs")).find((e) => e.accountId === accountId(key) && e.status === "processing");
      await ask({ load: { window: window.label, url: payload.url, state: "finished" } });
      const answer = await ask({
        window: window.label,
        url: payload.url,
        command: RESULTS[key],
        args: { payload: { ...payload, accountId: accountId(key), logId: entry.id } },
      });
      if ("error" in answer) throw new Error(`${RESULTS[key]}: ${answer.error}`);
      const account = (await call("list_connected_accounts")).find((a) => a.id === accountId(key));
      const settled = (await call("list_sync_logs")).find((e) => e.id === entry.id);
      return { entry: settled, account };
    });
    queue = turn.catch(() => {});
    return turn;
  };

  const stop = async () => {
    child.stdin.end();
    const timer = setTimeout(() => child.kill("SIGKILL"), ceiling(5000));
    await exited;
    clearTimeout(timer);
    rmSync(root, { recursive: true, force: true });
  };
  return { judge, stop };
}
