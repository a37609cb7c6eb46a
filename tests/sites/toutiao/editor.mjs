// The creator back office's article editor: the page itself (public/mp.toutiao.com), its
// start-up data, image uploads, the image host that serves uploaded covers, and the publish
// endpoint that records what the editor finally submitted.
//
// Scenario switches live in state.editor (POST /state {"platform":"toutiao","editor":{...}});
// every member is optional:
//   signedOut        true: the editor address redirects to the sign-in page
//   loadDelayMs      delay of the page's start-up data (default 500)
//   lateMs           extra delay before the form controls below the body appear (default 400)
//   coverLayout      "single" (cover drawer, default) | "triple" (three slot inputs) |
//                    "triple-multiple" (one input taking several files) | "triple-two" (two inputs)
//   coverUrlStyle    "host" (private image host, default) | "query" | "template" |
//                    "plain" (an address that is no platform cover address)
//   failUploads      how many cover uploads fail before they succeed (default 0)
//   uploadDelayMs    how long every cover upload takes to answer (default 0), as on a slow network
//   categoryField    false: no category picker
//   categoryRequired true: publishing without a category shows "请选择分类"
//   tagField         false: no tag field
//   outcome          "success" (default) | "review" (accepted for review) | "error" |
//                    "verification" | "signed-out" | "none"
//   successStyle     "toast" (default) | "manage" (client-side move to the manage list)
//   draftStyle       "toast" (default) | "box" | "address"
//   errorText        the page's error text for outcome "error" (default "发布失败，请稍后重试",
//                    "保存失败" for a draft); "{title}" in it stands for the submitted title
//   shows            where else the editor shows the article as it is written, any of
//                    "summary" (the body's first 100 characters cut with "…"), "joined" (a phone
//                    preview of title and body, the lines run together), "windowTitle" (the
//                    window title "<title> - 头条号"), "changed" (the summary and the phone preview
//                    with full-width punctuation half-width, between a zero-width space and a soft
//                    hyphen)
//   successText      the page's success toast (default "发布成功")
//   noPublishButton  true: the footer shows no publish or draft button
//   stall            true: the editor page is never answered to a browser (the request stays
//                    open), so no script runs in the window; the program's own account check
//                    (user agent "Marvento/…") is still answered
// Records: "bootstrap" {signedIn} as each editor page asks for its start-up data, "cover-upload"
// {name, type, size, sha256}, "article" {title, html, text, images, covers (sha256 of each
// cover's bytes, in slot order), coverLayout, category, tags, mode}.

import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const EDITOR_PAGE = path.join(HERE, "public", "mp.toutiao.com", "profile_v4", "graphic", "publish", "index.html");
const CREATOR = "mp.toutiao.com";
const IMAGE_HOST = "p3-sign.toutiaoimg.com";

// Articles carry the category the program offers from its category tree; the picker here offers
// the same paths (and more), so a publish to several platforms finds its category on this one.
export const CATEGORIES = [
  {
    label: "科技",
    children: [
      { label: "互联网", children: [{ label: "人工智能", children: [] }, { label: "云计算", children: [] }] },
      { label: "数码", children: [{ label: "手机", children: [] }, { label: "电脑", children: [] }] },
    ],
  },
  { label: "科学", children: [{ label: "天文", children: [] }] },
  { label: "财经", children: [{ label: "股票", children: [] }, { label: "基金", children: [] }] },
  { label: "美食", children: [] },
];

const uploads = new Map(); // sha256 -> {bytes, type}

const editorState = (ctx) => ctx.state.editor || {};
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function coverAddress(style, digest) {
  switch (style) {
    case "query":
      return `https://${CREATOR}/mp/agw/article_material/photo/${digest}?from=image_upload`;
    case "template":
      return `https://${CREATOR}/img/${digest}~tplv-tt-cover-v2.image`;
    case "plain":
      return `https://${CREATOR}/img/${digest}.img`;
    default:
      return `https://${IMAGE_HOST}/tos-cn-i-fixture/${digest}.image`;
  }
}

// Any address the upload handed out, back to the digest of its bytes.
function digestOf(address) {
  const match = /([0-9a-f]{64})/.exec(String(address || ""));
  return match ? match[1] : null;
}

