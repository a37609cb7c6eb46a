// The service on port 80, where browsers leave the port out of the origins they send. Owning
// 127.0.0.2:80 takes a network of its own: as root the file runs itself again inside private
// network and PID namespaces (unshare), where the service and the browser meet on loopback only.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { startService } from "../src/server.js";
import { chromiumMissing, loadedDocument } from "./support/chromium.js";

const INSIDE = "MARVENTO_SERVICE_PRIVATE_NETWORK";
const HOST = "127.0.0.2";

// Signs up, out and in, reads the session and writes the mirror with synchronous requests, so
// that every answer is in the document when the page has loaded.
const OWN_PAGE = `<!doctype html><meta charset="utf-8"><body><script>
function send(method, route, body) {
  const request = new XMLHttpRequest();
  request.open(method, route, false);
  if (body !== undefined) request.setRequestHeader("content-type", "application/json");
  request.send(body === undefined ? null : JSON.stringify(body));
  return { status: request.status, text: request.responseText };
}
const user = { name: "pat", email: "pat@example.com", password: "correct horse 1" };
const answers = {
  signUp: send("POST", "/api/auth/sign-up/email", user).status,
  signOut: send("POST", "/api/auth/sign-out", {}).status,
  signIn: send("POST", "/api/auth/sign-in/email", { email: user.email, password: user.password }).status,
  session: JSON.parse(send("GET", "/api/auth/get-session").text)?.user?.email ?? null,
  mirror: send("PUT", "/api/platform-media/accounts", [{ id: "a1" }]).status,
};
document.body.dataset.answers = JSON.stringify(answers);
</script>`;

function privateNetworkMissing() {
  if (process.getuid?.() !== 0) return "a network namespace of its own needs root";
  const tried = spawnSync("unshare", ["--net", "--pid", "--fork", "sh", "-c", "ip link set lo up"], { encoding: "utf8" });
  if (tried.error || tried.status !== 0)
    return `no network namespace with loopback here (unshare, ip): ${tried.error?.message ?? tried.stderr.trim()}`;
  return null;
}

if (process.env[INSIDE] !== "1") {
  test("on port 80 the service takes its own pages (in a network namespace of its own)", (t) => {
    const missing = privateNetworkMissing();
    if (missing) {
      t.skip(`${missing}; skipping`);
      return;
    }
    // A runner of its own, which reports as it would alone, not to this one.
    const env = { ...process.env, [INSIDE]: "1" };
    delete env.NODE_TEST_CONTEXT;
    const run = spawnSync(
      "unshare",
      ["--net", "--pid", "--fork", "--kill-child", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
        process.execPath, "--test", "--test-reporter=spec", fileURLToPath(import.meta.url)],
      { env, encoding: "utf8" },
    );
    assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
    assert.match(run.stdout, /ℹ pass 1\b/, run.stdout);
  });
} else {
  test("on port 80 the service's own pages sign up and in, however their origin is spelled", async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-port-80-"));
    fs.writeFileSync(path.join(dir, "own.html"), OWN_PAGE);
    const service = await startService({ dataDir: path.join(dir, "data"), siteDir: dir, host: HOST, port: 80 });
    t.after(async () => {
      await service.close();
      fs.rmSync(dir, { recursive: true, force: true });
    });
    assert.equal(service.origin, `http://${HOST}`);

    const post = (route, headers, body) =>
      fetch(`http://${HOST}${route}`, { method: "POST", headers: { "content-type": "application/json", ...headers }, body: JSON.stringify(body) });
    const user = { name: "ray", email: "ray@example.com", password: "correct horse 1" };
    assert.equal((await post("/api/auth/sign-up/email", { origin: `http://${HOST}` }, user)).status, 200);
    const spellings = [
      [{ origin: `http://${HOST}` }, 200],
      [{ origin: `HTTP://${HOST}` }, 200],
      [{ origin: `http://${HOST}:80` }, 200],
      [{ referer: `http://${HOST}/login?next=%2Fweb` }, 200],
      [{ origin: `http://${HOST}:8080` }, 403],
      [{ origin: `https://${HOST}` }, 403],
    ];
    for (const [headers, status] of spellings) {
      const res = await post("/api/auth/sign-in/email", headers, { email: user.email, password: user.password });
      assert.equal(res.status, status, JSON.stringify(headers));
    }

    const missing = chromiumMissing();
    if (missing) {
      t.diagnostic(`the page itself was not loaded: ${missing}`);
      return;
    }
    const document = await loadedDocument(`http://${HOST}/own.html`);
    const answers = /data-answers="([^"]*)"/.exec(document)?.[1];
    assert.ok(answers, document);
    assert.deepEqual(JSON.parse(answers.replaceAll("&quot;", '"')), {
      signUp: 200,
      signOut: 200,
      signIn: 200,
      session: "pat@example.com",
      mirror: 200,
    });
  });
}
