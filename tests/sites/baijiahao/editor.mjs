// The Baijiahao news editor (https://baijiahao.baidu.com/builder/rc/edit?type=news) and the
// services its page talks to. The page itself is public/baijiahao.baidu.com/static/editor/.
// This module sorts before signin.mjs and takes the editor address over from it.
//
// Scenario switches (state, all prefixed "editor"):
//   editorPage        "session" (default): as signin.mjs has it, a request without a signed-in
//                     session goes to the Baidu sign-in and state.signin.editorVerification
//                     shows the verification notice, else the editor | "editor": the editor
//                     whatever the cookies (the script tests) | "landing" (signed-out landing
//                     page at the editor address) | "signedOut" (302 to the Baidu sign-in host)
//                     | "blank" (the page loads but its data never comes, so no editor appears)
//   editorOutcome     what submitting gets: "success" (default) | "review" (taken for review,
//                     the editor stays) | "verify" (manual verification required) | "error"
//                     (editorErrorText as a message) | "sessionExpired" (the sign-in dialog) |
//                     "silent" (nothing at all)
//   editorErrorText   the message for "error" (default "网络异常，请稍后重试"); "{title}" in it
//                     stands for the submitted title
//   editorShows       where else the editor shows the article as it is written, any of
//                     "summary" (an automatic summary: the body's first 100 characters cut with
//                     "…"), "preview" (a live preview of the title and the body's own markup),
//                     "windowTitle" (the window title "<title> - 百家号"), "changed" (the summary
//                     with full-width punctuation half-width, between a zero-width space and a
//                     soft hyphen)
//   editorSuccessText the message for "success" (default "发布成功，内容已进入审核")
//   editorCoverUploadError the platform's error text for every cover picture upload (default
//                     none: covers upload)
//   editorApi         false: the body frame has no editor API (only its document)
//   editorConfirm     false: publishing needs no confirmation dialog
//   editorTripleBatch true: the triple layout has one multiple-file input instead of one per slot
//   editorCoverVideoFirst true: the first cover dialog shows its image input late, while the
//                     cover section offers a video input
//   editorCategoryDelayMs delay of the category list behind the editor data (default 0)
//   editorDataDelayMs delay of the editor data (default 600)
//   editorUploadDelayMs how long every picture upload takes to answer (default 0), as on a slow
//                     network | "never": uploads never get an answer
//   editorUploadsAnswered how many picture uploads get an answer (default all); the later ones
//                     never do, as when a connection drops in the middle of a batch
//
// Records:
//   "upload"   {id, purpose, name, type, size, sha256, url}       every picture upload
//   "article"  {operation, title, content, category, tags, coverLayout, covers, contentImages,
//               aiDeclaration}                                   every submission; covers and
//              contentImages as [{url, sha256}] resolved through the uploads

import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { baijiahaoAccount, loginAddress } from "./signin.mjs";

const HOST = "baijiahao.baidu.com";
const PASSPORT = "passport.baidu.com";
const PAGE = path.join(path.dirname(fileURLToPath(import.meta.url)), "public", HOST, "static", "editor", "edit.html");

export const defaults = {
  editorPage: "session",
  editorOutcome: "success",
  editorErrorText: "网络异常，请稍后重试",
  editorApi: true,
  editorConfirm: true,
  editorTripleBatch: false,
  editorCoverVideoFirst: false,
  editorCategoryDelayMs: 0,
  editorDataDelayMs: 600,
  editorUploadDelayMs: 0,
  editorUploadsAnswered: null,
  editorShows: [],
  editorCoverUploadError: null,
  editorSuccessText: null,
};

// The editor's cascader; the category endpoint of accounts.mjs serves the same tree.
export const CATEGORIES = [
  {
    label: "科技",
    value: "tech",
    children: [
      { label: "互联网", value: "internet", children: [{ label: "人工智能", value: "ai" }, { label: "云计算", value: "cloud" }] },
      { label: "数码", value: "digital" },
    ],
  },
  { label: "财经", value: "finance", children: [{ label: "股票", value: "stock" }, { label: "理财", value: "money" }] },
  { label: "时政", value: "politics" },
  { label: "社会", value: "society", children: [{ label: "社会热点", value: "hot" }] },
];

// Uploaded pictures by id, for the picture proxy. Ids are never reused, so nothing needs clearing.
const uploads = new Map();
let nextUpload = 1;
let nextArticle = 90000001;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const pictureUrl = (id) => `https://${HOST}/bjh/picproxy?param=${id}&size=w_640`;

function uploadForUrl(url) {
  const match = /^https:\/\/baijiahao\.baidu\.com\/bjh\/picproxy\?param=(\d+)/.exec(String(url || ""));
  return match ? uploads.get(Number(match[1])) : undefined;
}

const resolveImage = (url) => ({ url, sha256: uploadForUrl(url)?.sha256 ?? null });

const LANDING = `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>百家号</title></head>
<body><h1>百家号</h1><p>让你的内容被更多人看到</p><button>立即入驻</button><div class="login">扫码登录 账号密码登录</div></body></html>`;

const VERIFICATION = `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>百家号</title></head>
<body><div class="verify-notice"><p>需要验证通过才可发文</p><a href="/builder/rc/settings">去验证</a></div></body></html>`;

