// The Toutiao sign-in script against the stand-in creator back office, in Chromium and in
// WebKitGTK: what it sends to validate_toutiao_login_status, from which pages, with which
// account name and avatar.

import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { sitesAvailable, startSites } from "../sites/support/sites.mjs";
import { builtScript, RECORD_ALERTS, runners, sleep, waitFor } from "./support/runners.mjs";

const COMMAND = "validate_toutiao_login_status";
const BUTTON = "__marvento_tt_sync_button__";
const ORIGIN = "https://mp.toutiao.com";
const HOME = `${ORIGIN}/profile_v4/index`;
const AVATAR = `${ORIGIN}/static/signin/avatar.jpg`;
const REFUSAL = "还没有检测到头条号登录成功，请先完成登录。";
const SCRIPT = builtScript("toutiao-login");

const buttonText = `(document.getElementById(${JSON.stringify(BUTTON)}) || {}).textContent || null`;
const click = (selector) => `(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true; })()`;
const loginFor = (path) => `${ORIGIN}/auth/page/login?redirect_url=${encodeURIComponent(Buffer.from(encodeURIComponent(path)).toString("base64"))}`;
const rendered = (call) => call.args.payload.bodyText.includes("创作首页");

describe("Toutiao sign-in script", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });
  beforeEach(async () => {
    await sites.control.reset();
    await sites.control.setState("toutiao", { signin: { markerDelayMs: 700 } });
  });

  // Signs in on the sign-in page, which then goes on to `path`.
  async function signIn(run) {
    await waitFor(run, click(".login-submit"));
  }

  for (const runner of runners) {
    describe(runner.name, { skip: runner.skip }, () => {
      after(() => runner.stop());

      test("from the landing page through the sign-in to the creator home, with the account's name and avatar", async () => {
        // The backend refuses until the page has rendered what shows the sign-in.
        const answer = (command, args) => (args.payload.bodyText.includes("创作首页") ? { ok: null } : { error: REFUSAL });
        const run = await runner.open({ url: `${ORIGIN}/`, script: SCRIPT, answer });
        try {
          assert.equal(await waitFor(run, buttonText), "登录完成后进入头条号首页会自动同步，未触发可点此");
          // Off the creator home the poll attempts nothing.
          await sleep(1200);
          assert.equal(await run.evaluate(buttonText), "登录完成后进入头条号首页会自动同步，未触发可点此");
          assert.deepEqual(run.calls, []);
          await waitFor(run, click(".landing-login"));
          await waitFor(run, "location.pathname === '/auth/page/login'");
          await signIn(run);
          const accepted = await run.waitForCall(COMMAND, { predicate: rendered, timeout: 15000 });
          await waitFor(run, `${buttonText} === "登录成功，正在返回…"`);
          await sleep(1500);

          assert.ok(run.calls.every((c) => c.command === COMMAND && c.url === HOME && c.args.payload.url === HOME));
          assert.equal(run.calls.at(-1), accepted);
          const { payload } = accepted.args;
          assert.equal(payload.accountName, "头条测试作者");
          assert.equal(payload.avatarUrl, AVATAR);
          assert.equal(payload.title, "头条号");
          assert.match(payload.cookies, /(^|; )passport_csrf_token=/);
          assert.match(payload.cookies, /(^|; )tt_webid=/);
          assert.doesNotMatch(payload.cookies, /sessionid|sid_tt|uid_tt/);
        } finally {
          await run.close();
        }
      });

      test("an automatic trigger within 900 ms of the last automatic attempt is dropped", async () => {
        const run = await runner.open({ url: loginFor("/profile_v4/index"), script: SCRIPT, answer: () => ({ error: REFUSAL }) });
        try {
          await signIn(run);
          await run.waitForCall(COMMAND, { timeout: 15000 });
          // Stop the poll from interfering: the page is judged by the events below only. An attempt
          // already under way is on record once it has been answered.
          await run.evaluate("window.__MARVENTO_TT_LAST_ATTEMPT_AT__ = Date.now() + 60000; true");
          await waitFor(run, `!window.__MARVENTO_TT_SUBMITTING__`);
          const count = run.calls.length;
          await run.evaluate("window.dispatchEvent(new Event('focus')); true");
          await sleep(600);
          assert.equal(run.calls.length, count);
          await run.evaluate("window.__MARVENTO_TT_LAST_ATTEMPT_AT__ = Date.now() - 950; window.dispatchEvent(new Event('focus')); true");
          const call = await run.waitForCall(COMMAND, { predicate: (c) => c.args.payload.reason === "focus", timeout: 3000 });
          assert.ok(run.calls.indexOf(call) >= count);
        } finally {
          await run.close();
        }
      });

      for (const path of ["/profile_v4", "/profile_v4/"]) {
        test(`${path} is replaced by the creator home, which sends`, async () => {
          const run = await runner.open({ url: loginFor(path), script: SCRIPT, answer: () => ({ ok: null }) });
          try {
            await signIn(run);
            const call = await run.waitForCall(COMMAND, { timeout: 15000 });
            assert.equal(call.args.payload.url, HOME);
            const pages = (await sites.control.records("toutiao", "creator-page")).map((r) => r.data.path);
            assert.deepEqual(pages, [path, "/profile_v4/index"]);
          } finally {
            await run.close();
          }
        });
      }

      test("another creator page sends nothing until the app moves to the home with pushState", async () => {
        const run = await runner.open({ url: loginFor("/profile_v4/manage/content/all"), script: SCRIPT, answer: () => ({ ok: null }) });
        try {
          await signIn(run);
          await waitFor(run, "document.body.innerText.includes('创作首页')");
          await sleep(1300);
          assert.deepEqual(run.calls, []);
          assert.equal(await run.evaluate("location.pathname"), "/profile_v4/manage/content/all");
          // The one-second poll must not land inside the 120 ms wait (it would send first, with
          // the address already seen): click right after a trigger step, which puts the removed
          // button back.
          const armed = await run.evaluate(`(() => {
            const link = document.querySelector('nav a[data-path="/profile_v4/index"]');
            const button = document.getElementById(${JSON.stringify(BUTTON)});
            if (!link || !button) return false;
            const observer = new MutationObserver(() => {
              if (!document.getElementById(${JSON.stringify(BUTTON)})) return;
              observer.disconnect();
              window.__marventoTestClickedAt = Date.now();
              link.click();
            });
            observer.observe(document.documentElement, { childList: true });
            button.remove();
            return true;
          })()`);
          assert.ok(armed);
          const call = await run.waitForCall(COMMAND, { timeout: 5000 });
          const clicked = await run.evaluate("window.__marventoTestClickedAt || 0");
          assert.equal(call.args.payload.reason, "history:pushState");
          assert.equal(call.args.payload.url, HOME);
          assert.ok(clicked > 0 && call.at - clicked >= 100, "a changed address waits 120 ms");
        } finally {
          await run.close();
        }
      });

      test("an account page without name and avatar sends empty strings for both", async () => {
        await sites.control.setState("toutiao", { signin: { markerDelayMs: 300, account: { name: null, avatarUrl: null } } });
        const answer = (command, args) => (args.payload.bodyText.includes("创作首页") ? { ok: null } : { error: REFUSAL });
        const run = await runner.open({ url: loginFor("/profile_v4/index"), script: SCRIPT, answer });
        try {
          await signIn(run);
          const call = await run.waitForCall(COMMAND, { predicate: rendered, timeout: 15000 });
          assert.equal(call.args.payload.accountName, "");
          assert.equal(call.args.payload.avatarUrl, "");
        } finally {
          await run.close();
        }
      });

      test("the SMS check of the sign-in sends nothing; a click there alerts", async () => {
        await sites.control.setState("toutiao", { signin: { verification: true, markerDelayMs: 300 } });
        const run = await runner.open({ url: loginFor("/profile_v4/index"), script: SCRIPT, answer: () => ({ ok: null }) });
        try {
          await signIn(run);
          await waitFor(run, "document.body.innerText.includes('短信验证码')");
          await run.evaluate(RECORD_ALERTS);
          await run.evaluate(click(`#${BUTTON}`));
          assert.deepEqual(await run.evaluate("window.__alerts"), ["还没有打开头条号创作首页，请先完成登录并进入首页。"]);
          await sleep(1300);
          assert.deepEqual(run.calls, []);
          await run.evaluate(click(".sms-submit"));
          const call = await run.waitForCall(COMMAND, { timeout: 15000 });
          assert.equal(call.args.payload.url, HOME);
        } finally {
          await run.close();
        }
      });

      test("profile snapshot: avatar scores, name candidates and image addresses", async () => {
        // Every attempt is refused, so the page stays live; each case rebuilds the body and clicks.
        const run = await runner.open({ url: loginFor("/profile_v4/index"), script: SCRIPT, answer: () => ({ error: REFUSAL }) });
        const cases = [
          {
            name: "an avatar in the header beats a larger user-logo image outside any container",
            html: `<header><img class="avatar" src="/static/signin/avatar.jpg" style="width:40px;height:40px">
                   <span class="nick-name">作者甲|头条号</span></header>
                   <div><img class="user-logo" src="/static/signin/logo.svg" style="width:40px;height:40px"></div>`,
            accountName: "作者甲 头条号",
            avatarUrl: AVATAR,
          },
          {
            name: "a lone user-logo image scores -2 and is no avatar; generic, short and long names are skipped",
            html: `<div><img alt="user logo" src="/static/signin/logo.svg" style="width:300px;height:20px"></div>
                   <span class="username">头条号</span><span class="username">甲</span>
                   <span class="username">${"长".repeat(37)}</span><span class="username">!!!</span>
                   <span class="username">${"名".repeat(36)}</span>`,
            accountName: "名".repeat(36),
            avatarUrl: "",
          },
          {
            name: "a user-logo image in a user container reaches +2 and is taken, relative address made absolute; data: avatars are ignored",
            html: `<main><section><div class="user-box"><img src="data:image/png;base64,AAAA" class="avatar" style="width:40px;height:40px">
                   <img class="user-logo" src="static/signin/logo.svg?x=1" style="width:300px;height:20px"></div></section></main>`,
            accountName: "",
            avatarUrl: `${ORIGIN}/profile_v4/static/signin/logo.svg?x=1`,
          },
          {
            name: "an avatar near the root: the sync button's label is no name",
            html: `<div><img class="avatar" src="/static/signin/avatar.jpg" style="width:40px;height:40px"></div>`,
            accountName: "",
            avatarUrl: AVATAR,
          },
        ];
        try {
          await signIn(run);
          await run.waitForCall(COMMAND, { predicate: rendered, timeout: 15000 });
          for (const c of cases) {
            const before = run.calls.length;
            await run.evaluate(`(() => {
              document.title = "头条号";
              const button = document.getElementById(${JSON.stringify(BUTTON)});
              document.body.innerHTML = ${JSON.stringify(c.html)};
              return Boolean(button);
            })()`);
            await sleep(300);
            const start = run.calls.length;
            await run.evaluate(RECORD_ALERTS);
            // Checked and clicked in one task: a poll's attempt starting in between would swallow the click.
            await waitFor(
              run,
              `(() => {
                const button = document.getElementById(${JSON.stringify(BUTTON)});
                if (window.__MARVENTO_TT_SUBMITTING__ || !button) return false;
                button.click();
                return true;
              })()`,
            );
            const call = await run.waitForCall(COMMAND, {
              predicate: (x) => run.calls.indexOf(x) >= start && x.args.payload.reason === "manual",
              timeout: 5000,
            });
            assert.ok(run.calls.length > before);
            assert.equal(call.args.payload.accountName, c.accountName, c.name);
            assert.equal(call.args.payload.avatarUrl, c.avatarUrl, c.name);
          }
        } finally {
          await run.close();
        }
      });
    });
  }
});
