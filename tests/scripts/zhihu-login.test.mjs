// The Zhihu sign-in script against the stand-in main site, in Chromium and in WebKitGTK: what
// it sends to validate_zhihu_login_status, when, and what it shows.

import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { sitesAvailable, startSites } from "../sites/support/sites.mjs";
import { builtScript, RECORD_ALERTS, runners, sleep, waitFor } from "./support/runners.mjs";

const COMMAND = "validate_zhihu_login_status";
const BUTTON = "__marvento_zh_sync_button__";
const WRITER = "https://zhuanlan.zhihu.com/write";
const SIGN_IN = "https://www.zhihu.com/signin";
const REFUSAL = "还没有检测到知乎登录成功，请先完成登录。";
const SNAPSHOT_KEYS = ["accountName", "avatarUrl", "bodyText", "cookies", "reason", "title", "url"];
const SCRIPT = builtScript("zhihu-login");

const buttonText = `(document.getElementById(${JSON.stringify(BUTTON)}) || {}).textContent || null`;
const click = (selector) => `(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true; })()`;

describe("Zhihu sign-in script", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });
  beforeEach(async () => {
    await sites.control.reset();
    await sites.control.setState("zhihu", { signin: { markerDelayMs: 600 } });
  });

  for (const runner of runners) {
    describe(runner.name, { skip: runner.skip }, () => {
      after(() => runner.stop());

      test("signs in on the main site, moves to the writer page and sends one snapshot from there", async () => {
        const run = await runner.open({ url: SIGN_IN, script: SCRIPT, answer: () => ({ ok: "知乎账号 知乎测试用户 已连接" }) });
        try {
          assert.equal(await waitFor(run, buttonText), "登录完成后进入知乎写文章页会自动同步，未触发可点此");
          await waitFor(run, click(".SignFlow-submitButton"));
          const call = await run.waitForCall(COMMAND, { timeout: 15000 });
          const { payload } = call.args;
          assert.deepEqual(Object.keys(call.args), ["payload"]);
          assert.deepEqual(Object.keys(payload).sort(), SNAPSHOT_KEYS);
          assert.equal(payload.url, WRITER);
          assert.equal(call.url, WRITER);
          assert.ok(["domcontentloaded", "load"].includes(payload.reason), payload.reason);
          for (const key of SNAPSHOT_KEYS) assert.equal(typeof payload[key], "string", key);
          // The page reads the helper cookies, never the HttpOnly session.
          assert.match(payload.cookies, /(^|; )d_c0=/);
          assert.match(payload.cookies, /(^|; )_xsrf=/);
          assert.doesNotMatch(payload.cookies, /z_c0/);
          assert.equal((await sites.control.records("zhihu", "signin")).length, 1);

          await waitFor(run, `${buttonText} === "登录成功，正在返回…"`);
          // Done: neither the one-second poll nor page events send again.
          await run.evaluate("window.dispatchEvent(new Event('focus')); history.pushState({}, '', '/write'); true");
          await sleep(2300);
          assert.deepEqual(run.calls.map((c) => c.command), [COMMAND]);
        } finally {
          await run.close();
        }
      });

      test("a security check on the sign-in page sends nothing; a click there only alerts", async () => {
        await sites.control.setState("zhihu", { signin: { verification: true, markerDelayMs: 300 } });
        const run = await runner.open({ url: SIGN_IN, script: SCRIPT, answer: () => ({ ok: null }) });
        try {
          await waitFor(run, click(".SignFlow-submitButton"));
          await waitFor(run, "document.body.innerText.includes('安全验证')");
          await run.evaluate(RECORD_ALERTS);
          await waitFor(run, click(`#${BUTTON}`));
          assert.deepEqual(await run.evaluate("window.__alerts"), ["还没有打开知乎专栏写文章页，请先完成登录并进入写作页。"]);
          await sleep(1500);
          assert.deepEqual(run.calls, []);
          assert.equal(await run.evaluate("location.href"), SIGN_IN);

          await waitFor(run, click(".Captcha-verify"));
          const call = await run.waitForCall(COMMAND, { timeout: 15000 });
          assert.equal(call.args.payload.url, WRITER);
          assert.deepEqual(
            (await sites.control.records("zhihu", "signin-attempt")).map((r) => r.data.captcha),
            [null, "passed"],
          );
        } finally {
          await run.close();
        }
      });

      test("signed out, the writer page is a sign-in surface: nothing is sent", async () => {
        // Zhihu answers a signed-out writer visit with its sign-in page and a "next" back.
        const run = await runner.open({ url: `${SIGN_IN}?next=${encodeURIComponent(WRITER)}`, script: SCRIPT });
        try {
          await waitFor(run, buttonText);
          await sleep(2200);
          assert.deepEqual(run.calls, []);
          assert.equal(await run.evaluate("location.pathname"), "/signin");
          assert.equal(await run.evaluate(buttonText), "登录完成后进入知乎写文章页会自动同步，未触发可点此");
        } finally {
          await run.close();
        }
      });

      test("a refused snapshot is retried at the next trigger, one call at a time", async () => {
        let answered = 0;
        const answerTimes = [];
        const answer = async () => {
          answered += 1;
          if (answered <= 2) {
            // Long enough for polls to pass the 900 ms throttle while the call waits.
            await sleep(2600);
            answerTimes.push(Date.now());
            return { error: REFUSAL };
          }
          return { ok: null };
        };
        // Signed in already: the writer page itself.
        const run = await runner.open({ url: WRITER, script: SCRIPT, answer });
        try {
          await run.waitForCall(COMMAND, { predicate: () => run.calls.length >= 2, timeout: 12000 });
          const [first, second] = run.calls;
          // While the first waited for its answer no trigger sent anything.
          assert.ok(second.at >= answerTimes[0], "the second call started before the first was answered");
          assert.equal(second.args.payload.reason, "poll");
          await waitFor(run, `${buttonText} === "检测到知乎写作页，正在校验账号…"`);
          await waitFor(run, `${buttonText} === "登录完成后会自动同步，未触发可点此"`, { timeout: 5000 });
          assert.ok(["domcontentloaded", "load"].includes(first.args.payload.reason));

          // The third answer accepts.
          await run.waitForCall(COMMAND, { predicate: () => run.calls.length >= 3, timeout: 8000 });
          await waitFor(run, `${buttonText} === "登录成功，正在返回…"`);
          await sleep(1500);
          assert.equal(run.calls.length, 3);
        } finally {
          await run.close();
        }
      });

      test("a click sends at once, past the throttle, and alerts the refusal; a click while waiting does nothing", async () => {
        let release;
        const held = new Promise((resolve) => (release = resolve));
        const answer = async (command, args) => {
          if (args.payload.reason !== "manual") return { error: REFUSAL };
          await held;
          return { error: "已进入知乎专栏写作域，但还没有确认到有效登录态，请稍等片刻后重试。" };
        };
        const run = await runner.open({ url: WRITER, script: SCRIPT, answer });
        try {
          await run.waitForCall(COMMAND);
          await run.evaluate(RECORD_ALERTS);
          // The last attempt moves into the future, so the throttle holds back every poll from
          // here on however slow the machine: only the click may get past it, once no attempt
          // is on its way.
          await run.evaluate("window.__MARVENTO_TAG_LAST_ATTEMPT_AT__ = Date.now() + 3600000; true");
          await waitFor(run, `!window.__MARVENTO_TAG_SUBMITTING__ && ${buttonText} === "登录完成后会自动同步，未触发可点此"`);
          const before = run.calls.length;
          await run.evaluate(click(`#${BUTTON}`));
          const manual = await run.waitForCall(COMMAND, { predicate: (c) => c.args.payload.reason === "manual", timeout: 3000 });
          assert.deepEqual(run.calls.slice(before), [manual], "only the click got past the throttle");
          // Waiting: another click and the poll send nothing.
          await run.evaluate(click(`#${BUTTON}`));
          await sleep(1200);
          assert.equal(run.calls.length, before + 1);
          release();
          await waitFor(run, "window.__alerts.length > 0");
          assert.deepEqual(await run.evaluate("window.__alerts"), ["已进入知乎专栏写作域，但还没有确认到有效登录态，请稍等片刻后重试。"]);
          await waitFor(run, `${buttonText} === "登录完成后会自动同步，未触发可点此"`);
        } finally {
          await run.close();
        }
      });

      test("a column page other than the writer is replaced by the writer page", async () => {
        const run = await runner.open({ url: "https://zhuanlan.zhihu.com/p/100", script: SCRIPT, answer: () => ({ ok: null }) });
        try {
          const call = await run.waitForCall(COMMAND, { timeout: 10000 });
          assert.equal(call.args.payload.url, WRITER);
          assert.equal(run.calls.length, 1);
        } finally {
          await run.close();
        }
      });

      test("a writer page that still shows a sign-in prompt sends nothing", async () => {
        const run = await runner.open({ url: WRITER, script: SCRIPT, answer: () => ({ error: REFUSAL }) });
        try {
          await run.waitForCall(COMMAND);
          await waitFor(run, `${buttonText} === "登录完成后会自动同步，未触发可点此"`);
          await run.evaluate("document.body.append('need_login'); true");
          await waitFor(run, `${buttonText} === "登录完成后进入知乎写文章页会自动同步"`, { timeout: 3000 });
          await run.evaluate(RECORD_ALERTS);
          await run.evaluate(click(`#${BUTTON}`));
          assert.deepEqual(await run.evaluate("window.__alerts"), ["还没有打开知乎专栏写文章页，请先完成登录并进入写作页。"]);
          await sleep(1200);
          // A busy machine may let the retry of the refused first call go out before the prompt
          // shows; what must never go out is a snapshot of the page with the prompt.
          const prompted = run.calls.filter((c) => String(c.args?.payload?.bodyText ?? "").includes("need_login"));
          assert.deepEqual(prompted, []);
          assert.ok(run.calls.every((c) => c.command === COMMAND));
        } finally {
          await run.close();
        }
      });

      test("the boot flag keeps a second run from starting again; without a bridge nothing starts", async () => {
        const run = await runner.open({ url: WRITER, script: SCRIPT, answer: () => ({ error: REFUSAL }) });
        try {
          await run.waitForCall(COMMAND);
          const again = await run.evaluate(`(() => {
            const before = history.pushState;
            (0, eval)(${JSON.stringify(SCRIPT)});
            const frame = document.createElement("iframe");
            document.body.appendChild(frame);
            frame.contentWindow.eval(${JSON.stringify(SCRIPT)});
            return {
              same: history.pushState === before,
              buttons: document.querySelectorAll("#${BUTTON}").length,
              frameBooted: frame.contentWindow.__MARVENTO_ZH_LOGIN_BOOTED__ === undefined ? null : true,
              frameLastUrl: frame.contentWindow.__MARVENTO_ZH_LAST_URL__ === undefined ? null : true,
            };
          })()`);
          assert.deepEqual(again, { same: true, buttons: 1, frameBooted: null, frameLastUrl: null });
        } finally {
          await run.close();
        }
      });
    });
  }
});
