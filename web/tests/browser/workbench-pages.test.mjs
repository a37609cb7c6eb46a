// The editor with its publish panel, the connected-accounts page and the sync-log page in
// chromium, signed in to the local web service, with the desktop-bridge stand-in as backend.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";
import { account, syncLog } from "../support/fixtures.js";
import { desktopInitScript, launchChromium, loopbackContext, startSite, webDir } from "./harness.mjs";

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
// For a person to look at; web/test-results is ignored by git and by the export.
const SCREENSHOT_DIR = process.env.MARVENTO_SCREENSHOT_DIR || path.join(webDir, "test-results", "screenshots");
let userCount = 0;

// ---- generated images

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body) >>> 0);
  return Buffer.concat([length, body, crc]);
}

/** A grey PNG of the given size, padded after its end with zero bytes to `bytes` when given. */
function png(width, height, bytes) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  const row = Buffer.alloc(width + 1, 0x80);
  row[0] = 0;
  const raw = Buffer.alloc(row.length * height);
  for (let y = 0; y < height; y += 1) row.copy(raw, y * row.length);
  const file = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", zlib.deflateSync(raw)),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
  return bytes ? Buffer.concat([file, Buffer.alloc(bytes - file.length)]) : file;
}

/** A JPEG drawn by the browser itself. */
async function jpeg(page, width, height, bytes) {
  const base64 = await page.evaluate(([w, h]) => {
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const context = canvas.getContext("2d");
    context.fillStyle = "#2a9d8f";
    context.fillRect(0, 0, w, h);
    context.fillStyle = "#e9c46a";
    context.fillRect(w / 4, h / 4, w / 2, h / 2);
    return canvas.toDataURL("image/jpeg", 0.9).split(",")[1];
  }, [width, height]);
  const file = Buffer.from(base64, "base64");
  return bytes ? Buffer.concat([file, Buffer.alloc(bytes - file.length)]) : file;
}

// ---- pages

const CATEGORIES = [
  { label: "科技", value: "科技", children: [{ label: "数码", value: "数码", children: [] }, { label: "互联网", value: "互联网", children: [] }] },
  { label: "情感", value: "情感", children: [] },
];

const ZHIHU = account({ id: "zhihu-1700000000000001", displayName: "知乎作者" });
const BAIJIAHAO = account({
  id: "baijiahao-1700000000000002",
  platform: "Baijiahao",
  platformKey: "baijiahao",
  displayName: "百家作者",
  accountId: "bjh2",
  loginUrl: "https://baijiahao.baidu.com/builder/theme/bjh/login",
  statusMessage: "百家号资料接口和发文页校验通过，已同步账号信息。",
});
const TOUTIAO_EXPIRED = account({
  id: "toutiao-1700000000000003",
  platform: "Toutiao",
  platformKey: "toutiao",
  displayName: "头条作者",
  status: "expired",
  statusMessage: "头条号登录已失效，请重新登录。",
  loginUrl: "javascript:alert(1)",
});

/** A signed-in desktop page: a fresh service user whose backend holds `standIn`'s records. */
async function openPage(route, standIn = {}, viewport = VIEWPORT) {
  // Nothing leaves this machine: the platforms' logos fail and their letters stand in.
  const context = await loopbackContext(browser, { viewport, locale: "zh-CN", timezoneId: "Asia/Shanghai" });
  await context.addInitScript(await desktopInitScript({ categories: CATEGORIES, ...standIn }));
  const email = `pages-${process.pid}-${++userCount}@example.com`;
  const response = await context.request.post(`${site.origin}/api/auth/sign-up/email`, {
    data: { name: "Ada", email, password: "correct horse 1" },
    headers: { origin: site.origin },
  });
  assert.equal(response.status(), 200, await response.text());
  const page = await context.newPage();
  await page.goto(`${site.origin}${route}`);
  return { context, page };
}

const calls = (page, command) =>
  page.evaluate((command) => window.__MARVENTO_STAND_IN__.calls.filter((c) => c.command === command).map((c) => c.args), command);
const storage = (page, key) => page.evaluate((key) => window.localStorage.getItem(key), key);
const notice = (page) => page.locator('[role="status"][data-tone]');

async function expectNotice(page, tone, text) {
  await page.locator(`[role="status"][data-tone="${tone}"]`, { hasText: text }).waitFor();
  assert.equal((await notice(page).textContent()).trim(), text);
}

