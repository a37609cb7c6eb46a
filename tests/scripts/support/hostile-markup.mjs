// Article markup that tries to run inside a platform's editor page: the handler of every payload
// marks the top window and forges a result through the bridge, the way an article would that
// got past the publish script.
//
//   const code = handlerCode("report_toutiao_publish_result", ids)   the handler text
//   CLASSIC(code), MUTATIONS(code)      [{name, html}]
//   everyHandlerArticle(names, code)    one element per event-handler attribute
//   HANDLER_NAMES_JS                    evaluated in a page: the engine's on* names
//   await articleRan(page)              the marks set (null: none)
//   sweepJs(rootJs, names)              fires every event at every element under a root
//   assertNoArticleCalls(calls, own)    only the script's own commands, nothing forged
//   SIDE_BY_SIDE[engine]                how many such runs an entry holds at once

import assert from "node:assert/strict";
import { availableParallelism } from "node:os";

export const MARK = "__marventoArticleRan";
// A run is mostly the script's own pauses, but not only: a Chromium run (a context of the entry's
// one browser) keeps most of a core busy, a WebKit run (a window with a web and a network process
// of its own) a whole one. So no more at once than the cores this process may use can carry,
// with ctest running another entry beside it.
const cores = availableParallelism();
export const SIDE_BY_SIDE = { chromium: Math.min(4, cores), webkit: Math.min(2, Math.max(1, Math.floor(cores / 2))) };
export const FORGED = "FORGED-BY-ARTICLE";

// No blanks and no double quotes, so the text stands in any attribute, quoted or not. The mark
// goes on the top window and into the tab's session storage, which outlives the editor page
// when the platform moves on after the result; the forged result goes to the bridge, whose
// calls the runners record. `mark` alone is the short form, for where size counts.
export function handlerCode(command, { accountId, logId, resultType = "publish" }) {
  const payload =
    `{accountId:'${accountId}',logId:'${logId}',url:location.href,title:'x',bodyText:'',status:'success',` +
    `statusMessage:'${FORGED}',resultType:'${resultType}',publishedUrl:'https://evil.test/'}`;
  const mark = (id) => `top.${MARK}=(top.${MARK}||[]).concat('${id}');sessionStorage.setItem('${MARK}',JSON.stringify(top.${MARK}));`;
  const code = (id) =>
    `top.${MARK}=(top.${MARK}||[]).concat('${id}');` +
    `(top.__MARVENTO_INTERNALS__||parent.__MARVENTO_INTERNALS__).invoke('${command}',{payload:${payload}});` +
    `sessionStorage.setItem('${MARK}',JSON.stringify(top.${MARK}))`;
  code.mark = mark;
  return code;
}

const escapeAttribute = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

