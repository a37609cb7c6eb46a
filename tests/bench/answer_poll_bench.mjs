// One result poll of the Toutiao publish script on a page that shows a 100,000-character article
// again: once one paragraph per element (each led by its number), once with the publish preview
// open besides. Chromium (Debian's, headless) and the program's WebKitGTK window
// (build/marvento-script-runner; needs a display), each on a loopback page of its own.
//
//   node tests/bench/answer_poll_bench.mjs [--runner build/marvento-script-runner] [--polls 15]
//                                          [--chars 100000] [--rule other/platform-page.js]
//
// --rule puts another text of src/scripts/platform-page.js into the script (an older one, say)
// for a comparison on the same pages. Each poll follows a change of the page, as a poll on a live
// page does; the figures are the median and the slowest of the polls, in milliseconds.

import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";

import { REPO_ROOT, buildScript } from "../scripts/support/build.mjs";
import { launchChromium, openScriptPage } from "../scripts/support/chromium.mjs";
import { openScriptPageWebKit } from "../scripts/support/webkit.mjs";

const options = { polls: 15, chars: 100000, runner: path.join(REPO_ROOT, "build", "marvento-script-runner"), rule: "" };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, "");
  if (!(name in options)) throw new Error(`unknown option ${process.argv[i]}`);
  options[name] = typeof options[name] === "number" ? Number(process.argv[i + 1]) : process.argv[i + 1];
}

const SENTENCES = [
  "出发之前检查刹车和车灯，路上每隔两小时停车休息一次",
  "记下每个服务区的油价，再比较一下沿途加油站的价格",
  "如果看到扫码登录的提示，先别急着重新发布一次",
  "审核中的稿件不会出现在列表里，提示会停留三秒钟",
  "第二版的测评在二十四小时内完成，结论写在最后一段",
];
function article(chars) {
  const paragraphs = [];
  let length = 0;
  for (let i = 0; length < chars; i++) {
    const text = `第${i + 1}段：${SENTENCES[i % SENTENCES.length]}，${SENTENCES[(i * 7 + 3) % SENTENCES.length]}。`;
    paragraphs.push(text);
    length += text.length;
  }
  return { title: "长途自驾出发前的检查清单", paragraphs, length };
}

const { title, paragraphs, length } = article(options.chars);
const html = paragraphs.map((p) => `<p>${p}</p>`).join("");
const shown = paragraphs.map((p, i) => `<div class="para"><span class="no">${i + 1}</span><p>${p}</p></div>`).join("");
const PAGE = (preview) => `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>发布文章 - 头条号</title>
<style>.modal-mask{position:fixed;inset:0;overflow:auto;background:#fff}.byte-message{position:fixed;top:60px}</style></head><body>
<div class="mp-header"><span>头条号</span><nav><a href="#">首页</a><a href="#">创作</a><a href="#">数据</a></nav></div>
<div id="root"><div class="edit-title"><textarea placeholder="请输入文章标题">${title}</textarea></div>
<div class="ProseMirror" contenteditable="true">${html}</div>
<div class="article-view"><h1>${title}</h1>${shown}</div>
<div class="publish-footer"><button>存草稿</button><button>预览并发布</button></div></div>
${preview ? `<div class="modal-mask publish-preview"><div class="modal-body"><h3>文章预览</h3><div>${title}</div><div class="preview-body">${shown}</div><button>返回编辑</button><button>确认发布</button></div></div>` : ""}
<div class="byte-message">发布成功</div>
</body></html>`;

const server = createServer((request, response) => {
  response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  response.end(PAGE(request.url.includes("preview")));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

let script = buildScript("toutiao-publish", {
  accountId: "toutiao-1",
  logId: "sync-1",
  title,
  htmlContent: html,
  mode: "publish",
  category: "",
  tags: [],
  coverImages: [],
  coverLayout: "single",
  autorun: false,
});
if (options.rule) {
  const current = readFileSync(path.join(REPO_ROOT, "src", "scripts", "platform-page.js"), "utf8");
  script = script.split(current).join(readFileSync(options.rule, "utf8"));
}

// The polls, timed in the page; a class flipped before each marks the page changed.
const POLL = (polls) => `(() => {
  const times = [];
  let outcome = null;
  for (let i = 0; i < ${polls + 2}; i++) {
    document.querySelector(".mp-header").classList.toggle("poll");
    const started = performance.now();
    outcome = window.__MARVENTO_TT_DEBUG__.readOutcome();
    if (i >= 2) times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return { median: times[times.length >> 1], slowest: times[times.length - 1], status: outcome && outcome.status };
})()`;

async function measure(engine, open) {
  for (const scenario of ["paragraphs", "preview"]) {
    const page = await open(`${base}/${scenario}`);
    try {
      for (let tries = 0; !(await page.evaluate("Boolean(window.__MARVENTO_TT_DEBUG__)")); tries++) {
        if (tries > 200) throw new Error("the script's debug object never came");
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const result = await page.evaluate(POLL(options.polls));
      console.log(
        `${engine.padEnd(8)} ${scenario.padEnd(10)} median ${result.median.toFixed(1).padStart(7)} ms  slowest ${result.slowest.toFixed(1).padStart(7)} ms  outcome ${result.status}`,
      );
    } finally {
      await page.close();
    }
  }
}

console.log(`article: ${length} characters in ${paragraphs.length} paragraphs; rule: ${options.rule || "src/scripts/platform-page.js"}`);
const browser = await launchChromium();
try {
  await measure("chromium", (url) => openScriptPage(browser, { url, script }));
} finally {
  await browser.close();
}
if (process.env.DISPLAY || process.env.WAYLAND_DISPLAY) {
  process.env.MARVENTO_SCRIPT_RUNNER ||= options.runner;
  await measure("webkit", (url) => openScriptPageWebKit({ url, script, visible: false }));
} else {
  console.log("webkit   skipped: no display");
}
server.close();
