// A new user's walk through every page at the two window sizes the program is used at: axe-core
// on each page and open dialog, the keyboard through the dialogs, glyph forms, narrow tables.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { account, syncLog } from "../support/fixtures.js";
import zlib from "node:zlib";
import { desktopInitScript, launchChromium, loopbackContext, startSite, webDir } from "./harness.mjs";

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

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body) >>> 0);
  return Buffer.concat([length, body, crc]);
}

/** A grey PNG of the given size. */
function png(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  const row = Buffer.alloc(width + 1, 0x80);
  row[0] = 0;
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", zlib.deflateSync(raw)),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

const ZHIHU = account({ id: "zhihu-1700000000000001", displayName: "知乎作者" });
const TOUTIAO = account({ id: "toutiao-1700000000000003", platform: "Toutiao", platformKey: "toutiao", displayName: "头条作者", status: "expired" });
const CATEGORIES = [{ label: "科技", value: "科技", children: [{ label: "数码", value: "数码", children: [] }] }];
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
  if (desktop) await context.addInitScript(await desktopInitScript({ categories: CATEGORIES, ownerless: { accounts: [ZHIHU, TOUTIAO], syncLogs: LOGS } }));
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
  { name: "账号详情", shot: "account-details", route: "/web/editor", open: async (p) => { await p.getByRole("button", { name: "Ada" }).click(); await p.getByRole("menuitem", { name: "账号详情" }).click(); } },
  { name: "文章预览", shot: "preview", route: "/web/editor", open: (p) => p.getByRole("button", { name: "预览" }).click() },
  { name: "选择平台", shot: "platform-picker", route: "/web/accounts", open: (p) => p.getByRole("button", { name: "添加新账号" }).click() },
  { name: "确认删除", shot: "account-delete", route: "/web/accounts", open: (p) => p.locator(`tr[data-account-id="${ZHIHU.id}"]`).getByRole("button", { name: "删除账号" }).click() },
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
      // Left as they are: the palette's light greys (contrast) and the quick-fill toolbar's
      // unnamed icon buttons; everything else of impact critical or serious counts.
      const known = (where, line) => / color-contrast: /.test(line) || (where === "/web/quick-fill" && / button-name: /.test(line));
      const rest = Object.fromEntries(
        Object.entries(found)
          .map(([where, list]) => [where, list.filter((line) => !known(where, line))])
          .filter(([, list]) => list.length > 0),
      );
      assert.deepEqual(rest, {});
    });
  }
});

// ---- dialogs and the keyboard

const focusInDialog = (page) => page.evaluate(() => Boolean(document.activeElement?.closest('[role="dialog"]')));
const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent?.trim() || "");

const WALKS = [
  {
    name: "账号详情",
    route: "/web/editor",
    opener: (p) => p.getByRole("button", { name: "Ada" }),
    open: async (p) => {
      await p.getByRole("button", { name: "Ada" }).focus();
      await p.keyboard.press("Enter");
      await p.getByRole("menuitem", { name: "账号详情" }).focus();
      await p.keyboard.press("Enter");
    },
  },
  { name: "文章预览", route: "/web/editor", opener: (p) => p.getByRole("button", { name: "预览" }) },
  { name: "选择平台", route: "/web/accounts", opener: (p) => p.getByRole("button", { name: "添加新账号" }) },
  { name: "确认删除", route: "/web/accounts", opener: (p) => p.locator(`tr[data-account-id="${ZHIHU.id}"]`).getByRole("button", { name: "删除账号" }) },
];

