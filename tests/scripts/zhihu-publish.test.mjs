// The Zhihu publish automation against the column editor stand-in (tests/sites/zhihu): what
// reaches the editor's server, the calls back to the program, every outcome the automation
// tells apart, and configurations it must survive.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { startSites, sitesAvailable } from "../sites/support/sites.mjs";
import { REPO_ROOT, buildScript } from "./support/build.mjs";
import { launchChromium, openScriptPage } from "./support/chromium.mjs";
import {
  CLASSIC,
  HANDLER_NAMES_JS,
  MUTATIONS,
  SIDE_BY_SIDE,
  articleRan,
  assertNoArticleCalls,
  everyHandlerArticle,
  handlerCode,
} from "./support/hostile-markup.mjs";
import { ceiling, settlesWithin } from "./support/time.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./support/webkit.mjs";

const run = promisify(execFile);
const EDITOR = "https://zhuanlan.zhihu.com/write";
const RESULT = "report_zhihu_publish_result";
const PUBLISHED = /^https:\/\/zhuanlan\.zhihu\.com\/p\/\d+$/;
const DRAFT_EDIT = /^https:\/\/zhuanlan\.zhihu\.com\/p\/\d+\/edit$/;

const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");
const COVER_BYTES = readFileSync(path.join(REPO_ROOT, "tests/sites/images/public/images.marvento.test/article/photo-1.jpg"));
const COVER = {
  name: "封面 cover.jpg",
  mimeType: "image/jpeg",
  bytesBase64: COVER_BYTES.toString("base64"),
  imageHash: md5(COVER_BYTES),
};
const COVER_RECORD = { md5: md5(COVER_BYTES), size: COVER_BYTES.length, type: "image/jpeg", name: "封面 cover.jpg" };

const TITLE = '知乎专栏："引号" & <尖括号> 测试';
const HTML = [
  "<h2>前言</h2>",
  '<p>第一段 "引号" &amp; <b>粗体</b> \\ 反斜杠</p>',
  '<p>Second paragraph with <a href="https://images.marvento.test/article/">a link</a>.</p>',
  '<img src="https://images.marvento.test/article/chart.png" alt="图表">',
  "<ul><li>要点一</li><li>要点二</li></ul>",
  "<p>结尾<br>换行之后</p>",
].join("");
const TEXT_LINES = ["前言", '第一段 "引号" & 粗体 \\ 反斜杠', "Second paragraph with a link.", "要点一", "要点二", "结尾", "换行之后"];
const BLOCKS = [
  { type: "text", text: "前言" },
  { type: "text", text: '第一段 "引号" & 粗体 \\ 反斜杠' },
  { type: "text", text: "Second paragraph with a link." },
  { type: "image", src: "https://images.marvento.test/article/chart.png" },
  ...TEXT_LINES.slice(3).map((text) => ({ type: "text", text })),
];

// An article that says what the platform says when it refuses, and what it shows a signed-out
// browser; one that says what it says on success. `lines` are the article's own.
const SAYS_FAILED = {
  title: "发布失败：标题不能为空时请先登录知乎",
  lines: ["正文错误，请填写后重试，保存失败。", "登录知乎前需要安全验证。"],
  html: '<p role="alert" class="Toast">正文错误，请填写后重试，保存失败。</p><p>登录知乎前需要安全验证。</p>',
};
const SAYS_PUBLISHED = {
  title: "草稿已保存：保存成功",
  lines: ["发布成功，文章已发布，发布完成。"],
  html: '<p role="status" class="Message">发布成功，文章已发布，发布完成。</p>',
};

const ACCOUNT_ID = "zhihu-1765843200000000";
const LOG_ID = "sync-1765843200123456-7";

function configFor(overrides = {}) {
  return {
    accountId: ACCOUNT_ID,
    autorun: true,
    coverImages: [],
    debug: false,
    htmlContent: HTML,
    keepWindowOpen: false,
    logId: LOG_ID,
    mode: "publish",
    title: TITLE,
    ...overrides,
  };
}

