// The foundation in chromium against the local web service: the sign-in client, the mirror
// for two users, and the store with the desktop-bridge stand-in.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { account, syncLog } from "../support/fixtures.js";
import { desktopInitScript, launchChromium, startSite } from "./harness.mjs";

let site;
let browser;
before(async () => {
  site = await startSite();
  await site.addProbe();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function probePage({ desktop } = {}) {
  const context = await browser.newContext();
  if (desktop) await context.addInitScript(await desktopInitScript(desktop));
  const page = await context.newPage();
  await page.goto(`${site.origin}/__probe.html`);
  await page.waitForFunction(() => window.marventoProbe);
  return { context, page };
}

const signUp = (page, email, password = "correct horse 1") =>
  page.evaluate(
    async ([email, password]) => {
      const { data, error } = await window.marventoProbe.authClient.signUp.email({ name: email.split("@")[0], email, password });
      return { user: data?.user ?? null, error: error?.message ?? null };
    },
    [email, password],
  );

describe("sign-in through the auth client", () => {
  test("sign-up, get-session, sign-out and sign-in", async () => {
    const { context, page } = await probePage();
    assert.equal(await page.evaluate(() => window.marventoProbe.authBaseUrl), `${site.origin}/api/auth`);
    const { user } = await signUp(page, "ada@example.com");
    assert.equal(user.email, "ada@example.com");
    const session = await page.evaluate(async () => (await window.marventoProbe.authClient.getSession()).data);
    assert.deepEqual([session.user.id, session.user.name, session.user.email], [user.id, "ada", "ada@example.com"]);

    await page.evaluate(() => window.marventoProbe.authClient.signOut());
    assert.equal(await page.evaluate(() => window.marventoProbe.waitForSession(2, 10)), null);

    const wrong = await page.evaluate(async () => {
      const { error } = await window.marventoProbe.authClient.signIn.email({ email: "ada@example.com", password: "not the password" });
      return error?.message;
    });
    assert.equal(typeof wrong, "string");
    assert.ok(wrong.length > 0);

    await page.evaluate(() => window.marventoProbe.authClient.signIn.email({ email: "ada@example.com", password: "correct horse 1" }));
    const again = await page.evaluate(() => window.marventoProbe.waitForSession());
    assert.equal(again.user.id, user.id);
    await context.close();
  });

  test("a duplicate sign-up carries the service's message", async () => {
    const { context, page } = await probePage();
    await signUp(page, "twice@example.com");
    const second = await signUp(page, "twice@example.com");
    assert.equal(second.user, null);
    assert.equal(second.error, "该邮箱已注册，请换一个邮箱。");
    await context.close();
  });
});

describe("the platform-media mirror", () => {
  const put = (page, path, list) =>
    page.evaluate(([path, list]) => window.marventoProbe.platformMediaRequest(path, "PUT", list), [path, list]);
  const get = (page, path) => page.evaluate((path) => window.marventoProbe.platformMediaRequest(path), path);

  test("keeps two users apart and refuses a PUT without a session", async () => {
    const alice = await probePage();
    const bob = await probePage();
    const anonymous = await probePage();
    await signUp(alice.page, "alice@example.com");
    await signUp(bob.page, "bob@example.com");

    const aliceAccounts = [account({ id: "zhihu-a", displayName: "Alice on Zhihu", cookieSnapshot: null, nativeCookies: [] })];
    const bobLogs = [syncLog({ id: "sync-1-1" }), syncLog({ id: "sync-1-2" })];
    assert.deepEqual(await put(alice.page, "/api/platform-media/accounts", aliceAccounts), aliceAccounts);
    assert.deepEqual(await put(bob.page, "/api/platform-media/sync-logs", bobLogs), bobLogs);

    assert.deepEqual(await get(alice.page, "/api/platform-media/accounts"), aliceAccounts);
    assert.deepEqual(await get(alice.page, "/api/platform-media/sync-logs"), []);
    assert.deepEqual(await get(bob.page, "/api/platform-media/accounts"), []);
    assert.deepEqual(await get(bob.page, "/api/platform-media/sync-logs"), bobLogs);

    const refused = await anonymous.page.evaluate(async () => {
      try {
        await window.marventoProbe.platformMediaRequest("/api/platform-media/accounts", "PUT", []);
        return null;
      } catch (error) {
        return { name: error.name, status: error.status, retryable: error.retryable, message: error.message };
      }
    });
    assert.deepEqual(refused, { name: "PlatformMediaApiError", status: 401, retryable: false, message: "请先登录，再使用媒体账号同步。" });
    for (const p of [alice, bob, anonymous]) await p.context.close();
  });

  test("the desktop store mirrors the backend's lists for the signed-in user without cookie values", async () => {
    const backend = {
      ownerless: {
        accounts: [account({ id: "toutiao-9", platformKey: "toutiao", platform: "Toutiao", displayName: "头条作者" })],
        syncLogs: [syncLog({ id: "sync-9-1", accountId: "toutiao-9" })],
      },
    };
    const { context, page } = await probePage({ desktop: backend });
    const { user } = await signUp(page, "carol@example.com");
    const snapshot = await page.evaluate(async (id) => {
      await window.marventoProbe.setPlatformMediaUser(id);
      return window.marventoProbe.getPlatformMediaSnapshot();
    }, user.id);
    assert.equal(snapshot.desktopMode, true);
    assert.deepEqual(snapshot.accounts.map((a) => [a.id, a.userId]), [["toutiao-9", user.id]]);
    assert.equal(snapshot.accountsError, "");
    assert.equal(snapshot.syncLogs.length, 1);

    const calls = await page.evaluate(() => window.__MARVENTO_STAND_IN__.calls.map((c) => c.command));
    assert.ok(calls.includes("set_active_desktop_user"));
    const stored = await page.evaluate(() => window.marventoProbe.platformMediaRequest("/api/platform-media/accounts"));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].cookieSnapshot, null);
    assert.deepEqual(stored[0].nativeCookies, []);
    assert.deepEqual(stored[0].cookieNames, ["z_c0", "d_c0"]);
    const storedLogs = await page.evaluate(() => window.marventoProbe.platformMediaRequest("/api/platform-media/sync-logs"));
    assert.deepEqual(storedLogs.map((e) => e.id), ["sync-9-1"]);
    await context.close();
  });
});
