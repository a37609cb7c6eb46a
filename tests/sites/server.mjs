// One HTTPS server standing in for every platform host, plus a plain-HTTP control endpoint.
//
//   node tests/sites/server.mjs --cert C --key K [--host 127.0.0.1] [--port 443] [--control-port 8990]
//
// Prints "ready" on stdout once both listen. Runs inside tests/sites/netns.sh, where the
// platform host names resolve to 127.0.0.1 and the test CA is trusted.
//
// Site modules: every tests/sites/<platform>/*.mjs is imported at start. Each exports
//   routes: [{ host, method, path, handle(req, res, ctx) }]
//     host   string (exact, case-insensitive) or RegExp tested against the host name
//     method "GET", "POST", ... or "*"
//     path   string (exact pathname) or RegExp tested against the pathname
//     handle may be async; it must answer (ctx.send/json/redirect or res itself)
//   defaults (optional): an object copied into the platform's state at start and at every reset
// Routes are tried in module-file order (sorted by name), then array order. When none matches,
// GET and HEAD serve tests/sites/<platform>/public/<host>/<path> (a directory serves its
// index.html); otherwise 404.
//
// ctx, the third argument of handle:
//   platform            the folder name ("zhihu")
//   url                 URL object of the request (https://<host>/<path>?<query>)
//   state               the platform's mutable scenario object (shared by its modules)
//   cookies             the request's cookies as an object
//   record(kind, data)  appends {kind, data, at} to the platform's records
//   records(kind?)      the platform's records so far, in arrival order
//   body()              Promise<Buffer> of the request body (read once, cached)
//   text()              Promise<string> (UTF-8)
//   readJson()          Promise<any> (rejects on malformed JSON)
//   form()              Promise<{fields, files}> for urlencoded or multipart bodies:
//                       fields {name: value} (the last value of a repeated name wins; fieldList
//                       keeps every [name, value] in order), files [{name, filename, type, bytes}]
//   send(status, contentType, body, headers?)
//   json(status, value, headers?)   sends value as JSON
//   redirect(location, status = 302)
// headers are an object; an array value sends the header once per element (Set-Cookie).
//
// Control API on http://127.0.0.1:<control-port>:
//   POST /reset                               clears every record and every platform's state
//   POST /state   {"platform": "zhihu", ...}  merges the other members into that state
//   GET  /state?platform=zhihu                the state as JSON
//   GET  /records?platform=zhihu[&kind=k]     JSON array of {kind, data, at} in arrival order

import { readdir, readFile, stat } from "node:fs/promises";
import { readFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const SITES = path.dirname(fileURLToPath(import.meta.url));
// Folders beside the platforms that hold no site.
const NOT_SITES = new Set(["support", "node_modules"]);

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".json": "application/json; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".ico": "image/x-icon",
};

function parseArgs(argv) {
  const options = { host: "127.0.0.1", port: 443, controlPort: 8990 };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case "--cert": options.cert = value; i++; break;
      case "--key": options.key = value; i++; break;
      case "--host": options.host = value; i++; break;
      case "--port": options.port = Number(value); i++; break;
      case "--control-port": options.controlPort = Number(value); i++; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.cert || !options.key) throw new Error("--cert and --key are required");
  return options;
}

// --- Sites -------------------------------------------------------------------------------

const platforms = new Map(); // name -> { defaults: [objects], state, records }
const routes = []; // { platform, host, method, path, handle }

async function loadSites() {
  const entries = await readdir(SITES, { withFileTypes: true });
  const names = entries.filter((e) => e.isDirectory() && !NOT_SITES.has(e.name)).map((e) => e.name).sort();
  for (const name of names) {
    const site = { defaults: [], state: {}, records: [] };
    platforms.set(name, site);
    const files = (await readdir(path.join(SITES, name))).filter((f) => f.endsWith(".mjs")).sort();
    for (const file of files) {
      const module = await import(pathToFileURL(path.join(SITES, name, file)).href);
      if (module.defaults) site.defaults.push(module.defaults);
      for (const route of module.routes || []) {
        if (typeof route.handle !== "function") throw new Error(`${name}/${file}: a route without handle`);
        routes.push({ platform: name, method: "*", ...route });
      }
    }
  }
  resetAll();
}

function resetAll() {
  for (const site of platforms.values()) {
    site.records.length = 0;
    for (const key of Object.keys(site.state)) delete site.state[key];
    // The same object stays in place: a module may hold on to ctx.state between requests.
    for (const defaults of site.defaults) Object.assign(site.state, structuredClone(defaults));
  }
}

