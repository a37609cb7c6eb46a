// Baijiahao and the Baidu sign-in as a sign-in sees them: the back office's landing page (/),
// the Baidu sign-in page (passport /v2/?login&u=<target>), its sign-in endpoint, and the
// creator pages under /builder/rc/ (one single-page app, static/signin/home.js), and a bare
// news editor page at /builder/rc/edit for the backend's editor access check. A fuller editor
// stand-in in a module that sorts before this one (editor.mjs) takes that address over.
//
// Scenario: state.signin (tests/sites/support/sessions.mjs). The sign-in sets BDUSS and
// BDUSS_BFESS (the session, HttpOnly) and the readable BAIDUID on .baidu.com, and STOKEN and
// PTOKEN (HttpOnly) on the sign-in host; the first signed-in creator page sets the readable
// bjhStoken on the back office host. A verification scenario answers the first sign-in with an
// SMS check in the page ("短信验证"); its button completes it. The creator pages render the
// account and their navigation ("发布内容", "内容管理", ...) markerDelayMs after load; signed
// out they go to the sign-in page. state.signin.editorVerification true (sessions.mjs leaves it out): the editor page asks for
// the account's manual verification ("需要验证通过才可发文") instead of showing the editor.
// Records: "signin" (sessions.mjs), "signin-attempt" {account, sms}, "editor-page" {cookie,
// signedIn}, "creator-page" {path, cookie, signedIn}.

import { cookie, escapeHtml, newToken, scenario, sessionAccount, shownAvatar, shownName, signinDefaults, startSession } from "../support/sessions.mjs";

export const BACK_OFFICE = "baijiahao.baidu.com";
export const PASSPORT = "passport.baidu.com";
export const SESSION_COOKIE = "BDUSS";
export const ACCOUNT = { name: "百家号测试作者", avatarUrl: "https://baijiahao.baidu.com/static/signin/avatar.jpg" };
const HOME = `https://${BACK_OFFICE}/builder/rc/home`;

export const defaults = structuredClone(signinDefaults);

export const baijiahaoAccount = (ctx) => sessionAccount(ctx, SESSION_COOKIE);

export const loginAddress = (target = HOME) => `https://${PASSPORT}/v2/?login&u=${encodeURIComponent(target)}`;

// Baidu addresses only: anything else would make the sign-in an open redirect.
function safeTarget(target) {
  try {
    const url = new URL(target);
    if (url.protocol === "https:" && (url.hostname === "baidu.com" || url.hostname.endsWith(".baidu.com"))) return url.href;
  } catch {}
  return HOME;
}

const json = (value) => JSON.stringify(value).replace(/</g, "\\u003c");

function page(ctx, title, body, scripts = [], headers = {}) {
  ctx.send(
    200,
    "text/html; charset=utf-8",
    `<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>
<body>
${body}
${scripts.join("\n")}
</body>
</html>`,
    headers,
  );
}

export const routes = [
  {
    host: BACK_OFFICE,
    method: "GET",
    path: "/builder/rc/edit",
    handle: (req, res, ctx) => {
      const account = baijiahaoAccount(ctx);
      ctx.record("editor-page", { cookie: req.headers.cookie ?? null, signedIn: Boolean(account) });
      if (!account) return ctx.redirect(loginAddress(`https://${BACK_OFFICE}${ctx.url.pathname}${ctx.url.search}`));
      if (ctx.state.signin && ctx.state.signin.editorVerification) {
        return page(ctx, "百家号", `<div class="verify-notice"><p>需要验证通过才可发文</p><a href="/builder/rc/settings">去验证</a></div>`);
      }
      page(
        ctx,
        "发布内容 - 百家号",
        `<div id="mp-container-edit-news" class="mp-container-edit-news"><input class="title-input" placeholder="请输入标题">
  <div class="editor" contenteditable="true"></div><button type="button">保存草稿</button><button type="button">发布</button></div>`,
      );
    },
  },
  {
    host: BACK_OFFICE,
    method: "GET",
    path: "/",
    handle: (req, res, ctx) => {
      if (baijiahaoAccount(ctx)) return ctx.redirect(HOME);
      page(
        ctx,
        "百家号 - 百度旗下内容创作平台",
        `<header class="landing-header"><img class="bjh-logo" src="/static/signin/logo.svg" alt="百家号" width="110" height="32">
  <a class="landing-login" href="${escapeHtml(loginAddress())}">注册/登录</a></header>
<main class="landing"><h1>百家号</h1><p>百度为创作者打造的内容创作平台。</p><a class="join" href="${escapeHtml(loginAddress())}">立即入驻</a></main>`,
      );
    },
  },
  {
    host: PASSPORT,
    method: "GET",
    path: "/v2/",
    handle: (req, res, ctx) => {
      const target = safeTarget(ctx.url.searchParams.get("u") || HOME);
      if (baijiahaoAccount(ctx)) return ctx.redirect(target);
      page(
        ctx,
        "登录百度帐号",
        `<div id="passport-root" class="pass-login"><div class="pass-loading">加载中…</div></div>`,
        [`<script>window.__PASS_LOGIN__ = ${json({ target })};</script>`, '<script src="/static/login.js"></script>'],
      );
    },
  },
  {
    host: PASSPORT,
    method: "POST",
    path: "/v2/api/",
    handle: async (req, res, ctx) => {
      const body = await ctx.readJson().catch(() => ({}));
      const s = scenario(ctx, ACCOUNT);
      ctx.record("signin-attempt", { account: body.account ?? null, sms: body.sms ?? null });
      if (s.verification && body.sms !== "passed") {
        return ctx.json(200, { errno: 400101, msg: "为了你的账号安全，请完成短信验证" });
      }
      const names = [SESSION_COOKIE, "BDUSS_BFESS", "STOKEN", "PTOKEN", "BAIDUID"];
      const token = startSession(ctx, s.account, names);
      ctx.json(
        200,
        { errno: 0, target: safeTarget(body.target) },
        {
          "Set-Cookie": [
            cookie(SESSION_COOKIE, token, { domain: ".baidu.com", httpOnly: true }),
            cookie("BDUSS_BFESS", token, { domain: ".baidu.com", httpOnly: true }),
            cookie("STOKEN", newToken(16), { httpOnly: true }),
            cookie("PTOKEN", newToken(16), { httpOnly: true }),
            cookie("BAIDUID", `${newToken(16).toUpperCase()}:FG=1`, { domain: ".baidu.com" }),
          ],
        },
      );
    },
  },
  {
    host: BACK_OFFICE,
    method: "GET",
    // Every creator page but the editor.
    path: /^\/builder\/rc\/(?!edit(\/|$)).*$/,
    handle: (req, res, ctx) => {
      const account = baijiahaoAccount(ctx);
      ctx.record("creator-page", { path: ctx.url.pathname, cookie: req.headers.cookie ?? null, signedIn: Boolean(account) });
      if (!account) return ctx.redirect(loginAddress(`https://${BACK_OFFICE}${ctx.url.pathname}${ctx.url.search}`));
      const s = scenario(ctx, ACCOUNT);
      const headers = ctx.cookies.bjhStoken
        ? {}
        : { "Set-Cookie": [cookie("bjhStoken", newToken(20), { domain: BACK_OFFICE })] };
      page(
        ctx,
        "百家号",
        `<div id="app"><div class="app-loading">加载中…</div></div>`,
        [
          `<script>window.__BJH_USER__ = ${json({ name: shownName(account), avatar: shownAvatar(account), markerDelayMs: s.markerDelayMs })};</script>`,
          '<script src="/static/signin/home.js"></script>',
        ],
        headers,
      );
    },
  },
];
