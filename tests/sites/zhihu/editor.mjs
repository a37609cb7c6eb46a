// The Zhihu column editor ("/write" on the column host), its draft and publish endpoints,
// the image API the cover registration calls, the image CDN and the verification page.
//
// Scenario switches live under state.write (POST /state {"platform":"zhihu","write":{...}});
// anything not set there takes WRITE_DEFAULTS.
//
// Records (kind → data):
//   autosave, draft, publish   {id, title, html, blocks, cover, decoysClicked}; cover {md5, size,
//                              type, name} or null; decoysClicked names the lookalike controls pressed
//   cover-upload               {md5, size, type, name}
//   image-register             {imageHash, source, cookie}
//   image-verify               {imageId}
//   markdown-parse             {step}
//
// The verification page (www.zhihu.com/account/unhuman) is a static page of public/. A published
// article's own page (/p/<id>) is rendered from its publish record, as a reload or a later visit
// finds it.

import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const COLUMN = "zhuanlan.zhihu.com";
const IMAGE_API = "api.zhihu.com";
const IMAGE_CDN = /^pic\d\.zhimg\.com$/;
const COLUMN_ORIGIN = `https://${COLUMN}`;

export const WRITE_DEFAULTS = {
  signedIn: true,
  verification: false,
  // Page timers (ms) before the editor, the cover section and the action bar show up.
  editorDelayMs: 500,
  coverDelayMs: 400,
  actionsDelayMs: 300,
  // "html": the editor takes the pasted markup; "partial": only its first block survives;
  // "ignore": pasting does nothing.
  pasteMode: "html",
  // Whether the editor takes native typing (execCommand insertText).
  typing: true,
  // "ok" | "fail": the page's own cover upload.
  coverUpload: "ok",
  // "ok" | "pending" | "no-id" | "http-error": the image API.
  imageApi: "ok",
  // "ok" | "ok-silent" | "review" (published for review, with a notice) | "draft-only" | "error" |
  // "signed-out" (the session ended: a 401 and the sign-in dialog) | "silent"
  publishOutcome: "ok",
  // {title: outcome}: the outcome for an article of that title, for runs side by side.
  publishOutcomes: {},
  // "{title}" stands for the submitted title.
  publishErrorMessage: "文章包含不当内容，发布失败",
  // The success toast.
  publishSuccessMessage: "发布成功",
  // false: the editor keeps the unsaved article at /write instead of autosaving a draft.
  autosave: true,
  // "ok" | "silent": what pressing 保存草稿 does.
  draftSave: "ok",
  hideDraftButton: false,
  hidePublishButtons: false,
  markdownPrompt: false,
};

const scenario = (ctx) => ({ ...WRITE_DEFAULTS, ...(ctx.state.write || {}) });

const uploads = new Map(); // md5 -> {bytes, type, name}
let nextArticleId = 100000;

const md5 = (bytes) => createHash("md5").update(bytes).digest("hex");

function coverOf(token) {
  const stored = token && uploads.get(token);
  return stored ? { md5: token, size: stored.bytes.length, type: stored.type, name: stored.name } : null;
}

async function article(ctx, id) {
  const body = await ctx.readJson();
  return {
    id,
    title: typeof body.title === "string" ? body.title : null,
    html: typeof body.html === "string" ? body.html : null,
    blocks: Array.isArray(body.blocks) ? body.blocks : [],
    cover: coverOf(body.coverToken),
    decoysClicked: Array.isArray(body.decoysClicked) ? body.decoysClicked : [],
  };
}

async function page(ctx, file) {
  ctx.send(200, "text/html; charset=utf-8", await readFile(path.join(HERE, "public", COLUMN, file)));
}

const corsHeaders = (req) => ({
  "Access-Control-Allow-Origin": req.headers.origin === COLUMN_ORIGIN ? COLUMN_ORIGIN : "null",
  "Access-Control-Allow-Credentials": "true",
  "Access-Control-Allow-Headers": "accept, content-type",
  "Access-Control-Allow-Methods": "GET, POST",
  Vary: "Origin",
});