const STEPS = {
  cover: { cover: "步骤 1/4：正在上传知乎封面图…" },
  title: { true: "步骤 2/4：正在填写知乎标题…", false: "步骤 1/3：正在填写知乎标题…" },
  body: { true: "步骤 3/4：正在写入知乎正文…", false: "步骤 2/3：正在写入知乎正文…" },
  publish: { true: "步骤 4/4：正在执行知乎发布流程…", false: "步骤 3/3：正在执行知乎发布流程…" },
  draft: { true: "步骤 4/4：已定位知乎保存草稿按钮，正在提交…", false: "步骤 3/3：已定位知乎保存草稿按钮，正在提交…" },
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const short = (command) => command.replace(/^report_zhihu_(publish_)?/, "").replace("debug_snapshot", "snapshot");

// [kind, stage] of every call in arrival order; the result as ["result", status].
function trail(page) {
  return page.calls.map((call) => {
    const payload = call.args.payload;
    const kind = short(call.command);
    return [kind, kind === "result" ? payload.status : payload.stage];
  });
}

const browsers = [
  {
    name: "chromium",
    available: () => true,
    closesAfterPush: true,
    async start() {
      this.browser = await launchChromium();
    },
    async stop() {
      await this.browser?.close();
    },
    async open(options) {
      const opened = await openScriptPage(this.browser, { ...options, clock: true });
      // Page time stands still while the page waits for the stand-in, so a slow machine
      // cannot run a page-side time limit out during a request.
      let inflight = 0;
      const done = () => (inflight = Math.max(0, inflight - 1));
      opened.page.on("request", () => (inflight += 1));
      opened.page.on("requestfinished", done);
      opened.page.on("requestfailed", done);
      opened.idle = async () => {
        for (const until = Date.now() + ceiling(5000); inflight > 0 && Date.now() < until; ) await sleep(5);
      };
      return opened;
    },
    // Page time runs in steps; the stand-in's real answers arrive between them.
    async waitFor(page, command, { simulatedMs = 240000, predicate } = {}) {
      for (let spent = 0; spent <= simulatedMs; spent += 1000) {
        const found = page.calls.find((call) => call.command === command && (!predicate || predicate(call)));
        if (found) return found;
        await page.idle();
        await page.page.clock.runFor(1000);
        await sleep(10);
      }
      throw new Error(`no ${command} within ${simulatedMs} ms of page time (calls: ${trail(page).join(" ")})`);
    },
    async pass(page, ms) {
      await page.idle();
      await page.page.clock.runFor(ms);
      await sleep(50);
    },
  },
  {
    name: "webkit",
    available: webkitAvailable,
    closesAfterPush: false,
    async start() {},
    async stop() {},
    open(options) {
      return openScriptPageWebKit({ ...options, visible: false });
    },
    waitFor(page, command, { simulatedMs = 90000, predicate } = {}) {
      return page.waitForCall(command, { timeout: simulatedMs, predicate });
    },
    pass: (page, ms) => sleep(ms),
  },
];


describe("Zhihu publish automation", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });

  const prepare = async (write = {}) => {
    await sites.control.reset();
    await sites.control.setState("zhihu", { write });
  };

  // shared: the stand-in as the suite prepared it, for runs side by side.
  async function openJob(browser, { config = configFor(), write = {}, answer, shared = false } = {}) {
    if (!shared) await prepare(write);
    const script = buildScript("zhihu-publish", config);
    const page = await browser.open({ url: EDITOR, script, answer });
    return { page, script };
  }

  const records = (kind) => sites.control.records("zhihu", kind).then((list) => list.map((r) => r.data));

  function assertPayloadIds(page) {
    for (const call of page.calls) {
      assert.equal(call.args.payload.accountId, ACCOUNT_ID, call.command);
      assert.equal(call.args.payload.logId, LOG_ID, call.command);
    }
  }

  for (const browser of browsers) {
    describe(browser.name, { skip: !browser.available() && `${browser.name} runner not available` }, () => {
      before(() => browser.start());
      after(() => browser.stop());

      for (const mode of ["publish", "draft"]) {
        for (const withCover of [true, false]) {
          test(`${mode} ${withCover ? "with" : "without"} a cover: the editor receives the article, the calls come in order`, async () => {
            const config = configFor({ mode, coverImages: withCover ? [COVER] : [] });
            const { page, script } = await openJob(browser, { config });
            try {
              // What the page-load hook does: the same text once more in this document.
              await page.evaluate(script);
              assert.equal(await page.evaluate("window.__MARVENTO_ZH_DEBUG_LOGS__.filter((e) => e.step === 'debug:api-ready').length"), 1);

              const result = await browser.waitFor(page, RESULT);
              await browser.pass(page, 400);
              // WebKit refuses a script's close once the page pushed a history entry (the
              // published article address); the program closes the window itself then.
              if (browser.closesAfterPush || mode === "draft") {
                assert.ok(await settlesWithin(page.closed, ceiling(120000)), "the script closes its window after the result");
              } else {
                assert.deepEqual(
                  await page.evaluate("[history.length > 1, window.__MARVENTO_ZH_DEBUG_LOGS__.some((e) => e.step === 'report:ok')]"),
                  [true, true],
                );
              }
              await browser.pass(page, 1500);

              const expectedTrail = [
                ["snapshot", "run-start"],
                ...(withCover
                  ? [["progress", "cover"], ["snapshot", "cover-start"], ["snapshot", "cover-file-assigned"], ["snapshot", "cover-uploaded"]]
                  : []),
                ["progress", "title"],
                ["progress", "body"],
                ["snapshot", "body-complete"],
                ["progress", "action"],
                ["snapshot", "result-detected"],
                ["result", "success"],
              ];
              assert.deepEqual(trail(page), expectedTrail);
              assertPayloadIds(page);

              const progress = page.calls.filter((c) => c.command === "report_zhihu_publish_progress").map((c) => c.args.payload.statusMessage);
              const key = String(withCover);
              assert.deepEqual(progress, [
                ...(withCover ? [STEPS.cover.cover] : []),
                STEPS.title[key],
                STEPS.body[key],
                STEPS[mode][key],
              ]);
              const snapshot = (stage) => page.calls.find((c) => c.args.payload.stage === stage && c.command.endsWith("snapshot")).args.payload;
              const plainLength = TEXT_LINES.join("\n").length;
              assert.deepEqual(snapshot("run-start").details, { titleLength: TITLE.length, bodyLength: plainLength, coverCount: withCover ? 1 : 0 });
              assert.equal(snapshot("body-complete").details.expectedLength, plainLength);
              if (withCover) {
                const uploaded = snapshot("cover-uploaded").details;
                assert.equal(uploaded.mode, "dom-upload");
                assert.equal(uploaded.previewSrc, `https://pic1.zhimg.com/v2-${COVER.imageHash}.png`);
                assert.deepEqual(snapshot("cover-file-assigned").details.assignedFile, {
                  name: COVER.name,
                  type: COVER.mimeType,
                  imageHash: COVER.imageHash,
                });
              }

              const payload = result.args.payload;
              assert.equal(payload.resultType, mode);
              if (mode === "publish") {
                assert.match(payload.url, PUBLISHED);
                assert.equal(payload.publishedUrl, payload.url);
                assert.equal(payload.statusMessage, "发布成功");
                // The published view's window title holds the article's title: it is left out.
                assert.equal(payload.title, "- 知乎");
              } else {
                assert.match(payload.url, DRAFT_EDIT);
                assert.equal(payload.publishedUrl, payload.url);
                assert.equal(payload.statusMessage, "知乎草稿保存成功。");
              }
              // The page's text is the platform's, the article left out.
              assert.ok(payload.bodyText.length > 0 && payload.bodyText.length <= 8000);
              for (const line of [TITLE, ...TEXT_LINES]) assert.ok(!payload.bodyText.includes(line), `${line} in ${payload.bodyText}`);

              // What the editor's server got, not what the script claims.
              const published = await records("publish");
              assert.equal(published.length, mode === "publish" ? 1 : 0, "published exactly once");
              // A draft is what the server holds last, from an autosave or from the click's own
              // save: the script reports at the draft's address, and the window closes on that
              // result, on a busy machine before the click's save got through.
              const saves = (await sites.control.records("zhihu")).filter((r) => r.kind === "autosave" || r.kind === "draft");
              const received = mode === "publish" ? published[0] : saves.at(-1)?.data;
              assert.ok(received, `the editor saved a ${mode}`);
              assert.equal(received.title, TITLE);
              assert.deepEqual(received.blocks, BLOCKS);
              assert.deepEqual(received.cover, withCover ? COVER_RECORD : null);
              assert.deepEqual(received.decoysClicked, []);
              if (withCover) assert.deepEqual(await records("cover-upload"), [COVER_RECORD]);
              assert.deepEqual(await records("image-register"), []);
            } finally {
              await page.close();
            }
          });
        }
      }

      test("keepWindowOpen keeps the window after the result; a draft whose article says the platform refused is saved", async () => {
        const config = configFor({ mode: "draft", keepWindowOpen: true, title: SAYS_FAILED.title, htmlContent: SAYS_FAILED.html });
        const { page } = await openJob(browser, { config });
        try {
          const result = await browser.waitFor(page, RESULT);
          const payload = result.args.payload;
          assert.equal(payload.status, "success", payload.statusMessage);
          assert.equal(payload.statusMessage, "知乎草稿保存成功。");
          // Still on the editor: the article is on the page, and not in its text.
          for (const line of [SAYS_FAILED.title, ...SAYS_FAILED.lines]) assert.ok(!payload.bodyText.includes(line), `${line} in ${payload.bodyText}`);
          await browser.pass(page, 2000);
          assert.equal(await settlesWithin(page.closed, 500), false);
          assert.equal(await page.evaluate("window.__MARVENTO_ZH_DEBUG_LOGS__.some((e) => e.step === 'report:ok')"), true);
          const saved = (await sites.control.records("zhihu")).filter((r) => r.kind === "autosave" || r.kind === "draft").at(-1)?.data;
          assert.equal(saved.title, SAYS_FAILED.title);
          assert.deepEqual(saved.blocks, SAYS_FAILED.lines.map((text) => ({ type: "text", text })));
        } finally {
          await page.close();
        }
      });

      test("autorun false waits until the debug object starts the run, once", async () => {
        const { page } = await openJob(browser, { config: configFor({ autorun: false }) });
        try {
          await browser.pass(page, 6000);
          assert.deepEqual(page.calls, []);
          assert.deepEqual(
            await page.evaluate(
              "[window.__MARVENTO_ZH_DEBUG_LOGS__.some((e) => e.step === 'debug:autorun-disabled'), typeof window.__MARVENTO_ZH_DEBUG__.runPublish]",
            ),
            [true, "function"],
          );
          // The editor draws its title field on a page timer set once its start-up answer is read,
          // which a busy machine can leave until after the pass above: page time moves on until
          // the field is there.
          for (const until = Date.now() + ceiling(60000); ; ) {
            if (await page.evaluate("!!window.__MARVENTO_ZH_DEBUG__.findTitleInput()")) break;
            assert.ok(Date.now() < until, "the editor never drew its title field");
            await browser.pass(page, 200);
          }
          assert.deepEqual(page.calls, []);
          // The step log keeps the newest 500 entries in the same array.
          assert.deepEqual(
            await page.evaluate(`(() => {
              const logs = window.__MARVENTO_ZH_DEBUG_LOGS__;
              for (let i = 0; i < 600; i += 1) window.__MARVENTO_ZH_DEBUG__.findTitleInput();
              return [logs === window.__MARVENTO_ZH_DEBUG_LOGS__, logs.length, logs[0].step, logs.at(-1).step];
            })()`),
            [true, 500, "title:selector-hit", "title:selector-hit"],
          );
          await page.evaluate("window.__MARVENTO_ZH_DEBUG__.runPublish(); window.__MARVENTO_ZH_DEBUG__.runPublish(); 0");
          const result = await browser.waitFor(page, RESULT);
          assert.equal(result.args.payload.status, "success");
          assert.equal(page.calls.filter((c) => c.args.payload.stage === "run-start").length, 1);
          assert.equal((await records("publish")).length, 1);
        } finally {
          await page.close();
        }
      });
    });
  }

  // Article markup that would run in the editor's page, each form in its own article after a
  // lead paragraph: nothing of it runs, and the bridge sees only the script's own calls.
  const LEAD_TEXT = "这篇正文的开头是一段普通文字，后面跟着不该运行的标记。";
  const LEAD = `<p>${LEAD_TEXT}</p>`;
  const forge = handlerCode(RESULT, { accountId: ACCOUNT_ID, logId: LOG_ID });
  const HOSTILE = [
    { name: "the classic payloads", html: LEAD + CLASSIC(forge).map((p) => `<p>${p.name}</p>${p.html}`).join("") },
    ...MUTATIONS(forge).map((p) => ({ name: `mutation XSS: ${p.name}`, html: LEAD + p.html })),
  ];
  const OWN_CALLS = [RESULT, "report_zhihu_publish_progress", "report_zhihu_debug_snapshot"];

  for (const browser of browsers) {
    const skip = !browser.available() && `${browser.name} runner not available`;
    describe(`${browser.name}: article markup that would run`, { skip, concurrency: SIDE_BY_SIDE[browser.name] }, () => {
      // The cases run side by side on one stand-in: each article has a title of its own, and
      // its record is told by it.
      const titles = new Set();
      before(async () => {
        await browser.start();
        await prepare();
      });
      after(() => browser.stop());
      after(async () => {
        const strays = (await records("publish")).filter((r) => !titles.has(r.title));
        assert.deepEqual(strays, [], "published under no case's title");
      });

      // The editor moves on to the published article: what it held is read from its record.
      const hostileRun = async (name, html) => {
        const title = `${TITLE}（${name}）`;
        titles.add(title);
        const { page } = await openJob(browser, { config: configFor({ title, htmlContent: html, keepWindowOpen: true }), shared: true });
        try {
          const result = (await browser.waitFor(page, RESULT)).args.payload;
          // Failed image loads and the like come after the result.
          await browser.pass(page, 1500);
          assert.equal(JSON.stringify(await articleRan(page)), "null", "an article handler ran");
          assertNoArticleCalls(page.calls, OWN_CALLS);
          assertPayloadIds(page);
          assert.equal(result.status, "success", result.statusMessage);
          assert.equal(result.statusMessage, "发布成功");
          assert.equal(page.calls.filter((c) => c.command === RESULT).length, 1);
          const published = (await records("publish")).filter((r) => r.title === title);
          assert.equal(published.length, 1);
          assert.deepEqual(published[0].blocks[0], { type: "text", text: LEAD_TEXT });
          assert.doesNotMatch(JSON.stringify(published[0]), /FORGED/);
        } finally {
          await page.close();
        }
      };
      for (const c of HOSTILE) {
        test(c.name, () => hostileRun(c.name, c.html));
      }
      const EVERY_HANDLER = "every event-handler attribute the engine knows";
      test(EVERY_HANDLER, async () => {
        const probe = await browser.open({ url: EDITOR });
        const names = await probe.evaluate(HANDLER_NAMES_JS).finally(() => probe.close());
        assert.ok(names.length > 60 && names.includes("onerror") && names.includes("onanimationstart"), names.join());
        await hostileRun(EVERY_HANDLER, LEAD + everyHandlerArticle(names, forge));
      });
    });
  }

  describe("outcomes (chromium, page clock)", () => {
    const chromium = browsers[0];
    before(() => chromium.start());
    after(() => chromium.stop());

    const cases = [
      {
        name: "the published article page without a message",
        write: { publishOutcome: "ok-silent" },
        status: "success",
        message: "知乎页面已跳转到正式文章页，推测文章已提交。",
        publishedUrl: PUBLISHED,
      },
      {
        name: "a page error text",
        article: SAYS_PUBLISHED,
        write: { publishOutcome: "error", publishErrorMessage: "文章包含不当内容，发布失败" },
        status: "failure",
        message: "文章包含不当内容，发布失败",
        snapshot: "result-detected",
      },
      {
        name: "only a draft saved while publishing",
        write: { publishOutcome: "draft-only" },
        status: "failure",
        message: "知乎仍停留在草稿编辑页，未完成发布。最近提示：草稿已保存",
        snapshot: "result-timeout",
      },
      {
        name: "nothing happens after the confirmation",
        write: { publishOutcome: "silent" },
        status: "failure",
        message: "知乎仍停留在草稿编辑页，未完成发布。请检查发布设置弹层是否还有未确认项。",
        snapshot: "result-timeout",
      },
      {
        name: "no publish control at all",
        write: { hidePublishButtons: true },
        status: "failure",
        message: "未找到知乎发布按钮。",
        snapshot: "run-error",
      },
      {
        name: "a draft save that shows nothing, at the draft's address since an autosave",
        config: { mode: "draft" },
        write: { draftSave: "silent" },
        status: "success",
        message: "知乎草稿保存成功。",
        publishedUrl: DRAFT_EDIT,
        snapshot: "result-detected",
      },
      {
        name: "a draft save that shows nothing",
        config: { mode: "draft" },
        write: { autosave: false, draftSave: "silent" },
        status: "failure",
        message: "知乎保存草稿在 60 秒内未返回明确结果。",
        snapshot: "result-timeout",
      },
      {
        name: "no draft button",
        config: { mode: "draft" },
        write: { hideDraftButton: true },
        status: "failure",
        message: "知乎保存草稿按钮 超时，请稍后重试。",
        snapshot: "wait-timeout",
      },
      {
        name: "signed out: the editor sends the browser to the sign-in page",
        write: { signedIn: false },
        status: "failure",
        message: "知乎标题输入框 超时，请稍后重试。",
        url: /^https:\/\/www\.zhihu\.com\/signin\?next=/,
        snapshot: "wait-timeout",
      },
      {
        name: "verification required",
        config: { coverImages: [COVER] },
        write: { verification: true },
        status: "failure",
        message: "知乎封面区域 超时，请稍后重试。",
        url: /^https:\/\/www\.zhihu\.com\/account\/unhuman\?/,
        snapshot: "wait-timeout",
      },
      {
        name: "a body the editor will not take",
        write: { pasteMode: "ignore", typing: false },
        status: "failure",
        message: "知乎正文写入不完整，当前内容和预期内容长度不匹配。",
        snapshot: "body-incomplete",
      },
      {
        name: "an empty title: the editor's own complaint",
        config: { title: "" },
        status: "failure",
        message: "请输入文章标题",
        snapshot: "result-detected",
      },
      {
        name: "a cover the page cannot upload, registered through the image API",
        config: { coverImages: [COVER] },
        write: { coverUpload: "fail" },
        status: "success",
        message: "发布成功",
        publishedUrl: PUBLISHED,
        snapshot: "cover-dom-upload-failed",
        imageRegister: true,
      },
      {
        name: "an image API that never confirms the cover",
        config: { coverImages: [COVER] },
        write: { coverUpload: "fail", imageApi: "pending" },
        status: "failure",
        message: `知乎封面上传校验超时，imageId=v2-${COVER.imageHash}。`,
        imageRegister: true,
      },
      {
        name: "an image API without an image id",
        config: { coverImages: [COVER] },
        write: { coverUpload: "fail", imageApi: "no-id" },
        status: "failure",
        message: "知乎封面注册接口未返回 image_id。",
        imageRegister: true,
      },
      {
        name: "an image API answering with an HTTP error",
        config: { coverImages: [COVER] },
        write: { coverUpload: "fail", imageApi: "http-error" },
        status: "failure",
        message: "知乎封面注册接口 失败，HTTP 500。",
        imageRegister: true,
      },
      {
        name: "an undecodable cover without a digest",
        config: { coverImages: [{ name: "x.png", mimeType: "image/png", bytesBase64: "not base64!", imageHash: "" }] },
        status: "failure",
        message: "知乎封面缺少 imageHash，无法调用上传接口。",
        snapshot: "cover-dom-upload-failed",
      },
      {
        name: "coverImages that is not a list counts as no cover",
        config: { coverImages: { name: "x" } },
        status: "success",
        message: "发布成功",
        progress: STEPS.title.false,
      },
    ];

    for (const c of cases) {
      test(c.name, async () => {
        const article = c.article && { title: c.article.title, htmlContent: c.article.html };
        const { page } = await openJob(chromium, { config: configFor({ ...article, ...c.config }), write: c.write });
        try {
          const result = await chromium.waitFor(page, RESULT);
          const payload = result.args.payload;
          if (c.article) {
            for (const line of [c.article.title, ...c.article.lines]) assert.ok(!payload.bodyText.includes(line), `${line} in ${payload.bodyText}`);
          }
          assert.equal(payload.status, c.status);
          assert.equal(payload.statusMessage, c.message);
          if (c.publishedUrl) assert.match(payload.publishedUrl, c.publishedUrl);
          else if (c.status === "failure") assert.equal(payload.publishedUrl, null);
          if (c.url) assert.match(payload.url, c.url);
          if (c.snapshot) assert.ok(trail(page).some(([kind, stage]) => kind === "snapshot" && stage === c.snapshot), `snapshot ${c.snapshot}`);
          if (c.progress) {
            const first = page.calls.find((call) => call.command === "report_zhihu_publish_progress");
            assert.equal(first.args.payload.statusMessage, c.progress);
          }
          if (c.imageRegister) {
            const registered = await records("image-register");
            assert.deepEqual(registered.map(({ imageHash, source }) => ({ imageHash, source })), [{ imageHash: COVER.imageHash, source: "article" }]);
          }
          assert.equal(page.calls.filter((call) => call.command === RESULT).length, 1);
          assertPayloadIds(page);
          // The lookalike controls stay untouched whatever happened.
          for (const saved of [...(await records("publish")), ...(await records("draft"))]) assert.deepEqual(saved.decoysClicked, []);
        } finally {
          await page.close();
        }
      });
    }

    test("a lossy paste is completed by typing the text after it", async () => {
      const { page } = await openJob(chromium, { write: { pasteMode: "partial" } });
      try {
        const result = await chromium.waitFor(page, RESULT);
        assert.equal(result.args.payload.status, "success");
        const [received] = await records("publish");
        const texts = received.blocks.filter((b) => b.type === "text").map((b) => b.text);
        // The typed text follows whatever the paste left, right at the caret.
        assert.equal(texts.join("\n"), "前言" + TEXT_LINES.join("\n"));
        assert.equal(await page.evaluate("window.__MARVENTO_ZH_DEBUG_LOGS__.some((e) => e.step === 'body:after-insertText')"), true);
      } finally {
        await page.close();
      }
    });

    test("the editor's Markdown notification is parsed and confirmed", async () => {
      const html = "<p># 小标题</p><p>- 列表项</p><p>正文一段。</p>";
      const { page } = await openJob(chromium, { config: configFor({ htmlContent: html }), write: { markdownPrompt: true } });
      try {
        const result = await chromium.waitFor(page, RESULT);
        assert.equal(result.args.payload.status, "success");
        assert.deepEqual(await records("markdown-parse"), [{ step: "parse" }, { step: "confirm" }]);
      } finally {
        await page.close();
      }
    });

    test("markup in the article runs nothing in the platform's page", async () => {
      const html = '<p>正文</p><img src="https://images.marvento.test/status/404" onerror="window.__articleMarkupRan = true">';
      const { page } = await openJob(chromium, { config: configFor({ htmlContent: html, autorun: false }) });
      try {
        await chromium.pass(page, 2000);
        await sleep(1000);
        assert.equal(await page.evaluate("window.__articleMarkupRan === true"), false);
        const probes = await sites.control.records("images", "request");
        assert.deepEqual(probes.filter((r) => r.data.path === "/status/404"), []);
      } finally {
        await page.close();
      }
    });

    test("a refused result leaves the window open and is not sent again", async () => {
      const answer = (command) => (command === RESULT ? { error: "No active publish session was found." } : { ok: "ok" });
      const { page } = await openJob(chromium, { answer });
      try {
        await chromium.waitFor(page, RESULT);
        await chromium.pass(page, 10000);
        assert.equal(await settlesWithin(page.closed, 300), false);
        assert.equal(page.calls.filter((call) => call.command === RESULT).length, 1);
        assert.equal(await page.evaluate("window.__MARVENTO_ZH_DEBUG_LOGS__.some((e) => e.step === 'report:error')"), true);
      } finally {
        await page.close();
      }
    });

    test("failing progress and snapshot calls do not stop the run", async () => {
      const answer = (command) => (command === RESULT ? { ok: "ok" } : { error: "Unexpected Zhihu publish progress callback window." });
      const { page } = await openJob(chromium, { answer });
      try {
        const result = await chromium.waitFor(page, RESULT);
        assert.equal(result.args.payload.status, "success");
        assert.equal((await records("publish")).length, 1);
      } finally {
        await page.close();
      }
    });
  });

  describe("the script as the program builds it", () => {
    // The builder's command-line face sits beside the script runner in the build tree.
    const besideRunner = process.env.MARVENTO_SCRIPT_RUNNER
      ? path.join(path.dirname(process.env.MARVENTO_SCRIPT_RUNNER), "marvento-script-tool")
      : "";
    const tool = process.env.MARVENTO_SCRIPT_TOOL || (besideRunner && existsSync(besideRunner) ? besideRunner : "");
    test("special characters in the configuration", { skip: !tool && "marvento-script-tool not found (MARVENTO_SCRIPT_TOOL)" }, async () => {
      const title = '引号 " 反斜杠 \\ 换行\n</script> \u2028 分隔 \u2029 中文标题';
      const escaped = title.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>");
      const html = `<p>${escaped}</p><p>第二段 '单引号' &amp; __MARVENTO_ZH_PUBLISH_CONFIG__</p>`;
      const input = {
        accountId: ACCOUNT_ID,
        logId: LOG_ID,
        title,
        htmlContent: html,
        coverImages: [{ name: COVER.name, mimeType: COVER.mimeType, bytesBase64: COVER.bytesBase64 }],
        mode: "publish",
      };
      const child = run(tool, ["zhihu-publish"], { maxBuffer: 64 * 1024 * 1024, env: { ...process.env, MARVENTO_KEEP_ZH_PUBLISH_WINDOW_OPEN: "1" } });
      child.child.stdin.end(JSON.stringify(input));
      const { stdout: script } = await child;
      const dir = mkdtempSync(path.join(tmpdir(), "zhihu-publish-"));
      const file = path.join(dir, "built.js");
      writeFileSync(file, script);
      await run(process.execPath, ["--check", file]);

      const chromium = browsers[0];
      await chromium.start();
      try {
        await sites.control.reset();
        const page = await chromium.open({ url: EDITOR, script });
        try {
          const result = await chromium.waitFor(page, RESULT);
          assert.equal(result.args.payload.status, "success", result.args.payload.statusMessage);
          const [received] = await records("publish");
          assert.equal(received.title, title);
          assert.match(received.blocks.map((b) => b.text).join("\n"), /<\/script>/);
          assert.deepEqual(received.cover, COVER_RECORD);
          assert.match(received.blocks.map((b) => b.text).join("\n"), /__MARVENTO_ZH_PUBLISH_CONFIG__/);
          assert.equal(await settlesWithin(page.closed, 300), false, "keepWindowOpen from the environment");
        } finally {
          await page.close();
        }
      } finally {
        await chromium.stop();
      }
    });
  });
});
