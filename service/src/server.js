// The local web service: sign-in (email and password) under /api/auth, the platform-media
// mirror, and the exported web user interface, all on one loopback origin.
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import Database from "better-sqlite3";
import { betterAuth } from "better-auth";
import { APIError, createAuthMiddleware } from "better-auth/api";
import { getMigrations } from "better-auth/db/migration";
import { fromNodeHeaders } from "better-auth/node";
import { createMirrorStore, MIRROR_KINDS } from "./mirror.js";
import { createStaticSite } from "./static-site.js";

// Sync logs carry their retry drafts with Base64 covers, so whole lists can be large.
export const MAX_MIRROR_BODY_BYTES = 64 * 1024 * 1024;
// Sign-in and sign-up bodies are a few hundred bytes; nothing the auth routes take comes close.
export const MAX_AUTH_BODY_BYTES = 1024 * 1024;
// Attempts per client address and route within the window (seconds); sign-in attempts are
// also counted per email address under the same rule, so spreading them over many addresses
// gains nothing.
export const DEFAULT_AUTH_RATE_LIMIT = { window: 60, max: 10 };
// Deeper than any list the web user interface sends; the same cap as the program's JSON readers.
export const MAX_MIRROR_NESTING = 128;

// The client address travels to the auth library in a header of our own, which is always
// overwritten, so a request cannot claim someone else's address to dodge the rate limit.
const CLIENT_IP_HEADER = "x-marvento-client-ip";

// The auth library's texts, in the language of the pages.
const AUTH_MESSAGES = {
  INVALID_EMAIL_OR_PASSWORD: "邮箱或密码错误。",
  USER_ALREADY_EXISTS: "该邮箱已注册，请换一个邮箱。",
  USER_ALREADY_EXISTS_USE_ANOTHER_EMAIL: "该邮箱已注册，请换一个邮箱。",
  INVALID_EMAIL: "邮箱格式不正确。",
  PASSWORD_TOO_SHORT: "密码太短。",
  PASSWORD_TOO_LONG: "密码太长。",
  INVALID_PASSWORD: "密码错误。",
  USER_NOT_FOUND: "用户不存在。",
  FAILED_TO_CREATE_USER: "创建用户失败，请稍后再试。",
  FAILED_TO_CREATE_SESSION: "创建登录会话失败，请稍后再试。",
  EMAIL_NOT_VERIFIED: "邮箱尚未验证。",
  INVALID_ORIGIN: "请求来源不被允许。",
};
const TOO_MANY_REQUESTS_MESSAGE = "尝试次数过多，请稍后再试。";

// Counts attempts per key in fixed windows. Each service keeps its own counts (the auth
// library's built-in memory store is shared by every instance in a process).
function createRateLimitStore() {
  const entries = new Map();
  return {
    consume(key, rule) {
      const now = Date.now();
      const windowMs = rule.window * 1000;
      for (const [k, entry] of entries) if (now - entry.start >= windowMs * 2) entries.delete(k);
      const entry = entries.get(key);
      if (!entry || now - entry.start >= windowMs) {
        entries.set(key, { start: now, count: 1 });
        return { allowed: true, retryAfter: null };
      }
      if (entry.count >= rule.max) return { allowed: false, retryAfter: Math.ceil((entry.start + windowMs - now) / 1000) };
      entry.count += 1;
      return { allowed: true, retryAfter: null };
    },
  };
}

// The auth library looks users up by the lower-cased email; counted under that same form, the
// spellings of one address share one count.
function signInEmailKey(email) {
  return typeof email === "string" ? `sign-in-email:${email.toLowerCase()}` : null;
}

// Whether JSON text nests arrays and objects deeper than `max` (brackets inside strings do not
// count). Storing such a value would recurse once per level.
export function nestsDeeperThan(text, max) {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      if (++depth > max) return true;
    } else if (c === 0x5d || c === 0x7d) {
      depth--;
    }
  }
  return false;
}

export function isLoopbackHost(host) {
  if (host === "localhost" || host === "::1") return true;
  return net.isIPv4(host) && host.startsWith("127.");
}

// The data directory and its files are the user's alone, whoever created them.
function makePrivateDir(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dir, 0o700);
}

function makePrivateFile(file, create) {
  try {
    if (create) fs.closeSync(fs.openSync(file, "a", 0o600));
    fs.chmodSync(file, 0o600);
  } catch (error) {
    if (error.code !== "ENOENT") throw error;
  }
}