/** The pixels of an 8-bit, non-interlaced RGB or RGBA PNG, as the browser writes its screenshots. */
function decodePng(file) {
  assert.deepEqual([...file.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "a PNG signature");
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < file.length; ) {
    const length = file.readUInt32BE(at);
    const type = file.toString("latin1", at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits a channel");
      assert.equal(body[12], 0, "not interlaced");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = pixels.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i += 1) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = up[i];
      const c = i >= channels ? up[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else assert.equal(filter, 0, `row filter ${filter}`);
      out[i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgb = (x, y) => {
    const i = (Math.floor(y) * width + Math.floor(x)) * channels;
    return [pixels[i], pixels[i + 1], pixels[i + 2]];
  };
  return { width, height, rgb };
}

/** How often each colour stands in a box of the image (sampled every other pixel). */
function colours(image, box = { x: 0, y: 0, width: image.width, height: image.height }) {
  const counts = new Map();
  for (let y = Math.max(0, box.y); y < Math.min(image.height, box.y + box.height); y += 2) {
    for (let x = Math.max(0, box.x); x < Math.min(image.width, box.x + box.width); x += 2) {
      const key = image.rgb(x, y).join(",");
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  return counts;
}

/** The shot is the viewport, painted: many colours, none of them nearly everywhere. */
function assertPaintedPage(image, name, viewport) {
  assert.deepEqual([image.width, image.height], [viewport.width, viewport.height], `${name}: the viewport's size`);
  const counts = colours(image);
  const total = [...counts.values()].reduce((a, b) => a + b, 0);
  assert.ok(counts.size >= 32, `${name}: only ${counts.size} colours`);
  assert.ok(Math.max(...counts.values()) < 0.9 * total, `${name}: one colour covers nearly the whole page`);
}

/** Text was painted inside the element's box: more than its background alone. */
async function assertPaintedBox(image, locator, name) {
  const box = await locator.boundingBox();
  assert.ok(box && box.y + box.height <= image.height && box.x + box.width <= image.width, `${name}: in the viewport`);
  assert.ok(colours(image, box).size >= 8, `${name}: its box is blank`);
  return box;
}

/** The pixel at the centre of the element is within `tolerance` of `[r, g, b]` in every channel. */
async function assertCentreColour(image, locator, expected, name, tolerance = 40) {
  const box = await locator.boundingBox();
  assert.ok(box && box.y + box.height <= image.height, `${name}: in the viewport`);
  const actual = image.rgb(box.x + box.width / 2, box.y + box.height / 2);
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance), `${name}: ${actual} is not near ${expected}`);
}

/** Writes the viewport's shot for a person to look at, and answers its pixels for the checks. */
async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.waitForTimeout(600); // entrance animations
  const image = decodePng(await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`) }));
  assertPaintedPage(image, name, page.viewportSize());
  return image;
}

// ---- the editor

async function openEditor(standIn = { ownerless: { accounts: [ZHIHU, BAIJIAHAO] } }) {
  const opened = await openPage("/web/editor", standIn);
  await opened.page.getByPlaceholder("文章标题...").waitFor();
  return opened;
}

const coverInputs = (page) => page.locator('input[type="file"]');
const toast = (page) => page.getByRole("alert").filter({ hasText: /./ });

describe("article editor", () => {
  test("typing and pasting past 30 characters keeps the first 30 with a toast", async () => {
    const { context, page } = await openEditor();
    const title = page.getByPlaceholder("文章标题...");
    const counter = page.getByTestId("title-counter");
    await title.click();
    await page.keyboard.type("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九");
    assert.equal(await counter.textContent(), "29/30");
    assert.match(await counter.getAttribute("class"), /text-slate-400/);
    await page.keyboard.type("十X");
    assert.equal(await title.inputValue(), "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
    assert.equal(await counter.textContent(), "30/30");
    assert.match(await counter.getAttribute("class"), /text-rose-500/);
    await toast(page).getByText("标题不能超过 30 个字符。").waitFor();

    await title.fill("");
    await title.focus();
    await page.keyboard.insertText("0123456789".repeat(4));
    assert.equal(await title.inputValue(), "0123456789".repeat(3));
    assert.equal(await counter.textContent(), "30/30");
    await context.close();
  });

  test("the body counts its text, ignores empty paragraphs and previews sanitised markup", async () => {
    const { context, page } = await openEditor();
    const body = page.getByRole("textbox", { name: "正文" });
    await page.getByText("从这里开始写正文内容…").waitFor();
    await body.evaluate((el) => {
      el.innerHTML = "<p><br></p><p><br></p>";
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    assert.equal(await page.getByTestId("body-count").textContent(), "0 字");
    assert.ok(await page.getByText("从这里开始写正文内容…").isVisible());

    await body.evaluate((el) => {
      // Set from outside, as a paste of foreign markup would bring it.
      el.innerHTML = '<h2>小标题</h2><p>正文<img src="x" onerror="this.dataset.ran = 1"></p>';
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    assert.equal(await page.getByTestId("body-count").textContent(), "6 字");
    await page.getByRole("button", { name: "预览" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("文章预览").waitFor();
    assert.equal(await dialog.getByRole("heading", { level: 1 }).textContent(), "未填写标题");
    assert.equal(await dialog.locator("h2", { hasText: "小标题" }).count(), 1);
    assert.equal(await dialog.locator("img").count(), 1);
    assert.equal(await dialog.locator("img[onerror]").count(), 0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await context.close();
  });

  test("tags: Enter and comma add, duplicates and a ninth are dropped, Enter while composing does nothing", async () => {
    const { context, page } = await openEditor();
    const input = page.getByPlaceholder("输入标签后回车");
    const chips = () => page.getByRole("button", { name: /^删除标签 / }).evaluateAll((els) => els.map((e) => e.getAttribute("aria-label").slice(5)));
    assert.deepEqual(await chips(), ["AI", "内容创作"]);
    await input.fill(" AI ");
    await input.press("Enter");
    assert.equal(await input.inputValue(), "");
    await input.fill("ai");
    await input.press(",");
    assert.deepEqual(await chips(), ["AI", "内容创作", "ai"]);

    // An input method's Enter confirms its text; it is no tag yet.
    await input.fill("中文");
    await input.dispatchEvent("keydown", { key: "Enter", keyCode: 229, isComposing: true });
    assert.equal(await input.inputValue(), "中文");
    assert.deepEqual(await chips(), ["AI", "内容创作", "ai"]);

    for (const word of ["AI", "创作", "效率", "工具", "自媒体", "教程"]) await page.getByRole("button", { name: `+ ${word}`, exact: true }).click();
    assert.deepEqual(await chips(), ["AI", "内容创作", "ai", "创作", "效率", "工具", "自媒体", "教程"]);
    await input.fill("第九");
    await input.press("Enter");
    assert.equal((await chips()).length, 8);
    await page.getByRole("button", { name: "删除标签 ai", exact: true }).click();
    assert.deepEqual(await chips(), ["AI", "内容创作", "创作", "效率", "工具", "自媒体", "教程"]);
    await context.close();
  });

  test("covers are accepted and refused by type, size and dimensions", async () => {
    const { context, page } = await openEditor();
    const input = coverInputs(page).first();
    const cases = [
      { name: "wide.png", buffer: png(6000, 100), refusal: "封面图片尺寸不能大于 5000 × 5000。" },
      { name: "narrow.png", buffer: png(371, 300), refusal: "封面图片尺寸不能小于 372 × 248。" },
      { name: "short.png", buffer: png(400, 247), refusal: "封面图片尺寸不能小于 372 × 248。" },
      { name: "heavy.png", buffer: png(400, 300, 5_242_881), refusal: "封面图片大小不能超过 5MB。" },
      { name: "photo.jpeg", buffer: await jpeg(page, 400, 300), refusal: "图片格式不支持，仅支持 PNG 和 JPG。" },
      { name: "broken.png", buffer: Buffer.from("not an image"), refusal: "读取封面图片尺寸失败。" },
      { name: "smallest.png", buffer: png(372, 248), refusal: null },
      { name: "largest.png", buffer: png(5000, 5000), refusal: null },
      { name: "limit.png", buffer: png(400, 300, 5_242_880), refusal: null },
      { name: "SMALLEST.JPG", buffer: await jpeg(page, 372, 248), refusal: null },
      { name: "limit.jpg", buffer: await jpeg(page, 800, 600, 5_242_880), refusal: null },
    ];
    for (const { name, buffer, refusal } of cases) {
      await input.setInputFiles({ name, mimeType: "application/octet-stream", buffer });
      if (refusal) {
        await expectNotice(page, "error", refusal);
        await toast(page).getByText(refusal).last().waitFor();
      } else {
        await page.locator(`img[alt="${name}"]`).waitFor();
      }
      // The picker is reset after every choice.
      assert.equal(await input.inputValue(), "");
    }
    await context.close();
  });

  test("triple covers: slots fill independently, removal moves later covers forward, switching drops the rest", async () => {
    const { context, page } = await openEditor();
    await page.getByRole("radio", { name: "三图" }).click();
    assert.equal(await coverInputs(page).count(), 3);
    await coverInputs(page).nth(2).setInputFiles({ name: "three.png", mimeType: "image/png", buffer: png(400, 300) });
    await page.locator('img[alt="three.png"]').waitFor();
    await coverInputs(page).nth(0).setInputFiles({ name: "one.png", mimeType: "image/png", buffer: png(400, 300) });
    await page.locator('img[alt="one.png"]').waitFor();
    await page.getByRole("button", { name: "移除封面 1" }).click();
    assert.equal(await page.locator('img[alt="one.png"]').count(), 0);
    // three.png moved from slot 3 to slot 2.
    assert.equal(await page.getByRole("button", { name: "移除封面 2" }).count(), 1);
    await page.getByRole("radio", { name: "单图" }).click();
    assert.equal(await coverInputs(page).count(), 1);
    assert.equal(await page.locator('img[alt="three.png"]').count(), 0);
    await page.getByText("上传封面").waitFor();
    await context.close();
  });

  test("autosave after 250 ms and restore after a reload, without covers", async () => {
    const { context, page } = await openEditor();
    await page.getByRole("button", { name: /知乎作者/ }).click();
    await page.getByPlaceholder("文章标题...").fill("  自动保存的标题 ");
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("第一段正文");
    await page.getByRole("radio", { name: "三图" }).click();
    await coverInputs(page).first().setInputFiles({ name: "c.png", mimeType: "image/png", buffer: png(400, 300) });
    await page.getByRole("combobox", { name: "一级分类" }).selectOption("情感");
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("marvento:editor-autosave") || "{}").category === "情感");
    const saved = JSON.parse(await storage(page, "marvento:editor-autosave"));
    assert.deepEqual(Object.keys(saved), ["title", "htmlContent", "category", "tags", "coverLayout", "selectedAccountIds", "savedAt"]);
    assert.deepEqual({ ...saved, savedAt: 0 }, {
      title: "自动保存的标题",
      htmlContent: "第一段正文",
      category: "情感",
      tags: ["AI", "内容创作"],
      coverLayout: "triple",
      selectedAccountIds: ["zhihu-1700000000000001"],
      savedAt: 0,
    });
    assert.ok(Math.abs(saved.savedAt - Date.now()) < 60_000);

    await page.reload();
    await expectNotice(page, "success", "已自动恢复上一次未完成的编辑内容。");
    assert.equal(await page.getByPlaceholder("文章标题...").inputValue(), "  自动保存的标题 ".trim());
    assert.equal(await page.getByRole("textbox", { name: "正文" }).innerHTML(), "第一段正文");
    assert.equal(await page.getByRole("combobox", { name: "一级分类" }).inputValue(), "情感");
    assert.equal(await page.getByRole("radio", { name: "三图" }).getAttribute("aria-checked"), "true");
    assert.equal(await page.getByRole("button", { name: /知乎作者/ }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator('img[alt="c.png"]').count(), 0);
    // The restored values are written again by the following pass.
    await page.waitForFunction((before) => JSON.parse(localStorage.getItem("marvento:editor-autosave")).savedAt > before, saved.savedAt);

    await page.getByRole("button", { name: "一键清空" }).click();
    await expectNotice(page, "idle", "当前文章内容已清空，可以重新编辑后预览或直接发布。");
    assert.equal(await storage(page, "marvento:editor-autosave"), null);
    await page.reload();
    await page.getByPlaceholder("文章标题...").waitFor();
    await page.waitForTimeout(400);
    assert.equal(await page.getByPlaceholder("文章标题...").inputValue(), "");
    assert.equal(await storage(page, "marvento:editor-autosave"), null);
    await context.close();
  });

  test("a retryLogId without a stored draft still lets the editor save", async () => {
    const { context, page } = await openPage("/web/editor?retryLogId=sync-missing", { ownerless: { accounts: [ZHIHU] } });
    await page.getByPlaceholder("文章标题...").fill("照样保存");
    await page.waitForFunction(() => localStorage.getItem("marvento:editor-autosave")?.includes("照样保存"));
    await context.close();
  });

  test("the publish request carries the article exactly; success moves to the sync log and drops the autosave", async () => {
    const { context, page } = await openEditor();
    await page.getByRole("combobox", { name: "一级分类" }).waitFor();
    await page.getByText("当前提交分类：科技/数码。").waitFor();
    await page.getByPlaceholder("文章标题...").fill("  发布的标题  ");
    await page.getByRole("textbox", { name: "正文" }).evaluate((el) => {
      el.innerHTML = "<p>第一段</p><p><br></p><div><br></div>";
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    await page.getByRole("combobox", { name: "二级分类" }).selectOption("互联网");
    const cover = await jpeg(page, 600, 800);
    await coverInputs(page).first().setInputFiles({ name: "cover.jpg", mimeType: "image/jpeg", buffer: cover });
    await page.locator('img[alt="cover.jpg"]').waitFor();
    await page.getByRole("button", { name: /百家作者/ }).click();
    await page.getByRole("button", { name: /知乎作者/ }).click();
    await page.waitForFunction(() => localStorage.getItem("marvento:editor-autosave"));

    await page.getByRole("button", { name: "一键发布" }).click();
    await page.waitForURL(`${site.origin}/web/sync-log`);
    const [{ payload }] = await calls(page, "publish_content_to_connected_accounts");
    assert.deepEqual(Object.keys(payload), ["publishRequestId", "accountIds", "title", "htmlContent", "mode", "category", "tags", "coverLayout", "coverImages"]);
    assert.match(payload.publishRequestId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual({ ...payload, publishRequestId: "" }, {
      publishRequestId: "",
      accountIds: ["baijiahao-1700000000000002", "zhihu-1700000000000001"],
      title: "发布的标题",
      htmlContent: "<p>第一段</p>",
      mode: "publish",
      category: "科技/互联网",
      tags: ["AI", "内容创作"],
      coverLayout: "single",
      coverImages: [{ name: "cover.jpg", mimeType: "image/jpeg", bytesBase64: cover.toString("base64") }],
    });
    assert.equal(await storage(page, "marvento:editor-autosave"), null);
    await page.getByRole("cell", { name: /发布的标题/ }).first().waitFor();
    await context.close();
  });

  test("a publish that started some platforms and not another moves to the sync log naming both, and nothing is left to publish twice", async () => {
    const TOUTIAO = account({ ...TOUTIAO_EXPIRED, status: "connected", statusMessage: "头条号登录状态正常。", loginUrl: "https://mp.toutiao.com/" });
    const failure = "账号 头条作者 登录态校验失败：头条号登录态已失效，请重新登录账号。";
    const { context, page } = await openEditor({
      ownerless: { accounts: [ZHIHU, BAIJIAHAO, TOUTIAO] },
      platformFailures: { toutiao: failure },
    });
    await page.getByText("当前提交分类：科技/数码。").waitFor();
    await page.getByPlaceholder("文章标题...").fill("部分平台的发布");
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("正文");
    await coverInputs(page).first().setInputFiles({ name: "cover.jpg", mimeType: "image/jpeg", buffer: await jpeg(page, 600, 800) });
    await page.locator('img[alt="cover.jpg"]').waitFor();
    for (const name of [/百家作者/, /头条作者/, /知乎作者/]) await page.getByRole("button", { name }).click();
    await page.waitForFunction(() => localStorage.getItem("marvento:editor-autosave")?.includes("部分平台的发布"));

    await page.getByRole("button", { name: "一键发布" }).click();
    await page.waitForURL(`${site.origin}/web/sync-log`);
    const answer = page.getByTestId("sync-log-publish-answer");
    await answer.waitFor();
    assert.equal((await answer.locator("p").textContent()).trim(), `已启动 1 个百家号正式发布任务。 已启动 1 个知乎正式发布任务。 ${failure}`);
    assert.equal(await storage(page, "marvento:editor-autosave"), null);
    await page.getByRole("cell", { name: /部分平台的发布/ }).first().waitFor();
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, "sync-log-publish-answer-1440x960.png") });
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, "sync-log-publish-answer-1024x768.png") });

    // Shown once: a later visit of the page names no earlier request.
    assert.equal(await page.evaluate(() => sessionStorage.getItem("marvento:publish-answer")), null);
    await page.reload();
    await page.getByRole("heading", { name: "同步日志" }).waitFor();
    assert.equal(await answer.count(), 0);
    // Back in the editor the article is gone with its autosave, so no press publishes it again.
    await page.goto(`${site.origin}/web/editor`);
    await page.getByPlaceholder("文章标题...").waitFor();
    assert.equal(await page.getByPlaceholder("文章标题...").inputValue(), "");
    await page.getByRole("button", { name: "一键发布" }).click();
    await expectNotice(page, "error", "发布前请先填写文章标题。");
    assert.equal((await calls(page, "publish_content_to_connected_accounts")).length, 0);
    await context.close();
  });

  test("a failed publish shows the command's text and keeps the article; checks stop a request first", async () => {
    const failure = "账号 知乎作者 登录态校验失败：Cookie 已失效";
    const { context, page } = await openEditor({ ownerless: { accounts: [ZHIHU] }, failures: { publish_content_to_connected_accounts: failure } });
    const publish = page.getByRole("button", { name: "一键发布" });
    await publish.click();
    await expectNotice(page, "error", "发布前请先填写文章标题。");
    await page.getByPlaceholder("文章标题...").fill("失败的发布");
    await publish.click();
    await expectNotice(page, "error", "正文是必填项，请先填写正文。");
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("正文");
    // The only connected account was selected when the list arrived.
    assert.equal(await page.getByRole("button", { name: /知乎作者/ }).getAttribute("aria-pressed"), "true");
    await page.waitForFunction(() => localStorage.getItem("marvento:editor-autosave"));
    await publish.click();
    await expectNotice(page, "error", failure);
    assert.equal(page.url(), `${site.origin}/web/editor`);
    assert.ok(await storage(page, "marvento:editor-autosave"));
    assert.equal(await page.getByPlaceholder("文章标题...").inputValue(), "失败的发布");
    // No toast for a refused command: only the checks' messages are toasts.
    assert.equal(await toast(page).filter({ hasText: failure }).count(), 0);
    await context.close();
  });

  test("screenshot of the editor", async () => {
    const { context, page } = await openEditor({ ownerless: { accounts: [ZHIHU, BAIJIAHAO, TOUTIAO_EXPIRED] } });
    await page.getByPlaceholder("文章标题...").fill("多平台发布的第一篇文章");
    await page.getByRole("textbox", { name: "正文" }).evaluate((el) => {
      el.innerHTML = "<p>写一次，发布到知乎、头条号和百家号。</p><h2>为什么</h2><p>每个账号有自己的会话目录。</p>";
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
    });
    await coverInputs(page).first().setInputFiles({ name: "cover.jpg", mimeType: "image/jpeg", buffer: await jpeg(page, 800, 1000) });
    await page.getByRole("button", { name: /百家作者/ }).click();
    const cover = page.locator('img[alt="cover.jpg"]');
    await cover.waitFor();
    const editor = await screenshot(page, "editor");
    // The cover the browser drew: its yellow centre on a teal ground.
    await assertCentreColour(editor, cover.first(), [0xe9, 0xc4, 0x6a], "the editor's cover");
    await assertPaintedBox(editor, page.getByPlaceholder("文章标题..."), "the title");
    await page.getByRole("button", { name: "预览" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    const preview = await screenshot(page, "editor-preview");
    await assertCentreColour(preview, dialog.locator('img[alt="cover.jpg"]'), [0xe9, 0xc4, 0x6a], "the preview's cover");
    const box = await assertPaintedBox(preview, dialog, "the preview");
    assert.notDeepEqual(colours(preview, box), colours(editor, box), "the preview is painted over the editor");
    await context.close();
  });
});

// ---- the connected-accounts page

async function openAccounts(standIn) {
  const opened = await openPage("/web/accounts", { ownerless: { accounts: [ZHIHU, BAIJIAHAO, TOUTIAO_EXPIRED] }, ...standIn });
  await opened.page.locator("tr[data-account-id]").first().waitFor();
  return opened;
}

describe("connected-accounts page", () => {
  test("rows, search, the background re-check and links only for web addresses", async () => {
    const { context, page } = await openAccounts();
    // Loaded: the notice no longer says that adding and checking must wait for the list.
    await page.waitForFunction(() => document.querySelector('[role="status"][data-tone="idle"]')?.textContent === "");
    assert.equal(await page.locator("tr[data-account-id]").count(), 3);
    assert.equal(await page.getByTestId("accounts-summary").textContent(), "当前显示 3 个账号，覆盖 3 个平台");
    const expired = page.locator('tr[data-account-id="toutiao-1700000000000003"]');
    await expired.getByText("已失效", { exact: true }).waitFor();
    assert.equal(await expired.getByRole("link").count(), 0);
    assert.equal(
      await page.locator('tr[data-account-id="zhihu-1700000000000001"]').getByRole("link", { name: "打开平台页面" }).getAttribute("href"),
      "https://www.zhihu.com/signin",
    );
    // Once per store lifetime every account is re-checked quietly, in list order.
    await page.waitForFunction(() => window.__MARVENTO_STAND_IN__.calls.filter((c) => c.command === "refresh_connected_account_status").length === 3);
    assert.deepEqual(
      (await calls(page, "refresh_connected_account_status")).map((a) => a.accountId),
      ["zhihu-1700000000000001", "baijiahao-1700000000000002", "toutiao-1700000000000003"],
    );
    await page.getByPlaceholder("搜索平台、账号或状态...").fill("知乎");
    assert.equal(await page.getByTestId("accounts-summary").textContent(), "当前显示 1 个账号，覆盖 1 个平台");
    await page.getByPlaceholder("搜索平台、账号或状态...").fill("nothing");
    await page.getByText("还没有连接任何账号").waitFor();
    await context.close();
  });

  test("the platform picker: a failed start keeps it open, a successful one closes it", async () => {
    const { context, page } = await openAccounts({ failures: { start_platform_login: "Failed to prepare the Zhihu session directory: disk full" } });
    await page.getByRole("button", { name: "添加新账号" }).click();
    const picker = page.getByRole("dialog", { name: "选择平台" });
    const labels = await picker.locator("button:not([aria-label])").allTextContents();
    assert.deepEqual(labels.map((text) => text.replace(/^(BH|TT|ZH)/, "")), ["百家号", "头条号", "知乎"]);
    await picker.getByRole("button", { name: "知乎" }).click();
    await expectNotice(page, "error", "Failed to prepare the Zhihu session directory: disk full");
    assert.ok(await picker.isVisible());

    await page.evaluate(() => window.__MARVENTO_STAND_IN__.setFailure("start_platform_login", null));
    await picker.getByRole("button", { name: "头条号" }).click();
    await expectNotice(page, "success", "已打开新的头条号登录窗口，本次登录会写入独立的会话目录。");
    await picker.waitFor({ state: "detached" });
    assert.deepEqual((await calls(page, "start_platform_login")).map((a) => a.platformKey), ["zhihu", "toutiao"]);
    const records = await page.evaluate(() => window.__MARVENTO_STAND_IN__.state.diagnostics.filter((d) => d.category === "accounts-page"));
    assert.deepEqual(
      records.map((d) => [d.level, d.message, d.context]),
      [
        ["info", "Starting a platform login flow from the accounts page.", { platformKey: "zhihu", desktopMode: true, accountsReady: true }],
        ["error", "Failed to open a platform login window from the accounts page.", { platformKey: "zhihu", error: "Failed to prepare the Zhihu session directory: disk full" }],
        ["info", "Starting a platform login flow from the accounts page.", { platformKey: "toutiao", desktopMode: true, accountsReady: true }],
        ["info", "Opened a platform login window from the accounts page.", { platformKey: "toutiao" }],
      ],
    );
    await context.close();
  });

  test("re-checking and removing an account, with a failed removal keeping the confirmation open", async () => {
    const { context, page } = await openAccounts();
    const row = page.locator('tr[data-account-id="zhihu-1700000000000001"]');
    await row.getByRole("button", { name: "刷新登录状态" }).click();
    await expectNotice(page, "success", "知乎账号 知乎作者 当前状态：connected。");

    await page.evaluate(() => window.__MARVENTO_STAND_IN__.setFailure("remove_connected_account", "Failed to update the account store."));
    await row.getByRole("button", { name: "删除账号" }).click();
    const confirm = page.getByRole("dialog", { name: "确认删除" });
    await confirm.getByText("删除账号 知乎作者").waitFor();
    await confirm.getByRole("button", { name: "确认删除" }).click();
    await expectNotice(page, "error", "Failed to update the account store.");
    assert.ok(await confirm.isVisible());
    await confirm.getByRole("button", { name: "取消" }).click();
    await confirm.waitFor({ state: "detached" });

    await page.evaluate(() => window.__MARVENTO_STAND_IN__.setFailure("remove_connected_account", null));
    await row.getByRole("button", { name: "删除账号" }).click();
    await page.mouse.click(20, 20); // the backdrop does not dismiss it
    await page.getByRole("dialog", { name: "确认删除" }).getByRole("button", { name: "确认删除" }).click();
    await expectNotice(page, "success", "已删除账号 知乎作者。");
    await row.waitFor({ state: "detached" });
    assert.equal(await page.locator("tr[data-account-id]").count(), 2);
    await context.close();
  });

  test("screenshot of the accounts page", async () => {
    const { context, page } = await openAccounts();
    const accounts = await screenshot(page, "accounts");
    for (const row of await page.locator("tr[data-account-id]").all()) await assertPaintedBox(accounts, row, "an account row");
    await page.getByRole("button", { name: "添加新账号" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    const picker = await screenshot(page, "accounts-picker");
    const box = await assertPaintedBox(picker, dialog, "the platform picker");
    assert.notDeepEqual(colours(picker, box), colours(accounts, box), "the picker is painted over the page");
    await context.close();
  });
});

// ---- the sync-log page

// Three different images, so that a cover put in another's place shows.
const DRAFT_COVERS = [png(400, 300), png(320, 240), png(360, 200)].map((image) => image.toString("base64"));
const LONG_TITLE = "重新编辑这篇失败的文章，它的标题比编辑器允许的三十个字符还要更长一些";
const retryDraft = (title) => ({
  publishRequestId: "5d1c7c1e-7d0e-4d1c-9e0b-7f2b0c3a4d5e",
  accountIds: [BAIJIAHAO.id],
  title,
  htmlContent: '<p>失败的正文<img src="x" onerror="window.__pwned = 1"></p>',
  mode: "publish",
  category: "科技/数码",
  tags: ["重试"],
  coverLayout: "triple",
  coverImages: [
    { name: "a.png", mimeType: "image/png", bytesBase64: DRAFT_COVERS[0] },
    { name: "b.png", mimeType: "image/png", bytesBase64: DRAFT_COVERS[1] },
    { name: "c.png", mimeType: "image/png", bytesBase64: DRAFT_COVERS[2] },
  ],
});

function manyLogs(count) {
  return Array.from({ length: count }, (_, i) => {
    const n = count - i;
    return syncLog({
      id: `sync-17000000000000${String(n).padStart(2, "0")}-${n}`,
      articleTitle: `文章 ${n}`,
      operation: n % 3 === 0 ? "draft" : "publish",
      status: n === 45 ? "failure" : n % 5 === 0 ? "processing" : "success",
      statusMessage: n === 45 ? "百家号返回：需要验证通过才可发文" : `第 ${n} 条回执`,
      platform: n === 45 ? "Baijiahao" : "Zhihu",
      platformKey: n === 45 ? "baijiahao" : "zhihu",
      accountId: n === 45 ? BAIJIAHAO.id : ZHIHU.id,
      accountDisplayName: n === 45 ? "百家作者" : "知乎作者",
      retryDraft: n === 45 ? retryDraft(LONG_TITLE) : null,
      updatedAt: 1_700_000_000 - i * 60,
    });
  });
}

async function openSyncLog(standIn) {
  const opened = await openPage("/web/sync-log", { ownerless: { accounts: [ZHIHU, BAIJIAHAO], syncLogs: manyLogs(45) }, ...standIn });
  await opened.page.locator("tr[data-log-id]").first().waitFor();
  return opened;
}

const rowNumbers = (page) => page.locator("tr[data-log-id] td:first-child").allTextContents();

describe("sync-log page", () => {
  test("45 entries in pages of 20, filters, counters and the zh-CN time", async () => {
    const { context, page } = await openSyncLog();
    const range = page.getByTestId("sync-log-range");
    assert.equal(await range.textContent(), "显示 1-20 / 45 条");
    assert.equal((await rowNumbers(page)).length, 20);
    const pager = page.getByRole("navigation", { name: "分页" });
    assert.deepEqual(await pager.locator("button:not([aria-label])").allTextContents(), ["1", "2", "3"]);
    assert.ok(await pager.getByRole("button", { name: "上一页" }).isDisabled());
    await pager.getByRole("button", { name: "3", exact: true }).click();
    assert.equal(await range.textContent(), "显示 41-45 / 45 条");
    assert.deepEqual(await rowNumbers(page), ["41", "42", "43", "44", "45"]);
    assert.ok(await pager.getByRole("button", { name: "下一页" }).isDisabled());

    // 1,700,000,000 s is 06:13:20 on 15 November in UTC+8.
    const first = page.locator('tr[data-log-id="sync-1700000000000045-45"]');
    await pager.getByRole("button", { name: "1", exact: true }).click();
    assert.deepEqual(await first.locator("td").nth(4).locator("p").allTextContents(), ["11/15", "06:13:20"]);
    await first.getByText("账号需要人工验证").waitFor();
    await first.getByText("请用该账号登录Baijiahao后台").waitFor();

    const counters = async () => page.locator("header p.text-2xl").allTextContents();
    const before = await counters();
    assert.deepEqual(before, ["36", "8", "1"]);
    await pager.getByRole("button", { name: "2", exact: true }).click();
    await page.getByRole("combobox", { name: "类型" }).selectOption("draft");
    assert.equal(await range.textContent(), "显示 1-15 / 15 条，共 45 条");
    assert.deepEqual(await counters(), before);
    const types = await page.locator("tr[data-log-id] td:nth-child(3)").allTextContents();
    assert.ok(types.every((t) => t === "草稿"));

    await page.getByRole("combobox", { name: "类型" }).selectOption("all");
    await page.getByPlaceholder("搜索文章标题、平台、账号或状态...").fill("failure");
    assert.equal(await range.textContent(), "显示 1-1 / 1 条，共 45 条");
    await page.getByPlaceholder("搜索文章标题、平台、账号或状态...").fill("没有这种");
    await page.getByText("没有匹配到搜索或筛选结果。").waitFor();

    await page.getByPlaceholder("搜索文章标题、平台、账号或状态...").fill("");
    await page.getByRole("combobox", { name: "每页显示" }).selectOption("10");
    assert.deepEqual(await pager.locator("button:not([aria-label])").allTextContents(), ["1", "2", "3", "4", "5"]);
    await context.close();
  });

  test("clearing: refused while a job runs, then the empty log", async () => {
    const { context, page } = await openSyncLog();
    const subtitle = page.getByTestId("sync-log-subtitle");
    assert.equal(await subtitle.textContent(), "百家号返回：需要验证通过才可发文");
    // The user id is known only now: mark their job as still open.
    await page.evaluate(() => window.__MARVENTO_STAND_IN__.setFailure("clear_sync_logs", "仍有发布任务在执行，暂时不能清空同步日志。"));
    await page.getByRole("button", { name: "清空日志" }).click();
    await page.getByText("仍有发布任务在执行，暂时不能清空同步日志。").waitFor();
    assert.equal(await page.locator("tr[data-log-id]").count(), 20);

    await page.evaluate(() => window.__MARVENTO_STAND_IN__.setFailure("clear_sync_logs", null));
    await page.getByRole("button", { name: "清空日志" }).click();
    await page.getByText("还没有发布日志。去创作页勾选账号并点击发布后，这里会显示当前桌面用户的真实回执。").waitFor();
    assert.equal(await subtitle.textContent(), "已清空同步日志。");
    assert.ok(await page.getByRole("button", { name: "清空日志" }).isDisabled());
    await page.getByRole("button", { name: "刷新日志" }).click();
    await page.getByText("当前没有可显示的同步日志。").waitFor();
    await context.close();
  });

  test("继续编辑 fetches the failed job's whole draft and reopens it in the editor, covers byte for byte", async () => {
    const { context, page } = await openSyncLog();
    const failed = page.locator('tr[data-log-id="sync-1700000000000045-45"]');
    assert.equal(await page.locator('tr[data-log-id="sync-1700000000000044-44"]').getByText("详情").count(), 1);
    // The page knows the entry has a draft from the slim list alone, as the mirror does.
    const listed = await page.evaluate(() => window.__MARVENTO_STAND_IN__.events.filter((e) => e.name === "sync-logs-updated").map((e) => e.payload));
    const mirrored = await page.evaluate(async () => {
      // The list is shown before its copy reaches the mirror.
      for (;;) {
        const list = await (await fetch("/api/platform-media/sync-logs", { credentials: "include" })).json();
        if (list.length === 45) return list;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    });
    for (const list of [...listed, mirrored]) assert.ok(!JSON.stringify(list).includes(DRAFT_COVERS[0].slice(0, 200)));
    assert.deepEqual(
      mirrored.filter((e) => e.hasRetryDraft).map((e) => [e.id, e.retryDraft]),
      [["sync-1700000000000045-45", null]],
    );
    assert.deepEqual(await calls(page, "get_sync_log_retry_draft"), []);
    await failed.getByRole("button", { name: "继续编辑" }).click();
    await page.waitForURL(`${site.origin}/web/editor`);
    await expectNotice(page, "success", "已从失败记录恢复编辑内容，可以直接修改后再次发布。");
    // An empty editor has nothing to lose: no question.
    assert.equal(await page.getByRole("dialog").count(), 0);
    await toast(page).getByText("恢复的标题已按 30 个字符截断，请检查后再发布。").waitFor();
    assert.equal(await page.getByPlaceholder("文章标题...").inputValue(), LONG_TITLE.slice(0, 30));
    assert.equal(await page.getByRole("textbox", { name: "正文" }).innerHTML(), '<p>失败的正文<img src="x"></p>');
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    for (const name of ["a.png", "b.png", "c.png"]) await page.locator(`img[alt="${name}"]`).waitFor();
    assert.equal(await page.getByRole("button", { name: /百家作者/ }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.getByRole("combobox", { name: "二级分类" }).inputValue(), "数码");
    assert.equal(await storage(page, "marvento:retry-draft:sync-1700000000000045-45"), null);

    // The restored text fields become the autosave record; a reload keeps them without covers.
    await page.waitForFunction(() => localStorage.getItem("marvento:editor-autosave"));
    await page.getByRole("button", { name: "一键发布" }).click();
    await page.waitForURL(`${site.origin}/web/sync-log`);
    const [{ payload }] = await calls(page, "publish_content_to_connected_accounts");
    assert.deepEqual(await calls(page, "get_sync_log_retry_draft"), [{ logId: "sync-1700000000000045-45" }]);
    assert.deepEqual(payload.coverImages, retryDraft(LONG_TITLE).coverImages);
    await context.close();
  });

  test("a retry draft too large for local storage says so and stays on the page", async () => {
    const { context, page } = await openSyncLog();
    await page.evaluate(() => {
      // Fill the origin's storage to its last few bytes.
      let i = 0;
      for (let size = 512 * 1024; size >= 16; size = Math.floor(size / 2)) {
        const block = "x".repeat(size);
        for (;;) {
          try {
            localStorage.setItem(`filler-${i++}`, block);
          } catch {
            break;
          }
        }
      }
    });
    await page.locator('tr[data-log-id="sync-1700000000000045-45"]').getByRole("button", { name: "继续编辑" }).click();
    await page.getByText("该任务的文章内容（含封面图片）超出浏览器本地存储空间，无法带回编辑器继续编辑。").waitFor();
    assert.equal(page.url(), `${site.origin}/web/sync-log`);
    await context.close();
  });

  test("screenshot of the sync-log page", async () => {
    const { context, page } = await openSyncLog();
    const image = await screenshot(page, "sync-log");
    await assertPaintedBox(image, page.locator("tr[data-log-id]").first(), "the newest log row");
    await assertPaintedBox(image, page.getByRole("heading", { name: "同步日志" }), "the heading");
    await context.close();
  });
});

// ---- the editor keeps the user's work

const nav = (page, name) => page.locator("aside nav").getByRole("link", { name, exact: true });
const replaceQuestion = (page) => page.getByRole("dialog", { name: "替换编辑器中的内容？" });
const autosave = async (page) => JSON.parse((await storage(page, "marvento:editor-autosave")) ?? "null");
const pressed = (page, name) => page.getByRole("button", { name }).getAttribute("aria-pressed");

async function continueEditing(page, logId) {
  await nav(page, "同步日志").click();
  await page.locator(`tr[data-log-id="${logId}"]`).getByRole("button", { name: "继续编辑" }).click();
  await page.waitForURL((url) => url.pathname === "/web/editor");
}

describe("the editor keeps the user's work", () => {
  test("继续编辑 over typed work asks first: keeping it changes nothing, replacing restores the entry", async () => {
    const { context, page } = await openEditor({ ownerless: { accounts: [ZHIHU, BAIJIAHAO], syncLogs: manyLogs(45) } });
    const title = page.getByPlaceholder("文章标题...");
    const body = page.getByRole("textbox", { name: "正文" });
    await title.fill("我的新草稿尚未发布");
    await body.click();
    await page.keyboard.type("这是还没有发布的正文。");
    await page.waitForFunction(() => localStorage.getItem("marvento:editor-autosave")?.includes("这是还没有发布的正文。"));
    const typed = await autosave(page);

    await continueEditing(page, "sync-1700000000000045-45");
    const question = replaceQuestion(page);
    await question.waitFor();
    assert.equal(
      await question.getByTestId("replace-question-text").textContent(),
      `编辑器中未发布的文章「我的新草稿尚未发布」（11 字）将被失败记录中的「${LONG_TITLE.slice(0, 30)}」替换，当前内容无法找回。`,
    );
    // The work stands behind the question, as it was.
    assert.equal(await title.inputValue(), "我的新草稿尚未发布");
    await question.getByRole("button", { name: "保留当前内容" }).click();
    await question.waitFor({ state: "detached" });
    await page.waitForURL(`${site.origin}/web/editor`);
    assert.equal(await title.inputValue(), "我的新草稿尚未发布");
    assert.equal(await body.innerHTML(), "这是还没有发布的正文。");
    assert.equal(await page.locator('img[alt="a.png"]').count(), 0);
    assert.equal(await storage(page, "marvento:retry-draft:sync-1700000000000045-45"), null);
    // Written again after the answer, still the typed work.
    await page.waitForFunction((before) => JSON.parse(localStorage.getItem("marvento:editor-autosave") || "{}").savedAt > before, typed.savedAt);
    assert.deepEqual({ ...(await autosave(page)), savedAt: 0 }, { ...typed, savedAt: 0 });

    // The entry can still be continued, and this time the article is replaced.
    await continueEditing(page, "sync-1700000000000045-45");
    await question.waitFor();
    await question.getByRole("button", { name: "替换" }).click();
    await expectNotice(page, "success", "已从失败记录恢复编辑内容，可以直接修改后再次发布。");
    assert.equal(await title.inputValue(), LONG_TITLE.slice(0, 30));
    assert.equal(await body.innerHTML(), '<p>失败的正文<img src="x"></p>');
    for (const name of ["a.png", "b.png", "c.png"]) await page.locator(`img[alt="${name}"]`).waitFor();
    assert.equal(await pressed(page, /百家作者/), "true");
    await page.waitForFunction((title) => JSON.parse(localStorage.getItem("marvento:editor-autosave") || "{}").title === title, LONG_TITLE.slice(0, 30));

    // What the editor holds now is that same article: nothing to ask.
    await continueEditing(page, "sync-1700000000000045-45");
    await expectNotice(page, "success", "已从失败记录恢复编辑内容，可以直接修改后再次发布。");
    assert.equal(await replaceQuestion(page).count(), 0);
    for (const name of ["a.png", "b.png", "c.png"]) await page.locator(`img[alt="${name}"]`).waitFor();
    await context.close();
  });

  for (const viewport of [{ width: 1024, height: 768 }, VIEWPORT]) {
    test(`the question on a page load at ${viewport.width} × ${viewport.height}, with titles of 30 characters`, async () => {
      const { context, page } = await openPage("/web/sync-log", { ownerless: { accounts: [ZHIHU, BAIJIAHAO] } }, viewport);
      const typed = "一篇标题正好三十个字符的文章用来检查编辑器标题框能否完整显示";
      await page.evaluate(([typed, draft]) => {
        localStorage.setItem("marvento:editor-autosave", JSON.stringify({ title: typed, htmlContent: "<p>未发布的正文</p>", category: "", tags: [], coverLayout: "single", selectedAccountIds: [], savedAt: 1 }));
        localStorage.setItem("marvento:retry-draft:sync-1700000000000045-45", JSON.stringify(draft));
      }, [typed, retryDraft(LONG_TITLE)]);
      await page.goto(`${site.origin}/web/editor?retryLogId=sync-1700000000000045-45`);
      const question = replaceQuestion(page);
      await question.waitFor();
      assert.equal(await question.getByTestId("replace-question-text").textContent(), `编辑器中未发布的文章「${typed}」（6 字）将被失败记录中的「${LONG_TITLE.slice(0, 30)}」替换，当前内容无法找回。`);
      // The safe answer has the focus, and Escape gives it.
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "保留当前内容");
      const box = await question.boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height, "the question fits the window");
      const shot = await screenshot(page, `editor-replace-question-${viewport.width}`);
      await assertPaintedBox(shot, question, "the question");
      await page.keyboard.press("Escape");
      await question.waitFor({ state: "detached" });
      await page.waitForURL(`${site.origin}/web/editor`);
      assert.equal(await page.getByPlaceholder("文章标题...").inputValue(), typed);
      assert.equal(await storage(page, "marvento:retry-draft:sync-1700000000000045-45"), null);
      await context.close();
    });
  }

  const MIXED_TITLE = "发给知乎和头条的文章";
  const MIXED_ENTRY = syncLog({
    id: "sync-1700000000000050-50",
    articleTitle: MIXED_TITLE,
    status: "failure",
    statusMessage: "账号 头条作者 登录态校验失败：头条号登录已失效，请重新登录。",
    platform: "Toutiao",
    platformKey: "toutiao",
    accountId: TOUTIAO_EXPIRED.id,
    accountDisplayName: "头条作者",
    retryDraft: { ...retryDraft(MIXED_TITLE), accountIds: [ZHIHU.id, TOUTIAO_EXPIRED.id] },
  });
  const MIXED_AUTOSAVE = {
    title: MIXED_TITLE,
    htmlContent: "<p>正文</p>",
    category: "",
    tags: ["AI"],
    coverLayout: "single",
    selectedAccountIds: [ZHIHU.id, TOUTIAO_EXPIRED.id],
    savedAt: 1_700_000_000_000,
  };
  const putAutosave = (page, record) => page.evaluate((record) => localStorage.setItem("marvento:editor-autosave", JSON.stringify(record)), record);

  // Each way a selection comes back: the account list loaded before the restore or after it.
  const RESTORES = [
    {
      how: "继续编辑 of a failed job",
      async restore(page, { entry }) {
        await page.locator("tr[data-log-id]").first().waitFor();
        await page.locator(`tr[data-log-id="${entry.id}"]`).getByRole("button", { name: "继续编辑" }).click();
        await page.waitForURL(`${site.origin}/web/editor`);
        await expectNotice(page, "success", "已从失败记录恢复编辑内容，可以直接修改后再次发布。");
      },
    },
    {
      how: "the autosave record, opened from the side navigation",
      async restore(page, { record }) {
        await page.locator("tr[data-log-id]").first().waitFor();
        await putAutosave(page, record);
        await nav(page, "创作").click();
        await expectNotice(page, "success", "已自动恢复上一次未完成的编辑内容。");
      },
    },
    {
      how: "the autosave record, on a page load",
      async restore(page, { record }) {
        await putAutosave(page, record);
        await page.goto(`${site.origin}/web/editor`);
        await expectNotice(page, "success", "已自动恢复上一次未完成的编辑内容。");
      },
    },
  ];

  for (const [index, { how, restore }] of RESTORES.entries()) {
    test(`a selection restored by ${how} leaves the expired account out and publishes to the connected one`, async () => {
      const { context, page } = await openPage("/web/sync-log", { ownerless: { accounts: [ZHIHU, BAIJIAHAO, TOUTIAO_EXPIRED], syncLogs: [MIXED_ENTRY] } });
      await restore(page, { entry: MIXED_ENTRY, record: MIXED_AUTOSAVE });
      await page.getByRole("button", { name: /知乎作者/, pressed: true }).waitFor();
      assert.equal(await pressed(page, /头条作者/), "false");
      assert.equal(await pressed(page, /百家作者/), "false");
      await toast(page).getByText("1 个账号当前不可发布，已取消勾选。").waitFor();
      await screenshot(page, `editor-restored-selection-${index + 1}`);
      await page.getByRole("button", { name: "一键发布" }).click();
      await page.waitForURL(`${site.origin}/web/sync-log`);
      assert.deepEqual((await calls(page, "publish_content_to_connected_accounts")).map(({ payload }) => payload.accountIds), [[ZHIHU.id]]);
      await context.close();
    });
  }

  // Zhihu connected alone, Toutiao and Baijiahao expired: what comes back names only accounts that
  // cannot publish, and the one that can is not ticked in their place, then or later.
  const BAIJIAHAO_EXPIRED = { ...BAIJIAHAO, status: "expired", statusMessage: "百家号登录已失效，请重新登录。" };
  const TOUTIAO_TITLE = "只发给头条的文章";
  const TOUTIAO_ENTRY = syncLog({
    id: "sync-1700000000000051-51",
    articleTitle: TOUTIAO_TITLE,
    status: "failure",
    statusMessage: "账号 头条作者 登录态校验失败：头条号登录已失效，请重新登录。",
    platform: "Toutiao",
    platformKey: "toutiao",
    accountId: TOUTIAO_EXPIRED.id,
    accountDisplayName: "头条作者",
    retryDraft: { ...retryDraft(TOUTIAO_TITLE), accountIds: [TOUTIAO_EXPIRED.id] },
  });
  const EXPIRED_AUTOSAVE = { ...MIXED_AUTOSAVE, title: TOUTIAO_TITLE, selectedAccountIds: [TOUTIAO_EXPIRED.id, BAIJIAHAO_EXPIRED.id] };
  // Left out by each restore, in the order above: the draft names Toutiao, the record both.
  const LEFT_OUT = [1, 2, 2];

  for (const [index, { how, restore }] of RESTORES.entries()) {
    test(`restored by ${how}, a selection that keeps no account ticks none in its place, also when the list changes later`, async () => {
      const { context, page } = await openPage("/web/sync-log", { ownerless: { accounts: [ZHIHU, BAIJIAHAO_EXPIRED, TOUTIAO_EXPIRED], syncLogs: [TOUTIAO_ENTRY] } });
      await restore(page, { entry: TOUTIAO_ENTRY, record: EXPIRED_AUTOSAVE });
      await toast(page).getByText(`${LEFT_OUT[index]} 个账号当前不可发布，已取消勾选。`).waitFor();
      const zhihu = page.getByRole("button", { name: /知乎作者/ });
      assert.equal(await zhihu.getAttribute("aria-pressed"), "false");
      // A later list, as an account's re-check sends it.
      await page.evaluate((id) => {
        const standIn = window.__MARVENTO_STAND_IN__;
        standIn.state.accounts.find((a) => a.id === id).displayName = "知乎作者（已刷新）";
        standIn.emitAccounts();
      }, ZHIHU.id);
      await page.getByRole("button", { name: /知乎作者（已刷新）/ }).waitFor();
      assert.equal(await zhihu.getAttribute("aria-pressed"), "false");
      await page.getByRole("button", { name: "一键发布" }).click();
      await expectNotice(page, "error", "请在右侧勾选至少一个发布账号。");
      assert.deepEqual(await calls(page, "publish_content_to_connected_accounts"), []);
      await context.close();
    });
  }
});

// ---- the window sizes and the texts that users with real accounts have

const WINDOW_SIZES = [
  { width: 1024, height: 768 },
  { width: 1440, height: 960 },
];
const LONG = {
  zhihuName: "知乎专栏作者长长长长长长长长长长的昵称二十五个字",
  toutiaoName: "头条作者一个非常非常长的昵称用于测试截断",
  baijiahaoName: "百家号作者的名字特别特别长一共有三十个字符用于测试截断效果了",
  title: "一篇标题正好三十个字符的文章用来检查编辑器标题框能否完整显示",
  otherTitle: "多账号矩阵运营的第一周复盘：从选题到发布的完整流程与工具清单",
  expired: "头条号登录态已失效，请重新登录账号。",
  // A platform's answer with a long address in it, which has no place to wrap.
  message:
    "百家号资料接口返回异常：账号近期存在异常登录行为，平台要求完成手机号验证后才能继续使用发文接口，详情见 https://baijiahao.baidu.com/builder/rc/home?app_id=1700000000000000002&from=verification",
};
const LONG_ACCOUNTS = [
  account({ id: "zhihu-1700000000000011", displayName: LONG.zhihuName }),
  account({
    id: "baijiahao-1700000000000012",
    platform: "Baijiahao",
    platformKey: "baijiahao",
    displayName: LONG.baijiahaoName,
    accountId: "bjh12",
    status: "verification_required",
    statusMessage: LONG.message,
    loginUrl: "https://baijiahao.baidu.com/builder/theme/bjh/login",
  }),
  account({
    id: "toutiao-1700000000000013",
    platform: "Toutiao",
    platformKey: "toutiao",
    displayName: LONG.toutiaoName,
    accountId: "tt13",
    status: "expired",
    statusMessage: LONG.expired,
    loginUrl: "https://mp.toutiao.com/auth/page/login",
  }),
];
const LONG_LOGS = [
  syncLog({
    id: "sync-1700000000000104-4",
    articleTitle: LONG.title,
    status: "failure",
    statusMessage: "百家号返回：该账号需要验证通过才可发文，请完成人工验证后重试。",
    platform: "Baijiahao",
    platformKey: "baijiahao",
    accountId: LONG_ACCOUNTS[1].id,
    accountDisplayName: LONG.baijiahaoName,
    retryDraft: retryDraft(LONG.title),
    updatedAt: 1_700_000_000,
  }),
  syncLog({
    id: "sync-1700000000000103-3",
    articleTitle: LONG.otherTitle,
    status: "processing",
    statusMessage: "头条号发布任务正在等待平台编辑器加载封面与正文，已重试 2 次，若 180 秒内仍未完成将自动标记为同步失败。",
    platform: "Toutiao",
    platformKey: "toutiao",
    accountId: LONG_ACCOUNTS[2].id,
    accountDisplayName: LONG.toutiaoName,
    updatedAt: 1_699_999_940,
  }),
  syncLog({
    id: "sync-1700000000000102-2",
    articleTitle: LONG.title,
    operation: "draft",
    statusMessage: "知乎草稿已保存：https://zhuanlan.zhihu.com/p/1700000000000000000000000000000000000102/edit",
    accountId: LONG_ACCOUNTS[0].id,
    accountDisplayName: LONG.zhihuName,
    updatedAt: 1_699_999_880,
  }),
  syncLog({
    id: "sync-1700000000000101-1",
    articleTitle: LONG.otherTitle,
    status: "failure",
    statusMessage: LONG.message,
    platform: "Baijiahao",
    platformKey: "baijiahao",
    accountId: LONG_ACCOUNTS[1].id,
    accountDisplayName: LONG.baijiahaoName,
    retryDraft: retryDraft(LONG.otherTitle),
    updatedAt: 1_699_999_820,
  }),
];

/**
 * What goes wrong first when a window is narrow: the page scrolls sideways, a badge wraps, a long
 * text takes more than two lines or is cut without its whole text at hand.
 */
function layoutFaults([longTexts, BADGE_TEXTS]) {
  const faults = [];
  const main = document.querySelector("main");
  if (document.scrollingElement.scrollWidth !== window.innerWidth) faults.push(`the page is ${document.scrollingElement.scrollWidth} px wide`);
  if (main.scrollWidth > main.clientWidth) faults.push(`the main area scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);
  const lineHeight = (el) => parseFloat(getComputedStyle(el).lineHeight);
  const badges = [...document.querySelectorAll("main span")].filter((el) => BADGE_TEXTS.includes(el.textContent.trim()));
  if (BADGE_TEXTS.length > 0 && badges.length === 0) faults.push("no status badge");
  for (const badge of badges) {
    const style = getComputedStyle(badge);
    const oneLine = lineHeight(badge) + parseFloat(style.paddingTop) + parseFloat(style.paddingBottom) + 2;
    if (badge.getBoundingClientRect().height > oneLine) faults.push(`the badge "${badge.textContent}" wraps`);
  }
  const shown = [...document.querySelectorAll("main *")].filter((el) => longTexts.includes(el.textContent) && el.children.length === 0);
  for (const text of longTexts) if (!shown.some((el) => el.textContent === text)) faults.push(`"${text}" is not shown`);
  for (const el of shown) {
    const lines = Math.round(el.getBoundingClientRect().height / lineHeight(el));
    if (lines > 2) faults.push(`"${el.textContent}" takes ${lines} lines`);
    if (el.title !== el.textContent && el.closest("[title]")?.title !== el.textContent) faults.push(`"${el.textContent}" has no title`);
  }
  return faults;
}

/**
 * Every control of the rows, brought into view by scrolling the main area only: it must lie in the
 * viewport and be what a click at its centre hits.
 */
function unreachableControls(selector) {
  const main = document.querySelector("main");
  const faults = [];
  for (const control of document.querySelectorAll(selector)) {
    const before = control.getBoundingClientRect();
    main.scrollTop += before.top - window.innerHeight / 2;
    const box = control.getBoundingClientRect();
    const name = control.getAttribute("aria-label") || control.textContent;
    if (box.width === 0 || box.left < 0 || box.top < 0 || box.right > window.innerWidth || box.bottom > window.innerHeight) {
      faults.push(`${name} lies at ${Math.round(box.left)},${Math.round(box.top)}–${Math.round(box.right)},${Math.round(box.bottom)}`);
      continue;
    }
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    if (!control.contains(hit)) faults.push(`${name} is covered by ${hit?.outerHTML.slice(0, 80)}`);
  }
  main.scrollTop = 0;
  return faults;
}

/** Tabs from `start` until every control was focused; each must show where it stands, nothing scrolled sideways. */
async function tabThrough(page, start, selector) {
  await page.evaluate((selector) => {
    window.__tabbed = [];
    document.querySelectorAll(selector).forEach((control, i) => (control.dataset.probe = String(i)));
    document.addEventListener("focusin", (event) => {
      const control = event.target;
      if (!control.dataset?.probe) return;
      const box = control.getBoundingClientRect();
      const sideways = [];
      for (let el = control.parentElement; el; el = el.parentElement) if (el.scrollLeft !== 0) sideways.push(el.tagName);
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      window.__tabbed.push({ probe: control.dataset.probe, shown: control.contains(hit), sideways });
    });
  }, selector);
  const total = await page.locator(selector).count();
  await start.focus();
  for (let presses = 0; presses < 80; presses += 1) {
    await page.keyboard.press("Tab");
    if (new Set((await page.evaluate(() => window.__tabbed)).map((t) => t.probe)).size === total) break;
  }
  const tabbed = await page.evaluate(() => window.__tabbed);
  assert.deepEqual(tabbed.map((t) => t.probe), [...Array(total).keys()].map(String), "every control in order");
  for (const t of tabbed) assert.deepEqual({ shown: t.shown, sideways: t.sideways }, { shown: true, sideways: [] }, `control ${t.probe}`);
}

const BADGE_TEXTS = ["已连接", "需验证", "校验中", "已失效", "成功", "进行中", "失败"];

const SIZE_CASES = [
  {
    page: "accounts",
    async open(viewport) {
      const opened = await openPage("/web/accounts", { ownerless: { accounts: LONG_ACCOUNTS } }, viewport);
      await opened.page.locator("[data-account-id]").first().waitFor();
      return opened;
    },
    longTexts: [LONG.zhihuName, LONG.toutiaoName, LONG.baijiahaoName, LONG.message],
    controls: "[data-account-id] button, [data-account-id] a",
    start: (page) => page.getByPlaceholder("搜索平台、账号或状态..."),
  },
  {
    page: "sync-log",
    async open(viewport) {
      const opened = await openPage("/web/sync-log", { ownerless: { accounts: LONG_ACCOUNTS, syncLogs: LONG_LOGS } }, viewport);
      await opened.page.locator("[data-log-id]").first().waitFor();
      return opened;
    },
    longTexts: [LONG.title, LONG.otherTitle, LONG.zhihuName, LONG.toutiaoName, LONG.baijiahaoName, LONG.message],
    controls: "[data-log-id] button",
    start: (page) => page.getByRole("button", { name: "刷新日志" }),
  },
  {
    page: "editor",
    async open(viewport) {
      const opened = await openPage("/web/editor", { ownerless: { accounts: LONG_ACCOUNTS } }, viewport);
      await opened.page.getByRole("button", { name: new RegExp(LONG.toutiaoName) }).waitFor();
      await opened.page.getByPlaceholder("文章标题...").fill(LONG.title);
      return opened;
    },
    // An account that cannot publish says why, with the account's own message.
    longTexts: [LONG.zhihuName, LONG.toutiaoName, LONG.baijiahaoName, LONG.expired, LONG.message],
    controls: "button[aria-pressed]",
    start: (page) => page.getByRole("link", { name: "去账号页添加账号" }),
  },
];

describe("the pages at the window sizes users have, with long names and titles", () => {
  for (const viewport of WINDOW_SIZES) {
    for (const { page: name, open, longTexts, controls, start } of SIZE_CASES) {
      test(`${name} at ${viewport.width} × ${viewport.height}`, async () => {
        const { context, page } = await open(viewport);
        await page.waitForTimeout(600); // entrance animations
        const faults = [
          ...(await page.evaluate(layoutFaults, [longTexts, name === "editor" ? [] : BADGE_TEXTS])),
          ...(await page.evaluate(unreachableControls, controls)),
        ];
        if (name === "editor") {
          const title = page.getByPlaceholder("文章标题...");
          for (const text of [LONG.title, "W".repeat(30)]) {
            await title.fill(text);
            const { scrollWidth, clientWidth } = await title.evaluate((el) => ({ scrollWidth: el.scrollWidth, clientWidth: el.clientWidth }));
            if (scrollWidth > clientWidth) faults.push(`the title "${text}" needs ${scrollWidth} px of ${clientWidth}`);
          }
          await title.fill(LONG.title);
        }
        assert.deepEqual(faults, []);
        // Only connected accounts can be chosen in the editor: the others are no tab stops.
        await tabThrough(page, start(page), name === "editor" ? `${controls}:not(:disabled)` : controls);
        await page.evaluate(() => {
          document.activeElement?.blur();
          document.querySelector("main").scrollTop = 0;
        });
        await screenshot(page, `${name}-${viewport.width}`);
        // Where the editor's side panel stands below the writing card, its account list too.
        const accounts = page.locator("section", { has: page.getByRole("heading", { name: "添加账号" }) });
        if (name === "editor" && !(await accounts.evaluate((el) => el.getBoundingClientRect().bottom <= window.innerHeight))) {
          await accounts.evaluate((el) => el.scrollIntoView({ block: "start" }));
          await screenshot(page, `${name}-${viewport.width}-accounts`);
        }
        await context.close();
      });
    }
  }
});

describe("the editor's buttons keep their place when the notice changes", () => {
  const lineCount = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
  };

  for (const viewport of [...WINDOW_SIZES, { width: 1440, height: 900 }]) {
    test(`at ${viewport.width} × ${viewport.height}: idle, errors of one and two lines, and one longer than the box`, async () => {
      const { context, page } = await openPage("/web/editor", { ownerless: { accounts: [ZHIHU] } }, viewport);
      await page.getByRole("button", { name: /知乎作者/, pressed: true }).waitFor();
      await expectNotice(page, "idle", "完善文章后可先预览效果，再执行一键发布；发布开始后可在同步日志页面查看实时状态。");
      await page.getByPlaceholder("文章标题...").fill("按钮不该移动");
      await page.getByRole("textbox", { name: "正文" }).click();
      await page.keyboard.type("正文");
      const buttons = ["预览", "一键清空", "一键发布"].map((name) => page.getByRole("button", { name, exact: true }));
      // The panel in view, as a user scrolls to it where it stands below the writing card.
      await page.locator("section", { has: buttons[0] }).evaluate((el) => el.scrollIntoView({ block: "center" }));
      await page.waitForTimeout(600); // entrance animations
      const places = () => Promise.all(buttons.map((button) => button.boundingBox()));
      const idle = await places();
      await screenshot(page, `editor-buttons-${viewport.width}x${viewport.height}-idle`);

      // Errors measured in lines of this width's notice: a short one, one and a half lines, six lines.
      const perLine = await notice(page).evaluate((el) => {
        const style = getComputedStyle(el);
        return Math.floor((el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) / parseFloat(style.fontSize));
      });
      const words = `账号 知乎作者 登录态校验失败：${"知乎登录态已失效，请重新登录账号。".repeat(40)}`;
      for (const { lines, length } of [
        { lines: 1, length: 10 },
        { lines: 2, length: Math.round(perLine * 1.5) },
        { lines: 6, length: perLine * 6 },
      ]) {
        const error = words.slice(0, length);
        await page.evaluate((text) => window.__MARVENTO_STAND_IN__.setFailure("publish_content_to_connected_accounts", text), error);
        await buttons[2].click();
        await expectNotice(page, "error", error);
        const shown = await notice(page).evaluate(lineCount);
        // Where a line breaks depends on punctuation: the long one only needs to be well past the box.
        assert.ok(lines === 6 ? shown >= 5 : shown === lines, `the error of ${length} characters takes ${shown} lines, not ${lines}`);
        assert.deepEqual(await places(), idle, `with an error of ${lines} lines`);
        if (lines === 2) {
          const shot = await screenshot(page, `editor-buttons-${viewport.width}x${viewport.height}-error`);
          for (const [i, button] of buttons.entries()) await assertPaintedBox(shot, button, `button ${i + 1}`);
        }
      }
      // A message longer than the notice's room can still be read whole.
      const { scrollHeight, clientHeight } = await notice(page).evaluate((el) => ({ scrollHeight: el.scrollHeight, clientHeight: el.clientHeight }));
      assert.ok(scrollHeight > clientHeight, "the long error scrolls inside the notice");
      await notice(page).evaluate((el) => (el.scrollTop = el.scrollHeight));
      assert.ok(await notice(page).evaluate((el) => el.scrollTop > 0), "and can be scrolled to its end");
      await context.close();
    });
  }
});
