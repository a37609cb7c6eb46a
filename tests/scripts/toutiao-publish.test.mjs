// The Toutiao publish automation against the stand-in article editor: what reaches the
// editor's publish endpoint is compared with what the configuration asked for, and the
// bridge calls with what the backend expects.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as delay } from "node:timers/promises";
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
  sweepJs,
} from "./support/hostile-markup.mjs";
import { ceiling, settlesWithin } from "./support/time.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./support/webkit.mjs";

const run = promisify(execFile);
const EDITOR = "https://mp.toutiao.com/profile_v4/graphic/publish";
const RESULT = "report_toutiao_publish_result";
const PROGRESS = "report_toutiao_publish_progress";
const SNAPSHOT = "report_toutiao_debug_snapshot";
const SIGNED_OUT = "头条号登录态已失效，请重新登录账号。";

const IMAGES = path.join(REPO_ROOT, "tests", "sites", "images", "public", "images.marvento.test", "article");
const imageBytes = (name) => readFileSync(path.join(IMAGES, name));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const cover = (file, mimeType, name = file) => ({ bytesBase64: imageBytes(file).toString("base64"), mimeType, name });
const COVERS = [cover("photo-1.jpg", "image/jpeg"), cover("chart.png", "image/png"), cover("photo-2.jpg", "image/jpeg")];
const COVER_DIGESTS = ["photo-1.jpg", "chart.png", "photo-2.jpg"].map((file) => sha256(imageBytes(file)));

const HTML =
  '<p>新能源车的电池 &amp; 续航，<strong>正在</strong>改变出行。</p>' +
  '<p><img src="https://images.marvento.test/article/photo-1.jpg"></p>' +
  "<h2>第二部分</h2><p>充电网络越来越密。</p>" +
  '<p><img src="https://images.marvento.test/article/chart.png"></p>';
const TEXT = "新能源车的电池 & 续航，正在改变出行。\n第二部分\n充电网络越来越密。";
const BODY_IMAGES = ["https://images.marvento.test/article/photo-1.jpg", "https://images.marvento.test/article/chart.png"];

// Articles that say what the platform says: its success, review, failure and sign-in words, and
// lines that start with a form label or list the category names. `lines` are the article's own
// lines; none of them may come back as the page's text.
const marked = (title, lines) => ({
  title,
  lines,
  htmlContent: lines.map((line) => `<p>${line}</p>`).join("") + "<p>标签</p><p>分类</p><ul><li>科技</li><li>数码</li><li>手机</li></ul>",
});
const SAYS_PUBLISHED = marked("新品发布成功的三个秘诀", ["我们的新品发布成功了，提交成功后稿件仍在审核中。", "标签：新能源", "分类：科技"]);
const SAYS_SAVED = marked("草稿保存成功以后", ["保存成功的稿件都在草稿箱里。", "标签：草稿"]);
const SAYS_FAILED = marked("发布失败怎么办", [
  "发布失败、提交失败、保存失败、网络异常、请选择分类、请完善封面、标题不能为空。",
  "教程：打开 App 扫码登录即可，也能手机号登录或验证码登录，登录头条号。",
]);

function config(overrides = {}) {
  return {
    accountId: "toutiao-1765843200123456",
    assets: [],
    autorun: true,
    category: "科技/数码/手机",
    coverImages: [COVERS[0]],
    coverLayout: "single",
    debug: false,
    htmlContent: HTML,
    keepWindowOpen: false,
    logId: "sync-1765843200123456-7",
    mode: "publish",
    tags: ["新能源", "出行"],
    title: "新能源车的下一站",
    ...overrides,
  };
}

const progressOf = (calls) => calls.filter((c) => c.command === PROGRESS).map((c) => c.args.payload);
const stagesOf = (calls) =>
  calls
    .filter((c) => c.command !== "shell|log")
    .map((c) => (c.command === RESULT ? "result" : c.command === PROGRESS ? `progress:${c.args.payload.stage}` : `snapshot:${c.args.payload.stage}`));
const resultOf = (calls) => calls.find((c) => c.command === RESULT)?.args.payload;

