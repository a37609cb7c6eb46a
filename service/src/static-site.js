// Serves the exported web user interface the way its static host does: a route is the file
// of the same name with ".html", "/_headers" supplies the caching headers, and a path without a
// file is answered with "404.html" and status 404.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".webmanifest": "application/manifest+json; charset=utf-8",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

// Text files are sent compressed when the client takes it; images and fonts are compressed already.
const COMPRESSIBLE = new Set([".html", ".txt", ".js", ".css", ".json", ".webmanifest", ".svg"]);

/** The encoding to send for an Accept-Encoding header: "br", "gzip" or null. */
export function chooseEncoding(acceptEncoding) {
  const accepted = new Map();
  for (const part of String(acceptEncoding ?? "").split(",")) {
    const [name, ...params] = part.trim().toLowerCase().split(";");
    if (!name) continue;
    const q = params.map((p) => p.trim()).find((p) => p.startsWith("q="));
    accepted.set(name, q ? Number(q.slice(2)) : 1);
  }
  const weight = (name) => accepted.get(name) ?? (accepted.has("*") ? accepted.get("*") : 0);
  for (const name of ["br", "gzip"]) if (weight(name) > 0) return name;
  return null;
}

/** Reads the blocks of a "_headers" file: a path pattern line, then indented "Name: value" lines. */
export function parseHeadersFile(text) {
  const rules = [];
  let current = null;
  for (const rawLine of text.split(/\r?\n/)) {
    if (rawLine.trim() === "" || rawLine.trimStart().startsWith("#")) continue;
    if (!/^\s/.test(rawLine)) {
      current = { pattern: rawLine.trim(), headers: [] };
      rules.push(current);
      continue;
    }
    if (!current) continue;
    const line = rawLine.trim();
    const colon = line.indexOf(":");
    if (colon <= 0) continue;
    current.headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
  }
  return rules;
}

/** A pattern matches its path exactly; a "*" matches any run of characters. */
export function patternMatches(pattern, urlPath) {
  const escaped = pattern.split("*").map((part) => part.replace(/[.+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${escaped.join(".*")}$`).test(urlPath);
}

export function createStaticSite(siteDir) {
  const root = path.resolve(siteDir);
  let rules = null;

  // Compressed bodies are kept per file and encoding until the file changes.
  const compressed = new Map();
  function encodedBody(file, body, encoding) {
    const stat = fs.statSync(file);
    const key = `${encoding}:${file}`;
    const cached = compressed.get(key);
    if (cached && cached.mtimeMs === stat.mtimeMs && cached.size === stat.size) return cached.body;
    const out =
      encoding === "br"
        ? zlib.brotliCompressSync(body, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 9 } })
        : zlib.gzipSync(body, { level: 9 });
    compressed.set(key, { mtimeMs: stat.mtimeMs, size: stat.size, body: out });
    return out;
  }

  function headerRules() {
    if (rules === null) {
      try {
        rules = parseHeadersFile(fs.readFileSync(path.join(root, "_headers"), "utf8"));
      } catch {
        rules = [];
      }
    }
    return rules;
  }

  // Maps a URL path to a regular file strictly inside the site, or null.
  function fileFor(relative) {
    const candidate = path.resolve(root, "." + path.posix.sep + relative);
    if (candidate !== root && !candidate.startsWith(root + path.sep)) return null;
    try {
      const real = fs.realpathSync(candidate);
      const realRoot = fs.realpathSync(root);
      if (real !== realRoot && !real.startsWith(realRoot + path.sep)) return null;
      // The host's own rule file is configuration, not content, however the path spells it.
      if (real === path.join(realRoot, "_headers")) return null;
      return fs.statSync(real).isFile() ? real : null;
    } catch {
      return null;
    }
  }

  function resolve(urlPath) {
    let decoded;
    try {
      decoded = decodeURIComponent(urlPath);
    } catch {
      return null;
    }
    if (decoded.includes("\0")) return null;
    const trimmed = decoded.replace(/^\/+/, "").replace(/\/+$/, "");
    if (trimmed === "") return fileFor("index.html");
    return fileFor(trimmed) ?? fileFor(`${trimmed}.html`);
  }

  function send(req, res, file, status, urlPath) {
    const headers = { "Content-Type": CONTENT_TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream" };
    for (const rule of headerRules()) {
      if (!patternMatches(rule.pattern, urlPath)) continue;
      for (const [name, value] of rule.headers) headers[name] = value;
    }
    let body = fs.readFileSync(file);
    if (COMPRESSIBLE.has(path.extname(file).toLowerCase())) {
      headers["Vary"] = "Accept-Encoding";
      const encoding = chooseEncoding(req.headers["accept-encoding"]);
      if (encoding) {
        body = encodedBody(file, body, encoding);
        headers["Content-Encoding"] = encoding;
      }
    }
    headers["Content-Length"] = body.length;
    res.writeHead(status, headers);
    res.end(req.method === "HEAD" ? undefined : body);
  }

  return function serveStatic(req, res, urlPath) {
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405, { Allow: "GET, HEAD", "Content-Type": "text/plain; charset=utf-8" });
      res.end("Method not allowed.\n");
      return;
    }
    const file = resolve(urlPath);
    if (file) {
      send(req, res, file, 200, urlPath);
      return;
    }
    const notFound = fileFor("404.html");
    if (notFound) {
      send(req, res, notFound, 404, "/404.html");
      return;
    }
    res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
    res.end("Not found.\n");
  };
}
