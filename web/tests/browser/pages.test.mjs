// The shell, the sign-in screens, the landing page, the workbench home and the quick-fill page
// in chromium against the local web service, in a plain browser and with the desktop-bridge
// stand-in.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { account, syncLog } from "../support/fixtures.js";
import { desktopInitScript, launchChromium, loopbackContext, startSite } from "./harness.mjs";

let site;
let browser;
before(async () => {
  site = await startSite();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

const VIEWPORT = { width: 1440, height: 960 };
let userCount = 0;
const freshEmail = (name) => `${name}-${++userCount}@example.com`;

async function newPage({ desktop, reducedMotion } = {}) {
  const context = await loopbackContext(browser, { viewport: VIEWPORT, reducedMotion: reducedMotion ? "reduce" : "no-preference" });
  if (desktop) await context.addInitScript(await desktopInitScript(desktop));
  const page = await context.newPage();
  const requests = [];
  page.on("request", (request) => requests.push({ method: request.method(), url: new URL(request.url()), body: request.postData() }));
  return { context, page, requests };
}

/** Signs up through the service's endpoint; the context's pages share the session cookie. */
async function signUpThroughService(context, email, password = "correct horse 1", name = "Ada") {
  const response = await context.request.post(`${site.origin}/api/auth/sign-up/email`, {
    data: { name, email, password },
    headers: { origin: site.origin },
  });
  assert.equal(response.status(), 200, await response.text());
  return (await response.json()).user;
}

const authRequests = (requests, endpoint) => requests.filter((r) => r.url.pathname === `/api/auth/${endpoint}`);
const standInCalls = (page, command) =>
  page.evaluate((command) => window.__MARVENTO_STAND_IN__.calls.filter((c) => c.command === command).map((c) => c.args), command);
const diagnostics = (page) => page.evaluate(() => window.__MARVENTO_STAND_IN__.state.diagnostics);

describe("the sign-in gate", () => {
  test("a signed-out visit to a workbench page in a browser lands on the sign-in screen", async () => {
    const { context, page } = await newPage();
    await page.goto(`${site.origin}/web/accounts?tab=1`);
    await page.waitForURL(`${site.origin}/login?next=%2Fweb%2Faccounts`);
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    assert.equal(await page.locator("aside").count(), 0);
    await context.close();
  });

  test("in the desktop the gate polls for a session 10 times, 300 ms apart, before the sign-in screen", async () => {
    const { context, page, requests } = await newPage({ desktop: {} });
    await page.goto(`${site.origin}/web/accounts`);
    await page.getByText("正在恢复桌面登录状态...").waitFor();
    const started = Date.now();
    await page.waitForURL(`${site.origin}/login?next=%2Fweb%2Faccounts`, { timeout: 10_000 });
    const elapsed = Date.now() - started;
    // One session read of the hook, then the ten polls of the recovery.
    const polls = authRequests(requests, "get-session").length;
    assert.ok(polls >= 11, `get-session was asked ${polls} times`);
    assert.ok(elapsed >= 9 * 300 - 400, `the recovery took ${elapsed} ms`);
    const records = (await diagnostics(page)).filter((d) => d.category === "layout-wrapper");
    assert.deepEqual(
      records.map((d) => [d.level, d.message]),
      [
        ["info", "Protected route entered without a session. Trying desktop session recovery before redirect."],
        ["warn", "Desktop session recovery timed out on a protected route."],
      ],
    );
    assert.deepEqual(records[1].context, { authBaseUrl: `${site.origin}/api/auth`, loginHref: "/login?next=%2Fweb%2Faccounts", pathname: "/web/accounts" });
    await context.close();
  });

  test("a session that appears while the desktop recovers opens the workbench for that user", async () => {
    const { context, page } = await newPage({ desktop: {} });
    await page.goto(`${site.origin}/web/sync-log`);
    await page.getByText("正在恢复桌面登录状态...").waitFor();
    const user = await signUpThroughService(context, freshEmail("recover"));
    await page.locator("aside").getByText("Ada").waitFor();
    assert.equal(page.url(), `${site.origin}/web/sync-log`);
    const records = (await diagnostics(page)).filter((d) => d.category === "layout-wrapper");
    assert.deepEqual(records.at(-1), {
      category: "layout-wrapper",
      level: "info",
      message: "Recovered desktop session on a protected route.",
      context: { pathname: "/web/sync-log", userId: user.id },
    });
    assert.ok((await standInCalls(page, "set_active_desktop_user")).some((args) => args.userId === user.id));
    await context.close();
  });

  test("the embedded copy hands over to the service origin with path, query and fragment", async () => {
    const embedded = await site.startEmbeddedCopy();
    const { context, page } = await newPage({ desktop: {} });
    await page.goto(`${embedded}/web/editor?draft=7#body`);
    await page.waitForURL(`${site.origin}/web/editor?draft=7#body`);
    // The hosted copy keeps the bridge and does not hand over again.
    await page.getByText("正在恢复桌面登录状态...").waitFor();
    assert.equal(new URL(page.url()).origin, site.origin);
    await context.close();
  });

  test("public pages switch the desktop to no user, workbench pages to the signed-in user", async () => {
    const { context, page } = await newPage({ desktop: {} });
    const user = await signUpThroughService(context, freshEmail("switch"));
    await page.goto(`${site.origin}/web`);
    await page.getByRole("heading", { name: "欢迎回来，Ada" }).waitFor();
    await page.waitForFunction(() => window.__MARVENTO_STAND_IN__.state.activeUser !== null);
    assert.equal(await page.evaluate(() => window.__MARVENTO_STAND_IN__.state.activeUser), user.id);
    await page.goto(`${site.origin}/`);
    await page.getByRole("link", { name: "进入控制台" }).first().waitFor();
    await page.waitForFunction(() => window.__MARVENTO_STAND_IN__.calls.some((c) => c.command === "set_active_desktop_user"));
    assert.deepEqual(await standInCalls(page, "set_active_desktop_user"), [{ userId: null }]);
    assert.equal(await page.locator("aside").count(), 0);
    await context.close();
  });
});

describe("the sign-in and sign-up screens", () => {
  // Next.js keeps a route announcer of its own with the role of an alert.
  const message = (page) => page.locator('[aria-live="polite"]').textContent();
  // The labels of the fields marked invalid: only those the message is about.
  const marked = (page) =>
    page.locator("form input").evaluateAll((inputs) => inputs.filter((i) => i.getAttribute("aria-invalid") === "true").map((i) => i.labels[0].textContent));

  test("sign-up: validation before any request, the service's own error, then the redirect to next", async () => {
    const { context, page, requests } = await newPage();
    await page.goto(`${site.origin}/register?next=%2Fweb%2Fquick-fill`);
    await page.getByRole("heading", { name: "创建账号" }).waitFor();
    const submit = page.getByRole("button", { name: "注册" });

    await page.getByLabel("邮箱地址").fill("someone@example.com");
    await submit.click();
    assert.equal(await message(page), "请先填写完整的邮箱和密码。");
    assert.deepEqual(await marked(page), ["密码"]);

    await page.getByLabel("密码").fill("seven77");
    await submit.click();
    assert.equal(await message(page), "密码至少需要 8 位。");
    assert.deepEqual(await marked(page), ["密码"]);
    assert.equal(authRequests(requests, "sign-up/email").length, 0);
    // The panel unfolds with a message, even in a browser.
    await page.getByText("Web Browser").waitFor();

    const taken = freshEmail("taken");
    await signUpThroughService(context, taken);
    await context.clearCookies();
    await page.getByLabel("邮箱地址").fill(taken);
    await page.getByLabel("密码").fill("eight888");
    await submit.click();
    await page.getByRole("alert").getByText("该邮箱已注册，请换一个邮箱。", { exact: true }).waitFor();
    assert.deepEqual(await marked(page), ["邮箱地址"]);

    const email = freshEmail("newcomer");
    await page.getByLabel("邮箱地址").fill(`  ${email.toUpperCase()} `);
    await page.getByLabel("密码").fill("        ");
    await submit.click();
    await page.waitForURL(`${site.origin}/web/quick-fill`);
    const sent = JSON.parse(authRequests(requests, "sign-up/email").at(-1).body);
    assert.equal(sent.email, email);
    assert.equal(sent.password, "        ");
    assert.match(sent.name, /^[a-z0-9]{6}$/);
    await page.getByRole("heading", { name: "快速填写" }).waitFor();
    await context.close();
  });

  // What a field holds when React did not see it arrive (a keystroke on a busy machine right after
  // the screen appeared, an autofill that fires no event) stays there and is what is sent.
  test("sign-up: text the screen did not see typed survives a new render and is sent", async () => {
    const { context, page, requests } = await newPage();
    await page.goto(`${site.origin}/register?next=%2Fweb%2Fquick-fill`);
    await page.getByRole("heading", { name: "创建账号" }).waitFor();
    const email = freshEmail("unseen");
    await page.getByLabel("邮箱地址").evaluate((input, value) => (input.value = value), email);
    await page.getByRole("button", { name: "注册" }).click();
    assert.equal(await message(page), "请先填写完整的邮箱和密码。");
    assert.equal(await page.getByLabel("邮箱地址").inputValue(), email);
    await page.getByLabel("密码").evaluate((input) => (input.value = "correct horse 1"));
    await page.getByRole("button", { name: "注册" }).click();
    await page.waitForURL(`${site.origin}/web/quick-fill`);
    const sent = JSON.parse(authRequests(requests, "sign-up/email").at(-1).body);
    assert.equal(sent.email, email);
    assert.equal(sent.password, "correct horse 1");
    await context.close();
  });

  test("sign-in: the service's message for a wrong password, a short password is still sent, then next", async () => {
    const { context, page, requests } = await newPage();
    const email = freshEmail("signin");
    await signUpThroughService(context, email, "right password");
    await context.clearCookies();
    await page.goto(`${site.origin}/login?next=%2Fweb%2Fsync-log`);
    const submit = page.getByRole("button", { name: "登录" });
    await page.getByLabel("密码").fill("right password");
    await submit.click();
    assert.equal(await message(page), "请先填写完整的邮箱和密码。");
    assert.deepEqual(await marked(page), ["邮箱地址"]);

    await page.getByLabel("邮箱地址").fill(email);
    await page.getByLabel("密码").fill("short77");
    await submit.click();
    await page.getByRole("alert").getByText("邮箱或密码错误。", { exact: true }).waitFor();
    assert.deepEqual(await marked(page), ["邮箱地址", "密码"]);
    assert.equal(authRequests(requests, "sign-in/email").length, 1);

    await page.getByLabel("密码").fill("right password");
    await submit.click();
    await page.waitForURL(`${site.origin}/web/sync-log`);
    await context.close();
  });

  test("a next that leaves the origin goes to /web; a signed-in visitor leaves the screen at once", async () => {
    const { context, page } = await newPage();
    await signUpThroughService(context, freshEmail("next"));
    for (const next of ["//evil.example/x", "/\\evil.example", "/\t/evil.example", "https://evil.example/"]) {
      await page.goto(`${site.origin}/login?next=${encodeURIComponent(next)}`);
      await page.waitForURL(`${site.origin}/web`);
    }
    await page.goto(`${site.origin}/login?next=%2Fweb%2Fsync-log`);
    await page.waitForURL(`${site.origin}/web/sync-log`);
    await context.close();
  });

  test("the switch link keeps next; debug=1 unfolds the diagnostics in a browser", async () => {
    const { context, page } = await newPage();
    await page.goto(`${site.origin}/login?next=%2Fweb%2Feditor&debug=1`);
    assert.equal(await page.getByRole("link", { name: "立即注册" }).getAttribute("href"), "/register?next=%2Fweb%2Feditor");
    await page.getByText("Web Browser").waitFor();
    assert.equal(await page.getByText("/web/editor", { exact: true }).count(), 1);
    await page.getByRole("button", { name: "隐藏诊断信息" }).click();
    await page.getByRole("button", { name: "显示诊断信息" }).waitFor();
    assert.equal(await page.getByText("Web Browser").count(), 0);
    await context.close();
  });

  test("in the desktop the screen shows the runtime diagnostics and records its steps", async () => {
    const { context, page } = await newPage({ desktop: { appDataDir: "/data/marvento" } });
    await page.goto(`${site.origin}/login`);
    await page.getByText("/data/marvento").waitFor();
    await page.getByText("release · linux").waitFor();
    await page.getByLabel("邮箱地址").fill("nobody@example.com");
    await page.getByLabel("密码").fill("not a password");
    await page.getByRole("button", { name: "登录" }).click();
    await page.getByRole("alert").getByText("邮箱或密码错误。", { exact: true }).waitFor();
    const records = (await diagnostics(page)).filter((d) => d.category === "auth-screen").map((d) => d.message);
    assert.deepEqual(records, ["Opened auth screen.", "Submitting auth request.", "Auth request returned a handled sign-in error."]);
    const text = JSON.stringify(await diagnostics(page));
    assert.ok(!text.includes("not a password"), "the password reached a diagnostic");
    await context.close();
  });
});

describe("the side navigation", () => {
  test("entries, collapse, details and one sign-out request for a double click", async () => {
    const { context, page, requests } = await newPage();
    await signUpThroughService(context, freshEmail("nav"), "correct horse 1", "Grace");
    await page.goto(`${site.origin}/web`);
    const nav = page.locator("aside");
    await nav.getByText("Grace").waitFor();
    assert.deepEqual(await nav.locator("nav a").allTextContents(), ["工作台", "创作", "账号", "同步日志"]);
    assert.equal(await nav.getByRole("link", { name: "工作台" }).getAttribute("aria-current"), "page");

    await nav.getByRole("button", { name: "收起导航" }).click();
    await page.waitForFunction(() => document.querySelector("aside").getBoundingClientRect().width === 80);
    assert.equal(await nav.getByText("工作台").count(), 0);
    await nav.getByRole("button", { name: "展开导航" }).click();
    await page.waitForFunction(() => document.querySelector("aside").getBoundingClientRect().width === 256);

    await nav.getByRole("button", { name: /Grace/ }).click();
    await page.getByRole("menuitem", { name: "账号详情" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("已登录").waitFor();
    assert.ok((await dialog.textContent()).includes("nav-"));
    await dialog.getByRole("button", { name: "关闭" }).click();
    await dialog.waitFor({ state: "detached" });

    await nav.getByRole("button", { name: /Grace/ }).click();
    await page.getByRole("menuitem", { name: "退出登录" }).dblclick();
    await page.waitForURL((url) => url.pathname === "/login");
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    assert.equal(authRequests(requests, "sign-out").length, 1);
    const session = await context.request.get(`${site.origin}/api/auth/get-session`);
    assert.equal(await session.text(), "null");
    await context.close();
  });
});

describe("the landing page", () => {
  const targets = (page, name) => page.getByRole("link", { name, exact: true }).evaluateAll((links) => links.map((a) => a.getAttribute("href")));

  test("signed out: sign-up and sign-in calls to action", async () => {
    const { context, page } = await newPage();
    await page.goto(`${site.origin}/`);
    await page.getByRole("heading", { name: /矩阵管理、一键发布、/ }).waitFor();
    assert.deepEqual(await targets(page, "免费体验"), Array(4).fill("/register?next=%2Fweb"));
    assert.deepEqual(await targets(page, "立即登录"), Array(3).fill("/login?next=%2Fweb"));
    assert.deepEqual(await targets(page, "登录"), ["/login?next=%2Fweb"]);
    const download = page.getByRole("link", { name: "下载 macOS 版" });
    assert.match(await download.getAttribute("href"), /\/Marvento_0\.1\.0_aarch64\.dmg$/);
    assert.equal(await download.getAttribute("target"), "_blank");
    assert.equal(await download.getAttribute("rel"), "noopener noreferrer");
    assert.deepEqual(await targets(page, "常见问题"), ["#faq", "#faq"]);
    await page.getByRole("link", { name: "立即登录" }).first().click();
    await page.waitForURL(`${site.origin}/login?next=%2Fweb`);
    await context.close();
  });

  test("signed in: every call to action leads to the workbench", async () => {
    const { context, page } = await newPage();
    await signUpThroughService(context, freshEmail("landing"));
    await page.goto(`${site.origin}/`);
    await page.getByRole("link", { name: "进入控制台" }).first().waitFor();
    assert.deepEqual(await targets(page, "进入控制台"), Array(4).fill("/web"));
    assert.deepEqual(await targets(page, "查看工作区"), Array(3).fill("/web"));
    assert.deepEqual(await targets(page, "工作区"), ["/web"]);
    assert.equal(await page.getByRole("link", { name: "免费体验" }).count(), 0);
    await context.close();
  });

  test("blocks below the fold wait for the scroll, and show at once with reduced motion", async () => {
    const opacity = (page) => page.getByRole("heading", { name: "用更直接的方式，把官网价值讲清楚。" }).evaluate((h) => getComputedStyle(h.parentElement).opacity);
    const moving = await newPage();
    await moving.page.goto(`${site.origin}/`);
    await moving.page.waitForTimeout(800);
    assert.equal(await opacity(moving.page), "0");
    await moving.page.getByRole("link", { name: "常见问题" }).first().click();
    await moving.page.waitForFunction(() => location.hash === "#faq");
    await moving.page.waitForTimeout(1200);
    assert.equal(await opacity(moving.page), "1");
    await moving.context.close();

    const still = await newPage({ reducedMotion: true });
    await still.page.goto(`${site.origin}/`);
    await still.page.waitForTimeout(300);
    assert.equal(await opacity(still.page), "1");
    await still.context.close();
  });
});

describe("the workbench home", () => {
  test("in a browser it shows the sample figures and the weekly chart", async () => {
    const { context, page } = await newPage();
    await signUpThroughService(context, freshEmail("home"), "correct horse 1", "  ");
    await page.goto(`${site.origin}/web`);
    await page.getByRole("heading", { name: /^欢迎回来，home-\d+@example\.com$/ }).waitFor();
    await page.getByText("网页预览模式").waitFor();
    assert.deepEqual(await page.getByTestId("counter-value").allTextContents(), ["1,284", "942"]);
    await page.getByText("本周增长 12%").waitFor();
    await page.getByText("覆盖 8 个站点").waitFor();
    for (const title of ["多平台内容调度清单", "季度增长复盘 2026", "新建平台连接请求", "工作流评审意见同步"]) await page.getByText(title).waitFor();
    assert.equal(await page.getByRole("link", { name: "查看全部" }).getAttribute("href"), "/web/sync-log");

    const heights = () => page.getByTestId("chart-bar").evaluateAll((bars) => bars.map((b) => Math.round(b.getBoundingClientRect().height)));
    await page.waitForTimeout(2500);
    assert.deepEqual(await heights(), [141, 176, 206, 166, 220, 186, 152]);
    assert.equal(await page.getByRole("button", { name: "本周" }).getAttribute("aria-pressed"), "true");
    await page.getByText("465").waitFor();
    await page.getByRole("button", { name: "上周" }).click();
    assert.equal(await page.getByRole("button", { name: "上周" }).getAttribute("aria-pressed"), "true");
    await page.getByText("375").waitFor();
    await page.getByText("作为上周基线参考").waitFor();
    await page.waitForTimeout(2500);
    assert.deepEqual(await heights(), [146, 187, 200, 176, 220, 192, 156]);
    await context.close();
  });

  test("in the desktop the counters and the recent list are live and follow the update events", async () => {
    const now = Math.floor(Date.now() / 1000);
    const backend = {
      ownerless: {
        accounts: [account({ id: "zhihu-1" }), account({ id: "toutiao-2", platformKey: "toutiao", status: "expired" })],
        syncLogs: [
          syncLog({ id: "sync-3", accountId: "zhihu-1", articleTitle: "第三篇", status: "processing", updatedAt: now - 30 }),
          syncLog({ id: "sync-2", accountId: "zhihu-1", articleTitle: "第二篇", status: "failure", updatedAt: now - 90 }),
          syncLog({ id: "sync-1", accountId: "zhihu-1", articleTitle: "第一篇", status: "success", updatedAt: now - 25 * 3600 }),
        ],
      },
    };
    const { context, page } = await newPage({ desktop: backend });
    await signUpThroughService(context, freshEmail("live"));
    await page.goto(`${site.origin}/web`);
    await page.getByText("桌面桥接已连接").waitFor();
    await page.getByText("1 条需要人工复核").waitFor();
    assert.deepEqual(await page.getByTestId("counter-value").allTextContents(), ["3", "1"]);
    await page.getByText("1/2 个账号状态正常").waitFor();
    const items = await page.locator("li").allTextContents();
    assert.deepEqual(items, ["第三篇知乎作者 · 刚刚进行中", "第二篇知乎作者 · 1 分钟前失败", "第一篇知乎作者 · 1 天前已发布"]);

    await page.evaluate(() => {
      const standIn = window.__MARVENTO_STAND_IN__;
      standIn.state.syncLogs = [];
      standIn.emitSyncLogs();
    });
    await page.getByText("0 条需要人工复核").waitFor();
    assert.deepEqual(await page.getByTestId("counter-value").allTextContents(), ["0", "0"]);
    // An empty live log keeps the sample entries in the list.
    await page.getByText("多平台内容调度清单").waitFor();
    await context.close();
  });

  test("a failing desktop list shows its error text", async () => {
    const { context, page } = await newPage({ desktop: { failures: { list_sync_logs: "Failed to read the sync log store." } } });
    await signUpThroughService(context, freshEmail("failing"));
    await page.goto(`${site.origin}/web`);
    await page.getByRole("alert").getByText("Failed to read the sync log store.").waitFor();
    await context.close();
  });
});

describe("the quick-fill page", () => {
  test("reached through /quick-fill; typing and clicking change nothing else", async () => {
    const { context, page, requests } = await newPage();
    await signUpThroughService(context, freshEmail("quick"));
    await page.goto(`${site.origin}/quick-fill`);
    await page.waitForURL(`${site.origin}/web/quick-fill`);
    await page.getByRole("heading", { name: "快速填写" }).waitFor();
    const counters = () => page.locator("p.text-right").allTextContents();
    await page.getByPlaceholder("请输入标题").fill("一个标题");
    await page.getByPlaceholder("请输入正文").fill("正文内容");
    await page.getByRole("button", { name: "清空" }).click();
    await page.getByRole("button", { name: "段落" }).click();
    await page.getByRole("button", { name: "+" }).click();
    assert.deepEqual(await counters(), ["0", "0"]);
    assert.equal(await page.getByPlaceholder("请输入标题").inputValue(), "一个标题");
    assert.equal(await page.getByPlaceholder("请输入正文").inputValue(), "正文内容");
    // Nothing is sent (reads of the session and the lists may go on in the background).
    assert.deepEqual(requests.filter((r) => r.method !== "GET").map((r) => r.url.pathname), []);
    await page.getByLabel("私密/草稿").check();
    assert.equal(await page.getByLabel("公开").isChecked(), false);
    assert.equal(await page.locator("aside nav a[aria-current=page]").count(), 0);
    await context.close();
  });
});
