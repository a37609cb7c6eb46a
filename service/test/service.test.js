import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { after, before, describe, test } from "node:test";
import zlib from "node:zlib";
import { isLoopbackHost, nestsDeeperThan, startService } from "../src/server.js";
import { chooseEncoding, parseHeadersFile, patternMatches } from "../src/static-site.js";
import { chromiumMissing, loadedDocument } from "./support/chromium.js";

const HEADERS_FILE = `/_next/static/*
  Cache-Control: public,max-age=31536000,immutable

/site.webmanifest
  Cache-Control: public,max-age=86400,s-maxage=86400
  Content-Type: application/manifest+json; charset=utf-8
`;

function makeSite(dir) {
  const files = {
    "index.html": "landing",
    "web.html": "workbench",
    "web/editor.html": "editor",
    "404.html": "not found page",
    "_headers": HEADERS_FILE,
    "site.webmanifest": "{}",
    "_next/static/chunks/main.js": "console.log(1)",
  };
  for (const [name, body] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), body);
  }
  fs.writeFileSync(path.join(path.dirname(dir), "secret.txt"), "outside");
}

let root;
let service;
const serviceLog = [];
before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-"));
  makeSite(path.join(root, "site"));
  service = await startService({
    dataDir: path.join(root, "data"),
    siteDir: path.join(root, "site"),
    host: "127.0.0.1",
    port: 0,
    log: (line) => serviceLog.push(line),
  });
});
after(async () => {
  await service?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

// A minimal cookie jar: one browser profile per user.
function client() {
  const cookies = new Map();
  return async function request(pathname, { method = "GET", body, headers = {} } = {}) {
    const sent = { ...headers };
    if (cookies.size) sent.cookie = [...cookies].map(([k, v]) => `${k}=${v}`).join("; ");
    if (body !== undefined && !sent["content-type"]) sent["content-type"] = "application/json";
    if (method !== "GET") sent.origin ??= service.origin;
    const res = await fetch(service.origin + pathname, { method, body, headers: sent, redirect: "manual" });
    for (const line of res.headers.getSetCookie()) {
      const [pair] = line.split(";");
      const eq = pair.indexOf("=");
      cookies.set(pair.slice(0, eq), pair.slice(eq + 1));
    }
    const text = await res.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {}
    return { status: res.status, headers: res.headers, text, json };
  };
}

describe("static site", () => {
  const cases = [
    { path: "/", status: 200, body: "landing" },
    { path: "/web", status: 200, body: "workbench" },
    { path: "/web/", status: 200, body: "workbench" },
    { path: "/web/editor", status: 200, body: "editor" },
    { path: "/web.html", status: 200, body: "workbench" },
    { path: "/web/missing", status: 404, body: "not found page" },
    { path: "/_headers", status: 404, body: "not found page" },
    { path: "/%2e%2e/secret.txt", status: 404, body: "not found page" },
    { path: "/web/..%2f..%2fsecret.txt", status: 404, body: "not found page" },
    { path: "/web%2f..%2f_headers", status: 404, body: "not found page" },
    { path: "/_next/..%2f_headers", status: 404, body: "not found page" },
  ];
  for (const c of cases) {
    test(`${c.path} -> ${c.status}`, async () => {
      const res = await client()(c.path);
      assert.equal(res.status, c.status);
      assert.equal(res.text, c.body);
    });
  }

  test("caching headers follow _headers", async () => {
    const request = client();
    const script = await request("/_next/static/chunks/main.js");
    assert.equal(script.headers.get("cache-control"), "public,max-age=31536000,immutable");
    assert.match(script.headers.get("content-type"), /^text\/javascript/);
    const manifest = await request("/site.webmanifest");
    assert.equal(manifest.headers.get("cache-control"), "public,max-age=86400,s-maxage=86400");
    assert.equal(manifest.headers.get("content-type"), "application/manifest+json; charset=utf-8");
    const page = await request("/web");
    assert.equal(page.headers.get("cache-control"), null);
    assert.match(page.headers.get("content-type"), /^text\/html/);
  });

  test("header file parsing and patterns", () => {
    const rules = parseHeadersFile(HEADERS_FILE);
    assert.deepEqual(rules.map((r) => r.pattern), ["/_next/static/*", "/site.webmanifest"]);
    assert.equal(rules[1].headers.length, 2);
    assert.ok(patternMatches("/_next/static/*", "/_next/static/css/a.css"));
    assert.ok(!patternMatches("/_next/static/*", "/_next/data/a"));
    assert.ok(!patternMatches("/site.webmanifest", "/site.webmanifestx"));
  });
});

describe("sign-in and mirror", () => {
  async function signUp(request, email) {
    const res = await request("/api/auth/sign-up/email", {
      method: "POST",
      body: JSON.stringify({ name: email.split("@")[0], email, password: "correct horse 1" }),
    });
    assert.equal(res.status, 200, res.text);
    return res.json.user.id;
  }

  test("sign-up, get-session, sign-out, sign-in", async () => {
    const request = client();
    const id = await signUp(request, "ada@example.com");
    assert.equal((await request("/api/auth/get-session")).json.user.id, id);
    assert.equal((await request("/api/auth/sign-out", { method: "POST", body: "{}" })).status, 200);
    assert.equal((await request("/api/auth/get-session")).json, null);
    const wrong = await request("/api/auth/sign-in/email", {
      method: "POST",
      body: JSON.stringify({ email: "ada@example.com", password: "wrong password" }),
    });
    assert.equal(wrong.status, 401);
    assert.equal(typeof wrong.json.message, "string");
    const ok = await request("/api/auth/sign-in/email", {
      method: "POST",
      body: JSON.stringify({ email: "ada@example.com", password: "correct horse 1" }),
    });
    assert.equal(ok.status, 200);
    assert.equal((await request("/api/auth/get-session")).json.user.email, "ada@example.com");
  });

  test("each user sees only their own lists", async () => {
    const alice = client();
    const bob = client();
    await signUp(alice, "alice@example.com");
    await signUp(bob, "bob@example.com");
    for (const kind of ["accounts", "sync-logs"]) {
      const url = `/api/platform-media/${kind}`;
      assert.deepEqual((await alice(url)).json, []);
      const stored = await alice(url, { method: "PUT", body: JSON.stringify([{ id: `${kind}-a1` }, { id: `${kind}-a2` }]) });
      assert.equal(stored.status, 200);
      assert.deepEqual(stored.json, [{ id: `${kind}-a1` }, { id: `${kind}-a2` }]);
      await bob(url, { method: "PUT", body: JSON.stringify([{ id: `${kind}-b1` }]) });
      assert.deepEqual((await alice(url)).json, [{ id: `${kind}-a1` }, { id: `${kind}-a2` }]);
      assert.deepEqual((await bob(url)).json, [{ id: `${kind}-b1` }]);
      // A PUT replaces the whole list.
      await alice(url, { method: "PUT", body: "[]" });
      assert.deepEqual((await alice(url)).json, []);
      assert.deepEqual((await bob(url)).json, [{ id: `${kind}-b1` }]);
    }
  });

  test("refusals", async () => {
    const anonymous = client();
    for (const method of ["GET", "PUT"]) {
      const res = await anonymous("/api/platform-media/accounts", { method, body: method === "PUT" ? "[]" : undefined });
      assert.equal(res.status, 401);
      assert.equal(typeof res.json.error, "string");
    }
    const user = client();
    await signUp(user, "carol@example.com");
    const cases = [
      { body: "[{", status: 400, error: "请求内容不是有效的 JSON。" },
      { body: '{"a":1}', status: 400, error: "请求内容必须是 JSON 数组。" },
      { body: "[]", origin: "http://evil.example", status: 403, error: "不允许跨站写入。" },
    ];
    for (const c of cases) {
      const res = await user("/api/platform-media/sync-logs", { method: "PUT", body: c.body, headers: c.origin ? { origin: c.origin } : {} });
      assert.equal(res.status, c.status);
      assert.equal(res.json.error, c.error);
    }
    assert.deepEqual((await user("/api/platform-media/sync-logs")).json, []);
  });

  test("a list nested deeper than the cap is refused with 400, and nothing is logged", async () => {
    const user = client();
    await signUp(user, "ivy@example.com");
    const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
    const url = "/api/platform-media/accounts";
    const linesBefore = serviceLog.length;
    for (const body of [nested(100_000), nested(129), `[${nested(200).slice(0, 150)}`]) {
      const res = await user(url, { method: "PUT", body });
      assert.equal(res.status, 400, res.text.slice(0, 200));
      assert.equal(res.json.error, "请求内容嵌套层级过深。");
    }
    assert.deepEqual(serviceLog.slice(linesBefore), []);
    assert.deepEqual((await user(url)).json, []);
    // At the cap, and brackets inside strings, are stored as sent.
    const kept = [JSON.parse(nested(127)), { title: "[".repeat(500) + '\\"{' }];
    const stored = await user(url, { method: "PUT", body: JSON.stringify(kept) });
    assert.equal(stored.status, 200, stored.text.slice(0, 200));
    assert.deepEqual(stored.json, kept);
  });

  test("the signing secret is kept private in the data directory", () => {
    const mode = fs.statSync(path.join(root, "data", "auth-secret")).mode & 0o777;
    assert.equal(mode, 0o600);
  });
});

test("nesting is counted on the text, outside strings", () => {
  const cases = [
    ["[]", 1, false],
    ["[[]]", 1, true],
    ['[{"a":[1]}]', 3, false],
    ['[{"a":[1]}]', 2, true],
    ['["[[[[", "{{{{"]', 1, false],
    ['["\\"[[[["]', 1, false],
    ['["\\\\", [[]]]', 2, true],
    ["", 0, false],
  ];
  for (const [text, max, expected] of cases) assert.equal(nestsDeeperThan(text, max), expected, `${text} / ${max}`);
});

test("only loopback addresses are served", async () => {
  for (const host of ["127.0.0.2", "127.0.0.1", "::1", "localhost"]) assert.ok(isLoopbackHost(host), host);
  for (const host of ["0.0.0.0", "192.168.1.2", "::", "example.com"]) assert.ok(!isLoopbackHost(host), host);
  await assert.rejects(startService({ dataDir: path.join(root, "x"), siteDir: root, host: "0.0.0.0", port: 0 }), /loopback only/);
});

// Sends raw bytes and returns everything the server answered until it closed or went quiet.
function rawRequest(port, text, { host = "127.0.0.1", idleMs = 500 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, host);
    let answer = "";
    let timer = null;
    const finish = () => {
      clearTimeout(timer);
      socket.destroy();
      resolve(answer);
    };
    socket.on("connect", () => socket.write(text));
    socket.on("data", (chunk) => {
      answer += chunk.toString("latin1");
      clearTimeout(timer);
      timer = setTimeout(finish, idleMs);
    });
    socket.on("end", finish);
    socket.on("close", finish);
    socket.on("error", (error) => (answer ? finish() : reject(error)));
  });
}

