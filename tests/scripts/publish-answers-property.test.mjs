// The platforms' answers against pages generated from a seed: the article shown again in the
// ways a page may change it (zero-width characters, soft hyphens and entities between its
// characters, compatibility forms, punctuation of the other width, paragraphs reordered, each led
// by an element with its number, pieces shorter than a run joined by elements; as paragraphs, run
// together, as a summary cut with "…", in a publish preview dialog), the platform's answer
// quoting the title cut short in 《》 with a success word in the part kept, or carrying the
// article's first sentence or summary in the same element or text node, and the article quoting
// the platform's own sentence of 24 characters or more. Each page faces each platform's success,
// review, failure and sign-out; what the script's result poll reports of it and what the program
// (marvento-harness) then records of the job and the account must be the platform's answer.
//
// One stand-in editor page per platform and article; each case replaces what the previous one
// added to it and reads the outcome through the script's debug object, so a case costs no page
// load: chromium takes 8 articles of 3 pages per answer and platform (288 pages), WebKit one of 3
// (36). MARVENTO_PROPERTY_SEED=<n> replays a run (the seed is printed and named in every
// failure); MARVENTO_PROPERTY_ROUNDS sets chromium's articles per platform.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startSites, sitesAvailable } from "../sites/support/sites.mjs";
import { buildScript } from "./support/build.mjs";
import { launchChromium, openScriptPage } from "./support/chromium.mjs";
import { programAvailable, startProgram } from "./support/program.mjs";
import { ceiling } from "./support/time.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./support/webkit.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const SEED = Number(process.env.MARVENTO_PROPERTY_SEED || Math.floor(Math.random() * 2 ** 31));
console.log(`publish answers property seed ${SEED} (replay: MARVENTO_PROPERTY_SEED=${SEED})`);

// A small deterministic generator (mulberry32).
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => next() < p;
  const shuffle = (list) => {
    const copy = list.slice();
    for (let i = copy.length - 1; i > 0; i--) {
      const j = int(i + 1);
      [copy[i], copy[j]] = [copy[j], copy[i]];
    }
    return copy;
  };
  return { int, pick, chance, shuffle };
}

// The article's words: sentences holding every platform's answers and sign-in words, and short
// paragraphs that are nothing but them.
const SENTENCES = [
  "这篇文章讲清楚点了发布成功以后，页面会用哪些话回答你的提交",
  "出发之前检查刹车和车灯，路上每隔两小时停车休息一次，记下服务区的油价",
  "如果看到扫码登录或者账号密码登录的提示，先别急着重新发布一次",
  "审核中的稿件不会出现在列表里，内容已进入审核的提示会停留三秒",
  "第二版的 iPhone 16 测评在 24 小时内完成，发布失败的原因写在后面",
  "登录头条号以后先看草稿箱，再决定要不要请选择分类里的科技频道",
  "文章已提交，正在审核中这句话出现时，说明 AI 检测已经通过了第一步",
  "知乎专栏里手机号验证码登录的入口藏在右上角，点开后还能切换密码登录",
];
const SHORT = ["发布成功", "扫码登录", "登录头条号", "审核中", "账号密码登录", "发布失败", "登录知乎", "手机号登录", "草稿箱", "内容管理"];
const TITLES = ["发布成功以后的三个秘诀", "扫码登录知乎以后审核中的稿件", "发布成功，内容已进入审核以后怎么办"];
// Sentences of the platforms' own, longer than 24 characters, for the article to quote.
const LONG_ANSWERS = {
  success: "发布成功，内容已进入审核，预计将在二十四小时内完成审核，请耐心等待",
  failure: "发布失败：文章含有不当内容，请修改后重新提交，多次违规将限制发文",
  "sign-out": "登录状态已失效，请使用扫码登录、账号密码登录或手机号验证码登录后继续",
};