describe("dialogs", () => {
  for (const viewport of [WIDE, NARROW]) {
    test(`at ${viewport.width} px each dialog covers the window, keeps Tab inside, closes on Escape and gives focus back`, async () => {
      for (const walk of WALKS) {
        const { context, page } = await openRoute(viewport, walk);
        if (walk.open) await walk.open(page);
        else {
          await walk.opener(page).focus();
          await page.keyboard.press("Enter");
        }
        const dialog = page.getByRole("dialog");
        await dialog.waitFor();
        // On the body, not inside the side navigation: its overlay spans the whole window.
        const overlay = await dialog.evaluate((el) => {
          const rect = el.parentElement.getBoundingClientRect();
          return { inAside: Boolean(el.closest("aside, main")), width: rect.width, height: rect.height };
        });
        assert.deepEqual(overlay, { inAside: false, width: viewport.width, height: viewport.height }, walk.name);
        assert.ok(await focusInDialog(page), `${walk.name}: focus moved in`);
        const seen = new Set();
        for (let i = 0; i < 8; i += 1) {
          await page.keyboard.press("Tab");
          assert.ok(await focusInDialog(page), `${walk.name}: Tab ${i + 1} left the dialog for ${await focusedName(page)}`);
          seen.add(await focusedName(page));
        }
        for (let i = 0; i < 3; i += 1) {
          await page.keyboard.press("Shift+Tab");
          assert.ok(await focusInDialog(page), `${walk.name}: Shift+Tab left the dialog`);
        }
        assert.ok(seen.size >= 1);
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        assert.ok(await walk.opener(page).evaluate((el) => el === document.activeElement), `${walk.name}: focus went back to its opener`);
        await context.close();
      }
    });
  }

  test("账号详情 gives focus back to the account button even while its closed menu is still fading out", async () => {
    const { context, page } = await openRoute(WIDE, { route: "/web/editor" });
    const card = page.getByRole("button", { name: "Ada" });
    await card.focus();
    await page.keyboard.press("Enter");
    // Fully open first: a menu closed while its fade-in has barely begun goes at once,
    // having nothing to fade out.
    await page.waitForFunction(() => {
      const menu = document.querySelector('[role="menu"]');
      return menu && menu.getAnimations({ subtree: true }).length === 0 && getComputedStyle(menu).opacity === "1";
    });
    // The fade-out then runs fifty times slower, as on a machine too busy to finish it
    // before the dialog is closed again: the menu item is still in the page by then.
    const cdp = await context.newCDPSession(page);
    await cdp.send("Animation.enable");
    await cdp.send("Animation.setPlaybackRate", { playbackRate: 0.02 });
    const item = page.getByRole("menuitem", { name: "账号详情" });
    await item.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await item.count(), 1, "the menu has faded out already; the case shows nothing");
    assert.ok(await card.evaluate((el) => el === document.activeElement), "focus went back to the account button");
    await context.close();
  });

  test("the publish button behind the preview is out of reach; keyboard focus is visible where outlines are taken away", async () => {
    const { context, page } = await openRoute(WIDE, { route: "/web/editor" });
    await page.getByRole("button", { name: "预览" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press("Tab");
      assert.equal(await page.getByRole("button", { name: "一键发布" }).evaluate((el) => el === document.activeElement), false);
    }
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    for (const target of [page.getByRole("combobox", { name: "一级分类" }), page.getByPlaceholder("输入标签后回车"), page.getByRole("button", { name: "预览" })]) {
      // Reached with Tab alone, as a keyboard user gets there.
      for (let i = 0; i < 80 && !(await target.evaluate((el) => el === document.activeElement)); i += 1) await page.keyboard.press("Tab");
      const outline = await target.evaluate((el) => {
        const style = getComputedStyle(el);
        return { visible: el.matches(":focus-visible"), style: style.outlineStyle, width: style.outlineWidth };
      });
      assert.deepEqual(outline, { visible: true, style: "solid", width: "2px" });
    }
    await context.close();
  });
});

// ---- the focused control of a dialog, however focus got there

// For a person to look at; web/test-results is ignored by git and by the export.
const SCREENSHOT_DIR = process.env.MARVENTO_SCREENSHOT_DIR || path.join(webDir, "test-results", "screenshots");

