// The Toutiao creator back office as a sign-in sees it: the landing page (/), the sign-in page
// (/auth/page/login?redirect_url=<Base64 of the percent-encoded target path>), the sign-in
// endpoint, and the creator pages under /profile_v4 (one single-page app, static/signin/home.js,
// that moves between its pages with history.pushState). The editor at
// /profile_v4/graphic/publish is editor.mjs's.
//
// Scenario: state.signin (tests/sites/support/sessions.mjs). The sign-in sets the session
// cookies sessionid, sessionid_ss, sid_tt, uid_tt and sid_guard (HttpOnly) and the readable
// passport_csrf_token and tt_webid on .toutiao.com. A verification scenario answers the first
// sign-in with an SMS check shown in the page ("短信验证码"); its button completes it. The
// creator pages carry the account in their start-up data ("user" and "media" objects, which
// the backend's profile lookup reads) and render their navigation ("创作首页" and the rest)
// markerDelayMs after load. Signed out, every creator page goes to the sign-in page.
// Records: "signin" (sessions.mjs), "signin-attempt" {account, sms}, "creator-page" {path,
// cookie, userAgent, signedIn}.

import { cookie, escapeHtml, newToken, scenario, sessionAccount, shownAvatar, shownName, signinDefaults, startSession } from "../support/sessions.mjs";

export const CREATOR = "mp.toutiao.com";
export const SESSION_COOKIE = "sessionid";
export const ACCOUNT = { name: "头条测试作者", avatarUrl: "https://mp.toutiao.com/static/signin/avatar.jpg" };
const HOME = "/profile_v4/index";

export const defaults = structuredClone(signinDefaults);

export const toutiaoAccount = (ctx) => sessionAccount(ctx, SESSION_COOKIE);

const loginAddress = (path) =>
  `/auth/page/login?redirect_url=${encodeURIComponent(Buffer.from(encodeURIComponent(path)).toString("base64"))}`;

// Paths of this host only: anything else would make the sign-in an open redirect.
const safePath = (path) => (typeof path === "string" && path.startsWith("/") && !path.startsWith("//") ? path : HOME);

// The decoded redirect_url.
function redirectTarget(url) {
  try {
    return safePath(decodeURIComponent(Buffer.from(url.searchParams.get("redirect_url") || "", "base64").toString("utf8")));
  } catch {
    return HOME;
  }
}

const json = (value) => JSON.stringify(value).replace(/</g, "\\u003c");

function page(ctx, title, body, scripts = []) {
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
  );
}

function startupData(account) {
  const name = shownName(account);
  const avatar = shownAvatar(account);
  const user = { id: 73000000001, ...(name ? { screen_name: name } : {}), ...(avatar ? { avatar_url: avatar } : {}) };
  const media = { id: 1690000000001, ...(name ? { name } : {}), ...(avatar ? { avatar_url: avatar } : {}), media_type: 1 };
  return { user, media };
}

export const routes = [
  {
    host: CREATOR,
    method: "GET",
    path: "/",
    handle: (req, res, ctx) => {
      if (toutiaoAccount(ctx)) return ctx.redirect(HOME);
      page(
        ctx,
        "头条号 - 你创作的，就是头条",
        `<header class="landing-header"><img class="landing-logo" src="/static/signin/logo.svg" alt="头条号" width="96" height="28">
  <a class="landing-login" href="${loginAddress(HOME)}">登录</a> <a class="landing-register" href="${loginAddress(HOME)}">注册</a></header>
<main class="landing"><h1>头条号</h1><p>你创作的，就是头条。立即注册，开始创作。</p></main>`,
      );
    },
  },
  {
    host: CREATOR,
    method: "GET",
    path: "/auth/page/login",
    handle: (req, res, ctx) => {
      if (toutiaoAccount(ctx)) return ctx.redirect(redirectTarget(ctx.url));
      page(
        ctx,
        "登录头条号",
        `<div id="login-root" class="login-page"><div class="login-loading">加载中…</div></div>`,
        [`<script>window.__TT_LOGIN__ = ${json({ redirect: redirectTarget(ctx.url) })};</script>`, '<script src="/static/signin/login.js"></script>'],
      );
    },
  },
  {
    host: CREATOR,
    method: "POST",
    path: "/passport/web/login/",
    handle: async (req, res, ctx) => {
      const body = await ctx.readJson().catch(() => ({}));
      const s = scenario(ctx, ACCOUNT);
      ctx.record("signin-attempt", { account: body.account ?? null, sms: body.sms ?? null });
      if (s.verification && body.sms !== "passed") {
        return ctx.json(200, { error_code: 1105, description: "为了你的账号安全，请输入短信验证码" });
      }
      const names = [SESSION_COOKIE, "sessionid_ss", "sid_tt", "uid_tt", "sid_guard", "passport_csrf_token", "tt_webid"];
      const token = startSession(ctx, s.account, names);
      const secret = (name) => cookie(name, token, { domain: ".toutiao.com", httpOnly: true });
      ctx.json(
        200,
        { error_code: 0, data: { redirect: safePath(body.redirect) } },
        {
          "Set-Cookie": [
            secret(SESSION_COOKIE),
            secret("sessionid_ss"),
            secret("sid_tt"),
            cookie("uid_tt", newToken(16), { domain: ".toutiao.com", httpOnly: true }),
            cookie("sid_guard", `${token}%7C${Math.floor(Date.now() / 1000)}`, { domain: ".toutiao.com", httpOnly: true }),
            cookie("passport_csrf_token", newToken(16), { domain: ".toutiao.com" }),
            cookie("tt_webid", String(7000000000000000000n + BigInt(Date.now())), { domain: ".toutiao.com" }),
          ],
        },
      );
    },
  },
  {
    host: CREATOR,
    method: "GET",
    // Every creator page but the editor.
    path: /^\/profile_v4(\/(?!graphic\/publish(\/|$)).*)?$/,
    handle: (req, res, ctx) => {
      const account = toutiaoAccount(ctx);
      ctx.record("creator-page", {
        path: ctx.url.pathname,
        cookie: req.headers.cookie ?? null,
        userAgent: req.headers["user-agent"] ?? null,
        signedIn: Boolean(account),
      });
      if (!account) return ctx.redirect(loginAddress(ctx.url.pathname + ctx.url.search));
      const s = scenario(ctx, ACCOUNT);
      page(
        ctx,
        "头条号",
        `<div id="app"><div class="app-loading">加载中…</div></div>`,
        [
          `<script>window.__INITIAL_STATE__ = ${json({ ...startupData(account), markerDelayMs: s.markerDelayMs })};</script>`,
          '<script src="/static/signin/home.js"></script>',
        ],
      );
    },
  },
];
