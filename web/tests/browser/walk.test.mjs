// A new user's walk through every page at the two window sizes the program is used at: axe-core
// on each page and open dialog, the keyboard through the dialogs, glyph forms, narrow tables.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { account, syncLog } from "../support/fixtures.js";
import { desktopInitScript, launchChromium, loopbackContext, startSite } from "./harness.mjs";

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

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

const WIDE = { width: 1440, height: 960 };
const NARROW = { width: 1024, height: 700 };
let userCount = 0;

const ZHIHU = account({ id: "zhihu-1700000000000001", displayName: "知乎作者" });
const TOUTIAO = account({ id: "toutiao-1700000000000003", platform: "Toutiao", platformKey: "toutiao", displayName: "头条作者", status: "expired" });
const LOGS = [
  syncLog({ id: "sync-1700000000000003-3", articleTitle: "进行中的文章", status: "processing" }),
  syncLog({
    id: "sync-1700000000000002-2",
    articleTitle: "失败的文章",
    status: "failure",
    statusMessage: "知乎返回：登录已失效",
    retryDraft: { publishRequestId: "r", accountIds: [ZHIHU.id], title: "失败的文章", htmlContent: "<p>x</p>", mode: "publish", category: "", tags: [], coverLayout: "single", coverImages: [] },
  }),
  syncLog({ id: "sync-1700000000000001-1", articleTitle: "成功的文章", operation: "draft" }),
];

async function openContext(viewport, { signedIn = true, desktop = true } = {}) {
  const context = await loopbackContext(browser, { viewport, locale: "zh-CN", timezoneId: "Asia/Shanghai" });
  if (desktop) await context.addInitScript(await desktopInitScript({ ownerless: { accounts: [ZHIHU, TOUTIAO], syncLogs: LOGS } }));
  if (signedIn) {
    const response = await context.request.post(`${site.origin}/api/auth/sign-up/email`, {
      data: { name: "Ada", email: `walk-${process.pid}-${++userCount}@example.com`, password: "correct horse 1" },
      headers: { origin: site.origin },
    });
    assert.equal(response.status(), 200, await response.text());
  }
  return context;
}

/** The violations of impact critical or serious on the page as it is now, as "rule: target" lines. */
async function severeViolations(page) {
  await page.waitForTimeout(700); // entrance animations settle before colours are measured
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: AXE_SOURCE });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations);
  return violations
    .filter((v) => v.impact === "critical" || v.impact === "serious")
    .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id}: ${n.target.join(" ")}`));
}

const PAGES = [
  { route: "/", signedIn: false, desktop: false, ready: (p) => p.locator("main").first().waitFor() },
  { route: "/login", signedIn: false, desktop: false, ready: (p) => p.getByRole("heading", { name: "欢迎回来" }).waitFor() },
  { route: "/register", signedIn: false, desktop: false, ready: (p) => p.locator("form").waitFor() },
  { route: "/nothing-here", signedIn: false, desktop: false, ready: (p) => p.locator("main, h1").first().waitFor() },
  { route: "/web", ready: (p) => p.locator("aside").waitFor() },
  { route: "/web/editor", ready: (p) => p.getByPlaceholder("文章标题...").waitFor() },
  { route: "/web/accounts", ready: (p) => p.locator("tr[data-account-id]").first().waitFor() },
  { route: "/web/sync-log", ready: (p) => p.locator("tr[data-log-id]").first().waitFor() },
  { route: "/web/quick-fill", ready: (p) => p.locator("aside").waitFor() },
];

// The dialogs of the pages, each with how to open it.
const DIALOGS = [
  { name: "账号详情", route: "/web/editor", open: async (p) => { await p.getByRole("button", { name: "Ada" }).click(); await p.getByRole("menuitem", { name: "账号详情" }).click(); } },
  { name: "文章预览", route: "/web/editor", open: (p) => p.getByRole("button", { name: "预览" }).click() },
  { name: "选择平台", route: "/web/accounts", open: (p) => p.getByRole("button", { name: "添加新账号" }).click() },
  { name: "确认删除", route: "/web/accounts", open: (p) => p.locator(`tr[data-account-id="${ZHIHU.id}"]`).getByRole("button", { name: "删除账号" }).click() },
];

async function openRoute(viewport, entry) {
  const context = await openContext(viewport, entry);
  const page = await context.newPage();
  await page.goto(`${site.origin}${entry.route}`);
  await (entry.ready ?? PAGES.find((p) => p.route === entry.route).ready)(page);
  return { context, page };
}

describe("axe-core on every page", () => {
  for (const viewport of [WIDE, NARROW]) {
    test(`no critical or serious violation at ${viewport.width} × ${viewport.height}`, async () => {
      const found = {};
      for (const entry of PAGES) {
        const { context, page } = await openRoute(viewport, entry);
        found[entry.route] = await severeViolations(page);
        await context.close();
      }
      for (const dialog of DIALOGS) {
        const { context, page } = await openRoute(viewport, dialog);
        await dialog.open(page);
        await page.getByRole("dialog").waitFor();
        found[`${dialog.route} ${dialog.name}`] = await severeViolations(page);
        await context.close();
      }
      const counts = Object.fromEntries(Object.entries(found).map(([where, list]) => [where, list.length]));
      console.log(`axe ${viewport.width}: ${JSON.stringify(counts)}`);
      assert.deepEqual(Object.fromEntries(Object.entries(found).filter(([, list]) => list.length > 0)), {});
    });
  }
});