// The signing secret lives in the data directory, made once with the system's random source.
function loadSecret(dataDir) {
  const fromEnv = process.env.MARVENTO_SERVICE_SECRET?.trim();
  if (fromEnv) return fromEnv;
  const file = path.join(dataDir, "auth-secret");
  try {
    const existing = fs.readFileSync(file, "utf8").trim();
    if (existing.length >= 32) return existing;
  } catch (error) {
    if (error.code !== "ENOENT") throw error;
  }
  const secret = crypto.randomBytes(32).toString("base64url");
  fs.writeFileSync(file, secret + "\n", { mode: 0o600 });
  return secret;
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(body),
    "Cache-Control": "no-store",
  });
  res.end(body);
}

const TOO_LARGE = "请求内容过大。";

// Reads the whole body up to `limit` bytes. A declared or actual size over the limit rejects
// with status 413 and stops reading; the caller answers and the connection is closed after it.
function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const tooLarge = () => Object.assign(new Error(TOO_LARGE), { status: 413 });
    const declared = Number(req.headers["content-length"]);
    if (Number.isFinite(declared) && declared > limit) {
      req.pause();
      reject(tooLarge());
      return;
    }
    const chunks = [];
    let size = 0;
    let done = false;
    req.on("data", (chunk) => {
      if (done) return;
      size += chunk.length;
      if (size > limit) {
        done = true;
        chunks.length = 0;
        req.pause();
        reject(tooLarge());
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => {
      if (!done) resolve(Buffer.concat(chunks));
    });
    req.on("error", (error) => {
      if (!done) reject(error);
    });
  });
}

const NOT_JSON = "请求内容必须是 JSON。";
const NOT_ALLOWED = "这个地址不支持该请求方法。";
const AUTH_BASE_PATH = "/api/auth";

// The media type of a Content-Type header, lower-cased, without its parameters.
function mediaType(header) {
  return (header ?? "").split(";")[0].trim().toLowerCase();
}

// An origin in its normal form, as browsers send it: scheme and host lower-cased, the scheme's
// default port left out. Null for what is no origin (an opaque "null", no URL at all).
export function normalOrigin(text) {
  try {
    const { origin } = new URL(text);
    return origin === "null" ? null : origin;
  } catch {
    return null;
  }
}

// Whether a request comes from a page of another origin: by the Origin header browsers send on
// writes (or, without one, the Referer), and by the fetch site they send on every request, which
// a page's referrer policy cannot take away. A request that names no page at all is no browser's.
function isForeignPage(headers, ownOrigin) {
  const site = headers["sec-fetch-site"];
  if (site !== undefined && site !== "same-origin" && site !== "none") return true;
  const page = headers.origin ?? headers.referer;
  return page !== undefined && normalOrigin(page) !== ownOrigin;
}

// The auth library's routes as its own router matches them: a path ("/callback/:id" takes any
// one segment there) and the methods it answers.
function authRoutes(api) {
  const routes = [];
  for (const endpoint of Object.values(api)) {
    if (!endpoint?.path || !endpoint.options?.method || endpoint.options.metadata?.SERVER_ONLY) continue;
    routes.push({ segments: endpoint.path.split("/"), methods: [endpoint.options.method].flat() });
  }
  return routes;
}

// The route that `pathname` (below the auth base path, spelled exactly as the route is) names.
function findAuthRoute(routes, pathname) {
  const segments = pathname.split("/");
  return routes.find(
    (route) =>
      route.segments.length === segments.length &&
      route.segments.every((part, i) => (part.startsWith(":") ? segments[i] !== "" : part === segments[i])),
  );
}

// Answers and closes the connection, so an unread body cannot be taken for the next request.
function refuseBody(res, error) {
  res.setHeader("Connection", "close");
  sendJson(res, error.status ?? 400, { error: error.message });
}

// The auth library answers Web responses; its error texts are replaced by the pages' language.
async function writeAuthResponse(res, response) {
  const headers = {};
  response.headers.forEach((value, name) => {
    if (name !== "set-cookie" && name !== "content-length" && name !== "content-encoding") headers[name] = value;
  });
  const cookies = response.headers.getSetCookie();
  if (cookies.length) headers["set-cookie"] = cookies;
  let body = Buffer.from(await response.arrayBuffer());
  if (response.status >= 400 && (response.headers.get("content-type") ?? "").includes("application/json")) {
    try {
      const value = JSON.parse(body.toString("utf8"));
      if (value && typeof value === "object") {
        if (response.status === 429) value.message = TOO_MANY_REQUESTS_MESSAGE;
        else if (typeof value.code === "string" && Object.hasOwn(AUTH_MESSAGES, value.code)) value.message = AUTH_MESSAGES[value.code];
        body = Buffer.from(JSON.stringify(value));
      }
    } catch {
      // Not JSON after all: passed on as it came.
    }
  }
  headers["content-length"] = body.length;
  res.writeHead(response.status, headers);
  res.end(body);
}