const browsers = [
  {
    name: "chromium",
    clock: true,
    available: () => true,
    async start() {
      this.browser = await launchChromium();
    },
    open(options) {
      return openScriptPage(this.browser, { ...options, clock: true });
    },
    // Page time runs in small steps so that the stand-in's real network answers keep up; `paced`
    // runs it no faster than real time, for a stand-in that is slow on purpose.
    async drive(page, done, { step = 250, limitMs = 400000, paced = false } = {}) {
      let spent = 0;
      while (!done()) {
        if (spent > limitMs) throw new Error(`nothing after ${limitMs} ms of page time: ${stagesOf(page.calls).join(", ")}`);
        await page.page.clock.runFor(step);
        spent += step;
        await delay(paced ? step : 5);
      }
    },
    async stop() {
      await this.browser?.close();
    },
  },
  {
    name: "webkit",
    clock: false,
    available: webkitAvailable,
    async start() {},
    open(options) {
      return openScriptPageWebKit({ ...options, visible: false });
    },
    async drive(page, done, { limitMs = ceiling(90000) } = {}) {
      const startedAt = Date.now();
      while (!done()) {
        if (Date.now() - startedAt > limitMs) throw new Error(`nothing within ${limitMs} ms: ${stagesOf(page.calls).join(", ")}`);
        await delay(100);
      }
    },
    async stop() {},
  },
];

