// The Baijiahao sign-in monitor, as build_baijiahao_login_script writes it, against the
// stand-in back office and Baidu sign-in, in Chromium and in WebKitGTK: what it sends to
// capture_baijiahao_login, when, and what it shows.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";

import { sitesAvailable, startSites } from "../sites/support/sites.mjs";
import { builtScript, RECORD_ALERTS, runners, sleep, waitFor } from "./support/runners.mjs";

const COMMAND = "capture_baijiahao_login";
const BUTTON = "__marvento_bjh_sync_button__";
const BUTTON_TEXT = "登录完成后会自动同步，未触发可点此";
const ORIGIN = "https://baijiahao.baidu.com";
const HOME = `${ORIGIN}/builder/rc/home`;
const PASSPORT = `https://passport.baidu.com/v2/?login&u=${encodeURIComponent(HOME)}`;
const NOT_SIGNED_IN = "还没有检测到百家号登录成功，请先完成注册或登录。";
const EXPIRED = "The login session has expired, please reopen it.";
const SCRIPT = builtScript("baijiahao-monitor");
const TICK = 2500;

const buttonText = `(document.getElementById(${JSON.stringify(BUTTON)}) || {}).textContent || null`;
const click = (selector) => `(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true; })()`;

describe("Baijiahao sign-in monitor", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });
  beforeEach(async () => {
    await sites.control.reset();
    await sites.control.setState("baijiahao", { signin: { markerDelayMs: 700 } });
  });

  test("the builder writes the sign-in mode into the monitor", () => {
    assert.match(SCRIPT.split("\n")[1], /^ {2}const MARVENTO_CONFIG = \{"accountId":null,"mode":"login"\};$/);
  });

  for (const runner of runners) {
    describe(runner.name, { skip: runner.skip }, () => {
      after(() => runner.stop());

      test("landing and sign-in pages send nothing; the page that becomes signed in sends one capture", async () => {
        const run = await runner.open({ url: `${ORIGIN}/`, script: SCRIPT, answer: () => ({ ok: "百家号账号 百家号测试作者 已连接" }) });
        try {
          assert.equal(await waitFor(run, buttonText), BUTTON_TEXT);
          await sleep(TICK + 400);
          assert.deepEqual(run.calls, []);

          await run.evaluate(click(".landing-login"));
          await waitFor(run, "location.hostname === 'passport.baidu.com' && document.querySelector('.pass-button-submit') !== null");
          assert.equal(await waitFor(run, buttonText), BUTTON_TEXT);
          await run.evaluate(RECORD_ALERTS);
          await run.evaluate(click(`#${BUTTON}`));
          assert.deepEqual(await run.evaluate("window.__alerts"), [NOT_SIGNED_IN]);

          await run.evaluate(click(".pass-button-submit"));
          const call = await run.waitForCall(COMMAND, { timeout: 15000 });
          const { payload } = call.args;
          assert.deepEqual(Object.keys(call.args), ["payload"]);
          assert.deepEqual(Object.keys(payload).sort(), [
            "accountId", "accountName", "avatarUrl", "bodyText", "cookies", "reason", "title", "url",
          ]);
          assert.equal(payload.accountId, null);
          assert.equal(payload.reason, "auto");
          assert.equal(payload.url, HOME);
          assert.equal(payload.title, "百家号");
          assert.equal(payload.accountName, "百家号测试作者");
          assert.equal(payload.avatarUrl, `${ORIGIN}/static/signin/avatar.jpg`);
          assert.match(payload.bodyText, /内容管理/);
          // The readable cookies only: BAIDUID and bjhStoken, never BDUSS or the tokens.
          assert.match(payload.cookies, /(^|; )BAIDUID=/);
          assert.match(payload.cookies, /(^|; )bjhStoken=/);
          assert.doesNotMatch(payload.cookies, /BDUSS|STOKEN|PTOKEN/);

          await waitFor(run, `${buttonText} === ${JSON.stringify(BUTTON_TEXT)}`);
          await sleep(TICK + 700);
          assert.equal(run.calls.length, 1);
          assert.equal(await run.evaluate("window.__MARVENTO_BJH_DONE__ === true"), true);
        } finally {
          await run.close();
        }
      });

      test("a refused automatic capture shows nothing and is sent again at the next tick, one call at a time", async () => {
        await sites.control.setState("baijiahao", { signin: { markerDelayMs: 300 } });
        let answered = 0;
        let firstAnswerAt = 0;
        const answer = async () => {
          answered += 1;
          if (answered === 1) {
            await sleep(TICK + 600);
            firstAnswerAt = Date.now();
            return { error: EXPIRED };
          }
          return { ok: null };
        };
        const run = await runner.open({ url: PASSPORT, script: SCRIPT, answer });
        try {
          await waitFor(run, click(".pass-button-submit"));
          await waitFor(run, "location.href.startsWith('https://baijiahao.baidu.com/builder/rc/home')");
          await waitFor(run, RECORD_ALERTS);
          const first = await run.waitForCall(COMMAND, { timeout: 10000 });
          assert.equal(await waitFor(run, `${buttonText} === "正在同步…" && ${buttonText}`), "正在同步…");
          const second = await run.waitForCall(COMMAND, { predicate: (c) => c !== first, timeout: 15000 });
          assert.ok(second.at >= firstAnswerAt, "a capture was sent while the first still waited");
          assert.deepEqual([first.args.payload.reason, second.args.payload.reason], ["auto", "auto"]);
          await waitFor(run, `${buttonText} === ${JSON.stringify(BUTTON_TEXT)}`);
          assert.deepEqual(await run.evaluate("window.__alerts"), []);
          await sleep(TICK + 300);
          assert.equal(run.calls.length, 2);
        } finally {
          await run.close();
        }
      });

      test("a page already signed in when first judged sends only on a click, and a refused click alerts", async () => {
        await sites.control.setState("baijiahao", { signin: { markerDelayMs: 0 } });
        const answers = [{ error: EXPIRED }, { ok: null }, { error: EXPIRED }];
        const run = await runner.open({ url: PASSPORT, script: SCRIPT, answer: () => answers.shift() ?? { ok: null } });
        try {
          await waitFor(run, click(".pass-button-submit"));
          await waitFor(run, "location.pathname === '/builder/rc/home' && document.readyState === 'complete'");
          await run.evaluate(RECORD_ALERTS);
          await sleep(1500 + TICK + 300);
          assert.deepEqual(run.calls, []);

          await run.evaluate(click(`#${BUTTON}`));
          const manual = await run.waitForCall(COMMAND, { timeout: 3000 });
          assert.equal(manual.args.payload.reason, "manual");
          await waitFor(run, "window.__alerts.length === 1");
          assert.deepEqual(await run.evaluate("window.__alerts"), [EXPIRED]);

          await run.evaluate(click(`#${BUTTON}`));
          await run.waitForCall(COMMAND, { predicate: () => run.calls.length === 2, timeout: 3000 });
          await waitFor(run, "window.__MARVENTO_BJH_DONE__ === true");
          // Done stops the ticks, not the button: a click sends again and the refusal shows.
          await run.evaluate(click(`#${BUTTON}`));
          await run.waitForCall(COMMAND, { predicate: () => run.calls.length === 3, timeout: 3000 });
          await waitFor(run, "window.__alerts.length === 2");
          assert.deepEqual(run.calls.map((c) => c.args.payload.reason), ["manual", "manual", "manual"]);
        } finally {
          await run.close();
        }
      });

      test("the SMS check of the sign-in sends nothing", async () => {
        await sites.control.setState("baijiahao", { signin: { verification: true } });
        const run = await runner.open({ url: PASSPORT, script: SCRIPT, answer: () => ({ ok: null }) });
        try {
          await waitFor(run, click(".pass-button-submit"));
          await waitFor(run, "document.body.innerText.includes('短信验证')");
          await run.evaluate(RECORD_ALERTS);
          await run.evaluate(click(`#${BUTTON}`));
          assert.deepEqual(await run.evaluate("window.__alerts"), [NOT_SIGNED_IN]);
          await sleep(TICK + 300);
          assert.deepEqual(run.calls, []);
          assert.equal(await run.evaluate("location.hostname"), "passport.baidu.com");
        } finally {
          await run.close();
        }
      });

      test("markers against sign-in texts, the sign-in surface and a readable auth cookie in any case", async () => {
        const run = await runner.open({ url: `${ORIGIN}/`, script: SCRIPT, answer: () => ({ ok: null }) });
        const show = (text) => run.evaluate(`document.body.innerText = ${JSON.stringify(text)}; true`);
        try {
          await waitFor(run, buttonText);
          // Two signed-in markers against three sign-in texts ("退出登录" holds "登录"), no cookie.
          await show("退出登录 内容管理 立即入驻 注册");
          await sleep(TICK + 300);
          assert.deepEqual(run.calls, []);
          // A sign-in surface wins over the cookie.
          await run.evaluate("document.cookie = 'BDUSS=x; path=/; secure'; true");
          await show("退出登录 内容管理 立即入驻 注册 扫码登录");
          await sleep(TICK + 300);
          assert.deepEqual(run.calls, []);
          // Without the surface, a cookie named bduss in lower case makes the page signed in.
          await run.evaluate("document.cookie = 'BDUSS=; path=/; max-age=0; secure'; document.cookie = 'bduss=x; path=/; secure'; true");
          await show("退出登录 内容管理 立即入驻 注册");
          const call = await run.waitForCall(COMMAND, { timeout: TICK * 2 });
          assert.equal(call.args.payload.reason, "auto");
          assert.match(call.args.payload.cookies, /(^|; )bduss=x/);
          assert.doesNotMatch(call.args.payload.cookies, /BDUSS/);
        } finally {
          await run.close();
        }
      });
    });
  }
});