// The dialogs opened with the mouse, 继续编辑 over unsaved work among them.
const MOUSE_DIALOGS = [
  ...DIALOGS,
  {
    name: "替换编辑器中的内容？",
    shot: "replace-question",
    route: "/web/sync-log",
    open: async (p) => {
      await p.evaluate(() =>
        localStorage.setItem(
          "marvento:editor-autosave",
          JSON.stringify({ title: "未发布的草稿", htmlContent: "<p>未发布的正文</p>", category: "", tags: [], coverLayout: "single", selectedAccountIds: [], savedAt: 1 }),
        ),
      );
      await p.locator('tr[data-log-id="sync-1700000000000002-2"]').getByRole("button", { name: "继续编辑" }).click();
    },
  },
];

/**
 * How the focused element is marked: the outline or box-shadow rings it has, each with its width
 * and its contrast against the white of the dialog (colours read back through a canvas, whatever
 * their notation).
 */
function focusRings() {
  const el = document.activeElement;
  const canvas = new OffscreenCanvas(1, 1);
  const context = canvas.getContext("2d", { willReadFrequently: true });
  const rgba = (colour) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = "#000";
    context.fillStyle = colour;
    context.fillRect(0, 0, 1, 1);
    return [...context.getImageData(0, 0, 1, 1).data];
  };
  const luminance = ([r, g, b, a]) => {
    const lin = (v) => {
      const c = (255 - (255 - v) * (a / 255)) / 255; // over white
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const contrast = (colour) => Math.round((1.05 / (luminance(rgba(colour)) + 0.05)) * 10) / 10;
  const style = getComputedStyle(el);
  const rings = [];
  if (style.outlineStyle !== "none" && style.outlineStyle !== "hidden")
    rings.push({ kind: "outline", width: parseFloat(style.outlineWidth), contrast: contrast(style.outlineColor) });
  if (style.boxShadow !== "none") {
    for (const shadow of style.boxShadow.split(/,(?![^(]*\))/)) {
      const colour = /^\s*((?:rgb|oklch|oklab|lab|lch|hsl|color)a?\([^)]*\)|#\w+)/.exec(shadow)?.[1] ?? "transparent";
      const lengths = shadow.replace(colour, "").match(/-?[\d.]+px/g)?.map(parseFloat) ?? [];
      if (!/inset/.test(shadow)) rings.push({ kind: "box-shadow", width: lengths[3] ?? 0, contrast: contrast(colour) });
    }
  }
  return { name: el.getAttribute("aria-label") || el.textContent.trim(), inDialog: Boolean(el.closest('[role="dialog"]')), rings };
}

async function assertRing(page, where) {
  // A transition of the outline colour is let finish: its first frames are not what stays.
  await page.evaluate(() => Promise.all(document.activeElement.getAnimations().map((animation) => animation.finished)));
  const focused = await page.evaluate(focusRings);
  assert.ok(focused.inDialog, `${where}: focus left the dialog for ${focused.name}`);
  // A ring at least 2 px wide that stands out from white by 3:1, as a control's boundary must.
  const seen = focused.rings.filter((ring) => ring.width >= 2 && ring.contrast >= 3);
  assert.ok(seen.length > 0, `${where}: ${focused.name} has focus and no visible ring (${JSON.stringify(focused.rings)})`);
}

describe("the focused control of a dialog opened with the mouse", () => {
  for (const viewport of [{ width: 1024, height: 768 }, { width: 1440, height: 900 }]) {
    test(`at ${viewport.width} × ${viewport.height} it is ringed on opening, after Tab and Shift+Tab, and after a click inside`, async () => {
      for (const dialog of MOUSE_DIALOGS) {
        const { context, page } = await openRoute(viewport, dialog);
        await dialog.open(page);
        const panel = page.getByRole("dialog");
        await panel.waitFor();
        const where = `${dialog.name} at ${viewport.width}`;
        // What Enter would press at once.
        await assertRing(page, `${where}, opened`);
        await page.keyboard.press("Tab");
        await assertRing(page, `${where}, Tab`);
        fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
        await page.waitForTimeout(600); // entrance animations
        await page.screenshot({ path: path.join(SCREENSHOT_DIR, `dialog-focus-${dialog.shot}-${viewport.width}x${viewport.height}.png`) });
        for (let i = 0; i < 3; i += 1) await page.keyboard.press("Tab");
        await assertRing(page, `${where}, Tab round the end`);
        await page.keyboard.press("Shift+Tab");
        await assertRing(page, `${where}, Shift+Tab`);
        // The dialog's own padding takes the click: focus goes to the panel, and the next Tab
        // brings it back to a control.
        const box = await panel.boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + 6);
        await page.keyboard.press("Tab");
        await assertRing(page, `${where}, Tab after a click inside`);
        await context.close();
      }
    });
  }
});