function site(name) {
  let found = platforms.get(name);
  if (!found) {
    found = { defaults: [], state: {}, records: [] };
    platforms.set(name, found);
  }
  return found;
}

const matches = (pattern, value, fold) =>
  pattern instanceof RegExp ? pattern.test(value) : fold ? pattern.toLowerCase() === value : pattern === value;

function findRoute(host, method, pathname) {
  return routes.find(
    (r) =>
      matches(r.host, host, true) &&
      (r.method === "*" || r.method.toUpperCase() === method || (method === "HEAD" && r.method.toUpperCase() === "GET")) &&
      matches(r.path, pathname, false),
  );
}

// --- Request bodies ----------------------------------------------------------------------

function parseCookies(header) {
  const cookies = {};
  for (const part of (header || "").split(";")) {
    const eq = part.indexOf("=");
    if (eq < 0) continue;
    const name = part.slice(0, eq).trim();
    if (name && !(name in cookies)) cookies[name] = part.slice(eq + 1).trim();
  }
  return cookies;
}

function headerParams(value) {
  const params = {};
  for (const m of String(value || "").matchAll(/;\s*([^=;\s]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;]*))/g))
    params[m[1].toLowerCase()] = m[2] !== undefined ? m[2].replace(/\\(.)/g, "$1") : m[3].trim();
  return params;
}

function parseMultipart(body, boundary) {
  const fields = {};
  const fieldList = [];
  const files = [];
  const delimiter = Buffer.from(`--${boundary}`);
  let at = body.indexOf(delimiter);
  while (at >= 0) {
    let start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === "--") break;
    if (body.subarray(start, start + 2).toString() === "\r\n") start += 2;
    const next = body.indexOf(Buffer.concat([Buffer.from("\r\n"), delimiter]), start);
    if (next < 0) throw new Error("multipart body without a closing boundary");
    const part = body.subarray(start, next);
    const split = part.indexOf("\r\n\r\n");
    const head = part.subarray(0, split < 0 ? 0 : split).toString("utf8");
    const content = part.subarray(split < 0 ? 0 : split + 4);
    const headers = {};
    for (const line of head.split("\r\n")) {
      const colon = line.indexOf(":");
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headerParams(";" + (headers["content-disposition"] || "").replace(/^[^;]*;?/, ""));
    if (disposition.filename !== undefined) {
      files.push({
        name: disposition.name,
        filename: disposition.filename,
        type: headers["content-type"] || "application/octet-stream",
        bytes: Buffer.from(content),
      });
    } else if (disposition.name !== undefined) {
      const value = content.toString("utf8");
      fields[disposition.name] = value;
      fieldList.push([disposition.name, value]);
    }
    at = next + 2;
  }
  return { fields, fieldList, files };
}

function parseForm(req, body) {
  const type = req.headers["content-type"] || "";
  if (/^multipart\/form-data/i.test(type)) {
    const boundary = headerParams(type.replace(/^[^;]*/, "")).boundary;
    if (!boundary) throw new Error("multipart body without a boundary");
    return parseMultipart(body, boundary);
  }
  const fields = {};
  const fieldList = [];
  for (const [name, value] of new URLSearchParams(body.toString("utf8"))) {
    fields[name] = value;
    fieldList.push([name, value]);
  }
  return { fields, fieldList, files: [] };
}

// --- Answers -----------------------------------------------------------------------------

function writeHead(res, status, headers) {
  for (const [name, value] of Object.entries(headers || {})) res.setHeader(name, value);
  res.statusCode = status;
}

function send(res, status, contentType, body, headers) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body === undefined || body === null ? "" : String(body));
  writeHead(res, status, { "Content-Type": contentType, "Content-Length": bytes.length, ...headers });
  res.end(res.req.method === "HEAD" ? undefined : bytes);
}

function makeContext(platform, req, res, url) {
  const target = site(platform);
  let bodyPromise;
  const body = () => {
    bodyPromise ??= new Promise((resolve, reject) => {
      const chunks = [];
      req.on("data", (chunk) => chunks.push(chunk));
      req.on("end", () => resolve(Buffer.concat(chunks)));
      req.on("error", reject);
    });
    return bodyPromise;
  };
  return {
    platform,
    url,
    state: target.state,
    cookies: parseCookies(req.headers.cookie),
    record: (kind, data) => target.records.push({ kind, data: data === undefined ? null : data, at: Date.now() }),
    records: (kind) => target.records.filter((r) => kind === undefined || r.kind === kind),
    body,
    text: async () => (await body()).toString("utf8"),
    readJson: async () => JSON.parse((await body()).toString("utf8")),
    form: async () => parseForm(req, await body()),
    send: (status, contentType, content, headers) => send(res, status, contentType, content, headers),
    json: (status, value, headers) =>
      send(res, status, "application/json; charset=utf-8", JSON.stringify(value === undefined ? null : value), headers),
    redirect: (location, status = 302) => send(res, status, "text/plain; charset=utf-8", "", { Location: location }),
  };
}