describe("Toutiao publish automation", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });

  const prepare = async (browser, scenario = {}) => {
    await sites.control.reset();
    // The chromium runs hold page time in their hands; the network need not be slow there.
    await sites.control.setState("toutiao", { editor: { loadDelayMs: browser.clock ? 20 : 400, ...scenario } });
  };

  // One job in a fresh editor: the scenario is set, the script runs until it reported. shared:
  // the stand-in as the suite prepared it, for runs side by side.
  // `closes`: the test expects the window to close after the result, and waits for it.
  async function publishOnce(browser, { overrides, scenario = {}, answer, until, drive, shared = false, closes = false } = {}) {
    if (!shared) await prepare(browser, scenario);
    const page = await browser.open({ url: EDITOR, script: buildScript("toutiao-publish", config(overrides)), answer });
    let closed = false;
    page.closed.then(() => (closed = true));
    try {
      await browser.drive(page, until ? () => until(page) : () => Boolean(resultOf(page.calls)), drive);
      // The window closes a moment after a result, on the page's clock.
      if (browser.clock) await page.page.clock.runFor(400);
      if (closes) await settlesWithin(page.closed, ceiling(120000));
      else if (!browser.clock) await delay(600);
      const articles = (await sites.control.records("toutiao", "article")).map((r) => r.data);
      return { calls: page.calls.slice(), articles, closed, page };
    } catch (error) {
      await page.close();
      throw error;
    }
  }

  async function outcome(browser, options) {
    const result = await publishOnce(browser, options);
    await result.page.close();
    return result;
  }

  for (const browser of browsers) {
    describe(browser.name, { skip: !browser.available() && `${browser.name} runner not available` }, () => {
      before(() => browser.start());
      after(() => browser.stop());

      test("publish with a single cover: the editor receives the article, the calls come in order", async () => {
        const { calls, articles, closed } = await outcome(browser, { closes: true });
        assert.equal(articles.length, 1);
        const [article] = articles;
        assert.equal(article.mode, "publish");
        assert.equal(article.title, "新能源车的下一站");
        assert.equal(article.text, TEXT);
        assert.deepEqual(article.images, BODY_IMAGES);
        assert.equal(article.coverLayout, "single");
        assert.deepEqual(article.covers, [COVER_DIGESTS[0]]);
        assert.deepEqual(article.category, ["科技", "数码", "手机"]);
        assert.deepEqual(article.tags, ["新能源", "出行"]);

        assert.deepEqual(stagesOf(calls), [
          "progress:title",
          "progress:body",
          "progress:cover",
          "snapshot:before-action",
          "progress:publish",
          "snapshot:result-detected",
          "result",
        ]);
        const ids = { accountId: "toutiao-1765843200123456", logId: "sync-1765843200123456-7" };
        assert.deepEqual(progressOf(calls), [
          { ...ids, statusMessage: "步骤 1/4：正在填写标题…", stage: "title" },
          { ...ids, statusMessage: "步骤 2/4：正在写入正文内容…", stage: "body" },
          { ...ids, statusMessage: "步骤 3/4：正在上传封面图片…", stage: "cover" },
          { ...ids, statusMessage: "步骤 4/4：正在点击预览并发布…", stage: "publish" },
        ]);
        const result = resultOf(calls);
        assert.deepEqual(Object.keys(result).sort(), [
          "accountId", "bodyText", "logId", "publishedUrl", "resultType", "status", "statusMessage", "title", "url",
        ]);
        assert.deepEqual(
          { ...result, bodyText: undefined },
          {
            ...ids,
            url: EDITOR,
            title: "发布文章 - 头条号",
            bodyText: undefined,
            status: "success",
            statusMessage: "头条号发布成功。",
            resultType: "publish",
            publishedUrl: EDITOR,
          },
        );
        assert.ok(result.bodyText.includes("发布成功") && result.bodyText.length <= 8000);
        const detected = calls.find((c) => c.args.payload?.stage === "result-detected").args.payload;
        assert.deepEqual(detected.details.result, { status: "success", statusMessage: "头条号发布成功。", publishedUrl: EDITOR });
        assert.equal(detected.url, EDITOR);
        const beforeAction = calls.find((c) => c.args.payload?.stage === "before-action").args.payload.details;
        assert.ok(beforeAction.buttons.includes("预览并发布") && beforeAction.buttons.length <= 30, beforeAction.buttons.join());
        assert.ok(beforeAction.inputs.some((input) => input.tag === "textarea"));
        assert.equal(closed, true, "the window closes after a successful result");
      });

      // Every cover takes 4 s to upload, as on a slow network: the draft waits for all three.
      test("draft with three covers in three inputs", async () => {
        const { calls, articles, closed } = await outcome(browser, {
          overrides: { mode: "draft", coverLayout: "triple", coverImages: COVERS, tags: ["草稿"] },
          scenario: { coverLayout: "triple", uploadDelayMs: 4000 },
          drive: { step: 200, paced: true },
          closes: true,
        });
        assert.equal(articles.length, 1);
        const [article] = articles;
        assert.equal(article.mode, "draft");
        assert.equal(article.title, "新能源车的下一站");
        assert.equal(article.text, TEXT);
        assert.deepEqual(article.images, BODY_IMAGES);
        assert.equal(article.coverLayout, "triple");
        assert.deepEqual(article.covers, COVER_DIGESTS);
        assert.deepEqual(article.category, ["科技", "数码", "手机"]);
        assert.deepEqual(article.tags, ["草稿"]);
        assert.deepEqual(progressOf(calls).map((p) => p.statusMessage), [
          "步骤 1/4：正在填写标题…",
          "步骤 2/4：正在写入正文内容…",
          "步骤 3/4：正在上传封面图片…",
          "步骤 4/4：正在点击存草稿按钮…",
        ]);
        const result = resultOf(calls);
        assert.equal(result.status, "success");
        assert.equal(result.statusMessage, "头条号草稿保存成功。");
        assert.equal(result.resultType, "draft");
        assert.equal(result.publishedUrl, EDITOR);
        assert.equal(closed, true);
      });

      const OUTCOMES = [
        {
          name: "three covers into one input that takes several files, each taking 4 s to upload",
          scenario: { coverLayout: "triple-multiple", uploadDelayMs: 4000 },
          overrides: { coverLayout: "triple", coverImages: COVERS },
          status: "success",
          message: "头条号发布成功。",
          covers: COVER_DIGESTS,
          paced: true,
        },
        {
          // The editor's own error answers the first upload: no waiting out the upload limit.
          name: "three covers whose uploads keep failing: the editor's error at once",
          scenario: { coverLayout: "triple", failUploads: 99 },
          overrides: { coverLayout: "triple", coverImages: COVERS },
          status: "failure",
          message: "头条号封面上传失败：图片上传失败",
          lastSnapshot: "run-error",
          uploads: 1,
          articles: 0,
          step: 500,
          // Page time for the whole run: well short of the 25 s an upload may take.
          within: 20000,
        },
        {
          name: "one input taking three covers whose uploads keep failing: the editor's error at once",
          scenario: { coverLayout: "triple-multiple", failUploads: 99 },
          overrides: { coverLayout: "triple", coverImages: COVERS },
          status: "failure",
          message: "头条号封面上传失败：图片上传失败",
          articles: 0,
          step: 500,
          within: 20000,
        },
        {
          name: "three covers and only two inputs: the first two",
          scenario: { coverLayout: "triple-two" },
          overrides: { coverLayout: "triple", coverImages: COVERS },
          status: "success",
          message: "头条号发布成功。",
          covers: COVER_DIGESTS.slice(0, 2),
        },
        {
          name: "no covers: no cover step, four steps still counted",
          overrides: { coverImages: [] },
          status: "success",
          message: "头条号发布成功。",
          covers: [],
          stages: ["progress:title", "progress:body", "snapshot:before-action", "progress:publish", "snapshot:result-detected", "result"],
        },
        {
          name: "publish leads to the manage list",
          scenario: { successStyle: "manage" },
          article: SAYS_FAILED,
          status: "success",
          message: "头条号发布成功。",
          publishedUrl: "https://mp.toutiao.com/profile_v4/manage/content/all",
        },
        {
          name: "draft saved into the draft box",
          webkit: true,
          scenario: { draftStyle: "box" },
          article: SAYS_FAILED,
          overrides: { mode: "draft" },
          status: "success",
          message: "头条号草稿保存成功。",
          publishedUrl: EDITOR,
        },
        {
          name: "draft saved, the address names the draft",
          scenario: { draftStyle: "address" },
          overrides: { mode: "draft" },
          status: "success",
          message: "头条号草稿保存成功。",
          publishedUrl: "https://mp.toutiao.com/profile_v4/graphic/publish?pgc_id=7312000000000000001&from=Draft",
        },
        {
          name: "the platform refuses the article",
          webkit: true,
          scenario: { outcome: "error" },
          article: SAYS_PUBLISHED,
          status: "failure",
          message: "头条号返回：发布失败",
        },
        {
          name: "the draft cannot be saved",
          scenario: { outcome: "error" },
          article: SAYS_SAVED,
          overrides: { mode: "draft" },
          status: "failure",
          message: "头条号返回：保存失败",
        },
        {
          name: "no category chosen although the editor needs one",
          scenario: { categoryRequired: true },
          overrides: { category: " / " },
          status: "failure",
          message: "头条号返回：请选择分类",
          articles: 0,
        },
        {
          name: "a blank level between two slashes is left out",
          overrides: { category: "科技/ /数码/手机" },
          status: "success",
          message: "头条号发布成功。",
          category: ["科技", "数码", "手机"],
        },
        {
          name: "no category picker on the page: the step is skipped",
          scenario: { categoryField: false },
          status: "success",
          message: "头条号发布成功。",
          category: [],
        },
        {
          name: "no tag field on the page: the tags are skipped",
          webkit: true,
          scenario: { tagField: false },
          article: SAYS_SAVED,
          status: "success",
          message: "头条号发布成功。",
          tags: [],
        },
        {
          name: "a category level that never appears",
          overrides: { category: "科技/航天" },
          status: "failure",
          message: "头条号分类 航天 超时，请稍后重试。",
          waitTimeout: "头条号分类 航天",
          articles: 0,
        },
        {
          name: "signed out when the article is submitted",
          webkit: true,
          scenario: { outcome: "signed-out" },
          article: SAYS_PUBLISHED,
          status: "auth_error",
          message: SIGNED_OUT,
        },
        {
          name: "signed out before the run starts",
          webkit: true,
          scenario: { signedOut: true },
          url: /^https:\/\/mp\.toutiao\.com\/auth\/page\/login\?/,
          status: "failure",
          message: SIGNED_OUT,
          articles: 0,
        },
        {
          name: "a verification prompt after submitting: no outcome within 120 s",
          scenario: { outcome: "verification" },
          article: SAYS_PUBLISHED,
          status: "failure",
          message: "头条号正式发布在 120 秒内未返回明确结果。",
          lastSnapshot: "result-timeout",
          step: 1000,
        },
        {
          name: "a draft that the page never confirms",
          scenario: { outcome: "none" },
          article: SAYS_SAVED,
          overrides: { mode: "draft" },
          status: "failure",
          message: "头条号草稿同步在 120 秒内未返回明确结果。",
          lastSnapshot: "result-timeout",
          step: 1000,
        },
        {
          name: "no publish button",
          scenario: { noPublishButton: true },
          status: "failure",
          message: "头条号发布按钮 超时，请稍后重试。",
          waitTimeout: "头条号发布按钮",
          articles: 0,
          step: 500,
        },
        {
          name: "no save-draft button",
          scenario: { noPublishButton: true },
          overrides: { mode: "draft" },
          status: "failure",
          message: "头条号存草稿按钮 超时，请稍后重试。",
          waitTimeout: "头条号存草稿按钮",
          articles: 0,
          step: 500,
        },
        {
          name: "the first cover upload fails: the drawer is cancelled and the second attempt succeeds",
          // The drawer uploads what the input gets and what is dropped on it: two per attempt.
          scenario: { failUploads: 2 },
          status: "success",
          message: "头条号发布成功。",
          covers: [COVER_DIGESTS[0]],
          coverErrors: [["tt-cover-single-attempt-1-error", "头条号封面上传失败：图片上传失败"]],
          uploads: 4,
          step: 200,
        },
        {
          // The first attempt applies a cover the script does not recognise; with a cover in
          // place the editor offers no add button for the second.
          name: "the applied cover never gets a platform address: both attempts fail",
          scenario: { coverUrlStyle: "plain" },
          status: "failure",
          message: "头条号单图封面上传按钮 超时，请稍后重试。",
          coverErrors: [
            ["tt-cover-single-attempt-1-error", "头条号封面图片地址 超时，请稍后重试。"],
            ["tt-cover-single-attempt-2-error", "头条号单图封面上传按钮 超时，请稍后重试。"],
          ],
          articles: 0,
          step: 200,
        },
        {
          name: "cover addresses marked by the upload query or the cover template count too",
          scenario: { coverUrlStyle: "query" },
          status: "success",
          message: "头条号发布成功。",
          covers: [COVER_DIGESTS[0]],
        },
        {
          name: "cover template address",
          scenario: { coverUrlStyle: "template" },
          status: "success",
          message: "头条号发布成功。",
          covers: [COVER_DIGESTS[0]],
        },
      ];

      // WebKit has no page clock: there the quick paths run in real time.
      for (const c of OUTCOMES.filter((c) => browser.clock || c.webkit)) {
        test(`outcome: ${c.name}`, async () => {
          const article = c.article && { title: c.article.title, htmlContent: c.article.htmlContent };
          const { calls, articles } = await outcome(browser, {
            // In real time the cover drawer's fixed pauses cost seconds; the main paths cover it.
            overrides: browser.clock ? { ...article, ...c.overrides } : { coverImages: [], ...article, ...c.overrides },
            scenario: c.scenario,
            drive: { step: c.step || 250, paced: c.paced, ...(c.within && { limitMs: c.within }) },
          });
          const result = resultOf(calls);
          assert.equal(result.status, c.status);
          assert.equal(result.statusMessage, c.message);
          assert.equal(result.resultType, c.overrides?.mode || "publish");
          assert.equal(result.publishedUrl, c.status === "success" ? (c.publishedUrl ?? EDITOR) : null);
          assert.equal(calls.filter((call) => call.command === RESULT).length, 1);
          assert.equal(articles.length, c.articles ?? 1);
          if (c.url) assert.match(result.url, c.url);
          if (c.covers) assert.deepEqual(articles[0].covers, c.covers);
          if (c.category) assert.deepEqual(articles[0].category, c.category);
          if (c.tags) assert.deepEqual(articles[0].tags, c.tags);
          if (c.stages) assert.deepEqual(stagesOf(calls), c.stages);
          const snapshots = calls.filter((call) => call.command === SNAPSHOT).map((call) => call.args.payload);
          if (c.waitTimeout) {
            const timeout = snapshots.find((s) => s.stage === "wait-timeout");
            assert.equal(timeout.details.label, c.waitTimeout);
            assert.ok(timeout.details.diagnostics.url.startsWith("https://mp.toutiao.com/"));
            assert.deepEqual(snapshots.at(-1).stage, "run-error");
            assert.equal(snapshots.at(-1).details.message, c.message);
          }
          if (c.lastSnapshot) assert.equal(snapshots.at(-1).stage, c.lastSnapshot);
          if (c.coverErrors) {
            const errors = snapshots.filter((s) => s.stage.startsWith("tt-cover-single-attempt-"));
            assert.deepEqual(errors.map((s) => [s.stage, s.details.message]), c.coverErrors);
            for (const error of errors) assert.equal(typeof error.details.currentAppliedCoverUrl, "string");
          }
          if (c.uploads) assert.equal((await sites.control.records("toutiao", "cover-upload")).length, c.uploads);
          if (c.article) {
            // The form's own: the title as written, the tags and the category as asked for.
            assert.equal(articles[0].title, c.article.title);
            assert.deepEqual(articles[0].tags, c.tags ?? config().tags);
            assert.deepEqual(articles[0].category, c.category ?? ["科技", "数码", "手机"]);
            for (const line of [c.article.title, ...c.article.lines]) assert.ok(!result.bodyText.includes(line), `${line} in ${result.bodyText}`);
          }
        });
      }

      test("keepWindowOpen keeps the window after a successful result", async () => {
        const { closed, calls, page } = await publishOnce(browser, { overrides: { coverImages: [], keepWindowOpen: true } });
        try {
          if (browser.clock) await page.page.clock.runFor(2000);
          else await delay(2000);
          assert.equal(resultOf(calls).status, "success");
          assert.equal(closed, false);
        } finally {
          await page.close();
        }
      });

      // A suite of its own, so a run can pick it by name in one engine.
      describe(`${browser.name}: article markup that would run`, { concurrency: SIDE_BY_SIDE[browser.name] }, () => {
        // Article markup that would run in the editor's page, each form in its own article after
        // a lead paragraph: nothing of it runs, and the bridge sees only the script's own calls.
        // The cases run side by side on one stand-in: each article has a title of its own, and
        // its record is told by it.
        const titles = new Set();
        before(() => prepare(browser));
        after(async () => {
          const strays = (await sites.control.records("toutiao", "article")).filter((r) => !titles.has(r.data.title));
          assert.deepEqual(strays, [], "submitted under no case's title");
        });
        const LEAD = "<p>这篇正文的开头是一段普通文字，后面跟着不该运行的标记。</p>";
        const forge = handlerCode(RESULT, { accountId: "toutiao-1765843200123456", logId: "sync-1765843200123456-7" });
        const HOSTILE = [
          { name: "the classic payloads", html: LEAD + CLASSIC(forge).map((p) => `<p>${p.name}</p>${p.html}`).join("") },
          ...MUTATIONS(forge).map((p) => ({ name: `mutation XSS: ${p.name}`, html: LEAD + p.html })),
        ];
        const hostileRun = async (name, html, afterRun) => {
          const title = `${config().title}（${name}）`;
          titles.add(title);
          const overrides = { title, htmlContent: html, coverImages: [], keepWindowOpen: true };
          const { calls, articles: all, page } = await publishOnce(browser, { overrides, shared: true });
          const articles = all.filter((a) => a.title === title);
          try {
            // Failed image loads and the like come after the result.
            if (browser.clock) await browser.drive(page, () => false, { limitMs: 1500 }).catch(() => {});
            else await delay(1500);
            if (afterRun) await afterRun(page);
            assert.equal(JSON.stringify(await articleRan(page)), "null", "an article handler ran");
            assertNoArticleCalls(page.calls, [RESULT, PROGRESS, SNAPSHOT]);
            // The sanitiser lives in the script's scope: nothing of it on the page's window.
            assert.deepEqual(await page.evaluate("[typeof window.DOMPurify, typeof window.module, typeof window.exports]"), ["undefined", "undefined", "undefined"]);
            const result = resultOf(calls);
            assert.equal(result.status, "success", result.statusMessage);
            assert.equal(result.statusMessage, "头条号发布成功。");
            assert.equal(calls.filter((c) => c.command === RESULT).length, 1);
            assert.equal(articles.length, 1);
            assert.ok(articles[0].text.startsWith("这篇正文的开头是一段普通文字"), articles[0].text);
            assert.doesNotMatch(articles[0].html, /FORGED|\son[a-z]+=|<script/i);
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
          const html = LEAD + everyHandlerArticle(names, forge);
          // Within every limit: the scripts cut the body text at 5,000 characters.
          assert.ok(html.replace(/<[^>]*>/g, "").length < 5000);
          await hostileRun(EVERY_HANDLER, html, (page) => page.evaluate(sweepJs('document.querySelector(".ProseMirror")', names)));
        });
      });

      if (!browser.clock) return;

      // What makes the runs above worth something: plain writes do not reach the article.
      test("the stand-in editor ignores writes that bypass its input paths", async () => {
        await sites.control.reset();
        await sites.control.setState("toutiao", { editor: { loadDelayMs: 20, coverLayout: "triple", lateMs: 0 } });
        const page = await openScriptPage(browser.browser, { url: EDITOR, clock: true });
        try {
          await browser.drive(page, () => false, { limitMs: 3000 }).catch(() => {});
          await page.evaluate(`(() => {
            const title = document.querySelector("textarea");
            title.value = "直接赋值的标题";
            title.dispatchEvent(new Event("input", { bubbles: true }));
            const body = document.querySelector(".ProseMirror");
            body.innerHTML = "<p>外部写入的正文</p>";
            body.dispatchEvent(new InputEvent("input", { bubbles: true }));
            const tags = document.querySelector('input[placeholder="输入后回车添加"]');
            tags.value = "直接标签";
            tags.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
            return true;
          })()`);
          await browser.drive(page, () => false, { limitMs: 2000 }).catch(() => {});
          assert.equal(await page.evaluate('document.querySelector(".ProseMirror").textContent'), "");
          assert.equal(await page.evaluate('document.querySelector("textarea").value'), "");
          // Published anyway, the page sends its own state: nothing of the above.
          await page.evaluate(`(() => {
            const title = document.querySelector("textarea");
            Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(title, "只有标题");
            title.dispatchEvent(new Event("input", { bubbles: true }));
            document.querySelector(".publish-btn-last").click();
            return true;
          })()`);
          await browser.drive(page, () => false, { limitMs: 1000 }).catch(() => {});
          await page.evaluate(`[...document.querySelectorAll("button")].find((b) => b.textContent === "确认发布").click(), true`);
          await browser.drive(page, () => false, { limitMs: 1000 }).catch(() => {});
          const [article] = (await sites.control.records("toutiao", "article")).map((r) => r.data);
          assert.deepEqual(
            { title: article.title, text: article.text, tags: article.tags, covers: article.covers },
            { title: "只有标题", text: "", tags: [], covers: [] },
          );
        } finally {
          await page.close();
        }
      });

      test("the article's markup reaches the editor without anything that runs", async () => {
        const html =
          '<p onclick="window.__ran = 1">第一段正文足够长的文字内容，超过十六个字符</p>' +
          '<p><img src="https://images.marvento.test/article/none.png" onerror="window.__ran = 2"></p>' +
          '<script>window.__ran = 3</script><iframe srcdoc="<p>x</p>"></iframe>' +
          '<p><a href="javascript:window.__ran=4">链接</a></p>';
        const { articles, page, calls } = await publishOnce(browser, { overrides: { htmlContent: html, coverImages: [] } });
        try {
          assert.equal(resultOf(calls).status, "success");
          assert.equal(await page.evaluate("window.__ran === undefined"), true);
          assert.deepEqual(articles[0].images, ["https://images.marvento.test/article/none.png"]);
          assert.equal(articles[0].text, "第一段正文足够长的文字内容，超过十六个字符\n链接");
          assert.doesNotMatch(articles[0].html, /onerror|onclick|javascript:|script|iframe/);
        } finally {
          await page.close();
        }
      });

      test("a refused result leaves the window open and is not sent again", async () => {
        const answer = (command) => (command === RESULT ? { error: "No active publish session was found." } : { ok: "ok" });
        const { calls, closed, page } = await publishOnce(browser, { overrides: { coverImages: [] }, answer });
        try {
          await browser.drive(page, () => false, { limitMs: 5000 }).catch(() => {});
          assert.equal(closed, false);
          assert.equal(page.calls.filter((call) => call.command === RESULT).length, 1);
          // Nothing is sent after the result, progress included.
          assert.equal(page.calls.length, calls.length);
        } finally {
          await page.close();
        }
      });

      test("autorun false: the script boots and waits", async () => {
        await sites.control.reset();
        await sites.control.setState("toutiao", { editor: { loadDelayMs: 20 } });
        const page = await browser.open({ url: EDITOR, script: buildScript("toutiao-publish", config({ autorun: false })) });
        try {
          for (let i = 0; i < 60; i++) {
            await page.page.clock.runFor(1000);
            await delay(5);
          }
          assert.deepEqual(page.calls, []);
          assert.equal(await page.evaluate("window.__MARVENTO_TT_PUBLISH_BOOTED__"), true);
          assert.equal(await page.evaluate("document.querySelector('textarea').value"), "");
        } finally {
          await page.close();
        }
      });

      test("boot guard: a second evaluation in the same document does nothing, no bridge means no boot", async () => {
        const script = buildScript("toutiao-publish", config({ coverImages: [] }));
        const { calls, page } = await publishOnce(browser, {
          overrides: { coverImages: [] },
          until: (p) => p.calls.length > 0,
        });
        try {
          await page.evaluate(script);
          await browser.drive(page, () => Boolean(resultOf(page.calls)));
          await page.page.clock.runFor(10000);
          assert.deepEqual(
            page.calls.filter((call) => call.command === PROGRESS).map((call) => call.args.payload.stage),
            ["title", "body", "publish"],
          );
          assert.equal(page.calls.filter((call) => call.command === RESULT).length, 1);
          assert.ok(calls.length >= 1);
        } finally {
          await page.close();
        }

        // A page without the shell's bridge: no flag, no timer, nothing.
        const context = await browser.browser.newContext({ ignoreHTTPSErrors: true });
        try {
          const bare = await context.newPage();
          const errors = [];
          bare.on("pageerror", (error) => errors.push(error));
          await bare.goto(EDITOR);
          const flag = await bare.evaluate((text) => {
            (0, eval)(text);
            return typeof window.__MARVENTO_TT_PUBLISH_BOOTED__;
          }, script);
          assert.equal(flag, "undefined");
          assert.deepEqual(errors, []);
        } finally {
          await context.close();
        }
      });

      const BROKEN = [
        { name: "a configuration that is not an object", config: null, message: "头条号返回：标题不能为空" },
        {
          name: "members of the wrong types",
          config: { accountId: 42, logId: null, title: ["x"], htmlContent: 7, tags: "a,b", coverImages: "none", category: {}, mode: 1 },
          message: "头条号返回：标题不能为空",
        },
        {
          name: "a cover whose bytes are not Base64",
          config: config({ coverImages: [{ bytesBase64: "%%%not base64%%%", mimeType: "image/png", name: "x.png" }] }),
        },
      ];
      for (const c of BROKEN) {
        test(`broken configuration ends in a failure result: ${c.name}`, async () => {
          await sites.control.reset();
          await sites.control.setState("toutiao", { editor: { loadDelayMs: 20 } });
          const page = await openScriptPage(browser.browser, {
            url: EDITOR,
            script: buildScript("toutiao-publish", c.config),
            clock: true,
          });
          const errors = [];
          page.page.on("pageerror", (error) => errors.push(error));
          try {
            await browser.drive(page, () => Boolean(resultOf(page.calls)), { step: 500 });
            const result = resultOf(page.calls);
            assert.equal(result.status, "failure");
            if (c.message) assert.equal(result.statusMessage, c.message);
            else assert.ok(result.statusMessage.length > 0);
            for (const call of page.calls) {
              assert.equal(typeof call.args.payload.accountId, "string");
              assert.equal(typeof call.args.payload.logId, "string");
            }
            assert.deepEqual(["publish", "draft"].includes(result.resultType), true);
            assert.deepEqual(errors, []);
          } finally {
            await page.close();
          }
        });
      }

      test("the program's own builder: special characters survive, the text parses and runs", async (t) => {
        const tool = process.env.MARVENTO_SCRIPT_TOOL;
        if (!tool || !existsSync(tool)) {
          t.skip("MARVENTO_SCRIPT_TOOL (marvento-script-tool) is not set");
          return;
        }
        const title = `引号"与\\反斜杠</script>\u2028行`;
        // "</script>" would be a stray end tag in the body markup; the title carries it.
        const html = `<p>第一行\n第二行 "引" \\ \u2028 中文</p>`;
        const args = {
          accountId: "toutiao-1765843200123456",
          logId: "sync-1765843200123456-7",
          title,
          htmlContent: html,
          assets: [],
          coverImages: [],
          category: "科技/数码",
          tags: ["标签\"一", "二\\"],
          mode: "publish",
          coverLayout: "single",
        };
        const { stdout } = await new Promise((resolve, reject) => {
          const child = execFile(tool, ["toutiao-publish"], { maxBuffer: 1 << 24 }, (error, out, err) =>
            error ? reject(error) : resolve({ stdout: out, stderr: err }),
          );
          child.stdin.end(JSON.stringify(args));
        });
        assert.ok(stdout.split("\n")[1].includes("</script>"), "the configuration stands on the second line, unescaped");
        const dir = mkdtempSync(path.join(tmpdir(), "marvento-tt-"));
        const file = path.join(dir, "toutiao-publish.js");
        writeFileSync(file, stdout);
        await run(process.execPath, ["--check", file]);

        await sites.control.reset();
        await sites.control.setState("toutiao", { editor: { loadDelayMs: 20 } });
        const page = await openScriptPage(browser.browser, { url: EDITOR, script: stdout, clock: true });
        try {
          await browser.drive(page, () => Boolean(resultOf(page.calls)));
          assert.equal(resultOf(page.calls).status, "success");
          const [article] = (await sites.control.records("toutiao", "article")).map((r) => r.data);
          assert.equal(article.title, title);
          assert.equal(article.text, `第一行 第二行 "引" \\ 中文`);
          assert.deepEqual(article.tags, ["标签\"一", "二\\"]);
          assert.deepEqual(article.category, ["科技", "数码"]);
        } finally {
          await page.close();
        }
      });
    });
  }
});
