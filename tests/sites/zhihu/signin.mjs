// The Zhihu main site as a sign-in sees it: the sign-in page (/signin) and the home page (/),
// one single-page app (public/www.zhihu.com/static/app.js) that moves between them with
// history.pushState, and the sign-in endpoint that sets the session cookies.
//
// Scenario: state.signin (tests/sites/support/sessions.mjs). The sign-in sets z_c0 (the
// session, HttpOnly) and the readable helpers d_c0 and _xsrf on .zhihu.com. A verification
// scenario answers the first sign-in with a security check ("安全验证") shown in the page; the
// check's button completes it. The home page shows its navigation ("首页" and the rest) only
// markerDelayMs after its profile request answered; a signed-out visit to / goes to /signin.
// Records: "signin" (sessions.mjs), "signin-attempt" {username, captcha}.

import { escapeHtml, scenario, sessionAccount, signinDefaults, startSession, cookie, newToken } from "../support/sessions.mjs";

export const MAIN = "www.zhihu.com";
export const SESSION_COOKIE = "z_c0";
export const ACCOUNT = { name: "知乎测试用户", avatarUrl: "https://pic1.zhimg.com/v2-marvento-avatar_l.jpg" };

export const defaults = structuredClone(signinDefaults);

export const zhihuAccount = (ctx) => sessionAccount(ctx, SESSION_COOKIE);

// Same-origin paths only: anything else would make the sign-in an open redirect.
function nextTarget(url) {
  const next = url.searchParams.get("next") || "/";
  try {
    const target = new URL(next, `https://${MAIN}/`);
    if (target.hostname === MAIN || target.hostname.endsWith(".zhihu.com")) return target.href;
  } catch {}
  return `https://${MAIN}/`;
}

function appPage(ctx, view) {
  const s = scenario(ctx, ACCOUNT);
  const boot = { view, markerDelayMs: s.markerDelayMs, next: nextTarget(ctx.url) };
  const title = view === "signin" ? "知乎 - 有问题，就会有答案" : "首页 - 知乎";
  ctx.send(
    200,
    "text/html; charset=utf-8",
    `<!doctype html>
<html lang="zh-CN">
<head>
  <meta charset="utf-8">
  <title>${escapeHtml(title)}</title>
  <meta property="og:title" content="知乎">
</head>
<body>
  <div id="root"><div class="App-loading">加载中…</div></div>
  <script>window.__ZH_BOOT__ = ${JSON.stringify(boot).replace(/</g, "\\u003c")};</script>
  <script src="/static/app.js"></script>
</body>
</html>`,
  );
}

export const routes = [
  {
    host: MAIN,
    method: "GET",
    path: "/signin",
    handle: (req, res, ctx) => (zhihuAccount(ctx) ? ctx.redirect(nextTarget(ctx.url)) : appPage(ctx, "signin")),
  },
  {
    host: MAIN,
    method: "GET",
    path: "/",
    handle: (req, res, ctx) => (zhihuAccount(ctx) ? appPage(ctx, "home") : ctx.redirect("/signin?next=%2F")),
  },
  {
    host: MAIN,
    method: "POST",
    path: "/api/v3/oauth/sign_in",
    handle: async (req, res, ctx) => {
      const body = await ctx.readJson().catch(() => ({}));
      const s = scenario(ctx, ACCOUNT);
      ctx.record("signin-attempt", { username: body.username ?? null, captcha: body.captcha ?? null });
      if (s.verification && body.captcha !== "passed") {
        return ctx.json(403, { error: { code: 120005, message: "请完成安全验证", need_captcha: true } });
      }
      const token = startSession(ctx, s.account, [SESSION_COOKIE, "d_c0", "_xsrf"]);
      ctx.json(
        200,
        { redirect: ctx.url.searchParams.get("next") ? nextTarget(ctx.url) : "/" },
        {
          "Set-Cookie": [
            cookie(SESSION_COOKIE, token, { domain: ".zhihu.com", httpOnly: true }),
            cookie("d_c0", newToken(12), { domain: ".zhihu.com" }),
            cookie("_xsrf", newToken(8), { domain: ".zhihu.com" }),
          ],
        },
      );
    },
  },
];