async function serveStatic(host, pathname, req, res) {
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return false;
  }
  if (decoded.includes("\0")) return false;
  for (const platform of platforms.keys()) {
    const root = path.join(SITES, platform, "public", host);
    const file = path.resolve(root, "." + path.posix.normalize("/" + decoded));
    // Nothing outside the host's folder, however the path is spelled.
    if (file !== root && !file.startsWith(root + path.sep)) continue;
    let target = file;
    try {
      if ((await stat(target)).isDirectory()) target = path.join(target, "index.html");
      const bytes = await readFile(target);
      const type = CONTENT_TYPES[path.extname(target).toLowerCase()] || "application/octet-stream";
      send(res, 200, type, bytes);
      return true;
    } catch {
      // Not in this platform's folder; another may hold it.
    }
  }
  return false;
}

async function handleSite(req, res) {
  const host = String(req.headers.host || "").replace(/:\d+$/, "").toLowerCase();
  let url;
  try {
    url = new URL(req.url, `https://${host || "localhost"}`);
  } catch {
    return send(res, 400, "text/plain; charset=utf-8", "Bad request");
  }
  const method = req.method.toUpperCase();
  const route = findRoute(host, method, url.pathname);
  try {
    if (route) {
      await route.handle(req, res, makeContext(route.platform, req, res, url));
      return;
    }
    if ((method === "GET" || method === "HEAD") && (await serveStatic(host, url.pathname, req, res))) return;
    send(res, 404, "text/plain; charset=utf-8", "Not found");
  } catch (error) {
    process.stderr.write(`sites: ${method} https://${host}${url.pathname}: ${error && error.stack ? error.stack : error}\n`);
    if (!res.headersSent) send(res, 500, "text/plain; charset=utf-8", String(error && error.message ? error.message : error));
    else res.destroy();
  }
}

// --- Control -----------------------------------------------------------------------------

async function handleControl(req, res) {
  const url = new URL(req.url, "http://127.0.0.1");
  const answer = (status, value) => send(res, status, "application/json; charset=utf-8", JSON.stringify(value));
  try {
    if (req.method === "POST" && url.pathname === "/reset") {
      resetAll();
      return answer(200, { ok: true });
    }
    if (req.method === "POST" && url.pathname === "/state") {
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const { platform, ...members } = JSON.parse(Buffer.concat(chunks).toString("utf8"));
      if (typeof platform !== "string" || !platform) return answer(400, { error: "platform missing" });
      Object.assign(site(platform).state, members);
      return answer(200, site(platform).state);
    }
    const platform = url.searchParams.get("platform");
    if (req.method === "GET" && url.pathname === "/state") {
      if (!platform) return answer(400, { error: "platform missing" });
      return answer(200, site(platform).state);
    }
    if (req.method === "GET" && url.pathname === "/records") {
      if (!platform) return answer(400, { error: "platform missing" });
      const kind = url.searchParams.get("kind");
      return answer(200, site(platform).records.filter((r) => kind === null || r.kind === kind));
    }
    answer(404, { error: "no such control request" });
  } catch (error) {
    answer(400, { error: String(error && error.message ? error.message : error) });
  }
}

// --- Start -------------------------------------------------------------------------------

const listen = (server, port, host) =>
  new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve();
    });
  });

async function main() {
  const options = parseArgs(process.argv.slice(2));
  await loadSites();
  const sites = https.createServer(
    { cert: readFileSync(options.cert), key: readFileSync(options.key) },
    (req, res) => void handleSite(req, res),
  );
  // Browsers keep idle connections open; a test's stop must not wait for them.
  sites.keepAliveTimeout = 2000;
  const control = http.createServer((req, res) => void handleControl(req, res));
  await listen(sites, options.port, options.host);
  await listen(control, options.controlPort, "127.0.0.1");
  process.stdout.write("ready\n");
  const stop = () => {
    sites.closeAllConnections?.();
    control.closeAllConnections?.();
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((error) => {
  process.stderr.write(`sites: ${error && error.stack ? error.stack : error}\n`);
  process.exit(1);
});