// Per platform: its editor, its script, its places for messages and dialogs, and each answer as
// the page gives it and as it must come out: the report's status, a test of its message, a word
// the page text must hold, the job's and the account's status in the program.
const PLATFORMS = {
  toutiao: {
    url: "https://mp.toutiao.com/profile_v4/graphic/publish",
    script: "toutiao-publish",
    debug: "__MARVENTO_TT_DEBUG__",
    ready: ".ProseMirror",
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
      autorun: false,
    }),
    state: () => ({ editor: { loadDelayMs: 20 } }),
    message: (text) => `<div class="byte-message">${text}</div>`,
    dialog: (lines) => `<div class="modal-mask login-modal"><div class="modal-body">${lines.map((line, i) => (i ? `<div>${line}</div>` : `<h3>${line}</h3>`)).join("")}</div></div>`,
    answers: {
      success: { text: "发布成功", status: "success", message: /^头条号发布成功。$/ },
      review: { text: "文章已提交，正在审核中", status: "success", message: /^头条号发布成功。$/ },
      failure: { text: "发布失败", status: "failure", message: /^头条号返回：发布失败$/ },
      "sign-out": { lines: ["登录头条号", "手机号登录", "扫码登录"], status: "auth_error", message: /^头条号登录态已失效/, shows: ["登录头条号", "扫码登录"] },
    },
  },
  baijiahao: {
    url: "https://baijiahao.baidu.com/builder/rc/edit?type=news",
    script: "baijiahao-publish",
    debug: "__MARVENTO_BJH_DEBUG__",
    ready: "#ueditor_0",
    config: (article) => ({
      accountId: "baijiahao-1765843200000001",
      logId: "sync-1765843200000001-2",
      title: article.title,
      htmlContent: article.html,
      assets: [],
      category: "科技/互联网/人工智能",
      tags: [],
      coverLayout: "single",
      coverImages: [],
      mode: "publish",
      autorun: false,
    }),
    state: () => ({ editorPage: "editor" }),
    message: (text) => `<div class="cheetah-message"><div class="cheetah-message-notice" role="alert">${text}</div></div>`,
    dialog: (lines) =>
      `<div class="cheetah-modal-root"><div role="dialog" class="cheetah-modal login-modal"><div class="cheetah-modal-content">${lines.map((line, i) => `<div${i ? "" : ' class="cheetah-modal-title"'}>${line}</div>`).join("")}</div></div></div>`,
    answers: {
      success: { text: "发布成功，内容已进入审核", status: "success", message: /^百家号发布成功。$/ },
      review: { text: "内容已提交，正在审核中", status: "success", message: /^百家号发布成功。$/ },
      failure: { text: "发布失败", status: "failure", message: /^百家号返回：发布失败$/ },
      "sign-out": { lines: ["登录百家号", "扫码登录", "账号密码登录"], status: "auth_error", message: /^百家号登录态已失效/, shows: ["账号密码登录", "扫码登录"] },
    },
  },
  zhihu: {
    url: "https://zhuanlan.zhihu.com/write",
    script: "zhihu-publish",
    debug: "__MARVENTO_ZH_DEBUG__",
    ready: ".public-DraftEditor-content, [contenteditable=\"true\"]",
    config: (article) => ({
      accountId: "zhihu-1765843200000001",
      logId: "sync-1765843200000001-3",
      title: article.title,
      htmlContent: article.html,
      coverImages: [],
      mode: "publish",
      autorun: false,
    }),
    state: () => ({ write: {} }),
    message: (text, alert) => `<div class="Toast" role="${alert ? "alert" : "status"}">${text}</div>`,
    dialog: (lines) => `<div class="Modal SignFlowModal" role="dialog">${lines.map((line, i) => (i ? `<div>${line}</div>` : `<h3>${line}</h3>`)).join("")}</div>`,
    answers: {
      success: { text: "发布成功", status: "success", message: /发布成功/ },
      // Zhihu's review is the move to the published view.
      review: { text: "文章已提交，审核通过后将公开展示", address: "/p/1765843200", status: "success", message: /^知乎页面已跳转到正式文章页/ },
      failure: { text: "发布失败", alert: true, status: "failure", message: /发布失败/ },
      "sign-out": { text: "请先登录", alert: true, lines: ["登录知乎", "手机号验证码登录", "密码登录"], status: "failure", message: /请先登录/, shows: ["登录知乎", "手机号验证码登录"] },
    },
  },
};
const JOB = { success: "success", review: "success", failure: "failure", "sign-out": "failure" };
const ACCOUNT = { success: "connected", review: "connected", failure: "connected", "sign-out": "expired" };
const ANSWERS = Object.keys(JOB);

