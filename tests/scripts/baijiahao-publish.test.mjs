// The Baijiahao publish automation against the stand-in news editor (tests/sites/baijiahao):
// what reaches the editor's services is compared with what the script was given.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync, writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { startSites, sitesAvailable } from "../sites/support/sites.mjs";
import { buildScript, REPO_ROOT } from "./support/build.mjs";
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
import { waitFor } from "./support/runners.mjs";
import { ceiling } from "./support/time.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./support/webkit.mjs";

const run = promisify(execFile);
const EDITOR = "https://baijiahao.baidu.com/builder/rc/edit?type=news";
const IMAGES = path.join(REPO_ROOT, "tests", "sites", "images", "public", "images.marvento.test", "article");
const SIGNED_OUT = "百家号登录态已失效，请重新登录账号。";
// The script gives the editor 120 s to answer a submission, after steps with time-outs of their
// own: a wait for its report outlasts all of that, so a slow run ends in the script's report (and
// the test's assertions on it), never in a test ceiling that races the script's own.
const REPORT_WAIT_MS = 300000;

const bytesOf = (name) => readFileSync(path.join(IMAGES, name));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const picture = (name, mimeType) => ({ name, mimeType, bytesBase64: bytesOf(name).toString("base64") });
const asset = (name, mimeType) => ({ originalUrl: `https://images.marvento.test/article/${name}`, ...picture(name, mimeType) });
const digestOf = (entry) => sha256(Buffer.from(entry.bytesBase64, "base64"));

const COVER = picture("photo-1.jpg", "image/jpeg");
const COVERS = [picture("photo-1.jpg", "image/jpeg"), picture("photo-2.jpg", "image/jpeg"), picture("chart.png", "image/png")];
const CHART = asset("chart.png", "image/png");
const ICON = asset("icon.png", "image/png");

const baseConfig = (overrides = {}) => ({
  accountId: "baijiahao-1765500000000001",
  logId: "sync-1765500000000001-1",
  title: "百家号自动发布测试文章",
  htmlContent: "<p>第一段正文。</p>",
  assets: [],
  category: "科技/互联网/人工智能",
  tags: [],
  coverLayout: "single",
  coverImages: [COVER],
  mode: "publish",
  debug: false,
  keepWindowOpen: false,
  autorun: true,
  ...overrides,
});

// Titles that say what the platform says: its success, review, draft, failure, verification and
// sign-in words, a form label at the start, the category names. None of it may decide anything.
const SAYS_PUBLISHED = "新品发布成功的三个秘诀：内容已进入审核";
const SAYS_REVIEWED = "分类 财经 理财：审核中、待审核的稿件看内容管理";
const SAYS_SAVED = "草稿保存成功以后，稿件都在草稿箱";
const SAYS_FAILED = "标签：发布失败、网络异常、请选择分类时，扫码登录后验证通过才可发文";

const snapshotStages = (calls) => calls.filter((c) => c.command === "report_baijiahao_debug_snapshot").map((c) => c.args.payload.stage);
const results = (calls) => calls.filter((c) => c.command === "report_baijiahao_publish_result");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const browsers = [
  {
    name: "chromium",
    available: () => true,
    async start() {
      this.browser = await launchChromium();
    },
    open(options) {
      return openScriptPage(this.browser, options);
    },
    async stop() {
      await this.browser?.close();
    },
  },
  {
    name: "webkit",
    available: webkitAvailable,
    async start() {},
    open(options) {
      return openScriptPageWebKit({ ...options, visible: false });
    },
    async stop() {},
  },
];

