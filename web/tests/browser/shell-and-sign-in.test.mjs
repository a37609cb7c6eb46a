// The sign-in gate and the sign-in screens of the export, against the local web service on the
// origin the pages were built for.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { desktopInitScript, launchChromium, startSite } from "./harness.mjs";

let site;
let browser;
before(async () => {
  site = await startSite({ atBuiltOrigin: true });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function fill(page, { name, email, password }) {
  if (name !== undefined) await page.getByLabel("用户名（选填）").fill(name);
  if (email !== undefined) await page.getByLabel("邮箱地址").fill(email);
  if (password !== undefined) await page.getByLabel("密码").fill(password);
}

describe("sign-in gate and screens", () => {
  test("a signed-out visit to a workbench page lands on the sign-in screen with next", async () => {
    const page = await browser.newPage();
    await page.goto(`${site.origin}/web/accounts`);
    await page.waitForURL(`${site.origin}/login?next=%2Fweb%2Faccounts`);
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    assert.equal(await page.getByRole("link", { name: "立即注册" }).getAttribute("href"), "/register?next=%2Fweb%2Faccounts");
    await page.close();
  });

  test("sign-up validates, creates the account, and goes to next; sign-out once on a double click", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${site.origin}/register?next=%2Fweb%2Fsync-log`);
    await fill(page, { email: "", password: "" });
    await page.getByRole("button", { name: "注册" }).click();
    await page.getByText("请先填写完整的邮箱和密码。").waitFor();
    await fill(page, { email: "  Writer@Example.COM ", password: "short12" });
    await page.getByRole("button", { name: "注册" }).click();
    await page.getByText("密码至少需要 8 位。").waitFor();

    const sent = [];
    page.on("request", (r) => r.url().endsWith("/api/auth/sign-up/email") && sent.push(JSON.parse(r.postData())));
    await fill(page, { password: "long enough 1" });
    await page.getByRole("button", { name: "注册" }).click();
    await page.waitForURL(`${site.origin}/web/sync-log`);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].email, "writer@example.com");
    assert.match(sent[0].name, /^[a-z0-9]{6}$/);
    await page.getByRole("heading", { name: "同步日志" }).waitFor();

    const signOuts = [];
    page.on("request", (r) => r.url().endsWith("/api/auth/sign-out") && signOuts.push(r.url()));
    await page.getByRole("button", { name: sent[0].name }).click();
    await page.getByRole("button", { name: "退出登录" }).dblclick();
    await page.waitForURL(/\/login(\?|$)/, { waitUntil: "commit" });
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    assert.equal(signOuts.length, 1);

    // The service's own message for a wrong password.
    await fill(page, { email: "writer@example.com", password: "wrong password" });
    await page.getByRole("button", { name: "登录" }).click();
    const alert = page.locator("form [role=alert]");
    await alert.waitFor();
    assert.ok((await alert.textContent()).trim().length > 0);

    await fill(page, { password: "long enough 1" });
    await page.getByRole("button", { name: "登录" }).click();
    // Sign-out may land on "/login" or, when the gate is quicker, on "/login?next=%2Fweb%2Fsync-log".
    await page.waitForURL(/\/web(\/sync-log)?$/, { waitUntil: "commit" });
    await page.getByRole("link", { name: "工作台" }).waitFor();
    // A signed-in visitor does not stay on the sign-in screen.
    await page.goto(`${site.origin}/login?next=%2Fweb%2Feditor`);
    await page.waitForURL(`${site.origin}/web/editor`, { waitUntil: "commit" });
    await page.getByRole("heading", { name: "创作" }).waitFor();
    await context.close();
  });

  test("in the desktop the gate tries to recover the session before the sign-in screen", async () => {
    const context = await browser.newContext();
    await context.addInitScript(await desktopInitScript({}));
    const page = await context.newPage();
    const started = Date.now();
    await page.goto(`${site.origin}/web`);
    await page.getByText("正在恢复桌面登录状态...").waitFor();
    await page.waitForURL(`${site.origin}/login?next=%2Fweb`, { timeout: 20000 });
    assert.ok(Date.now() - started >= 2700, "ten session polls 300 ms apart");
    await page.waitForFunction(() => window.__MARVENTO_STAND_IN__.state.diagnostics.some((d) => d.message === "Opened auth screen."));
    const diagnostics = await page.evaluate(() => window.__MARVENTO_STAND_IN__.state.diagnostics.map((d) => d.message));
    assert.deepEqual(diagnostics.slice(0, 2), [
      "Protected route entered without a session. Trying desktop session recovery before redirect.",
      "Desktop session recovery timed out on a protected route.",
    ]);
    await context.close();
  });
});
