// The script runners and the stand-in sites themselves: what every script test relies on.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import https from "node:https";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { parseForm } from "../sites/server.mjs";
import { startSites, sitesAvailable } from "../sites/support/sites.mjs";
import { buildScript, configJson } from "./support/build.mjs";
import { launchChromium, openScriptPage } from "./support/chromium.mjs";
import { openScriptPageWebKit, webkitAvailable } from "./support/webkit.mjs";

const PROBE = "https://images.marvento.test/probe/";
const run = promisify(execFile);

// Marks what it finds at document start, then once the page (and its frame) loaded calls the
// bridge, two calls at once and one without arguments, reports, and closes the window.
const PROBE_SCRIPT = `
(() => {
  window.__probe = {
    readyState: document.readyState,
    pageScriptRan: window.__pageScriptRan === true,
    bridge: typeof window.__MARVENTO_INTERNALS__,
  };
  const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error, type: typeof error }));
  window.addEventListener("load", async () => {
    const first = settle(window.__MARVENTO_INTERNALS__.invoke("probe|first", { n: 1, nested: { list: [1, "二"] } }));
    const second = settle(window.__MARVENTO__.core.invoke("probe|second", { n: 2 }));
    const results = [await first, await second, await settle(window.__MARVENTO__.core.invoke("probe|third"))];
    await window.__MARVENTO_INTERNALS__.invoke("probe|report", {
      results,
      frame: window.__frameSaw,
      page: window.__pageSaw,
      probe: window.__probe,
    });
    window.close();
  });
})();
`;

const answer = (command) => {
  if (command === "probe|first") return { ok: { echoed: [1, { deep: true }], text: "好" } };
  if (command === "probe|second") return { error: "The account is gone." };
  return undefined;
};

const browsers = [
  {
    name: "chromium",
    available: () => true,
    async start() {
      this.browser = await launchChromium();
    },
    open(options) {
      return openScriptPage(this.browser, options);
    },
    async stop() {
      await this.browser?.close();
    },
  },
  {
    name: "webkit",
    available: webkitAvailable,
    async start() {},
    open(options) {
      return openScriptPageWebKit({ ...options, visible: false });
    },
    async stop() {},
  },
];

// Node trusts its own CA list, not the system bundle: the test CA is handed over directly.
function get(path, host = "images.marvento.test") {
  return new Promise((resolve, reject) => {
    const request = https.get({ host, path, ca: readFileSync(process.env.MARVENTO_SITES_CA) }, (response) => {
      const chunks = [];
      const started = Date.now();
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () =>
        resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks), started, ended: Date.now() }),
      );
      response.on("error", reject);
    });
    request.on("error", reject);
  });
}