test("every script as marvento-script-tool builds it is valid JavaScript", { skip: !process.env.MARVENTO_SCRIPT_TOOL && "MARVENTO_SCRIPT_TOOL is not set" }, () => {
  const config = {
    accountId: "baijiahao-1",
    logId: "sync-1-1",
    title: "标题 \"引号\" </script> \u2028",
    htmlContent: "<p>正文</p>",
    coverImages: [{ bytesBase64: "aGk=", mimeType: "image/png", name: "c.png" }],
    mode: "publish",
    assets: [{ bytesBase64: "aGk=", mimeType: "image/png", name: "a.png", originalUrl: "https://images.marvento.test/article/chart.png" }],
    category: "科技",
    tags: ["a"],
    coverLayout: "single",
  };
  const dir = mkdtempSync(path.join(tmpdir(), "marvento-built-scripts-"));
  for (const name of ["zhihu-login", "toutiao-login", "baijiahao-monitor", "zhihu-publish", "toutiao-publish", "baijiahao-publish"]) {
    const script = execFileSync(process.env.MARVENTO_SCRIPT_TOOL, [name], { input: JSON.stringify(config), encoding: "utf8" });
    const file = path.join(dir, `${name}.js`);
    writeFileSync(file, script);
    execFileSync(process.execPath, ["--check", file], { encoding: "utf8" });
  }
  rmSync(dir, { recursive: true, force: true });
});