// ------------------------------------------------------------------------------ the generator

const escape = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// One article: a title, paragraphs, and whether it quotes the platforms' long sentences.
function makeArticle(random, index) {
  const paragraphs = random.shuffle(SENTENCES).slice(0, 3 + random.int(4));
  for (let i = random.int(4); i >= 0; i--) paragraphs.splice(random.int(paragraphs.length + 1), 0, random.pick(SHORT));
  const quotes = random.chance(0.5);
  if (quotes) for (const sentence of Object.values(LONG_ANSWERS)) paragraphs.splice(1 + random.int(paragraphs.length), 0, sentence);
  // The first paragraph is a sentence: the answers quote it.
  if (SHORT.includes(paragraphs[0])) paragraphs.unshift(SENTENCES.find((sentence) => !paragraphs.includes(sentence)));
  const title = TITLES[index % TITLES.length];
  return { title, paragraphs, quotes, html: paragraphs.map((p) => `<p>${escape(p)}</p>`).join("") };
}

const FULL_WIDTH = { ",": "，", ".": "。", ":": "：", ";": "；", "!": "！", "?": "？", "(": "（", ")": "）" };
const HALF_WIDTH = Object.fromEntries(Object.entries(FULL_WIDTH).map(([half, full]) => [full, half]));
const INVISIBLE = ["&#8203;", "\u200b", "\u200c", "\u2060", "&shy;", "\u00ad", "&#xFEFF;"];

// The characters of a text as a page may change them; the result is markup.
function changeCharacters(random, text, how) {
  let out = "";
  for (const character of text) {
    let shown = character;
    if (how.width && HALF_WIDTH[character]) shown = HALF_WIDTH[character];
    else if (how.width && FULL_WIDTH[character]) shown = FULL_WIDTH[character];
    if (how.forms && /[0-9A-Za-z]/.test(character)) shown = String.fromCodePoint(character.codePointAt(0) + 0xfee0);
    shown = escape(shown);
    if (how.invisible && random.chance(0.3)) shown += random.pick(INVISIBLE);
    out += shown;
  }
  return out;
}

// A paragraph as markup: its characters changed, pieces shorter than a run each in an element of
// their own, led by its number.
function showParagraph(random, text, number, how) {
  let body;
  if (how.split) {
    const pieces = [];
    for (let at = 0; at < text.length; ) {
      const size = 1 + random.int(6);
      pieces.push(text.slice(at, at + size));
      at += size;
    }
    body = pieces.map((piece, i) => (i % 2 ? `<span class="w">${changeCharacters(random, piece, how)}</span>` : changeCharacters(random, piece, how))).join("");
  } else {
    body = changeCharacters(random, text, how);
  }
  const lead = how.numbers ? `<span class="no">${number}</span>` : "";
  return `<div class="para">${lead}<p>${body}</p></div>`;
}