describe("shared test infrastructure", { skip: !sitesAvailable() && "needs tests/sites/netns.sh" }, () => {
  let sites;
  before(async () => {
    sites = await startSites();
  });
  after(async () => {
    await sites?.stop();
  });

  for (const browser of browsers) {
    describe(browser.name, { skip: !browser.available() && `${browser.name} runner not available` }, () => {
      before(() => browser.start());
      after(() => browser.stop());

      test("bridge calls, answers, top-frame-only injection, document start and window.close", async () => {
        const page = await browser.open({ url: PROBE, script: PROBE_SCRIPT, answer });
        try {
          const report = await page.waitForCall("probe|report", { timeout: 15000 });
          await page.closed;
          assert.deepEqual(
            page.calls.map((call) => [call.command, call.args, call.url]),
            [
              ["probe|first", { n: 1, nested: { list: [1, "二"] } }, PROBE],
              ["probe|second", { n: 2 }, PROBE],
              ["probe|third", {}, PROBE],
              ["probe|report", report.args, PROBE],
            ],
          );
          assert.ok(page.calls.every((call) => typeof call.at === "number"));
          const { results, frame, page: seen, probe } = report.args;
          assert.deepEqual(results, [
            { ok: { echoed: [1, { deep: true }], text: "好" } },
            { error: "The account is gone.", type: "string" },
            { ok: null },
          ]);
          // Injected before the page's own first script, which already sees the bridge.
          assert.deepEqual(probe, { readyState: "loading", pageScriptRan: false, bridge: "object" });
          assert.deepEqual(seen, { bridge: "object", api: "object", script: true });
          // The same-site frame gets neither the bridge nor the script, and keeps its own close.
          assert.deepEqual(frame, { bridge: "undefined", api: "undefined", script: false, close: true });
        } finally {
          await page.close();
        }
      });

      test("evaluate answers JSON completion values and rejects thrown errors", async () => {
        const page = await browser.open({ url: PROBE, script: "window.__marker = { n: 41 };" });
        try {
          assert.deepEqual(await page.evaluate("window.__marker.n + 1"), 42);
          assert.deepEqual(await page.evaluate("({ title: document.title, list: [1, 'x'], none: null })"), {
            title: "Script runner probe",
            list: [1, "x"],
            none: null,
          });
          assert.equal(await page.evaluate("undefined"), null);
          await assert.rejects(page.evaluate("throw new Error('probe failure')"), /probe failure/);
        } finally {
          await page.close();
        }
      });

      // The page-side bridge can start before its relay in the isolated world listens; a call
      // made in that moment must wait for the relay, not be lost.
      test("a call made synchronously at document start arrives", async () => {
        const page = await browser.open({ url: PROBE, script: "window.__MARVENTO_INTERNALS__.invoke('probe|early', { at: 'start' });" });
        try {
          const call = await page.waitForCall("probe|early", { timeout: 5000 });
          assert.deepEqual(call.args, { at: "start" });
        } finally {
          await page.close();
        }
      });
    });
  }

  describe("the namespace", () => {
    test("the platform hosts resolve here and curl verifies the test certificate", async () => {
      for (const host of ["www.zhihu.com", "mp.toutiao.com", "baijiahao.baidu.com", "images.marvento.test"]) {
        const { stdout } = await run("curl", ["-sS", "-o", "/dev/null", "-w", "%{http_code}", `https://${host}/no-such-page`]);
        assert.equal(stdout, "404", host);
      }
      const { stdout } = await run("curl", ["-sS", "-w", " %{http_code} %{content_type}", "https://images.marvento.test/article/icon.png", "-o", "/dev/null"]);
      assert.equal(stdout, " 200 image/png");
      // A name the certificate does not list fails verification: it is really checked.
      await assert.rejects(run("curl", ["-sS", "-o", "/dev/null", "https://localhost/"]), (error) => error.code === 60);
    });

    test("WebKit loads a platform host over verified TLS", { skip: !webkitAvailable() && "webkit runner not available" }, async () => {
      const page = await openScriptPageWebKit({ url: "https://www.zhihu.com/no-such-page", visible: false });
      try {
        assert.deepEqual(await page.evaluate("[location.href, document.body.textContent]"), [
          "https://www.zhihu.com/no-such-page",
          "Not found",
        ]);
      } finally {
        await page.close();
      }
    });
  });

  describe("stand-in sites", () => {
  test("state merges, records arrive in order, reset clears both", async () => {
    await sites.control.reset();
    await sites.control.setState("selftest", { mode: "ok", count: 1 });
    await sites.control.setState("selftest", { count: 2 });
    assert.deepEqual(await sites.control.state("selftest"), { mode: "ok", count: 2 });
    await get("/article/photo-1.jpg");
    await get("/status/404");
    const records = await sites.control.records("images", "request");
    assert.deepEqual(records.map((r) => r.data.path), ["/article/photo-1.jpg", "/status/404"]);
    assert.deepEqual(await sites.control.records("images", "other"), []);
    await sites.control.reset();
    assert.deepEqual(await sites.control.state("selftest"), {});
    assert.deepEqual(await sites.control.records("images"), []);
  });

  test("images host: files, redirects, statuses, slow bodies, traversal", async () => {
    const cases = [
      { path: "/article/photo-1.jpg", status: 200, type: "image/jpeg", magic: [0xff, 0xd8] },
      { path: "/article/chart.png", status: 200, type: "image/png", magic: [0x89, 0x50] },
      { path: "/article/none.png", status: 404 },
      { path: "/status/500", status: 500 },
      { path: "/redirect/2/article/icon.png", status: 302, location: "/redirect/1/article/icon.png" },
      { path: "/redirect/1/article/icon.png", status: 302, location: "/article/icon.png" },
      { path: "/probe/", status: 200, type: "text/html; charset=utf-8" },
      { path: "/probe/../../../images.mjs", status: 404 },
      { path: "/%2e%2e/%2e%2e/images.mjs", status: 404 },
      { path: "/bytes/100000", status: 200, type: "image/png", length: 100000, magic: [0x89, 0x50] },
    ];
    for (const c of cases) {
      const response = await get(c.path);
      assert.equal(response.status, c.status, c.path);
      if (c.type) assert.equal(response.headers["content-type"], c.type, c.path);
      if (c.location) assert.equal(response.headers.location, c.location, c.path);
      if (c.magic) assert.deepEqual([...response.body.subarray(0, 2)], c.magic, c.path);
      if (c.length) assert.equal(response.body.length, c.length, c.path);
    }
    const slow = await get("/slow/article/photo-2.jpg?delay=400");
    assert.ok(slow.ended - slow.started >= 350, `the body took ${slow.ended - slow.started} ms`);
    assert.deepEqual(slow.body, (await get("/article/photo-2.jpg")).body);
  });
});
});