function serveUpload(ctx) {
  const digest = digestOf(ctx.url.pathname);
  const upload = digest ? uploads.get(digest) : null;
  if (!upload) return ctx.send(404, "text/plain; charset=utf-8", "Not found");
  return ctx.send(200, upload.type || "application/octet-stream", upload.bytes);
}

export const routes = [
  {
    host: CREATOR,
    method: "GET",
    path: "/profile_v4/graphic/publish",
    handle: async (req, res, ctx) => {
      if (editorState(ctx).signedOut) {
        return ctx.redirect("/auth/page/login?redirect_url=JTJGcHJvZmlsZV92NCUyRmdyYXBoaWMlMkZwdWJsaXNo");
      }
      const browser = !String(req.headers["user-agent"] ?? "").startsWith("Marvento/");
      if (editorState(ctx).stall && browser) return new Promise((resolve) => req.on("close", resolve));
      ctx.send(200, "text/html; charset=utf-8", await readFile(EDITOR_PAGE));
    },
  },
  {
    host: CREATOR,
    method: "GET",
    path: "/mp/agw/editor/bootstrap",
    handle: async (req, res, ctx) => {
      ctx.record("bootstrap", { signedIn: Boolean(req.headers.cookie) });
      const scenario = editorState(ctx);
      await new Promise((resolve) => setTimeout(resolve, Number(scenario.loadDelayMs ?? 500)));
      ctx.json(200, { code: 0, data: { scenario, categories: CATEGORIES } });
    },
  },
  {
    host: CREATOR,
    method: "POST",
    path: "/mp/agw/article_material/photo/upload",
    handle: async (req, res, ctx) => {
      const scenario = editorState(ctx);
      const { files } = await ctx.form();
      const file = files[0];
      if (!file) return ctx.json(400, { code: 1, message: "缺少图片" });
      await new Promise((resolve) => setTimeout(resolve, Number(scenario.uploadDelayMs) || 0));
      const digest = sha256(file.bytes);
      ctx.record("cover-upload", { name: file.filename, type: file.type, size: file.bytes.length, sha256: digest });
      const failed = ctx.records("cover-upload").length <= Number(scenario.failUploads || 0);
      if (failed) return ctx.json(500, { code: 2, message: "图片上传失败" });
      uploads.set(digest, { bytes: file.bytes, type: file.type });
      ctx.json(200, { code: 0, data: { url: coverAddress(scenario.coverUrlStyle, digest) } });
    },
  },
  { host: IMAGE_HOST, method: "GET", path: /^\/tos-cn-i-fixture\//, handle: (req, res, ctx) => serveUpload(ctx) },
  { host: CREATOR, method: "GET", path: /^\/mp\/agw\/article_material\/photo\/[0-9a-f]{64}$/, handle: (req, res, ctx) => serveUpload(ctx) },
  { host: CREATOR, method: "GET", path: /^\/img\/[0-9a-f]{64}/, handle: (req, res, ctx) => serveUpload(ctx) },
  {
    host: CREATOR,
    method: "POST",
    path: "/mp/agw/article/publish",
    handle: async (req, res, ctx) => {
      const scenario = editorState(ctx);
      const article = await ctx.readJson();
      ctx.record("article", { ...article, covers: (article.covers || []).map(digestOf) });
      const draft = article.mode === "draft";
      switch (scenario.outcome) {
        case "error": {
          const text = scenario.errorText || (draft ? "保存失败" : "发布失败，请稍后重试");
          return ctx.json(200, { code: 3, message: text.split("{title}").join(String(article.title ?? "")) });
        }
        case "review":
          return ctx.json(200, { code: 0, data: { pgcId: "7312000000000000003", review: true } });
        case "signed-out":
          return ctx.json(200, { code: 401, message: "login required" });
        case "verification":
          return ctx.json(200, { code: 4, verify: true });
        case "none":
          return ctx.json(200, { code: 5 });
        default:
          return ctx.json(200, { code: 0, data: { pgcId: draft ? "7312000000000000001" : "7312000000000000002" } });
      }
    },
  },
];