// ---- glyph forms

/** The ink of each PNG, cropped to its bounding box, as rows of grey values. */
async function inks(page, pngs) {
  return page.evaluate(async (list) => {
    const out = [];
    for (const b64 of list) {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
      const grey = (x, y) => data[(y * width + x) * 4];
      let [x0, y0, x1, y1] = [width, height, -1, -1];
      for (let y = 0; y < height; y += 1)
        for (let x = 0; x < width; x += 1)
          if (grey(x, y) < 250) [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
      const rows = [];
      for (let y = y0; y <= y1; y += 1) {
        const row = [];
        for (let x = x0; x <= x1; x += 1) row.push(grey(x, y));
        rows.push(row.join(","));
      }
      out.push(rows.join("\n"));
    }
    return out;
  }, pngs.map((b) => b.toString("base64")));
}

// Characters whose Japanese and Simplified Chinese forms differ.
const SAMPLE = "门户直接骨关说";

describe("Chinese text in Simplified Chinese glyph forms under lang=\"en\"", () => {
  for (const { route, signedIn, pick } of [
    { route: "/login", signedIn: false, pick: "h1" },
    { route: "/login", signedIn: false, pick: "label, p" },
    { route: "/web/sync-log", signedIn: true, pick: "h1, h2" },
  ]) {
    test(`${route}: the stack of ${pick} draws the Simplified forms`, async () => {
      const context = await openContext(WIDE, { signedIn, desktop: signedIn });
      const page = await context.newPage();
      await page.goto(`${site.origin}${route}`);
      await page.locator(pick).first().waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
      const stack = await page.locator(pick).first().evaluate((el) => getComputedStyle(el).fontFamily);
      await page.evaluate(([stack, sample]) => {
        const box = document.createElement("div");
        box.style.cssText = "position:fixed;inset:0;z-index:99999;background:#fff;padding:20px";
        for (const [id, lang, family] of [["page", null, stack], ["zh", "zh-CN", '"Noto Sans CJK SC"'], ["ja", "ja", '"Noto Sans CJK SC"']]) {
          const line = document.createElement("div");
          line.id = `glyphs-${id}`;
          if (lang) line.lang = lang;
          line.textContent = sample;
          line.style.cssText = `font-family:${family};font-size:48px;font-weight:400;line-height:80px;color:#000;background:#fff;width:max-content;padding:4px;font-synthesis:none;letter-spacing:0`;
          box.append(line);
        }
        document.body.append(box);
      }, [stack, SAMPLE]);
      await page.evaluate(() => document.fonts.ready);
      const shots = [];
      for (const id of ["page", "zh", "ja"]) shots.push(await page.locator(`#glyphs-${id}`).screenshot());
      const [own, zh, ja] = await inks(page, shots);
      assert.notEqual(zh, ja, "the sample shows no difference between the two forms");
      assert.ok(own === zh, `${route} ${pick}: ${stack} does not draw the Simplified forms`);
      await context.close();
    });
  }
});

// ---- the sync-log table at 1024 px

describe("sync-log page at 1024 px", () => {
  test("chips, names and short labels stay on one line and the table fits", async () => {
    const { context, page } = await openRoute(NARROW, { route: "/web/sync-log" });
    const lines = await page.evaluate(() => {
      // Lines of each text, counted on the text itself: an icon beside it sits at its own height.
      const cells = [...document.querySelectorAll("thead th"), ...document.querySelectorAll("tr[data-log-id] td:nth-child(n+3)")];
      const wrapped = [];
      for (const cell of cells) {
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!node.textContent.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (tops.size > 1) wrapped.push(node.textContent.trim());
        }
      }
      return wrapped;
    });
    assert.deepEqual(lines, []);
    const fit = await page.locator("table").evaluate((table) => ({ table: table.scrollWidth, room: table.parentElement.clientWidth }));
    assert.ok(fit.table <= fit.room, `table ${fit.table} px in ${fit.room} px`);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    await context.close();
  });
});

