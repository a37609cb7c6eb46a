// The exported site as the local web service serves it, in chromium: routes without ".html",
// the redirect pages, the not-found page, caching headers; and the figures of "/web".
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";
import { launchChromium, startSite } from "./harness.mjs";

let site;
let browser;
before(async () => {
  site = await startSite();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

describe("the exported site in chromium", () => {
  test("a redirect page replaces itself with the page under /web", async () => {
    const context = await browser.newContext();
    // Signed in, so that the workbench pages stay where they are.
    const signUp = await context.request.post(`${site.origin}/api/auth/sign-up/email`, {
      data: { name: "Ada", email: "redirect@example.com", password: "correct horse 1" },
      headers: { origin: site.origin },
    });
    assert.equal(signUp.status(), 200);
    const page = await context.newPage();
    await page.goto(`${site.origin}/web`);
    await page.getByRole("heading", { name: "欢迎回来，Ada" }).waitFor();
    await page.goto(`${site.origin}/editor`);
    await page.waitForURL(`${site.origin}/web/editor`);
    await page.getByPlaceholder("文章标题...").waitFor();
    await page.goBack();
    assert.equal(page.url(), `${site.origin}/web`);
    await context.close();
  });

  test("a path without a file gets the not-found page with status 404", async () => {
    const page = await browser.newPage();
    const response = await page.goto(`${site.origin}/web/nothing-here`);
    assert.equal(response.status(), 404);
    assert.equal(await page.locator("h1").textContent(), "哎呀，页面迷路了！");
    assert.equal(await page.getByRole("link", { name: "常见问题" }).getAttribute("href"), "/#faq");
    await page.close();
  });

  test("a client-side navigation to an unknown route ends on the not-found page", async () => {
    const page = await browser.newPage();
    await page.goto(`${site.origin}/web`);
    await page.waitForFunction(() => window.next?.router);
    // The static host answers the route's payload with 404, so the router loads the address as
    // a document and the host's not-found page is shown.
    await page.evaluate(() => window.next.router.push("/web/unknown-page"));
    await page.getByText("哎呀，页面迷路了！").waitFor();
    assert.equal(page.url(), `${site.origin}/web/unknown-page`);
    await page.close();
  });

  test("caching headers as the static host sends them", async () => {
    const page = await browser.newPage();
    const manifest = await page.request.get(`${site.origin}/site.webmanifest`);
    assert.equal(manifest.headers()["content-type"], "application/manifest+json; charset=utf-8");
    assert.equal(manifest.headers()["cache-control"], "public,max-age=86400,s-maxage=86400");
    const html = await (await page.request.get(`${site.origin}/web`)).text();
    const script = html.match(/src="(\/_next\/static\/chunks\/[^"]+\.js)"/)[1];
    assert.equal((await page.request.get(site.origin + script)).headers()["cache-control"], "public,max-age=31536000,immutable");
    assert.equal((await page.request.get(`${site.origin}/favicon.ico`)).headers()["cache-control"], "public,max-age=31536000,immutable");
    assert.equal((await page.request.get(`${site.origin}/web`)).headers()["cache-control"], undefined);
    await page.close();
  });

  test("figures of /web: first-load JavaScript (compressed) and first contentful paint", async () => {
    const html = fs.readFileSync(path.join(site.siteDir, "web.html"), "utf8");
    const scripts = [...html.matchAll(/<script src="([^"]+\.js)"(?![^>]*noModule)[^>]*>/g)].map((m) => m[1]);
    const payloadScripts = [...fs.readFileSync(path.join(site.siteDir, "web.txt"), "utf8").matchAll(/"(static\/chunks\/[^"]+\.js)"/g)].map((m) => `/_next/${m[1]}`);
    const all = [...new Set([...scripts, ...payloadScripts])];
    let gzip = 0;
    let brotli = 0;
    for (const src of all) {
      const bytes = fs.readFileSync(path.join(site.siteDir, src));
      gzip += zlib.gzipSync(bytes, { level: 9 }).length;
      brotli += zlib.brotliCompressSync(bytes).length;
    }
    const page = await browser.newPage();
    await page.goto(`${site.origin}/web`, { waitUntil: "load" });
    const fcp = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const found = performance.getEntriesByName("first-contentful-paint")[0];
          if (found) return resolve(found.startTime);
          new PerformanceObserver((list) => resolve(list.getEntries()[0].startTime)).observe({ type: "paint", buffered: true });
        }),
    );
    await page.close();
    console.log(
      `/web first-load JavaScript: ${all.length} files, ${(gzip / 1024).toFixed(1)} KiB gzip, ${(brotli / 1024).toFixed(1)} KiB brotli; first contentful paint ${fcp.toFixed(0)} ms`,
    );
    assert.ok(gzip < 200 * 1024, `first-load JavaScript of /web is ${gzip} bytes gzip`);
    assert.ok(fcp > 0);
  });
});