describe("Baijiahao publish automation", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });

  const prepare = async (state = {}) => {
    await sites.control.reset();
    // The editor whatever the cookies: these runs have no signed-in session.
    await sites.control.setState("baijiahao", { editorPage: "editor", ...state });
  };
  const articles = async () => (await sites.control.records("baijiahao", "article")).map((r) => r.data);
  const uploads = async () => (await sites.control.records("baijiahao", "upload")).map((r) => r.data);

  for (const browser of browsers) {
    describe(browser.name, { skip: !browser.available() && `${browser.name} runner not available` }, () => {
      before(() => browser.start());
      after(() => browser.stop());

      // WebKit runs in real time and costs a window each: the main paths and one of each kind of
      // ending there, every case in Chromium.
      const chromiumOnly = browser.name === "webkit" ? { skip: "covered in Chromium" } : {};
      const booted = (page) => waitFor(page, "Boolean(window.__MARVENTO_BJH_DEBUG__)", { what: "the script to boot" });
      // The steps logged so far, once `step` is among them.
      const logged = (page, step) =>
        waitFor(
          page,
          `(() => { const steps = window.__MARVENTO_BJH_DEBUG__.logs().map((e) => e.step); return steps.includes(${JSON.stringify(step)}) && steps; })()`,
          { what: step },
        );

      // Opens the editor with the script, waits for its result and closes the window. shared: the
      // stand-in as the suite prepared it, for runs side by side.
      const job = async (config, { state, answer, timeout = REPORT_WAIT_MS, keep, shared = false } = {}) => {
        if (!shared) await prepare(state);
        const page = await browser.open({ url: EDITOR, script: buildScript("baijiahao-publish", config), answer });
        try {
          const result = await page.waitForCall("report_baijiahao_publish_result", { timeout });
          if (keep) return { page, result: result.args.payload };
          await page.close();
          return { page, result: result.args.payload };
        } catch (error) {
          await page.close();
          throw error;
        }
      };

      test("publish: title, body images, category path, tags, single cover and AI declaration reach the editor", async () => {
        const html =
          `<p>第一段 <strong>正文</strong>。</p><p><img src="${CHART.originalUrl}"></p>` +
          `<p>第二张图：</p><p><img src="${ICON.originalUrl}" alt="图标"></p><p>再来一次：<img src="${CHART.originalUrl}"></p>`;
        const config = baseConfig({ htmlContent: html, assets: [CHART, ICON], tags: ["人工智能", "大模型"] });
        await prepare();
        const page = await browser.open({ url: EDITOR, script: buildScript("baijiahao-publish", config) });
        try {
          const result = (await page.waitForCall("report_baijiahao_publish_result", { timeout: REPORT_WAIT_MS })).args.payload;
          await page.closed;

          const [article] = await articles();
          assert.equal(article.operation, "publish");
          assert.equal(article.title, config.title);
          assert.deepEqual(article.category, ["科技", "互联网", "人工智能"]);
          assert.deepEqual(article.tags, ["人工智能", "大模型"]);
          assert.equal(article.coverLayout, "one");
          assert.deepEqual(article.covers.map((c) => c.sha256), [digestOf(COVER)]);
          assert.equal(article.aiDeclaration, true);

          // Each body image went up once through the editor's own upload, and the body carries
          // the platform's addresses in place of the original ones, every occurrence of them.
          const body = (await uploads()).filter((u) => u.purpose === "body");
          assert.deepEqual(body.map((u) => u.sha256), [digestOf(CHART), digestOf(ICON)]);
          // The editor API gets the sanitiser's serialised markup, which writes "&" in an
          // attribute as "&amp;": the same address.
          const attribute = (url) => url.replace(/&/g, "&amp;");
          const expected = html.split(CHART.originalUrl).join(attribute(body[0].url)).split(ICON.originalUrl).join(attribute(body[1].url));
          assert.equal(article.content, expected);
          assert.deepEqual(article.contentImages.map((i) => i.sha256), [digestOf(CHART), digestOf(ICON), digestOf(CHART)]);

          assert.deepEqual(result, {
            accountId: config.accountId,
            logId: config.logId,
            url: EDITOR,
            title: "百家号 - 发布图文",
            bodyText: result.bodyText,
            status: "success",
            statusMessage: "百家号发布成功。",
            resultType: "publish",
            publishedUrl: EDITOR,
          });
          assert.match(result.bodyText, /发布成功/);
          assert.ok(result.bodyText.length <= 8000);

          const commands = page.calls.map((c) => c.command);
          assert.equal(commands.at(-1), "report_baijiahao_publish_result");
          assert.equal(results(page.calls).length, 1);
          assert.deepEqual(snapshotStages(page.calls), [
            "boot",
            "cover-before-confirm",
            "cover-after-confirm",
            "before-action",
            "after-action-click",
            "after-action-confirm",
            "result-detected",
          ]);
          const snapshots = page.calls.filter((c) => c.command === "report_baijiahao_debug_snapshot").map((c) => c.args.payload);
          for (const s of snapshots) {
            // Key order is the bridge's business (the shell's JSON sorts them); the set is the script's.
            assert.deepEqual(Object.keys(s).sort(), ["accountId", "details", "logId", "stage", "url"]);
            assert.equal(s.accountId, config.accountId);
            assert.equal(s.logId, config.logId);
          }
          assert.deepEqual(snapshots[0].details, { category: config.category, mode: "publish" });
          const beforeAction = snapshots.find((s) => s.stage === "before-action").details;
          assert.equal(beforeAction.titleTarget.tag, "DIV");
          assert.equal(beforeAction.bodyTarget.tag, "BODY");
          assert.equal(beforeAction.coverAppliedPreviewReady, true);
          assert.match(beforeAction.coverAppliedSrc, /^https:\/\/baijiahao\.baidu\.com\/bjh\/picproxy\?/);
          assert.equal(beforeAction.publishTarget.text, "发布");
          assert.equal(beforeAction.draftTarget.text, "存草稿");
          const detected = snapshots.at(-1).details;
          assert.deepEqual(detected.result, { status: "success", statusMessage: "百家号发布成功。", publishedUrl: EDITOR });
        } finally {
          await page.close();
        }
      });

      test("draft with three covers, one per slot, and a two-level category; keepWindowOpen keeps the window", async () => {
        const config = baseConfig({
          title: SAYS_FAILED,
          mode: "draft",
          coverLayout: "triple",
          coverImages: COVERS,
          category: " 财经 > 股票 ",
          tags: ["理财"],
          keepWindowOpen: true,
        });
        const { page, result } = await job(config, { keep: true });
        try {
          const [article] = await articles();
          assert.equal(article.operation, "draft");
          assert.equal(article.title, SAYS_FAILED);
          assert.deepEqual(article.tags, ["理财"]);
          assert.deepEqual(article.category, ["财经", "股票"]);
          assert.equal(article.coverLayout, "three");
          assert.deepEqual(article.covers.map((c) => c.sha256), COVERS.map(digestOf));
          assert.equal(result.status, "success");
          assert.equal(result.statusMessage, "百家号草稿保存成功。");
          assert.equal(result.resultType, "draft");
          assert.match(result.publishedUrl, /[?&]article_id=\d+$/);
          assert.equal(result.url, result.publishedUrl);
          assert.ok(!result.bodyText.includes(SAYS_FAILED), result.bodyText);
          const closed = await Promise.race([page.closed.then(() => "closed"), sleep(1500).then(() => "open")]);
          assert.equal(closed, "open");
        } finally {
          await page.close();
        }
      });

      // The covers take 4 s each to upload, as on a slow network.
      test("autorun false waits for runPublish; the editor without its API and a batch cover input still get everything", async () => {
        const title = "  标题里  有  连续空格  ";
        const config = baseConfig({
          autorun: false,
          title,
          htmlContent: "<p>没有编辑器接口时，正文写进编辑器的文档。</p><ul><li>一</li><li>二</li></ul>",
          coverLayout: "triple",
          coverImages: COVERS,
          category: "时政",
        });
        await prepare({ editorApi: false, editorTripleBatch: true, editorUploadDelayMs: 4000 });
        const page = await browser.open({ url: EDITOR, script: buildScript("baijiahao-publish", config) });
        try {
          await booted(page);
          await logged(page, "debug:api-ready");
          await sleep(5000);
          assert.deepEqual(page.calls.map((c) => c.command), ["report_baijiahao_debug_snapshot"]);
          const steps = await page.evaluate("window.__MARVENTO_BJH_DEBUG__.logs().map((e) => e.step)");
          assert.deepEqual(steps, ["boot", "debug:autorun-disabled", "debug:api-ready"]);
          await page.evaluate("void window.__MARVENTO_BJH_DEBUG__.runPublish(), true");
          const result = (await page.waitForCall("report_baijiahao_publish_result", { timeout: REPORT_WAIT_MS })).args.payload;
          assert.equal(result.status, "success", result.statusMessage);
          const [article] = await articles();
          assert.equal(article.title, title);
          assert.deepEqual(article.category, ["时政"]);
          assert.deepEqual(article.covers.map((c) => c.sha256), COVERS.map(digestOf));
          // Written into the frame's document, the body comes back as that document serialises it.
          assert.equal(article.content, config.htmlContent);
          assert.equal((await uploads()).filter((u) => u.purpose === "body").length, 0);
        } finally {
          await page.close();
        }
      });

      // A suite of its own, so a run can pick it by name in one engine. Its two paths need a
      // stand-in each: they run one after the other, the cases of a path side by side.
      describe(`${browser.name}: article markup that would run`, { concurrency: 1 }, () => {
        // Article markup that would run in the editor's frame, through the editor's API (a string
        // the page parses again) and without it (nodes written into the frame's document), each
        // form in its own article after a lead paragraph: nothing of it runs, and the bridge sees
        // only the script's own calls. The runs end at the cover step (no cover given), after the
        // body went in, with the window still on the editor.
        const LEAD = "<p>这篇正文的开头是一段普通文字，后面跟着不该运行的标记。</p>";
        const forge = handlerCode("report_baijiahao_publish_result", baseConfig());
        const CLASSIC_ARTICLE = { name: "the classic payloads", html: LEAD + CLASSIC(forge).map((p) => `<p>${p.name}</p>${p.html}`).join("") };
        const MUTATION_ARTICLES = MUTATIONS(forge).map((p) => ({ name: `mutation XSS: ${p.name}`, html: LEAD + p.html }));
        const OWN_CALLS = ["report_baijiahao_publish_result", "report_baijiahao_debug_snapshot"];
        const FRAME_BODY = 'document.getElementById("ueditor_0").contentDocument.body';
        const hostileRun = async (html, names) => {
          const config = baseConfig({ htmlContent: html, category: "时政", coverImages: [], keepWindowOpen: true });
          const { page, result } = await job(config, { shared: true, keep: true });
          try {
            await sleep(1500);
            if (names) assert.ok((await page.evaluate(sweepJs(FRAME_BODY, names))) > 0);
            assert.equal(JSON.stringify(await articleRan(page)), "null", "an article handler ran");
            assertNoArticleCalls(page.calls, OWN_CALLS);
            // The sanitiser lives in the script's scope: nothing of it on the page's window.
            assert.deepEqual(await page.evaluate("[typeof window.DOMPurify, typeof window.module, typeof window.exports]"), ["undefined", "undefined", "undefined"]);
            assert.equal(result.status, "failure");
            assert.equal(result.statusMessage, "百家号封面未真正上传成功，当前封面地址：空。");
            assert.equal(results(page.calls).length, 1);
            const body = await page.evaluate(`${FRAME_BODY}.innerHTML`);
            assert.ok(body.startsWith(LEAD), body.slice(0, 200));
            assert.doesNotMatch(body, /FORGED|\son[a-z]+=|<script|<iframe|<svg|<math|<style/i);
          } finally {
            await page.close();
          }
        };
        // The page parses the API's string again: the whole mutation family goes that way. Nodes
        // are never parsed again, so there the probe's form stands for the family.
        for (const [editorApi, path, cases] of [
          [true, "through the editor API", [CLASSIC_ARTICLE, ...MUTATION_ARTICLES]],
          [false, "without the editor API", [CLASSIC_ARTICLE, MUTATION_ARTICLES[0]]],
        ]) {
          describe(path, { concurrency: SIDE_BY_SIDE[browser.name] }, () => {
            before(() => prepare({ editorApi }));
            for (const c of cases) {
              test(`${path}: ${c.name}`, () => hostileRun(c.html));
            }
            test(`${path}: every event-handler attribute the engine knows`, async () => {
              const probe = await browser.open({ url: EDITOR });
              const names = await probe.evaluate(HANDLER_NAMES_JS).finally(() => probe.close());
              assert.ok(names.length > 60 && names.includes("onerror") && names.includes("onanimationstart"), names.join());
              await hostileRun(LEAD + everyHandlerArticle(names, forge), names);
            });
          });
        }
      });

      test("a cover given to the video input first is retried through the dialog's image input", chromiumOnly, async () => {
        const config = baseConfig({ category: "社会/社会热点" });
        await prepare({ editorCoverVideoFirst: true });
        const page = await browser.open({ url: EDITOR, script: buildScript("baijiahao-publish", config) });
        try {
          const result = (await page.waitForCall("report_baijiahao_publish_result", { timeout: REPORT_WAIT_MS })).args.payload;
          assert.equal(result.status, "success", result.statusMessage);
          const stages = snapshotStages(page.calls);
          assert.deepEqual(stages.slice(0, 5), ["boot", "cover-before-confirm", "cover-single-attempt-1-error", "cover-before-confirm", "cover-after-confirm"]);
          const [article] = await articles();
          assert.deepEqual(article.covers.map((c) => c.sha256), [digestOf(COVER)]);
        } finally {
          await page.close();
        }
      });

      // Outcomes the page gives after the submission, and runs that end before it.
      const outcomes = [
        {
          name: "manual verification",
          title: SAYS_PUBLISHED,
          state: { editorOutcome: "verify" },
          status: "failure",
          message:
            "百家号返回“需要验证通过才可发文”。这是账号侧限制，请先登录该账号，在百家号后台按提示完成人工验证，再回到 Marvento 重试发布。",
        },
        { name: "a page error text", chromiumOnly: true, title: SAYS_REVIEWED, state: { editorOutcome: "error", editorErrorText: "网络异常，请稍后重试" }, status: "failure", message: "百家号返回：网络异常" },
        { name: "signed out after submitting", chromiumOnly: true, title: SAYS_PUBLISHED, state: { editorOutcome: "sessionExpired" }, status: "auth_error", message: SIGNED_OUT },
        { name: "no category chosen", chromiumOnly: true, config: { category: "" }, status: "failure", message: "百家号返回：请选择分类", submitted: false },
        { name: "a category that does not exist", chromiumOnly: true, config: { category: "科技/航天" }, status: "failure", message: "未找到百家号第2级分类：航天", submitted: false },
        { name: "no cover", chromiumOnly: true, config: { coverImages: [] }, status: "failure", message: "百家号封面未真正上传成功，当前封面地址：空。", submitted: false },
        // The platform's own answer to a refused upload ends the cover step at once, in its words.
        {
          name: "covers the platform refuses, one per slot",
          chromiumOnly: true,
          config: { coverLayout: "triple", coverImages: COVERS },
          state: { editorCoverUploadError: "图片尺寸不符合要求" },
          status: "failure",
          message: "百家号封面上传失败：上传失败 图片尺寸不符合要求",
          submitted: false,
          within: 10000,
        },
        {
          name: "covers the platform refuses, in one batch",
          chromiumOnly: true,
          config: { coverLayout: "triple", coverImages: COVERS },
          state: { editorTripleBatch: true, editorCoverUploadError: "图片尺寸不符合要求" },
          status: "failure",
          message: "百家号封面上传失败：图片上传失败：图片尺寸不符合要求",
          submitted: false,
          within: 10000,
        },
        { name: "the editor redirects to the Baidu sign-in", state: { editorPage: "signedOut" }, status: "failure", message: SIGNED_OUT, submitted: false },
        { name: "the editor address shows the landing page", chromiumOnly: true, state: { editorPage: "landing" }, status: "failure", message: SIGNED_OUT, submitted: false },
      ];
      for (const outcome of outcomes) {
        test(`outcome: ${outcome.name}`, outcome.chromiumOnly ? chromiumOnly : {}, async () => {
          const title = outcome.title && { title: outcome.title };
          const startedAt = Date.now();
          const page0 = await job(baseConfig({ category: "财经/理财", ...title, ...outcome.config }), { state: outcome.state, keep: true });
          const { page, result } = page0;
          try {
            // From the cover step on: the first upload is refused at once.
            if (outcome.within) {
              const logs = await page.evaluate("window.__MARVENTO_BJH_DEBUG__.logs().map((e) => [e.step, e.timestamp])");
              const coverStart = Date.parse(logs.find(([step]) => step === "cover:start")[1]);
              const failed = Date.parse(logs.find(([step]) => step === "run:error")[1]);
              assert.ok(failed - coverStart < outcome.within, `${failed - coverStart} ms from the cover step to the failure (${Date.now() - startedAt} ms in all)`);
            }
            if (outcome.title) {
              const [article] = await articles();
              assert.equal(article.title, outcome.title);
              assert.deepEqual(article.category, ["财经", "理财"]);
              assert.ok(!result.bodyText.includes(outcome.title), result.bodyText);
            }
            assert.equal(result.status, outcome.status);
            assert.equal(result.statusMessage, outcome.message);
            assert.equal(result.publishedUrl, null);
            assert.equal((await articles()).length, outcome.submitted === false ? 0 : 1);
            const stages = snapshotStages(page.calls);
            if (outcome.submitted === false && outcome.message !== "百家号返回：请选择分类") assert.equal(stages.at(-1), "run-error");
            else assert.equal(stages.at(-1), "result-detected");
            if (stages.at(-1) === "run-error") {
              const last = page.calls.filter((c) => c.command === "report_baijiahao_debug_snapshot").at(-1).args.payload;
              assert.equal(last.details.message, outcome.message);
            }
          } finally {
            await page.close();
          }
        });
      }

      // A bridge slow to take the snapshot after the confirmation, as on a busy machine: the
      // editor answers with a message that lives 3 s (a publish also leaves for the content list
      // 2.5 s after it), gone before the script's next look at the page.
      const slowAfterConfirm = async (command, args) => {
        if (command === "report_baijiahao_debug_snapshot" && args.payload.stage === "after-action-confirm") await sleep(4000);
        return { ok: null };
      };
      const shortLived = [
        { name: "an error message", state: { editorOutcome: "error" }, status: "failure", message: "百家号返回：网络异常", publishedUrl: null },
        { name: "a publish that leaves the editor", state: {}, status: "success", message: "百家号发布成功。", publishedUrl: EDITOR },
      ];
      for (const c of shortLived) {
        test(`a slow bridge after confirming still gets ${c.name}`, chromiumOnly, async () => {
          const { page, result } = await job(baseConfig({ category: "时政" }), { state: c.state, answer: slowAfterConfirm, keep: true });
          try {
            assert.equal(result.status, c.status);
            assert.equal(result.statusMessage, c.message);
            assert.equal(result.publishedUrl, c.publishedUrl);
            assert.equal(result.url, EDITOR);
            assert.equal((await articles()).length, 1);
            const stages = snapshotStages(page.calls.filter((call) => call.url === EDITOR));
            assert.deepEqual(stages.slice(-2), ["after-action-confirm", "result-detected"]);
          } finally {
            await page.close();
          }
        });
      }

      test("a refused result stays refused: logged, no second report, the window stays open", chromiumOnly, async () => {
        const config = baseConfig({ category: "时政" });
        const answer = (command) => (command === "report_baijiahao_publish_result" ? { error: "The publish session has expired." } : { ok: "/tmp/x.jsonl" });
        const { page } = await job(config, { answer, keep: true });
        try {
          // Read at once: the stand-in editor leaves for the content list 2.5 s after a publish,
          // and the next page's script starts a log of its own.
          const steps = await logged(page, "report:error");
          await sleep(1500);
          assert.equal(results(page.calls).length, 1);
          const closed = await Promise.race([page.closed.then(() => "closed"), sleep(200).then(() => "open")]);
          assert.equal(closed, "open");
          assert.ok(steps.includes("report:error"));
          assert.ok(!steps.includes("report:ok"));
        } finally {
          await page.close();
        }
      });

      test("boot guard: a second evaluation does nothing, and a document without the bridge gets no run", async () => {
        const script = buildScript("baijiahao-publish", baseConfig({ autorun: false }));
        await prepare();
        const page = await browser.open({ url: EDITOR, script });
        try {
          await booted(page);
          await page.evaluate(script);
          // The frame of the body editor has no bridge: the script must leave it alone.
          const frame = await page.evaluate(
            `(() => { const w = document.getElementById("ueditor_0")?.contentWindow; if (!w) return "no frame";
               w.eval(${JSON.stringify(script)}); return [w.__MARVENTO_BJH_PUBLISH_BOOTED__ ?? null, w.__MARVENTO_BJH_DEBUG_LOGS__ ?? null]; })()`,
          ).catch(() => "no frame");
          await logged(page, "debug:api-ready");
          await sleep(800);
          assert.deepEqual(page.calls.map((c) => c.command), ["report_baijiahao_debug_snapshot"]);
          assert.deepEqual(await page.evaluate("window.__MARVENTO_BJH_DEBUG__.logs().map((e) => e.step)"), ["boot", "debug:autorun-disabled", "debug:api-ready"]);
          if (frame !== "no frame") assert.deepEqual(frame, [null, null]);
        } finally {
          await page.close();
        }
      });

      test("bad configuration members still end in a report", chromiumOnly, async () => {
        const config = baseConfig({
          accountId: 7,
          logId: null,
          title: null,
          htmlContent: { html: "x" },
          assets: "none",
          tags: "x",
          coverImages: [{ name: "broken.jpg", mimeType: "image/jpeg", bytesBase64: "@@not base64@@" }],
          mode: 3,
          category: "时政",
        });
        const { result } = await job(config);
        assert.equal(result.accountId, "7");
        assert.equal(result.logId, "");
        assert.equal(result.resultType, "publish");
        assert.equal(result.status, "failure");
        assert.equal(result.statusMessage, "图片数据无法解码：broken.jpg");
      });
    });
  }

  describe("chromium with the page clock", () => {
    let browser;
    before(async () => {
      browser = await launchChromium();
    });
    after(async () => {
      await browser?.close();
    });

    // Lets the run go in real time until a log step shows up, then jumps the clock.
    const jumpAfterStep = async (page, predicate, ms) => {
      if (typeof predicate === "string") {
        // Once that snapshot is in, the result wait has begun: its start lies before the jump.
        await page.waitForCall("report_baijiahao_debug_snapshot", { timeout: 90000, predicate: (c) => c.args.payload.stage === predicate });
        await sleep(500);
        await page.page.clock.fastForward(ms);
        return;
      }
      const deadline = Date.now() + ceiling(90000);
      while (Date.now() < deadline) {
        const steps = await page.evaluate("(window.__MARVENTO_BJH_DEBUG__ ? window.__MARVENTO_BJH_DEBUG__.logs() : []).map((e) => [e.step, e.args])");
        if (steps.some(predicate)) {
          await page.page.clock.fastForward(ms);
          return;
        }
        await sleep(200);
      }
      throw new Error("the awaited step never came");
    };

    const cases = [
      {
        name: "no outcome within 120 s (publish)",
        config: { category: "时政", title: SAYS_PUBLISHED },
        state: { editorOutcome: "silent" },
        step: "after-action-confirm",
        jump: 121000,
        message: "百家号正式发布在 120 秒内未返回明确结果。",
        stage: "result-timeout",
      },
      {
        name: "no outcome within 120 s (draft)",
        config: { category: "时政", mode: "draft", title: SAYS_SAVED },
        state: { editorOutcome: "silent" },
        step: "after-action-click",
        jump: 125000,
        message: "百家号草稿同步在 120 秒内未返回明确结果。",
        stage: "result-timeout",
      },
      {
        name: "the editor never appears",
        state: { editorPage: "blank" },
        step: ([step, args]) => step === "wait:start" && args[0] === "百家号编辑器壳体",
        jump: 61000,
        message: "百家号编辑器壳体 超时，请稍后重试。",
        stage: "run-error",
      },
      {
        name: "a category path deeper than the cascader",
        config: { category: "时政/国内" },
        step: ([step, args]) => step === "wait:start" && args[0] === "百家号第2级分类菜单",
        jump: 11000,
        message: "百家号第2级分类菜单 超时，请稍后重试。",
        stage: "run-error",
      },
      {
        name: "batch covers whose upload never ends",
        config: { category: "时政", coverLayout: "triple", coverImages: COVERS },
        state: { editorTripleBatch: true, editorUploadDelayMs: "never" },
        step: ([step]) => step === "cover:applied-wait",
        jump: 26000,
        message: "百家号封面未真正上传成功，当前封面地址：空。",
        stage: "run-error",
        logged: "cover:applied-timeout",
      },
      {
        name: "batch covers of which only the first is ever uploaded",
        config: { category: "时政", coverLayout: "triple", coverImages: COVERS },
        state: { editorTripleBatch: true, editorUploadsAnswered: 1 },
        step: ([step]) => step === "cover:applied-wait",
        jump: 26000,
        message: /^百家号封面未真正上传成功，当前封面地址：https:\/\/baijiahao\.baidu\.com\/\S+。$/,
        stage: "run-error",
        logged: "cover:applied-timeout",
      },
    ];
    for (const c of cases) {
      test(`time-out: ${c.name}`, async () => {
        await prepare(c.state);
        const page = await openScriptPage(browser, { url: EDITOR, script: buildScript("baijiahao-publish", baseConfig(c.config)), clock: true });
        try {
          await jumpAfterStep(page, c.step, c.jump);
          const result = (await page.waitForCall("report_baijiahao_publish_result", { timeout: 30000 })).args.payload;
          assert.equal(result.status, "failure");
          if (c.message instanceof RegExp) assert.match(result.statusMessage, c.message);
          else assert.equal(result.statusMessage, c.message);
          const stages = snapshotStages(page.calls);
          assert.equal(stages.at(-1), c.stage);
          if (c.logged) assert.ok((await page.evaluate("window.__MARVENTO_BJH_DEBUG__.logs().map((e) => e.step)")).includes(c.logged));
          else if (c.stage === "run-error") assert.ok(stages.includes("wait-timeout"));
          assert.equal((await articles()).length, c.stage === "run-error" ? 0 : 1);
        } finally {
          await page.close();
        }
      });
    }
  });

  describe("the script as the program builds it", () => {
    const tool = process.env.MARVENTO_SCRIPT_TOOL || [path.join(REPO_ROOT, "build", "marvento-script-tool")].find(existsSync);
    test("quotes, backslashes, line breaks, </script>, U+2028 and Chinese text", { skip: !tool && "marvento-script-tool not built" }, async () => {
      const title = `他说："引号" \\ 反斜杠\n换行\t制表 </script> \u2028 段落\u2029 ${"汉字"}`;
      const args = {
        accountId: "baijiahao-1765500000000001",
        logId: "sync-1765500000000001-1",
        title,
        htmlContent: `<p>${title}</p><script>alert(1)</script>`,
        coverImages: [COVER],
        mode: "publish",
        assets: [],
        category: "时政",
        tags: ["标签\"一\"", "</script>"],
        coverLayout: "single",
      };
      const child = execFile(tool, ["baijiahao-publish"], { maxBuffer: 64 * 1024 * 1024 });
      child.stdin.end(JSON.stringify(args));
      const script = await new Promise((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (d) => (out += d));
        child.on("error", reject);
        child.on("close", (code) => (code === 0 ? resolve(out) : reject(new Error(`script tool exited ${code}`))));
      });
      const file = path.join(mkdtempSync(path.join(tmpdir(), "bjh-script-")), "script.js");
      writeFileSync(file, script);
      await run(process.execPath, ["--check", file]);

      await prepare();
      const browser = await launchChromium();
      try {
        const page = await openScriptPage(browser, { url: EDITOR, script });
        const result = (await page.waitForCall("report_baijiahao_publish_result", { timeout: REPORT_WAIT_MS })).args.payload;
        assert.equal(result.status, "success", result.statusMessage);
        const [article] = await articles();
        assert.equal(article.title, title.replace(/[\r\n]+/g, " "));
        assert.deepEqual(article.tags, args.tags);
        // The editor gets the markup as the sanitiser leaves it: the script element is gone, and
        // the stray "</script>" in the paragraph is an end tag the parser drops.
        assert.equal(article.content, `<p>${title.replace("</script>", "")}</p>`);
        await page.close();
      } finally {
        await browser.close();
      }
    });
  });
});