describe("hostile requests", () => {
  const port = () => Number(new URL(service.origin).port);

  test("a request target that is no URL gets 400 and the service keeps serving", async () => {
    for (const target of ["//[", "//a:b:c", "http://[::1"]) {
      const answer = await rawRequest(port(), `GET ${target} HTTP/1.1\r\nHost: x\r\n\r\n`);
      assert.match(answer, /^HTTP\/1\.1 400 /, target);
    }
    assert.equal((await fetch(service.origin + "/web")).status, 200);
  });

  test("bodies over the caps are refused with 413 before they are read", async () => {
    // Declared sizes: answered at once although the body never comes.
    const declared = [
      ["/api/auth/sign-in/email", 1024 * 1024 + 1],
      ["/api/platform-media/accounts", 64 * 1024 * 1024 + 1],
    ];
    for (const [url, size] of declared) {
      const method = url.includes("platform-media") ? "PUT" : "POST";
      const started = Date.now();
      const answer = await rawRequest(
        port(),
        `${method} ${url} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${size}\r\n\r\n{`,
      );
      assert.match(answer, /^HTTP\/1\.1 413 /, url);
      assert.ok(Date.now() - started < 5000);
    }
    // A chunked body without a declared size is cut off at the cap.
    const big = Buffer.alloc(1024 * 1024 + 10, "a");
    const res = await fetch(service.origin + "/api/auth/sign-up/email", {
      method: "POST",
      headers: { "content-type": "application/json", origin: service.origin },
      body: new ReadableStream({
        start(controller) {
          controller.enqueue(big);
          controller.close();
        },
      }),
      duplex: "half",
    }).catch((error) => error);
    if (res instanceof Error) assert.fail(`connection reset instead of 413: ${res.message}`);
    assert.equal(res.status, 413);
    assert.equal((await res.json()).error, "请求内容过大。");
  });
});

