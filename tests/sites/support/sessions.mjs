// What the three stand-in sign-in sites share: the scenario of a sign-in (state.signin), the
// sessions that a sign-in creates (state.sessions, token -> account) and the cookies that
// carry them.
//
// state.signin, every member optional (POST /state {"platform": "...", "signin": {...}}):
//   account        {name, avatarUrl}: who signs in; a null member is not shown on the pages nor
//                  answered by the profile endpoints
//   verification   true: the sign-in asks for a security check before it completes
//   markerDelayMs  how long the signed-in pages take to render what shows the sign-in (0: at once,
//                  before the document has loaded)
//   sessionValid   false: the platform refuses every session (an expired sign-in)
// Records: "signin" {token, account, cookies: [names]} for every completed sign-in.

import { randomBytes } from "node:crypto";

export const signinDefaults = {
  signin: { verification: false, markerDelayMs: 900, sessionValid: true },
  sessions: {},
};

export function scenario(ctx, account) {
  const signin = { ...signinDefaults.signin, ...(ctx.state.signin || {}) };
  signin.account = { ...account, ...(signin.account || {}) };
  return signin;
}

// The account behind the request's session cookie, or null when it carries none the
// platform accepts.
export function sessionAccount(ctx, cookieName) {
  if (ctx.state.signin && ctx.state.signin.sessionValid === false) return null;
  const token = ctx.cookies[cookieName];
  const sessions = ctx.state.sessions || {};
  return token && Object.prototype.hasOwnProperty.call(sessions, token) ? sessions[token] : null;
}

export const newToken = (bytes = 24) => randomBytes(bytes).toString("hex");

// One Set-Cookie value; the sites' session cookies are HttpOnly, the helpers' cookies not.
export function cookie(name, value, { domain, httpOnly = false, maxAge = 30 * 24 * 3600 } = {}) {
  const parts = [`${name}=${value}`, "Path=/", `Max-Age=${maxAge}`, "Secure", "SameSite=None"];
  if (domain) parts.push(`Domain=${domain}`);
  if (httpOnly) parts.push("HttpOnly");
  return parts.join("; ");
}

// Starts a session for the scenario's account: stores it, records it and returns the token.
export function startSession(ctx, account, cookieNames) {
  const token = newToken();
  ctx.state.sessions = ctx.state.sessions || {};
  ctx.state.sessions[token] = account;
  ctx.record("signin", { token, account, cookies: cookieNames });
  return token;
}

// The scenario's account as the pages and profile endpoints show it.
export const shownName = (account) => (account && typeof account.name === "string" ? account.name : null);
export const shownAvatar = (account) => (account && typeof account.avatarUrl === "string" ? account.avatarUrl : null);

export const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
