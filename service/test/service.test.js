import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { isLoopbackHost, startService } from "../src/server.js";
import { parseHeadersFile, patternMatches } from "../src/static-site.js";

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
before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-"));
  makeSite(path.join(root, "site"));
  service = await startService({ dataDir: path.join(root, "data"), siteDir: path.join(root, "site"), host: "127.0.0.1", port: 0 });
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
      { body: "[{", status: 400, error: "The request body is not valid JSON." },
      { body: '{"a":1}', status: 400, error: "The request body must be a JSON array." },
      { body: "[]", origin: "http://evil.example", status: 403, error: "Cross-origin writes are not allowed." },
    ];
    for (const c of cases) {
      const res = await user("/api/platform-media/sync-logs", { method: "PUT", body: c.body, headers: c.origin ? { origin: c.origin } : {} });
      assert.equal(res.status, c.status);
      assert.equal(res.json.error, c.error);
    }
    assert.deepEqual((await user("/api/platform-media/sync-logs")).json, []);
  });

  test("the signing secret is kept private in the data directory", () => {
    const mode = fs.statSync(path.join(root, "data", "auth-secret")).mode & 0o777;
    assert.equal(mode, 0o600);
  });
});

test("only loopback addresses are served", async () => {
  for (const host of ["127.0.0.2", "127.0.0.1", "::1", "localhost"]) assert.ok(isLoopbackHost(host), host);
  for (const host of ["0.0.0.0", "192.168.1.2", "::", "example.com"]) assert.ok(!isLoopbackHost(host), host);
  await assert.rejects(startService({ dataDir: path.join(root, "x"), siteDir: root, host: "0.0.0.0", port: 0 }), /loopback only/);
});
