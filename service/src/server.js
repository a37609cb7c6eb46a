// The local web service: sign-in (email and password) under /api/auth, the platform-media
// mirror, and the exported web user interface, all on one loopback origin.
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import Database from "better-sqlite3";
import { betterAuth } from "better-auth";
import { getMigrations } from "better-auth/db/migration";
import { fromNodeHeaders, toNodeHandler } from "better-auth/node";
import { createMirrorStore, MIRROR_KINDS } from "./mirror.js";
import { createStaticSite } from "./static-site.js";

// Sync logs carry their retry drafts with Base64 covers, so whole lists can be large.
export const MAX_MIRROR_BODY_BYTES = 64 * 1024 * 1024;

export function isLoopbackHost(host) {
  if (host === "localhost" || host === "::1") return true;
  return net.isIPv4(host) && host.startsWith("127.");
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

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(Object.assign(new Error("The request body is too large."), { status: 413 }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

/**
 * Starts the service. `dataDir` holds the database and the signing secret; `siteDir` is the
 * exported web user interface. Resolves once it listens, with its origin and a close function.
 */
export async function startService({ dataDir, siteDir, host = "127.0.0.2", port = 8787, log = () => {} }) {
  if (!isLoopbackHost(host)) throw new Error(`Refusing to listen on ${host}: the local web service serves loopback only.`);
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const db = new Database(path.join(dataDir, "marvento-service.sqlite"));
  db.pragma("journal_mode = WAL");
  const mirror = createMirrorStore(db);
  const serveStatic = createStaticSite(siteDir);

  let auth = null;
  let authHandler = null;
  let origin = null;

  async function handleMirror(req, res, kind) {
    const session = await auth.api.getSession({ headers: fromNodeHeaders(req.headers) });
    if (!session?.user?.id) {
      sendJson(res, 401, { error: "Sign in to use the platform media mirror." });
      return;
    }
    if (req.method === "GET") {
      sendJson(res, 200, mirror.read(session.user.id, kind));
      return;
    }
    if (req.method !== "PUT") {
      res.setHeader("Allow", "GET, PUT");
      sendJson(res, 405, { error: "Only GET and PUT are supported here." });
      return;
    }
    // Browsers send Origin on cross-site writes; only the service's own pages may replace a list.
    if (req.headers.origin && req.headers.origin !== origin) {
      sendJson(res, 403, { error: "Cross-origin writes are not allowed." });
      return;
    }
    let text;
    try {
      text = await readBody(req, MAX_MIRROR_BODY_BYTES);
    } catch (error) {
      sendJson(res, error.status ?? 400, { error: error.message });
      return;
    }
    let list;
    try {
      list = JSON.parse(text);
    } catch {
      sendJson(res, 400, { error: "The request body is not valid JSON." });
      return;
    }
    if (!Array.isArray(list)) {
      sendJson(res, 400, { error: "The request body must be a JSON array." });
      return;
    }
    sendJson(res, 200, mirror.replace(session.user.id, kind, list));
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://service.invalid");
    try {
      if (url.pathname === "/api/auth" || url.pathname.startsWith("/api/auth/")) {
        await authHandler(req, res);
      } else if (Object.hasOwn(MIRROR_KINDS, url.pathname)) {
        await handleMirror(req, res, MIRROR_KINDS[url.pathname]);
      } else if (url.pathname.startsWith("/api/")) {
        sendJson(res, 404, { error: "Not found." });
      } else {
        serveStatic(req, res, url.pathname);
      }
    } catch (error) {
      log(`request failed: ${req.method} ${url.pathname}: ${error?.stack ?? error}`);
      if (!res.headersSent) sendJson(res, 500, { error: "Internal server error." });
      else res.destroy();
    }
  });

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });
  const address = server.address();
  const hostPart = net.isIPv6(host) ? `[${host}]` : host;
  origin = `http://${hostPart}:${address.port}`;

  auth = betterAuth({
    appName: "Marvento",
    baseURL: origin,
    basePath: "/api/auth",
    secret: loadSecret(dataDir),
    database: db,
    emailAndPassword: { enabled: true },
    trustedOrigins: [origin],
    telemetry: { enabled: false },
    logger: { disabled: true },
  });
  const { runMigrations } = await getMigrations(auth.options);
  await runMigrations();
  authHandler = toNodeHandler(auth);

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