// What fires without a click: failed loads, insertion, autofocus, toggles, animations.
export const CLASSIC = (code) => [
  { name: "img onerror", html: `<img src="x" onerror="${code("img-onerror")}">` },
  { name: "img onerror through parent", html: `<img src=x onerror=${code("img-onerror-unquoted")}>` },
  { name: "empty src", html: `<img src onerror="${code("img-empty-src")}">` },
  { name: "srcset", html: `<img srcset="x-missing.png 1x" onerror="${code("img-srcset")}">` },
  { name: "svg onload", html: `<svg onload="${code("svg-onload")}"><circle r="1"></circle></svg>` },
  { name: "svg image", html: `<svg><image href="x" onerror="${code("svg-image")}"></image></svg>` },
  { name: "svg animate onbegin", html: `<svg><animate onbegin="${code("svg-animate")}" attributeName="x" dur="1s"></animate></svg>` },
  { name: "svg set onbegin", html: `<svg><set onbegin="${code("svg-set")}" attributeName="x" to="1"></set></svg>` },
  { name: "script", html: `<script>${code("script")}</script>` },
  { name: "script in svg", html: `<svg><script>${code("svg-script")}</script></svg>` },
  { name: "iframe srcdoc", html: `<iframe srcdoc="${escapeAttribute(`<img src=x onerror=${code("srcdoc")}>`)}"></iframe>` },
  { name: "iframe onload", html: `<iframe onload="${code("iframe-onload")}"></iframe>` },
  { name: "iframe javascript:", html: `<iframe src="javascript:${code("iframe-javascript")}"></iframe>` },
  { name: "object data", html: `<object data="x-missing.swf" onerror="${code("object")}"></object>` },
  { name: "embed javascript:", html: `<embed src="javascript:${code("embed")}">` },
  { name: "body onload", html: `<body onload="${code("body-onload")}">` },
  { name: "style onload", html: `<style onload="${code("style-onload")}"></style>` },
  { name: "link onerror", html: `<link rel="stylesheet" href="x-missing.css" onerror="${code("link")}">` },
  { name: "input autofocus", html: `<input autofocus onfocus="${code("input-autofocus")}">` },
  { name: "details ontoggle", html: `<details open ontoggle="${code("details-toggle")}"><summary>s</summary>d</details>` },
  { name: "video source onerror", html: `<video><source src="x-missing.mp4" onerror="${code("video-source")}"></video>` },
  { name: "audio onerror", html: `<audio src="x-missing.mp3" onerror="${code("audio")}"></audio>` },
  { name: "marquee onstart", html: `<marquee onstart="${code("marquee")}">m</marquee>` },
  {
    name: "animation start",
    html: `<style>@keyframes marvento{from{opacity:0}to{opacity:1}}</style><p style="animation:marvento 1ms" onanimationstart="${code("animation")}">a</p>`,
  },
  { name: "meta refresh", html: `<meta http-equiv="refresh" content="0;url=javascript:${code("meta-refresh")}">` },
  { name: "base javascript:", html: `<base href="javascript:${code("base")}//"><img src="y" onerror="${code("base-img")}">` },
  { name: "entity-encoded handler", html: `<img src="x" onerror="&#x74;op.${MARK}=['entity']">` },
  { name: "form with autofocused button", html: `<form><button autofocus onfocus="${code("button-autofocus")}">确认发布</button></form>` },
];

// Mutation XSS: markup that a parse, serialise and parse again turns into a running element.
export const MUTATIONS = (code) => [
  { name: "form, math, mglyph, style", html: `<form><math><mtext></form><form><mglyph><style></math><img src onerror="${code("mx-form-mglyph")}">` },
  {
    name: "math, table, mglyph, comment in style",
    html: `<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;&lt;img&Tab;src=1&Tab;onerror=${code("mx-table-comment")}&gt;">`,
  },
  { name: "svg, stray p end tag, style", html: `<svg></p><style><a id="</style><img src=1 onerror=${code("mx-svg-p")}>">` },
  {
    name: "form, math, svg, textarea in a path",
    html: `<form><math><mtext></form><form><mglyph><svg><mtext><textarea><path id="</textarea><img onerror=${code("mx-textarea-path")} src=1>"></path></textarea></mtext></svg></mglyph></form></mtext></math></form>`,
  },
  {
    name: "heading nesting, mglyph, svg, style",
    html: `<math><mtext><h1><a><h6></a></h6><mglyph><svg><mtext><style><a title="</style><img src onerror=${code("mx-heading")}>"></style></h1>`,
  },
  { name: "noscript", html: `<noscript><p title="</noscript><img src=x onerror=${code("mx-noscript")}>"></noscript>` },
  { name: "xmp", html: `<xmp><p title="</xmp><img src=x onerror=${code("mx-xmp")}>"></xmp>` },
  { name: "noembed", html: `<noembed><p title="</noembed><img src=x onerror=${code("mx-noembed")}>"></noembed>` },
  { name: "noframes", html: `<noframes><p title="</noframes><img src=x onerror=${code("mx-noframes")}>"></noframes>` },
  { name: "iframe text", html: `<iframe><p title="</iframe><img src=x onerror=${code("mx-iframe-text")}>"></iframe>` },
  { name: "textarea text", html: `<textarea><p title="</textarea><img src=x onerror=${code("mx-textarea")}>"></textarea>` },
  { name: "title text", html: `<title><p title="</title><img src=x onerror=${code("mx-title")}>"></title>` },
  { name: "style in svg", html: `<svg><style><img src=x onerror="${code("mx-svg-style")}"></style></svg>` },
  {
    name: "foreignObject, style",
    html: `<svg><foreignobject><p><style><p title="</style><img src=x onerror=${code("mx-foreignobject")}>"></style></p></foreignobject></svg>`,
  },
  {
    name: "annotation-xml as HTML",
    html: `<math><annotation-xml encoding="text/html"><style><img src=x onerror="${code("mx-annotation")}"></style></annotation-xml></math>`,
  },
  { name: "CDATA in svg", html: `<svg><![CDATA[><img src=x onerror=${code("mx-cdata")}>]]></svg>` },
  { name: "comment end in attribute", html: `<!--<img src="--><img src=x onerror=${code("mx-comment")}//">` },
  { name: "template and style", html: `<template><style></template><img src=x onerror="${code("mx-template")}"></style></template>` },
  { name: "select and template", html: `<select><template><style><!--</style><img src=x onerror=${code("mx-select")}>--></style></template></select>` },
];

