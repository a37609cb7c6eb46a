// The publish automations read each platform's answer where the platform gives it. A table of
// articles that the stand-in editors show again outside their fields (their previews fold a
// table and a heading into lines, a summary is cut with "…", a phone preview runs the lines
// together, the window title holds the title, the published view after a reload shows it all),
// whose titles the platforms quote in their failure messages, that hold the platforms' answers
// as whole lines (hidden ones and lookalike messages too) or are long, each against each answer
// of each platform: success, review, failure, sign-out. Some pages change what they show again
// (half-width punctuation between format characters), cut the quoted title short or put the
// article's first sentence into the platform's answer, and some articles quote the platforms' own
// long sentences. What the script reports, what the program (marvento-harness) then records of
// the job and the account, and the page text the report carries must be the platform's.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSites, sitesAvailable } from "../sites/support/sites.mjs";
import { REPO_ROOT, buildScript } from "./support/build.mjs";
import { launchChromium, openScriptPage } from "./support/chromium.mjs";
import { programAvailable, startProgram } from "./support/program.mjs";
import { ceiling } from "./support/time.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./support/webkit.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const squeeze = (text) => String(text).replace(/\s+/g, "");

const COVER_BYTES = readFileSync(path.join(REPO_ROOT, "tests/sites/images/public/images.marvento.test/article/photo-1.jpg"));
const COVER = { name: "cover.jpg", mimeType: "image/jpeg", bytesBase64: COVER_BYTES.toString("base64") };

// A failure message that quotes the title, as platforms word a refusal of one article.
const REFUSAL = "《{title}》发布失败：含有不当内容";