/**
 * Starts the service. `dataDir` holds the database and the signing secret; `siteDir` is the
 * exported web user interface. Resolves once it listens, with its origin and a close function.
 */
export async function startService({
  dataDir,
  siteDir,
  host = "127.0.0.2",
  port = 8787,
  log = () => {},
  authRateLimit = DEFAULT_AUTH_RATE_LIMIT,
}) {
  if (!isLoopbackHost(host)) throw new Error(`Refusing to listen on ${host}: the local web service serves loopback only.`);
  makePrivateDir(dataDir);
  const dbFile = path.join(dataDir, "marvento-service.sqlite");
  // SQLite gives its journal files the database file's mode, so the database is made private first.
  for (const file of [dbFile, `${dbFile}-wal`, `${dbFile}-shm`, path.join(dataDir, "auth-secret")]) makePrivateFile(file, file === dbFile);
  const db = new Database(dbFile);
  db.pragma("journal_mode = WAL");
  const mirror = createMirrorStore(db);
  const serveStatic = createStaticSite(siteDir);

  let auth = null;
  let routes = [];
  let origin = null;
  let markReady;
  const ready = new Promise((resolve) => {
    markReady = resolve;
  });

  // The auth library counts every request against its limits, by client address and path, before
  // it looks at method, origin or body. So only a request for one of its routes, with that route's
  // method, from the service's own pages (or from no page), and with a JSON body where there is a
  // body, reaches it: an image tag or a form on any page open in the user's browser, all of which
  // come from the same 127.0.0.1 as the owner, could otherwise use up the owner's attempts.
  async function handleAuth(req, res, pathname) {
    const hasBody = req.method !== "GET" && req.method !== "HEAD";
    const refuse = (status, value) => {
      // An unread body goes with the connection.
      if (hasBody) res.setHeader("Connection", "close");
      sendJson(res, status, value);
    };
    const route = pathname.startsWith(AUTH_BASE_PATH + "/") ? findAuthRoute(routes, pathname.slice(AUTH_BASE_PATH.length)) : undefined;
    if (!route) {
      refuse(404, { code: "NOT_FOUND", message: "未找到。" });
      return;
    }
    if (!route.methods.includes(req.method)) {
      res.setHeader("Allow", route.methods.join(", "));
      refuse(405, { code: "METHOD_NOT_ALLOWED", message: NOT_ALLOWED });
      return;
    }
    if (isForeignPage(req.headers, origin)) {
      refuse(403, { code: "INVALID_ORIGIN", message: AUTH_MESSAGES.INVALID_ORIGIN });
      return;
    }
    let body;
    if (hasBody) {
      if (mediaType(req.headers["content-type"]) !== "application/json") {
        refuse(415, { code: "UNSUPPORTED_MEDIA_TYPE", message: NOT_JSON });
        return;
      }
      try {
        body = await readBody(req, MAX_AUTH_BODY_BYTES);
      } catch (error) {
        refuseBody(res, error);
        return;
      }
    }
    const headers = fromNodeHeaders(req.headers);
    headers.set(CLIENT_IP_HEADER, req.socket.remoteAddress ?? "");
    const request = new Request(new URL(req.url, origin), { method: req.method, headers, body });
    await writeAuthResponse(res, await auth.handler(request));
  }

  async function handleMirror(req, res, kind) {
    if (Number(req.headers["content-length"]) > MAX_MIRROR_BODY_BYTES) {
      refuseBody(res, Object.assign(new Error(TOO_LARGE), { status: 413 }));
      return;
    }
    const session = await auth.api.getSession({ headers: fromNodeHeaders(req.headers) });
    if (!session?.user?.id) {
      sendJson(res, 401, { error: "请先登录，再使用媒体账号同步。" });
      return;
    }
    if (req.method === "GET") {
      sendJson(res, 200, mirror.read(session.user.id, kind));
      return;
    }
    if (req.method !== "PUT") {
      res.setHeader("Allow", "GET, PUT");
      sendJson(res, 405, { error: "这里只支持 GET 和 PUT。" });
      return;
    }
    // Browsers send Origin on cross-site writes; only the service's own pages may replace a list.
    if (req.headers.origin !== undefined && normalOrigin(req.headers.origin) !== origin) {
      sendJson(res, 403, { error: "不允许跨站写入。" });
      return;
    }
    let text;
    try {
      text = (await readBody(req, MAX_MIRROR_BODY_BYTES)).toString("utf8");
    } catch (error) {
      refuseBody(res, error);
      return;
    }
    // Before parsing, so a deep body is never built in memory either.
    if (nestsDeeperThan(text, MAX_MIRROR_NESTING)) {
      sendJson(res, 400, { error: "请求内容嵌套层级过深。" });
      return;
    }
    let list;
    try {
      list = JSON.parse(text);
    } catch {
      sendJson(res, 400, { error: "请求内容不是有效的 JSON。" });
      return;
    }
    if (!Array.isArray(list)) {
      sendJson(res, 400, { error: "请求内容必须是 JSON 数组。" });
      return;
    }
    sendJson(res, 200, mirror.replace(session.user.id, kind, list));
  }

  const server = http.createServer(async (req, res) => {
    let url = null;
    try {
      try {
        url = new URL(req.url ?? "/", "http://service.invalid");
      } catch {
        res.setHeader("Connection", "close");
        sendJson(res, 400, { error: "请求地址无效。" });
        return;
      }
      await ready;
      if (url.pathname === AUTH_BASE_PATH || url.pathname.startsWith(AUTH_BASE_PATH + "/")) {
        await handleAuth(req, res, url.pathname);
      } else if (Object.hasOwn(MIRROR_KINDS, url.pathname)) {
        await handleMirror(req, res, MIRROR_KINDS[url.pathname]);
      } else if (url.pathname.startsWith("/api/")) {
        sendJson(res, 404, { error: "未找到。" });
      } else {
        serveStatic(req, res, url.pathname);
      }
    } catch (error) {
      log(`request failed: ${req.method} ${url?.pathname}: ${error?.stack ?? error}`);
      if (!res.headersSent) sendJson(res, 500, { error: "服务内部错误。" });
      else res.destroy();
    }
  });

  const hostPart = net.isIPv6(host) ? `[${host}]` : host;
  const emailAttempts = createRateLimitStore();
  // Runs on the sign-in endpoint itself, after the per-address limit and whatever path spelling
  // reached it.
  const countSignInByEmail = createAuthMiddleware(async (ctx) => {
    if (ctx.path !== "/sign-in/email") return;
    const key = signInEmailKey(ctx.body?.email);
    if (!key) return;
    const { allowed, retryAfter } = emailAttempts.consume(key, authRateLimit);
    if (!allowed)
      throw new APIError("TOO_MANY_REQUESTS", { message: TOO_MANY_REQUESTS_MESSAGE }, { "X-Retry-After": String(retryAfter) });
  });
  async function prepareAuth() {
    auth = betterAuth({
      appName: "Marvento",
      baseURL: origin,
      basePath: AUTH_BASE_PATH,
      secret: loadSecret(dataDir),
      database: db,
      emailAndPassword: { enabled: true },
      trustedOrigins: [origin],
      rateLimit: {
        enabled: true,
        customStorage: createRateLimitStore(),
        customRules: {
          "/sign-in/email": authRateLimit,
          "/sign-up/email": authRateLimit,
        },
      },
      hooks: { before: countSignInByEmail },
      advanced: { ipAddress: { ipAddressHeaders: [CLIENT_IP_HEADER] } },
      telemetry: { enabled: false },
      logger: { disabled: true },
    });
    routes = authRoutes(auth.api);
    const { runMigrations } = await getMigrations(auth.options);
    await runMigrations();
  }
  function listen() {
    return new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, host, () => {
        server.off("error", reject);
        resolve();
      });
    });
  }
  // With a fixed port the origin is known up front and nothing listens before the auth routes
  // are ready; an ephemeral port is known only once bound, and requests wait for readiness.
  try {
    // In its normal form, as the pages' Origin and Referer carry it: port 80 is left out.
    if (port !== 0) {
      origin = normalOrigin(`http://${hostPart}:${port}`);
      await prepareAuth();
      await listen();
    } else {
      await listen();
      origin = normalOrigin(`http://${hostPart}:${server.address().port}`);
      await prepareAuth();
    }
  } catch (error) {
    server.close();
    db.close();
    throw error;
  }
  markReady();

  return {
    origin,
    close() {
      return new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => {
          db.close();
          resolve();
        });
      });
    },
  };
}