describe("the auth routes", () => {
  let limited;
  let dir;
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-limit-"));
    limited = await startService({ dataDir: dir, siteDir: dir, host: "127.0.0.1", port: 0, authRateLimit: { window: 60, max: 5 } });
  });
  after(async () => {
    await limited?.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const post = (origin, route, body, headers = {}) =>
    fetch(origin + route, {
      method: "POST",
      headers: { "content-type": "application/json", origin, ...headers },
      body: JSON.stringify(body),
    }).then(async (res) => ({ status: res.status, json: await res.json().catch(() => null) }));

  test("answer in Chinese", async () => {
    const email = "dora@example.com";
    const first = await post(service.origin, "/api/auth/sign-up/email", { name: "dora", email, password: "correct horse 1" });
    assert.equal(first.status, 200);
    const again = await post(service.origin, "/api/auth/sign-up/email", { name: "dora", email, password: "correct horse 1" });
    assert.equal(again.json.message, "该邮箱已注册，请换一个邮箱。");
    const wrong = await post(service.origin, "/api/auth/sign-in/email", { email, password: "wrong password" });
    assert.equal(wrong.status, 401);
    assert.equal(wrong.json.message, "邮箱或密码错误。");
  });

  test("sign-in attempts are rate limited per client, whatever the request claims", async () => {
    const email = "eve@example.com";
    assert.equal((await post(limited.origin, "/api/auth/sign-up/email", { name: "eve", email, password: "correct horse 1" })).status, 200);
    const statuses = [];
    for (let i = 0; i < 8; i++) {
      const forged = { "x-forwarded-for": `10.0.0.${i}`, "x-marvento-client-ip": `10.0.1.${i}` };
      statuses.push((await post(limited.origin, "/api/auth/sign-in/email", { email, password: `wrong ${i}` }, forged)).status);
    }
    assert.deepEqual(statuses, [401, 401, 401, 401, 401, 429, 429, 429]);
    const right = await post(limited.origin, "/api/auth/sign-in/email", { email, password: "correct horse 1" });
    assert.equal(right.status, 429);
    assert.equal(right.json.message, "尝试次数过多，请稍后再试。");
  });

  // One attempt from each of many loopback source addresses, as a spread-out guesser would.
  const postFrom = (localAddress, route, body) =>
    new Promise((resolve, reject) => {
      const { hostname, port } = new URL(limited.origin);
      const text = JSON.stringify(body);
      const req = http.request(
        {
          host: hostname,
          port,
          path: route,
          method: "POST",
          localAddress,
          headers: { "content-type": "application/json", origin: limited.origin, "content-length": Buffer.byteLength(text) },
        },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () => {
            const answer = Buffer.concat(chunks).toString("utf8");
            let json = null;
            try {
              json = JSON.parse(answer);
            } catch {}
            resolve({ status: res.statusCode, headers: res.headers, json });
          });
        },
      );
      req.on("error", reject);
      req.end(text);
    });

  // A request as any page could make one: from one loopback address, with the headers given;
  // answers the status.
  const requestAs = (localAddress, method, route, headers, text) =>
    new Promise((resolve, reject) => {
      const { hostname, port } = new URL(limited.origin);
      const sent = text === undefined ? headers : { ...headers, "content-length": Buffer.byteLength(text) };
      const req = http.request({ host: hostname, port, path: route, method, localAddress, headers: sent }, (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode));
      });
      req.on("error", reject);
      req.end(text);
    });
  const postAs = (localAddress, route, headers, text) => requestAs(localAddress, "POST", route, headers, text);

  test("what the service refuses before the auth library counts against no limit; wrong passwords still do", async () => {
    const address = "127.0.2.1";
    const email = "ivy@example.com";
    const fields = { name: "ivy", email, password: "correct horse 1" };
    const json = JSON.stringify(fields);
    const form = new URLSearchParams(fields).toString();
    const own = limited.origin;
    const refusals = [
      { headers: { origin: "http://evil.test", "content-type": "application/json" }, text: json, status: 403 },
      { headers: { origin: "http://evil.test", "content-type": "application/x-www-form-urlencoded" }, text: form, status: 403 },
      { headers: { origin: "http://evil.test", "content-type": "text/plain" }, text: json, status: 403 },
      { headers: { origin: "null", "content-type": "text/plain;charset=UTF-8" }, text: json, status: 403 },
      { headers: { referer: "http://evil.test/page", "content-type": "application/json" }, text: json, status: 403 },
      { headers: { origin: own, "content-type": "application/x-www-form-urlencoded" }, text: form, status: 415 },
      { headers: { origin: own, "content-type": "text/plain" }, text: json, status: 415 },
      { headers: { origin: own }, text: json, status: 415 },
    ];
    const ownJson = { origin: own, "content-type": "application/json" };
    // Each form as often as the limit allows attempts: one that counted would use them all up.
    for (const route of ["/api/auth/sign-up/email", "/api/auth/sign-in/email"]) {
      for (const refusal of refusals) {
        for (let i = 0; i < 5; i++) assert.equal(await postAs(address, route, refusal.headers, refusal.text), refusal.status, `${route} ${JSON.stringify(refusal.headers)}`);
      }
      assert.equal(await postAs(address, route, ownJson, json), 200, route);
    }
    const statuses = [];
    for (let i = 0; i < 5; i++) statuses.push(await postAs(address, "/api/auth/sign-in/email", ownJson, JSON.stringify({ email, password: `wrong ${i}` })));
    assert.deepEqual(statuses, [401, 401, 401, 401, 429]);
    assert.equal(await postAs(address, "/api/auth/sign-in/email", ownJson, json), 429);
  });

  test("only an auth route's own method, from the service's own pages, counts against the limits", async () => {
    const address = "127.0.3.1";
    const email = "kim@example.com";
    const password = "correct horse 1";
    const own = limited.origin;
    // Another port of the same host: the same site to a browser, but another origin.
    const other = `http://127.0.0.1:${Number(new URL(own).port) + 1}`;
    const ownJson = { origin: own, "content-type": "application/json" };
    const signIn = JSON.stringify({ email, password });
    assert.equal(await postAs(address, "/api/auth/sign-up/email", ownJson, JSON.stringify({ name: "kim", email, password })), 200);
    const refusals = [
      // What image tags, prefetches and links anywhere send.
      { method: "GET", route: "/api/auth/sign-in/email", headers: {}, status: 405 },
      { method: "HEAD", route: "/api/auth/sign-in/email", headers: {}, status: 405 },
      { method: "GET", route: "/api/auth/sign-in/email", headers: { referer: "http://evil.test/page", "sec-fetch-site": "cross-site" }, status: 405 },
      { method: "HEAD", route: "/api/auth/sign-in/email", headers: { referer: `${other}/`, "sec-fetch-site": "same-site" }, status: 405 },
      { method: "GET", route: "/api/auth/sign-up/email", headers: { "sec-fetch-site": "cross-site" }, status: 405 },
      { method: "PUT", route: "/api/auth/sign-in/email", headers: ownJson, text: signIn, status: 405 },
      // Spellings that the library's limiter counts under the sign-in path though its router answers none.
      { method: "POST", route: "/api/auth/sign-in/email/", headers: ownJson, text: signIn, status: 404 },
      { method: "GET", route: "/api/auth/sign-in/email/", headers: {}, status: 404 },
      { method: "GET", route: "/api/auth/sign-in", headers: {}, status: 404 },
      // A page of another origin, also one that sends no Referer.
      { method: "POST", route: "/api/auth/sign-in/email", headers: { ...ownJson, origin: other }, text: signIn, status: 403 },
      { method: "POST", route: "/api/auth/sign-in/email", headers: { "content-type": "application/json", "sec-fetch-site": "same-site" }, text: signIn, status: 403 },
      { method: "POST", route: "/api/auth/sign-in/email", headers: { ...ownJson, "sec-fetch-site": "cross-site" }, text: signIn, status: 403 },
      // No body is a body of no type.
      { method: "POST", route: "/api/auth/sign-in/email", headers: { origin: own }, text: "", status: 415 },
    ];
    for (const r of refusals) {
      for (let i = 0; i < 6; i++) assert.equal(await requestAs(address, r.method, r.route, r.headers, r.text), r.status, `${r.method} ${r.route} ${JSON.stringify(r.headers)}`);
    }
    assert.equal(await postAs(address, "/api/auth/sign-in/email", ownJson, signIn), 200);
    const statuses = [];
    for (let i = 0; i < 5; i++) statuses.push(await postAs(address, "/api/auth/sign-in/email", ownJson, JSON.stringify({ email, password: `wrong ${i}` })));
    assert.deepEqual(statuses, [401, 401, 401, 401, 429]);
  });

  test("the pages' own session reads pass in any spelling of the origin; other pages' do not", async () => {
    const request = client();
    const { status, json } = await request("/api/auth/sign-up/email", {
      method: "POST",
      body: JSON.stringify({ name: "lou", email: "lou@example.com", password: "correct horse 1" }),
    });
    assert.equal(status, 200);
    const own = service.origin;
    const cases = [
      { headers: {}, user: true },
      { headers: { referer: `${own}/web`, "sec-fetch-site": "same-origin" }, user: true },
      { headers: { origin: own.toUpperCase(), "sec-fetch-site": "same-origin" }, user: true },
      { headers: { "sec-fetch-site": "none" }, user: true },
      { headers: { referer: "http://evil.test/", "sec-fetch-site": "cross-site" }, status: 403 },
      { headers: { "sec-fetch-site": "cross-site" }, status: 403 },
      { headers: { origin: "null" }, status: 403 },
    ];
    for (const c of cases) {
      const res = await request("/api/auth/get-session", { headers: c.headers });
      if (c.user) assert.equal(res.json?.user?.id, json.user.id, JSON.stringify(c.headers));
      else assert.equal(res.status, c.status, JSON.stringify(c.headers));
    }
  });

  test("a foreign page's image tags at the sign-in path leave the owner's sign-in alone (chromium)", async (t) => {
    const missing = chromiumMissing();
    if (missing) {
      t.skip(missing);
      return;
    }
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-images-"));
    const owner = await startService({ dataDir: dir, siteDir: dir, host: "127.0.0.1", port: 0, authRateLimit: { window: 60, max: 5 } });
    const tags = [];
    for (let i = 0; i < 12; i++) {
      const policy = i % 2 ? ' referrerpolicy="no-referrer"' : "";
      const route = i % 3 ? "/api/auth/sign-in/email" : "/api/auth/sign-up/email";
      tags.push(`<img src="${owner.origin}${route}?n=${i}"${policy} onerror="answered++" onload="answered++">`);
    }
    const page = `<!doctype html><script>var answered = 0;
      addEventListener("load", () => { document.body.dataset.answered = answered; });</script><body>${tags.join("")}`;
    const foreign = http.createServer((req, res) => res.writeHead(200, { "content-type": "text/html" }).end(page));
    await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
    try {
      const email = "max@example.com";
      const password = "correct horse 1";
      const ownJson = { "content-type": "application/json", origin: owner.origin };
      const post = (route, body) => fetch(owner.origin + route, { method: "POST", headers: ownJson, body: JSON.stringify(body) }).then((r) => r.status);
      assert.equal(await post("/api/auth/sign-up/email", { name: "max", email, password }), 200);
      const document = await loadedDocument(`http://127.0.0.1:${foreign.address().port}/`);
      assert.match(document, /data-answered="12"/, document);
      assert.equal(await post("/api/auth/sign-in/email", { email, password }), 200);
    } finally {
      foreign.close();
      await owner.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test("sign-in attempts are also counted per email address, in any spelling of it", async () => {
    const email = "gus@example.com";
    const signedUp = await postFrom("127.0.1.200", "/api/auth/sign-up/email", { name: "gus", email, password: "correct horse 1" });
    assert.equal(signedUp.status, 200);
    const spellings = [email, "Gus@Example.com", "GUS@EXAMPLE.COM", "gus@example.COM"];
    const statuses = [];
    for (let i = 1; i <= 40; i++) {
      const attempt = { email: spellings[i % spellings.length], password: `wrong ${i}` };
      statuses.push((await postFrom(`127.0.1.${i}`, "/api/auth/sign-in/email", attempt)).status);
    }
    assert.deepEqual(statuses, [...Array(5).fill(401), ...Array(35).fill(429)]);
    // The right password from yet another address waits out the window too.
    const right = await postFrom("127.0.1.41", "/api/auth/sign-in/email", { email, password: "correct horse 1" });
    assert.equal(right.status, 429);
    assert.equal(right.json.message, "尝试次数过多，请稍后再试。");
    assert.ok(Number(right.headers["x-retry-after"]) > 0, JSON.stringify(right.headers));
    // Other accounts are not held up by it.
    const other = await postFrom("127.0.1.42", "/api/auth/sign-in/email", { email: "hal@example.com", password: "wrong" });
    assert.equal(other.status, 401);
  });
});

test("a data directory made by someone else becomes private, with its files", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-modes-"));
  const previous = process.umask(0o000);
  try {
    fs.chmodSync(dir, 0o777);
    fs.writeFileSync(path.join(dir, "auth-secret"), "x".repeat(40) + "\n", { mode: 0o666 });
    const started = await startService({ dataDir: dir, siteDir: dir, host: "127.0.0.1", port: 0 });
    const res = await fetch(started.origin + "/api/auth/sign-up/email", {
      method: "POST",
      headers: { "content-type": "application/json", origin: started.origin },
      body: JSON.stringify({ name: "fay", email: "fay@example.com", password: "correct horse 1" }),
    });
    assert.equal(res.status, 200);
    assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
    const files = fs.readdirSync(dir);
    assert.ok(files.includes("marvento-service.sqlite-wal"), files.join(" "));
    for (const name of files) assert.equal(fs.statSync(path.join(dir, name)).mode & 0o777, 0o600, name);
    await started.close();
  } finally {
    process.umask(previous);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("nothing is answered before the auth routes are ready", async () => {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const port = probe.address().port;
  await new Promise((resolve) => probe.close(resolve));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-ready-"));
  const starting = startService({ dataDir: dir, siteDir: dir, host: "127.0.0.1", port });
  let started = null;
  starting.then((s) => (started = s));
  const statuses = [];
  while (!started) {
    const status = await fetch(`http://127.0.0.1:${port}/api/auth/get-session`).then((r) => r.status, () => null);
    if (status !== null) statuses.push(status);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
  await started.close();
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual([...new Set(statuses)].filter((s) => s !== 200), []);
});

describe("compression", () => {
  test("text files are sent as brotli or gzip when accepted, identity otherwise", async () => {
    const plain = await rawBody("/web", "identity");
    assert.equal(plain.encoding, undefined);
    assert.equal(plain.body.toString(), "workbench");
    const br = await rawBody("/web", "gzip, deflate, br");
    assert.equal(br.encoding, "br");
    assert.equal(zlib.brotliDecompressSync(br.body).toString(), "workbench");
    const gz = await rawBody("/_next/static/chunks/main.js", "gzip");
    assert.equal(gz.encoding, "gzip");
    assert.equal(zlib.gunzipSync(gz.body).toString(), "console.log(1)");
    assert.equal(gz.vary, "Accept-Encoding");
  });

  test("encoding choice", () => {
    const cases = [
      ["", null], ["identity", null], ["gzip", "gzip"], ["br;q=0, gzip", "gzip"], ["*", "br"],
      ["gzip;q=0, br;q=0", null], ["BR", "br"], ["deflate", null], ["*;q=0, gzip", "gzip"],
    ];
    for (const [header, expected] of cases) assert.equal(chooseEncoding(header), expected, header);
  });

  // fetch would decode; the raw bytes show what was sent.
  function rawBody(urlPath, acceptEncoding) {
    return new Promise((resolve, reject) => {
      const { port } = new URL(service.origin);
      import("node:http").then(({ default: http }) => {
        const req = http.get({ host: "127.0.0.1", port, path: urlPath, headers: { "accept-encoding": acceptEncoding } }, (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () => resolve({ encoding: res.headers["content-encoding"], vary: res.headers.vary, body: Buffer.concat(chunks) }));
        });
        req.on("error", reject);
      });
    });
  }
});