// The smallest PNG: what the CDN answers for an image only registered by its digest.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

export const routes = [
  {
    host: COLUMN,
    method: "GET",
    path: "/write",
    handle: async (req, res, ctx) => {
      const s = scenario(ctx);
      if (s.verification) return ctx.redirect("https://www.zhihu.com/account/unhuman?type=unhuman&need_login=false");
      if (!s.signedIn) return ctx.redirect(`https://www.zhihu.com/signin?next=${encodeURIComponent(`${COLUMN_ORIGIN}/write`)}`);
      return page(ctx, "write.html");
    },
  },
  {
    host: COLUMN,
    method: "GET",
    path: "/api/write/bootstrap",
    handle: (req, res, ctx) => {
      const s = scenario(ctx);
      // The page's own script asks for this as the page loads: when a benchmark's editors loaded.
      ctx.record("bootstrap", { signedIn: Boolean(req.headers.cookie) });
      ctx.json(200, {
        member: { name: "专栏作者" },
        editor: {
          editorDelayMs: s.editorDelayMs,
          coverDelayMs: s.coverDelayMs,
          actionsDelayMs: s.actionsDelayMs,
          pasteMode: s.pasteMode,
          typing: s.typing,
          autosave: s.autosave,
          draftSave: s.draftSave,
          hideDraftButton: s.hideDraftButton,
          hidePublishButtons: s.hidePublishButtons,
          markdownPrompt: s.markdownPrompt,
        },
      });
    },
  },
  {
    host: COLUMN,
    method: "POST",
    path: "/api/uploaded_images",
    handle: async (req, res, ctx) => {
      const { files } = await ctx.form();
      const file = files.find((f) => f.name === "picture");
      if (!file || !file.bytes.length) return ctx.json(400, { error: { message: "请选择要上传的图片" } });
      if (scenario(ctx).coverUpload === "fail") return ctx.json(500, { error: { message: "图片上传失败，请稍后重试" } });
      const hash = md5(file.bytes);
      uploads.set(hash, { bytes: file.bytes, type: file.type, name: file.filename });
      ctx.record("cover-upload", { md5: hash, size: file.bytes.length, type: file.type, name: file.filename });
      ctx.json(200, { token: hash, src: `https://pic1.zhimg.com/v2-${hash}.png` });
    },
  },
  {
    host: COLUMN,
    method: "POST",
    path: "/api/articles/drafts",
    handle: (req, res, ctx) => ctx.json(200, { id: String(nextArticleId++) }),
  },
  {
    host: COLUMN,
    method: "POST",
    path: /^\/api\/articles\/\d+\/(autosave|draft)$/,
    handle: async (req, res, ctx) => {
      const [, id, kind] = ctx.url.pathname.match(/^\/api\/articles\/(\d+)\/(autosave|draft)$/);
      ctx.record(kind, await article(ctx, id));
      ctx.json(200, { id, updated: Date.now() });
    },
  },
  {
    host: COLUMN,
    method: "POST",
    path: /^\/api\/articles\/\d+\/publish$/,
    handle: async (req, res, ctx) => {
      const id = ctx.url.pathname.split("/")[3];
      const received = await article(ctx, id);
      const s = scenario(ctx);
      const outcome = Object.hasOwn(s.publishOutcomes || {}, received.title) ? s.publishOutcomes[received.title] : s.publishOutcome;
      ctx.record("publish", { ...received, outcome });
      if (!received.title || !received.title.trim()) return ctx.json(400, { error: { message: "请输入文章标题" } });
      switch (outcome) {
        case "error":
          return ctx.json(403, { error: { message: String(s.publishErrorMessage).split("{title}").join(received.title) } });
        case "signed-out":
          return ctx.json(401, { error: { message: "请先登录", code: 100 } });
        case "review":
          return ctx.json(200, { url: `${COLUMN_ORIGIN}/p/${id}`, toast: false, review: true });
        case "draft-only":
          return ctx.json(200, { draftOnly: true });
        case "silent":
          return ctx.json(200, { pending: true });
        default:
          return ctx.json(200, { url: `${COLUMN_ORIGIN}/p/${id}`, toast: outcome !== "ok-silent", toastText: s.publishSuccessMessage });
      }
    },
  },
  {
    host: COLUMN,
    method: "GET",
    path: /^\/p\/\d+$/,
    handle: (req, res, ctx) => {
      const id = ctx.url.pathname.split("/")[2];
      const published = ctx.records("publish").map((r) => r.data).filter((a) => a.id === id && a.outcome !== "error").at(-1);
      if (!published) return ctx.send(404, "text/html; charset=utf-8", "<!doctype html><title>404 - 知乎</title><p>你似乎来到了没有知识存在的荒原</p>");
      const escape = (text) => String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
      const paragraphs = published.blocks.filter((b) => b.type === "text").map((b) => `<p>${escape(b.text)}</p>`).join("");
      ctx.send(
        200,
        "text/html; charset=utf-8",
        `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${escape(published.title)} - 知乎</title></head>` +
          `<body><header class="ColumnPageHeader"><a href="/">知乎专栏</a><button type="button" class="Button">写文章</button></header>` +
          `<article class="Post-Main"><h1 class="Post-Title">${escape(published.title)}</h1><div class="Post-RichText">${paragraphs}</div></article>` +
          `<div class="Toast-container" aria-live="polite"></div></body></html>`,
      );
    },
  },
  {
    host: COLUMN,
    method: "POST",
    path: "/api/markdown-parse",
    handle: async (req, res, ctx) => {
      ctx.record("markdown-parse", await ctx.readJson());
      ctx.json(200, { ok: true });
    },
  },
  {
    host: IMAGE_API,
    method: "OPTIONS",
    path: /^\/images(\/.*)?$/,
    handle: (req, res, ctx) => ctx.send(204, "text/plain", "", corsHeaders(req)),
  },
  {
    host: IMAGE_API,
    method: "POST",
    path: "/images",
    handle: async (req, res, ctx) => {
      const body = await ctx.readJson().catch(() => ({}));
      ctx.record("image-register", { imageHash: body.image_hash, source: body.source, cookie: req.headers.cookie || "" });
      const mode = scenario(ctx).imageApi;
      if (mode === "http-error") return ctx.json(500, { error: { message: "server error" } }, corsHeaders(req));
      const imageId = mode === "no-id" ? "" : `v2-${body.image_hash}`;
      ctx.json(200, { upload_file: { image_id: imageId, state: 1, publish_state: 0 } }, corsHeaders(req));
    },
  },
  {
    host: IMAGE_API,
    method: "GET",
    path: /^\/images\/[^/]+$/,
    handle: (req, res, ctx) => {
      const imageId = decodeURIComponent(ctx.url.pathname.slice("/images/".length));
      ctx.record("image-verify", { imageId });
      const pending = scenario(ctx).imageApi === "pending";
      ctx.json(
        200,
        {
          id: imageId,
          status: pending ? "processing" : "success",
          src: pending ? "" : `https://pic1.zhimg.com/${imageId}.png`,
          original_hash: imageId.replace(/^v2-/, ""),
        },
        corsHeaders(req),
      );
    },
  },
  {
    host: IMAGE_CDN,
    method: "GET",
    path: /^\/v2-[0-9a-f]{32}\.png$/,
    handle: (req, res, ctx) => {
      const hash = ctx.url.pathname.slice(4, 36);
      const stored = uploads.get(hash);
      ctx.send(200, stored ? stored.type || "image/png" : "image/png", stored ? stored.bytes : PIXEL);
    },
  },
];