// ---- signed-out visitors, the sign-in screen without a service

describe("signed out", () => {
  test("public pages and the sign-in gate ask the mirror for nothing", async () => {
    for (const route of ["/", "/login", "/register", "/web/accounts"]) {
      const context = await openContext(WIDE, { signedIn: false, desktop: false });
      const page = await context.newPage();
      const asked = [];
      page.on("request", (request) => {
        if (new URL(request.url()).pathname.startsWith("/api/platform-media/")) asked.push(request.url());
      });
      await page.goto(`${site.origin}${route}`);
      await page.waitForLoadState("networkidle");
      await page.waitForTimeout(500);
      assert.deepEqual(asked, [], route);
      await context.close();
    }
  });

  test("a service that cannot be reached is said in Chinese, not in the browser's words, and marks no field", async () => {
    for (const { route, endpoint, submit } of [
      { route: "/login", endpoint: "sign-in", submit: "登录" },
      { route: "/register", endpoint: "sign-up", submit: "注册" },
    ]) {
      const context = await openContext(WIDE, { signedIn: false, desktop: false });
      const page = await context.newPage();
      await page.route(`**/api/auth/${endpoint}/email`, (route) => route.abort("connectionrefused"));
      await page.goto(`${site.origin}${route}`);
      await page.getByLabel("邮箱地址").fill("ada@example.com");
      await page.getByLabel("密码").fill("correct horse 1");
      await page.getByRole("button", { name: submit, exact: true }).click();
      await page.getByRole("alert").getByText("无法连接到 Marvento 服务，请检查网络后重试。", { exact: true }).waitFor();
      assert.equal(await page.getByText("Failed to fetch").count(), 0, route);
      const marked = await page.locator("form input").evaluateAll((inputs) => inputs.filter((i) => i.getAttribute("aria-invalid") === "true").map((i) => i.name));
      assert.deepEqual(marked, [], route);
      await context.close();
    }
  });
});

// ---- the editor's notice

describe("editor notice", () => {
  test("a cover refusal's notice goes when a valid cover is accepted; the earlier notice comes back", async () => {
    const { context, page } = await openRoute(WIDE, { route: "/web/editor" });
    const notice = page.locator('[role="status"][data-tone]');
    await page.waitForTimeout(300);
    const before = { tone: await notice.getAttribute("data-tone"), text: (await notice.textContent()).trim() };
    const input = page.locator('input[type="file"]').first();
    await input.setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: png(6000, 100) });
    await page.locator('[role="status"][data-tone="error"]', { hasText: "封面图片尺寸不能大于 5000 × 5000。" }).waitFor();
    await input.setInputFiles({ name: "narrow.png", mimeType: "image/png", buffer: png(100, 100) });
    await page.locator('[role="status"][data-tone="error"]', { hasText: "封面图片尺寸不能小于 372 × 248。" }).waitFor();
    await input.setInputFiles({ name: "ok.png", mimeType: "image/png", buffer: png(400, 300) });
    await page.locator('img[alt="ok.png"]').waitFor();
    await page.locator(`[role="status"][data-tone="${before.tone}"]`).waitFor();
    assert.equal((await notice.textContent()).trim(), before.text);
    await context.close();
  });
});