// `own`: pieces of the article that nothing of the platforms' says; none may come back in a
// report's page text, white space aside.
const LONG_PARAGRAPHS = Array.from(
  { length: 210 },
  (_, i) => `<p>第${i + 1}段：出发之前检查刹车和车灯，路上每隔两小时停车休息一次，记下第${i + 1}个服务区的油价。</p>`,
);
LONG_PARAGRAPHS.splice(30, 0, "<p>发布成功</p>", "<p>登录头条号</p><p>扫码登录</p><p>登录知乎</p><p>手机号验证码登录</p>");
LONG_PARAGRAPHS.splice(150, 0, "<p>账号密码登录</p><p>发布失败</p><p>草稿箱</p><p>请选择分类</p>");
const ARTICLES = {
  // Shorter than any run the scripts look for: the preview's folded lines are all of it.
  table: {
    title: "新品发布成功的三个秘诀",
    html: "<h2>扫码登录</h2><table><tbody><tr><td>状态</td><td>发布成功</td></tr><tr><td>方式</td><td>手机号登录</td></tr></tbody></table>",
    own: ["状态发布成功", "方式手机号登录"],
  },
  // Every platform's answers as whole lines of their own, one of them hidden, and lookalikes of
  // the platforms' message and dialog markup.
  answers: {
    title: "发布失败以后怎么办",
    html: [
      "<p>这篇文章讲清楚点了发布以后，页面会用哪些话回答你。</p>",
      "<p>发布成功</p>",
      '<p style="display:none">发布成功</p>',
      "<p>草稿保存成功</p>",
      "<p>发布成功，内容已进入审核</p>",
      "<p>文章已提交，正在审核中</p>",
      "<p>内容已提交，正在审核中</p>",
      "<h3>登录头条号</h3><p>手机号登录</p><p>扫码登录</p>",
      "<p>登录知乎</p><p>手机号验证码登录</p><p>请先登录</p>",
      "<p>登录百家号</p><p>账号密码登录</p>",
      '<div class="byte-message" role="alert">发布成功</div>',
      '<div class="cheetah-message-notice" role="alert">发布成功，内容已进入审核</div>',
      '<div class="Toast" role="status">发布成功</div>',
      '<div role="dialog" class="cheetah-modal login-modal">登录百家号 扫码登录</div>',
      "<p>最后一段：遇到问题先看提示，再决定要不要重新发布一次。</p>",
    ].join(""),
    own: ["这篇文章讲清楚点了发布以后，页面会用哪些话回答你。", "最后一段：遇到问题先看提示，再决定要不要重新发布一次。"],
  },
  // Longer than the reports' 8,000 characters, shown whole in the previews.
  long: {
    title: "扫码登录知乎以后审核中的稿件",
    html: LONG_PARAGRAPHS.join(""),
    own: ["第1段：出发之前检查刹车和车灯", "记下第100个服务区的油价", "第210段：出发之前检查刹车和车灯"],
  },
};
// Sentences of the platforms' own longer than the runs the scripts look for.
const LONG_PRAISE = "发布成功，内容已进入审核，预计将在二十四小时内完成审核，请耐心等待";
const LONG_REFUSAL = "发布失败：文章含有不当内容，请修改后重新提交，多次违规将限制发文";
const FIRST_SENTENCE = "这一篇只讲出发之前检查刹车和车灯的三个办法，每个都只要五分钟。";
// These articles face only the answers and platforms (`only`) whose reading they try: Zhihu's
// success message is the one a report quotes, Zhihu shows no summary to change.
Object.assign(ARTICLES, {
  // The refusal quotes the title cut short, a success word in the part it keeps.
  cut: {
    title: "发布成功以后还要检查的三件事",
    html: "<p>出发之前检查刹车和车灯，路上每隔两小时停车休息一次。</p><p>到了服务区记下油价。</p>",
    own: ["出发之前检查刹车和车灯，路上每隔两小时停车休息一次。"],
    refusal: (title) => `《${[...title].slice(0, 6).join("")}…》发布失败：含有不当内容`,
    only: { answers: ["failure"] },
  },
  // Answers and sign-in words in the first lines, which the summary shows with its punctuation
  // half-width between format characters: no run of the article is left as written.
  changed: {
    title: "上路之前要做的准备",
    html: [
      "<p>发布成功！</p>",
      "<p>文章已提交，正在审核中。</p>",
      "<p>登录头条号：扫码登录。</p>",
      "<p>登录百家号：账号密码登录。</p>",
      "<p>登录知乎：手机号验证码登录，请先登录。</p>",
      "<p>出发之前检查刹车和车灯，路上每隔两小时停车休息一次。</p>",
    ].join(""),
    own: ["出发之前检查刹车和车灯，路上每隔两小时停车休息一次。"],
    changed: true,
    only: { platforms: ["toutiao", "baijiahao"] },
  },
  // The success message carries the body's first sentence in its own text node: the platform's
  // part of it, then the article's.
  first: {
    title: "刹车和车灯",
    html: `<p>${FIRST_SENTENCE}</p><p>第一，踩下刹车听有没有异响。</p><p>第二，夜里对着墙看车灯的高度。</p>`,
    own: ["第二，夜里对着墙看车灯的高度。"],
    praise: (own) => [`${own}：`, FIRST_SENTENCE],
    only: { answers: ["success"], platforms: ["zhihu"] },
  },
  // The article quotes the platforms' long success and failure sentences, which they then say.
  quote: {
    title: "平台提示语收集",
    html: `<p>常见的提示有两句。</p><p>${LONG_PRAISE}</p><p>${LONG_REFUSAL}</p><p>看到哪一句，就按哪一句去做。</p>`,
    own: ["常见的提示有两句。", "看到哪一句，就按哪一句去做。"],
    praise: () => [LONG_PRAISE],
    refusal: () => LONG_REFUSAL,
    only: { answers: ["success", "failure"] },
  },
});
assert.ok(ARTICLES.long.html.replace(/<[^>]*>/g, "").length > 9000);

const SIGNED_IN = "connected";
const EXPIRED = "expired";