async function submit(operation, ctx) {
  const body = await ctx.readJson();
  const content = String(body.content ?? "");
  const contentImages = [...content.matchAll(/<img\b[^>]*?\bsrc="([^"]*)"/gi)].map((m) => resolveImage(m[1].replace(/&amp;/g, "&")));
  ctx.record("article", {
    operation,
    title: body.title,
    content,
    category: body.category,
    tags: body.tags,
    coverLayout: body.coverLayout,
    covers: (body.covers || []).map(resolveImage),
    contentImages,
    aiDeclaration: body.aiDeclaration,
  });
  await sleep(150);
  switch (ctx.state.editorOutcome) {
    case "verify":
      return ctx.json(200, { errno: 20040, errmsg: "需要验证通过才可发文" });
    case "review":
      return ctx.json(200, { errno: 0, errmsg: "", data: { article_id: String(nextArticle++), review: true } });
    case "error":
      return ctx.json(200, { errno: 1, errmsg: String(ctx.state.editorErrorText).split("{title}").join(String(body.title ?? "")) });
    case "sessionExpired":
      return ctx.json(200, { errno: 110, errmsg: "未登录" });
    case "silent":
      return ctx.json(200, { errno: 0, errmsg: "", data: { silent: true } });
    default:
      return ctx.json(200, { errno: 0, errmsg: "", data: { article_id: String(nextArticle++) } });
  }
}

export const routes = [
  {
    host: HOST,
    method: "GET",
    path: "/builder/rc/edit",
    async handle(req, res, ctx) {
      const page = ctx.state.editorPage;
      if (page === "signedOut") {
        return ctx.redirect(`https://${PASSPORT}/v2/?login&u=${encodeURIComponent(ctx.url.href)}`);
      }
      if (page === "landing") return ctx.send(200, "text/html; charset=utf-8", LANDING);
      if (page === "session") {
        const account = baijiahaoAccount(ctx);
        ctx.record("editor-page", { cookie: req.headers.cookie ?? null, signedIn: Boolean(account) });
        if (!account) return ctx.redirect(loginAddress(ctx.url.href));
        if (ctx.state.signin && ctx.state.signin.editorVerification) {
          return ctx.send(200, "text/html; charset=utf-8", VERIFICATION);
        }
      }
      ctx.send(200, "text/html; charset=utf-8", await readFile(PAGE), { "Cache-Control": "no-store" });
    },
  },
  {
    host: HOST,
    method: "GET",
    path: "/pcui/editor/data",
    async handle(req, res, ctx) {
      const { state } = ctx;
      if (state.editorPage === "blank") return; // the request never gets an answer
      await sleep(Number(state.editorDataDelayMs) || 0);
      ctx.json(200, {
        errno: 0,
        data: {
          user: { name: "百家号测试作者" },
          api: state.editorApi !== false,
          confirm: state.editorConfirm !== false,
          tripleBatch: state.editorTripleBatch === true,
          coverVideoFirst: state.editorCoverVideoFirst === true,
          categoryDelayMs: Number(state.editorCategoryDelayMs) || 0,
          shows: Array.isArray(state.editorShows) ? state.editorShows : [],
          successText: state.editorSuccessText || null,
        },
      });
    },
  },
  {
    host: HOST,
    method: "GET",
    path: "/pcui/editor/categories",
    async handle(req, res, ctx) {
      await sleep(Number(ctx.state.editorCategoryDelayMs) || 0);
      ctx.json(200, { errno: 0, data: CATEGORIES });
    },
  },
  {
    host: HOST,
    method: "POST",
    path: "/pcui/picture/upload",
    async handle(req, res, ctx) {
      const { fields, files } = await ctx.form();
      const file = files.find((f) => f.name === "media");
      if (!file || !file.bytes.length) return ctx.json(200, { errno: 2, errmsg: "上传失败" });
      if (!/^image\//.test(file.type)) return ctx.json(200, { errno: 3, errmsg: "格式不正确" });
      if (fields.purpose === "cover" && ctx.state.editorCoverUploadError) {
        return ctx.json(200, { errno: 4, errmsg: String(ctx.state.editorCoverUploadError) });
      }
      if (ctx.state.editorUploadDelayMs === "never") return; // the request never gets an answer
      if (typeof ctx.state.editorUploadsAnswered === "number") {
        if (ctx.state.editorUploadsAnswered <= 0) return;
        ctx.state.editorUploadsAnswered -= 1;
      }
      await sleep(Number(ctx.state.editorUploadDelayMs) || 0);
      const id = nextUpload++;
      const entry = { id, purpose: fields.purpose || "", name: file.filename, type: file.type, size: file.bytes.length, sha256: sha256(file.bytes), url: pictureUrl(id) };
      uploads.set(id, { ...entry, bytes: file.bytes });
      ctx.record("upload", entry);
      await sleep(120);
      ctx.json(200, { errno: 0, data: { url: entry.url } });
    },
  },
  {
    host: HOST,
    method: "GET",
    path: "/bjh/picproxy",
    handle(req, res, ctx) {
      const found = uploads.get(Number(ctx.url.searchParams.get("param")));
      if (!found) return ctx.send(404, "text/plain; charset=utf-8", "Not found");
      ctx.send(200, found.type, found.bytes, { "Cache-Control": "no-store" });
    },
  },
  { host: HOST, method: "POST", path: "/pcui/article/publish", handle: (req, res, ctx) => submit("publish", ctx) },
  { host: HOST, method: "POST", path: "/pcui/article/save", handle: (req, res, ctx) => submit("draft", ctx) },
];