// Where and how the page shows the article again.
function showArticle(random, article, how) {
  const order = how.reorder ? random.shuffle(article.paragraphs) : article.paragraphs;
  const flat = article.paragraphs.join("");
  const title = changeCharacters(random, article.title, how);
  switch (how.layout) {
    case "joined":
      return `<div class="phone-preview"><div class="label">手机预览</div><div class="phone-text">${title}${changeCharacters(random, flat, how)}</div></div>`;
    case "summary":
      return `<div class="summary-box"><span>自动摘要：</span><div class="summary-text">${changeCharacters(random, flat.slice(0, 100), how)}…</div></div>`;
    case "preview":
      return (
        `<div role="dialog" class="modal-mask publish-preview"><div class="modal-body"><h3>文章预览</h3><div class="preview-title">${title}</div>` +
        `<div class="preview-body">${order.map((p, i) => showParagraph(random, p, i + 1, how)).join("")}</div>` +
        '<button type="button">返回编辑</button><button type="button">确认发布</button></div></div>'
      );
    default:
      return `<div class="article-view"><h1>${title}</h1><div class="article-body">${order.map((p, i) => showParagraph(random, p, i + 1, how)).join("")}</div></div>`;
  }
}

// The platform's answer as markup, in one of the ways it may carry the article's words.
function showAnswer(random, platform, answer, article, how) {
  const given = platform.answers[answer];
  const parts = [];
  let text = given.text;
  if (answer === "failure") {
    // The title quoted: whole, or its first characters (a success word among them) then "…".
    const cut = how.titleCut ? `${article.title.slice(0, 4 + random.int(article.title.length - 5))}${random.pick(["…", "..."])}` : article.title;
    text = `${how.quoteMarks ? "《" : ""}${cut}${how.quoteMarks ? "》" : ""}${text}：含有不当内容`;
  }
  // The article quoting the platform's sentence: the message is that sentence alone (one that
  // also carries the article's words is nothing but the article's words).
  const quoted = article.quotes && how.ownSentence;
  if (quoted && answer !== "sign-out" && LONG_ANSWERS[answer]) text = LONG_ANSWERS[answer];
  let shown = text ? escape(text) : "";
  if (quoted && LONG_ANSWERS[answer]) {
    // as it is
  } else if (how.carry === "sentence") shown += `：${escape(article.paragraphs[0])}`;
  else if (how.carry === "summary") shown += `<br>${escape(article.paragraphs.join("").slice(0, 100))}…`;
  if (given.text) parts.push(platform.message(shown, given.alert));
  if (given.lines) {
    // Quoted, the dialog is the platform's sentence alone.
    const lines = quoted ? [LONG_ANSWERS["sign-out"]] : given.lines;
    parts.push(platform.dialog(lines));
  }
  return parts.join("");
}

function makeCase(random) {
  return {
    layout: random.pick(["paragraphs", "joined", "summary", "preview"]),
    width: random.chance(0.5),
    forms: random.chance(0.5),
    invisible: random.chance(0.6),
    reorder: random.chance(0.5),
    numbers: random.chance(0.6),
    split: random.chance(0.4),
    titleCut: random.chance(0.7),
    quoteMarks: random.chance(0.7),
    carry: random.pick(["none", "sentence", "summary"]),
    ownSentence: random.chance(0.7),
  };
}

// ------------------------------------------------------------------------------------ engines

const engines = [
  {
    name: "chromium",
    rounds: Number(process.env.MARVENTO_PROPERTY_ROUNDS || 8),
    cases: 3,
    available: () => true,
    async start() {
      this.browser = await launchChromium();
    },
    async stop() {
      await this.browser?.close();
    },
    open(options) {
      return openScriptPage(this.browser, options);
    },
  },
  {
    name: "webkit",
    rounds: 1,
    cases: 3,
    available: webkitAvailable,
    async start() {},
    async stop() {},
    open(options) {
      return openScriptPageWebKit({ ...options, visible: false });
    },
  },
];

// Puts a case's markup into the page (in place of the previous case's), then reads the outcome.
const APPLY = (debug, markup, address) => `(() => {
  for (const node of Array.from(document.querySelectorAll("[data-property-case]"))) node.remove();
  if (!window.__propertyAddress) window.__propertyAddress = location.pathname + location.search;
  history.replaceState(null, "", ${JSON.stringify(address)} || window.__propertyAddress);
  const holder = document.createElement("div");
  holder.innerHTML = ${JSON.stringify(markup)};
  for (const node of Array.from(holder.children)) {
    node.setAttribute("data-property-case", "");
    document.body.append(node);
  }
  return window.${debug}.readOutcome();
})()`;