// Per platform: the editor, the script and its configuration, the stand-in's switches for each
// answer (`page`: the article's own switches, a refusal and success text in place of the
// platform's, a changed summary), its own success text, and what each answer must come to: the
// report's status and message ("{refusal}" and "{praise}" the platform's texts), the words of
// the platform's answer its page text holds, the job's and the account's status in the program.
const PLATFORMS = {
  toutiao: {
    url: "https://mp.toutiao.com/profile_v4/graphic/publish",
    script: "toutiao-publish",
    result: "report_toutiao_publish_result",
    config: (article) => ({
      accountId: "toutiao-1765843200000001",
      logId: "sync-1765843200000001-1",
      title: article.title,
      htmlContent: article.html,
      mode: "publish",
      category: "",
      tags: [],
      coverImages: [],
      coverLayout: "single",
      autorun: true,
    }),
    said: "发布成功",
    state: (outcome, { clock, page }) => ({
      editor: {
        loadDelayMs: clock ? 20 : 400,
        shows: ["summary", "joined", "windowTitle", ...(page.changed ? ["changed"] : [])],
        outcome,
        errorText: page.refusal,
        successText: page.praised,
      },
    }),
    answers: {
      success: { outcome: "success", status: "success", message: "头条号发布成功。", shows: "发布成功" },
      review: { outcome: "review", status: "success", message: "头条号发布成功。", shows: "正在审核中" },
      failure: { outcome: "error", status: "failure", message: "头条号返回：发布失败", shows: "含有不当内容" },
      "sign-out": { outcome: "signed-out", status: "auth_error", message: "头条号登录态已失效，请重新登录账号。", shows: "登录头条号" },
    },
  },
  baijiahao: {
    url: "https://baijiahao.baidu.com/builder/rc/edit?type=news",
    script: "baijiahao-publish",
    result: "report_baijiahao_publish_result",
    config: (article) => ({
      accountId: "baijiahao-1765843200000001",
      logId: "sync-1765843200000001-2",
      title: article.title,
      htmlContent: article.html,
      assets: [],
      category: "科技/互联网/人工智能",
      tags: [],
      coverLayout: "single",
      coverImages: [COVER],
      mode: "publish",
      autorun: true,
    }),
    said: "发布成功，内容已进入审核",
    state: (editorOutcome, { page }) => ({
      editorPage: "editor",
      editorShows: ["summary", "preview", "windowTitle", ...(page.changed ? ["changed"] : [])],
      editorOutcome,
      editorErrorText: page.refusal,
      editorSuccessText: page.praised,
    }),
    answers: {
      success: { outcome: "success", status: "success", message: "百家号发布成功。", shows: "内容已进入审核" },
      review: { outcome: "review", status: "success", message: "百家号发布成功。", shows: "正在审核中" },
      failure: { outcome: "error", status: "failure", message: "百家号返回：发布失败", shows: "含有不当内容" },
      "sign-out": { outcome: "sessionExpired", status: "auth_error", message: "百家号登录态已失效，请重新登录账号。", shows: "登录百家号" },
    },
  },
  zhihu: {
    url: "https://zhuanlan.zhihu.com/write",
    script: "zhihu-publish",
    result: "report_zhihu_publish_result",
    config: (article) => ({
      accountId: "zhihu-1765843200000001",
      logId: "sync-1765843200000001-3",
      title: article.title,
      htmlContent: article.html,
      coverImages: [],
      mode: "publish",
      autorun: true,
    }),
    said: "发布成功",
    // The editor shows the article nowhere else to change.
    state: (publishOutcome, { outcomes, page }) => ({
      write: { publishOutcome, publishOutcomes: outcomes, publishErrorMessage: page.refusalByTitle, publishSuccessMessage: page.praised },
    }),
    answers: {
      success: { outcome: "ok", status: "success", message: "{praise}", shows: "发布成功" },
      review: { outcome: "review", status: "success", message: "知乎页面已跳转到正式文章页，推测文章已提交。", shows: "审核通过后将公开展示" },
      failure: { outcome: "error", status: "failure", message: "{refusal}", shows: "含有不当内容" },
      "sign-out": { outcome: "signed-out", status: "failure", message: "请先登录", shows: "登录知乎" },
    },
  },
};
const JOB = { success: "success", review: "success", failure: "failure", "sign-out": "failure" };
const ACCOUNT = { success: SIGNED_IN, review: SIGNED_IN, failure: SIGNED_IN, "sign-out": EXPIRED };

