// The article image host: small PNG and JPEG files under /article/, and routes for download
// tests. Every request to the host is recorded as kind "request":
//   {method, path, query, cookie, referer, userAgent}
//
//   /article/<file>                 photo-1.jpg (160x120), photo-2.jpg (135x240), chart.png
//                                   (120x90), icon.png (32x32)
//   /redirect/<n>/<path>            n (at least 1) redirects (302) down to /<path>
//   /redirect-to?url=<address>      one 302 to any address (other hosts, other schemes)
//   /status/<code>                  an empty answer with that status (404, 500, ...)
//   /slow/<path>?delay=ms           the file at /<path>: headers and half the body at once, the
//                                   rest after delay ms (default 3000)
//   /bytes/<n>[?type=image/png]     n bytes (a PNG signature, then zeros) as image/png
// Anything else under the host is the static folder (public/images.marvento.test/, which also
// holds the script runners' probe page).

import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const HOST = "images.marvento.test";
const ROOT = path.join(path.dirname(fileURLToPath(import.meta.url)), "public", HOST);
const TYPES = { ".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".html": "text/html; charset=utf-8" };

async function readPublic(relative) {
  const file = path.resolve(ROOT, "." + path.posix.normalize("/" + relative));
  if (!file.startsWith(ROOT + path.sep)) return null;
  try {
    return { bytes: await readFile(file), type: TYPES[path.extname(file).toLowerCase()] || "application/octet-stream" };
  } catch {
    return null;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function record(req, ctx) {
  ctx.record("request", {
    method: req.method,
    path: ctx.url.pathname,
    query: ctx.url.search,
    cookie: req.headers.cookie ?? null,
    referer: req.headers.referer ?? null,
    userAgent: req.headers["user-agent"] ?? null,
  });
}

const notFound = (ctx) => ctx.send(404, "text/plain; charset=utf-8", "Not found");

export const routes = [
  {
    host: HOST,
    method: "GET",
    path: /^\/article\/[^/]+$/,
    async handle(req, res, ctx) {
      record(req, ctx);
      const file = await readPublic(ctx.url.pathname);
      if (!file) return notFound(ctx);
      ctx.send(200, file.type, file.bytes, { "Cache-Control": "no-store" });
    },
  },
  {
    host: HOST,
    method: "GET",
    path: /^\/redirect\/[1-9]\d*\/.+$/,
    handle(req, res, ctx) {
      record(req, ctx);
      const [, count, rest] = ctx.url.pathname.match(/^\/redirect\/(\d+)\/(.+)$/);
      const n = Number(count);
      const target = n === 1 ? `/${rest}` : `/redirect/${n - 1}/${rest}`;
      ctx.redirect(target + ctx.url.search, 302);
    },
  },
  {
    host: HOST,
    method: "GET",
    path: "/redirect-to",
    handle(req, res, ctx) {
      record(req, ctx);
      const to = ctx.url.searchParams.get("url");
      if (!to) return ctx.send(400, "text/plain; charset=utf-8", "url missing");
      ctx.redirect(to, Number(ctx.url.searchParams.get("status")) || 302);
    },
  },
  {
    host: HOST,
    method: "*",
    path: /^\/status\/\d{3}$/,
    handle(req, res, ctx) {
      record(req, ctx);
      ctx.send(Number(ctx.url.pathname.slice("/status/".length)), "text/plain; charset=utf-8", "");
    },
  },
  {
    host: HOST,
    method: "GET",
    path: /^\/slow\/.+$/,
    async handle(req, res, ctx) {
      record(req, ctx);
      const file = await readPublic(ctx.url.pathname.slice("/slow".length));
      if (!file) return notFound(ctx);
      const delay = Number(ctx.url.searchParams.get("delay") ?? 3000);
      const half = Math.floor(file.bytes.length / 2);
      res.writeHead(200, { "Content-Type": file.type, "Content-Length": file.bytes.length, "Cache-Control": "no-store" });
      res.write(file.bytes.subarray(0, half));
      await sleep(delay);
      if (!res.destroyed) res.end(file.bytes.subarray(half));
    },
  },
  {
    host: HOST,
    method: "GET",
    path: /^\/bytes\/\d+$/,
    handle(req, res, ctx) {
      record(req, ctx);
      const size = Number(ctx.url.pathname.slice("/bytes/".length));
      const type = ctx.url.searchParams.get("type") || "image/png";
      const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      res.writeHead(200, { "Content-Type": type, "Content-Length": size });
      // Streamed in pieces so a size of many megabytes costs no memory here.
      const piece = Buffer.alloc(64 * 1024);
      let sent = 0;
      const pump = () => {
        while (sent < size) {
          let chunk = piece.subarray(0, Math.min(piece.length, size - sent));
          if (sent === 0) chunk = Buffer.concat([signature, chunk]).subarray(0, chunk.length);
          sent += chunk.length;
          if (!res.write(chunk)) return res.once("drain", pump);
        }
        res.end();
      };
      pump();
    },
  },
];