describe("script configuration JSON", () => {
  test("keys sorted by byte order at every level, only the required escapes", () => {
    const cases = [
      [{ b: 1, a: { d: [{ z: 1, y: 2 }], c: null } }, '{"a":{"c":null,"d":[{"y":2,"z":1}]},"b":1}'],
      // U+1F600 sorts after U+FFFF in UTF-8, before it in UTF-16.
      [{ "\u{1F600}": 1, "\uFFFF": 2, B: 3, a: 4 }, '{"B":3,"a":4,"\uFFFF":2,"\u{1F600}":1}'],
      ["\"\\/<>\u2028\u2029é", '"\\"\\\\/<>\u2028\u2029é"'],
      ["\b\t\n\f\r\u0000\u001f", '"\\b\\t\\n\\f\\r\\u0000\\u001f"'],
      [[1, "x", true, { k: undefined, j: 0 }], '[1,"x",true,{"j":0}]'],
    ];
    for (const [value, expected] of cases) assert.equal(configJson(value), expected);
  });

  test("an unknown script name is refused", () => {
    assert.throws(() => buildScript("no-such-script", {}), /no injected script named no-such-script/);
  });
});

describe("form bodies", () => {
  test("urlencoded and multipart fields and files", () => {
    assert.deepEqual(parseForm("application/x-www-form-urlencoded", Buffer.from("a=1&b=%E4%BA%8C&a=3")), {
      fields: { a: "3", b: "二" },
      fieldList: [["a", "1"], ["b", "二"], ["a", "3"]],
      files: [],
    });
    const bytes = Buffer.from([0x89, 0x50, 0x0d, 0x0a, 0x2d, 0x2d, 0x00, 0xff]);
    const body = Buffer.concat([
      Buffer.from('--XyZ\r\nContent-Disposition: form-data; name="title"\r\n\r\n标题\r\n'),
      Buffer.from('--XyZ\r\nContent-Disposition: form-data; name="image"; filename="a \\"b\\".png"\r\n'),
      Buffer.from("Content-Type: image/png\r\n\r\n"),
      bytes,
      Buffer.from("\r\n--XyZ--\r\n"),
    ]);
    const form = parseForm('multipart/form-data; boundary="XyZ"', body);
    assert.deepEqual(form.fields, { title: "标题" });
    assert.equal(form.files.length, 1);
    assert.deepEqual(
      { ...form.files[0], bytes: [...form.files[0].bytes] },
      { name: "image", filename: 'a "b".png', type: "image/png", bytes: [...bytes] },
    );
  });
});