const normal = (text) => String(text).normalize("NFKD").toLowerCase().replace(/[^\p{L}\p{N}]/gu, "");

describe(
  "The platforms' answers on generated pages",
  { skip: (!sitesAvailable() && "needs tests/sites/netns.sh") || (!programAvailable() && "needs MARVENTO_HARNESS (the marvento-harness program)") },
  () => {
    let sites;
    let program;
    // The program's verdict on a report, by what it reads of it.
    const verdicts = new Map();
    const judge = (key, payload) => {
      const known = JSON.stringify([key, payload.url, payload.title, payload.bodyText, payload.status, payload.statusMessage]);
      if (!verdicts.has(known)) verdicts.set(known, program.judge(key, payload));
      return verdicts.get(known);
    };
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

        describe(`${engine.name}: every platform`, { concurrency: 3 }, () => {
          for (const [key, platform] of Object.entries(PLATFORMS)) {
            test(`${key}: generated pages (seed ${SEED})`, async (t) => {
              const random = generator(SEED ^ [...key].reduce((sum, c) => sum * 31 + c.charCodeAt(0), 7));
              let count = 0;
              const failures = [];
              for (let round = 0; round < engine.rounds; round++) {
                const article = makeArticle(random, round);
                await sites.control.setState(key, platform.state());
                const page = await engine.open({ url: platform.url, script: buildScript(platform.script, platform.config(article)) });
                try {
                  const ready = `Boolean(window.${platform.debug} && document.querySelector(${JSON.stringify(platform.ready)}))`;
                  for (const startedAt = Date.now(); !(await page.evaluate(ready)); await sleep(50)) {
                    if (Date.now() - startedAt > ceiling(60000)) throw new Error(`${key}: the editor and the script's debug object never came`);
                  }
                  for (let n = 0; n < engine.cases; n++) {
                    const how = makeCase(random);
                    for (const answer of ANSWERS) {
                      count += 1;
                      const given = platform.answers[answer];
                      const markup = showArticle(random, article, how) + showAnswer(random, platform, answer, article, how);
                      const described = `${key} ${answer}, round ${round} case ${n}: ${JSON.stringify(how)}, article ${JSON.stringify({ ...article, html: undefined })} (seed ${SEED})`;
                      try {
                        const payload = await page.evaluate(APPLY(platform.debug, markup, given.address || ""));
                        assert.ok(payload, `no outcome read: ${described}`);
                        assert.equal(payload.status, given.status, `${payload.statusMessage} (page text ${JSON.stringify(payload.bodyText.slice(0, 600))}): ${described}`);
                        assert.match(payload.statusMessage, given.message, described);
                        // The page text is the platform's: none of the article's sentences, the
                        // platform's own words kept.
                        const text = normal(payload.bodyText);
                        for (const sentence of SENTENCES) {
                          if (article.paragraphs.includes(sentence)) assert.ok(!text.includes(normal(sentence)), `"${sentence}" in the page text ${payload.bodyText.slice(0, 600)}: ${described}`);
                        }
                        if (given.shows) assert.ok(given.shows.some((word) => text.includes(normal(word))), `none of ${given.shows} in the page text ${payload.bodyText.slice(0, 600)}: ${described}`);
                        const { entry, account } = await judge(key, payload);
                        assert.deepEqual({ job: entry.status, account: account.status }, { job: JOB[answer], account: ACCOUNT[answer] }, `${account.statusMessage}: ${described}`);
                      } catch (error) {
                        failures.push(error.message);
                      }
                    }
                  }
                } finally {
                  await page.close();
                }
              }
              t.diagnostic(`${count} pages`);
              assert.equal(failures.length, 0, `${failures.length} of ${count} pages read wrong (seed ${SEED}); the first:\n${failures.slice(0, 3).join("\n\n")}`);
            });
          }
        });
      });
    }
  },
);