const engines = [
  {
    name: "chromium with the page clock",
    clock: true,
    available: () => true,
    async start() {
      this.browser = await launchChromium();
    },
    async stop() {
      await this.browser?.close();
    },
    async open(options) {
      // Page time stands still while a request is out, from the first on: the stand-ins answer
      // in real time.
      let inflight = 0;
      const done = () => (inflight = Math.max(0, inflight - 1));
      const onPage = (page) => {
        page.on("request", () => (inflight += 1));
        page.on("requestfinished", done);
        page.on("requestfailed", done);
      };
      const opened = await openScriptPage(this.browser, { ...options, clock: true, onPage });
      opened.until = async (condition, what, limitMs = 400000) => {
        for (let spent = 0; !condition(); spent += 250) {
          if (spent > limitMs) throw new Error(`no ${what} within ${limitMs} ms of page time`);
          for (const until = Date.now() + ceiling(5000); inflight > 0 && Date.now() < until; ) await sleep(5);
          await opened.page.clock.runFor(250);
          await sleep(5);
        }
      };
      return opened;
    },
  },
  {
    name: "webkit",
    clock: false,
    available: webkitAvailable,
    async start() {},
    async stop() {},
    async open(options) {
      const opened = await openScriptPageWebKit({ ...options, visible: false });
      opened.until = async (condition, what, limitMs = ceiling(300000)) => {
        for (const startedAt = Date.now(); !condition(); await sleep(100)) {
          if (Date.now() - startedAt > limitMs) throw new Error(`no ${what} within ${limitMs} ms`);
        }
      };
      return opened;
    },
  },
];

// Every pair in chromium, one platform's after the other's in a lane of its own. WebKit has no
// page clock and costs a window per run: each answer once per platform there, against the
// article that tried it hardest on today's scripts. A Zhihu failure waits out the script's
// publish flow (45 s), so Zhihu's take two lanes there, its stand-in answering by the title. Of
// the pages and articles that face some answers only, a sample in the shortest lane.
const faces = (key, answer, name) => {
  const { only = {} } = ARTICLES[name];
  return (only.answers || [answer]).includes(answer) && (only.platforms || [key]).includes(key);
};
const EVERY_CASE = (key) =>
  Object.keys(PLATFORMS[key].answers).flatMap((answer) =>
    Object.keys(ARTICLES)
      .filter((name) => faces(key, answer, name))
      .map((name) => [answer, name]),
  );
const WEBKIT_LANES = {
  toutiao: [
    [
      ["success", "long"],
      ["review", "answers"],
      ["failure", "table"],
      ["sign-out", "answers"],
      ["failure", "cut"],
      ["success", "changed"],
      ["success", "quote"],
    ],
  ],
  baijiahao: [[["success", "long"], ["review", "answers"], ["failure", "table"], ["sign-out", "answers"]]],
  zhihu: [
    [["success", "long"], ["failure", "table"]],
    [["review", "answers"], ["sign-out", "answers"]],
  ],
};

const reportsOf = (page, command) => page.calls.filter((call) => call.command === command).map((call) => call.args.payload);

function assertPlatformsText(payload, article, shows) {
  const text = squeeze(payload.bodyText);
  for (const piece of [article.title, ...article.own]) {
    assert.ok(!text.includes(squeeze(piece)), `the article's "${piece}" in the reported page text: ${payload.bodyText.slice(0, 400)}`);
  }
  assert.ok(!squeeze(payload.title).includes(squeeze(article.title)), `the title in the reported title "${payload.title}"`);
  if (shows) assert.ok(payload.bodyText.includes(shows), `the platform's "${shows}" not in the reported page text: ${payload.bodyText.slice(0, 400)}`);
  assert.ok(payload.bodyText.length <= 8000);
}