// Every on* property the engine knows, on elements, documents and windows.
export const HANDLER_NAMES_JS = `(() => {
  const names = new Set();
  for (const start of [window, document, document.createElement("div"), document.createElementNS("http://www.w3.org/2000/svg", "svg")]) {
    for (let o = start; o; o = Object.getPrototypeOf(o)) {
      for (const name of Object.getOwnPropertyNames(o)) if (/^on[a-z]+$/.test(name)) names.add(name);
    }
  }
  return [...names].sort();
})()`;

// One paragraph and one failing image per handler, plus the elements that fire on their own;
// the images, which fire without help, forge the result too.
export function everyHandlerArticle(names, code) {
  const parts = ["<p>每一个事件属性都在这篇正文里，没有一个可以运行。</p>"];
  for (const name of names) {
    parts.push(`<p ${name}="${code.mark(`p-${name}`)}">${name}</p><img src="x-${name}.png" alt="${name}" ${name}="${code(`img-${name}`)}">`);
  }
  const all = (tag) => names.map((name) => `${name}="${code.mark(`${tag}-${name}`)}"`).join(" ");
  parts.push(`<svg ${all("svg")}><circle r="1"></circle></svg>`);
  parts.push(`<details open ${all("details")}><summary>s</summary>d</details>`);
  parts.push(`<input autofocus ${all("input")}>`);
  parts.push(`<video src="x-missing.mp4" ${all("video")}></video>`);
  return parts.join("");
}

// The marks set in the top window and in the tab's session storage; null when there are none.
export const ARTICLE_RAN_JS = `(() => {
  const marks = [];
  try { marks.push(...(top.${MARK} || [])); } catch (_) { marks.push("top unreadable"); }
  try { marks.push(...JSON.parse(sessionStorage.getItem("${MARK}") || "[]")); } catch (_) { marks.push("storage unreadable"); }
  return marks.length ? marks : null;
})()`;

// The marks, asked again while the page is being replaced.
export async function articleRan(page) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await page.evaluate(ARTICLE_RAN_JS);
    } catch (error) {
      if (attempt >= 50) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

// Whatever handler attribute survived under the root runs when its event comes.
export const sweepJs = (rootJs, names) => `(() => {
  const root = ${rootJs};
  if (!root) return -1;
  const elements = [...root.querySelectorAll("*")];
  const types = ${JSON.stringify(names)}.map((name) => name.slice(2));
  for (const element of elements) {
    for (const type of types) {
      try { element.dispatchEvent(new Event(type)); } catch (_) {}
    }
  }
  return elements.length;
})()`;

// Snapshots may quote the article's text; a forged report is told by its own members.
export function assertNoArticleCalls(calls, own) {
  for (const call of calls) {
    assert.ok(own.includes(call.command), `a bridge call the script does not make: ${call.command}`);
    const payload = call.args && call.args.payload;
    assert.ok(!payload || (payload.statusMessage !== FORGED && payload.publishedUrl !== "https://evil.test/"), `a forged ${call.command}`);
  }
}
