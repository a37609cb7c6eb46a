// Serves the exported web user interface the way its static host does: a route is the file
// of the same name with ".html", "/_headers" supplies the caching headers, and a path without a
// file is answered with "404.html" and status 404.
import fs from "node:fs";
import path from "node:path";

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
      if (real !== root && !real.startsWith(fs.realpathSync(root) + path.sep)) return null;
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
    // The host's own rule file is configuration, not content.
    if (trimmed === "_headers") return null;
    return fileFor(trimmed) ?? fileFor(`${trimmed}.html`);
  }

  function send(req, res, file, status, urlPath) {
    const headers = { "Content-Type": CONTENT_TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream" };
    for (const rule of headerRules()) {
      if (!patternMatches(rule.pattern, urlPath)) continue;
      for (const [name, value] of rule.headers) headers[name] = value;
    }
    const body = fs.readFileSync(file);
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