describe(
  "The platforms' answers, read where they give them",
  { skip: (!sitesAvailable() && "needs tests/sites/netns.sh") || (!programAvailable() && "needs MARVENTO_HARNESS (the marvento-harness program)") },
  () => {
    let sites;
    let program;
    before(async () => {
      sites = await startSites();
      program = await startProgram(sites);
    });
    after(async () => {
      await program?.stop();
      await sites?.stop();
    });

    for (const engine of engines) {
      describe(engine.name, { skip: !engine.available() && `${engine.name} runner not available` }, () => {
        before(() => engine.start());
        after(() => engine.stop());

        const lanes = (key) => (engine.clock ? [EVERY_CASE(key)] : WEBKIT_LANES[key]);
        // In WebKit each case's title is its own, for a stand-in that answers by the title.
        const articleOf = (answer, name) =>
          engine.clock ? ARTICLES[name] : { ...ARTICLES[name], title: `${ARTICLES[name].title}（${answer}）` };
        const byTitle = (key) =>
          Object.fromEntries(
            lanes(key)
              .flat()
              .map(([answer, name]) => [articleOf(answer, name).title, PLATFORMS[key].answers[answer].outcome]),
          );

        // One job: the stand-in set for the answer, the script run until it reported.
        // What the stand-in says and shows for this article; `praise` the platform's part of its
        // success text, `praised` all of it.
        const pageOf = (key, article) => {
          const [praise, quoted = ""] = article.praise ? article.praise(PLATFORMS[key].said) : [PLATFORMS[key].said];
          return {
            refusal: article.refusal ? article.refusal(article.title) : REFUSAL.split("{title}").join(article.title),
            // The refusal as the stand-in words it from the submitted title: WebKit's lanes of one
            // platform share its state, and each lane's own title must come back in its refusal.
            refusalByTitle: article.refusal ? article.refusal(article.title) : REFUSAL,
            praise,
            praised: praise + quoted,
            changed: Boolean(article.changed),
          };
        };
        const publish = async (key, answer, article) => {
          const platform = PLATFORMS[key];
          const outcome = platform.answers[answer].outcome;
          const shown = pageOf(key, article);
          await sites.control.setState(key, platform.state(outcome, { clock: engine.clock, outcomes: engine.clock ? {} : byTitle(key), page: shown }));
          const page = await engine.open({ url: platform.url, script: buildScript(platform.script, platform.config(article)) });
          try {
            await page.until(() => reportsOf(page, platform.result).length > 0, `${key} result`);
            return { page, payload: reportsOf(page, platform.result)[0] };
          } catch (error) {
            await page.close();
            throw error;
          }
        };

        const runCase = async (key, answer, article) => {
          const expected = PLATFORMS[key].answers[answer];
          const { refusal, praise } = pageOf(key, article);
          const { page, payload } = await publish(key, answer, article);
          await page.close();
          assert.deepEqual(
            { status: payload.status, statusMessage: payload.statusMessage },
            { status: expected.status, statusMessage: expected.message.replace("{refusal}", () => refusal).replace("{praise}", () => praise) },
          );
          assertPlatformsText(payload, article, expected.shows);
          const { entry, account } = await program.judge(key, payload);
          assert.deepEqual({ job: entry.status, account: account.status }, { job: JOB[answer], account: ACCOUNT[answer] }, account.statusMessage);
        };

        // Reloaded onto its own published view, the article is all the page shows besides the
        // column's frame: the fresh run finds no editor, and its failure is judged by the frame.
        // Page time makes the fresh run's waits cheap.
        const runReload = async (article) => {
          const { page, payload } = await publish("zhihu", "success", article);
          try {
            assert.equal(payload.status, "success");
            await page.page.reload();
            await page.until(() => reportsOf(page, PLATFORMS.zhihu.result).length > 1, "zhihu result after the reload");
            const again = reportsOf(page, PLATFORMS.zhihu.result)[1];
            assert.match(again.url, /^https:\/\/zhuanlan\.zhihu\.com\/p\/\d+$/);
            assert.equal(again.status, "failure");
            assertPlatformsText(again, article, "知乎专栏");
            const { account } = await program.judge("zhihu", again);
            assert.equal(account.status, SIGNED_IN, account.statusMessage);
          } finally {
            await page.close();
          }
        };

        // The lanes side by side, each one's cases in turn.
        const count = Object.keys(PLATFORMS).reduce((sum, key) => sum + lanes(key).length, 0);
        describe(`${engine.name}: every platform`, { concurrency: count }, () => {
          for (const key of Object.keys(PLATFORMS)) {
            lanes(key).forEach((lane, index) => {
              test(`${key}: each answer against each article${lanes(key).length > 1 ? ` (${index + 1})` : ""}`, async (t) => {
                for (const [answer, name] of lane) {
                  await t.test(`${key} ${answer}, article "${name}"`, () => runCase(key, answer, articleOf(answer, name)));
                }
                if (key !== "zhihu" || !engine.clock) return;
                // The articles that face every answer.
                for (const name of Object.keys(ARTICLES).filter((name) => !ARTICLES[name].only)) {
                  await t.test(`zhihu: the published view after a reload, article "${name}"`, () => runReload(ARTICLES[name]));
                }
              });
            });
          }
        });
      });
    }
  },
);
