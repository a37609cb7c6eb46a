// The exported site in out/ holds exactly the files the desktop embeds and the static host
// publishes, with the manifest, caching rules, icons, redirect pages and not-found page.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { ensureExport, outDir } from "../browser/harness.mjs";

const ROUTE_FILES = [
  "index", "login", "register", "web", "web/editor", "web/accounts", "web/sync-log", "web/quick-fill",
  "accounts", "editor", "quick-fill", "sync-log",
].flatMap((name) => [`${name}.html`, `${name}.txt`]);
const ROOT_FILES = ["404.html", "favicon.ico", "icon-192.png", "icon-512.png", "apple-touch-icon.png", "marvento-logo.png", "site.webmanifest", "_headers"];
const REDIRECTS = ["accounts", "editor", "quick-fill", "sync-log"];

const EXPECTED_MANIFEST = `{
  "name": "Marvento",
  "short_name": "Marvento",
  "description": "Marvento helps teams manage drafts, accounts, and sync flows across desktop and web.",
  "start_url": "/",
  "display": "standalone",
  "background_color": "#d6fff5",
  "theme_color": "#d6fff5",
  "icons": [
    {
      "src": "/icon-192.png",
      "sizes": "192x192",
      "type": "image/png"
    },
    {
      "src": "/icon-512.png",
      "sizes": "512x512",
      "type": "image/png"
    }
  ]
}
`;

const IMMUTABLE = "  Cache-Control: public,max-age=31536000,immutable";
const EXPECTED_HEADERS =
  ["/_next/static/*", "/marvento-logo.png", "/apple-touch-icon.png", "/favicon.ico", "/icon-192.png", "/icon-512.png"]
    .map((p) => `${p}\n${IMMUTABLE}\n\n`)
    .join("") +
  "/site.webmanifest\n  Cache-Control: public,max-age=86400,s-maxage=86400\n  Content-Type: application/manifest+json; charset=utf-8\n";

const METADATA_IN_ORDER = [
  "<title>Marvento</title>",
  '<meta name="description" content="Marvento helps teams manage drafts, accounts, and sync flows across desktop and web."/>',
  '<meta name="application-name" content="Marvento"/>',
  '<link rel="manifest" href="/site.webmanifest"/>',
  '<meta name="format-detection" content="telephone=no"/>',
  '<meta name="mobile-web-app-capable" content="yes"/>',
  '<meta name="apple-mobile-web-app-title" content="Marvento"/>',
  '<meta name="apple-mobile-web-app-status-bar-style" content="default"/>',
  '<link rel="shortcut icon" href="/favicon.ico"/>',
  '<link rel="icon" href="/favicon.ico" sizes="any"/>',
  '<link rel="icon" href="/marvento-logo.png" type="image/png" sizes="256x256"/>',
  '<link rel="apple-touch-icon" href="/apple-touch-icon.png" type="image/png" sizes="256x256"/>',
];
const BODY_CLASSES = '<body class="min-h-screen bg-[var(--background)] text-[var(--foreground)]">';

function listFiles(dir, prefix = "") {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    return entry.isDirectory() ? listFiles(path.join(dir, entry.name), rel) : [rel];
  });
}

function png(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10], "PNG signature");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), bitDepth: bytes[24], colorType: bytes[25] };
}

const read = (name) => fs.readFileSync(path.join(outDir, name));

let files;
before(() => {
  ensureExport();
  files = listFiles(outDir).sort();
});

describe("export inventory", () => {
  test("holds the route files, root files and the framework's static files, nothing else", () => {
    const expected = new Set([...ROUTE_FILES, ...ROOT_FILES]);
    const statics = files.filter((f) => f.startsWith("_next/static/"));
    const others = files.filter((f) => !f.startsWith("_next/static/"));
    assert.deepEqual(others, [...expected].sort());
    // No route lives in an index file of its own directory.
    assert.ok(!files.some((f) => /(^|\/)index\.html$/.test(f) && f !== "index.html"));

    // The global stylesheet and the fonts' faces.
    const css = statics.filter((f) => f.startsWith("_next/static/css/"));
    assert.equal(css.length, 2, css.join(", "));
    assert.ok(css.every((f) => f.endsWith(".css")));
    const sheets = css.map((f) => fs.readFileSync(path.join(outDir, f), "utf8"));
    assert.equal(sheets.filter((text) => text.includes("tailwindcss")).length, 1, "one global stylesheet");
    const fontSheets = sheets.filter((text) => !text.includes("tailwindcss"));
    assert.ok(fontSheets.length === 1 && fontSheets.every((text) => text.startsWith("@font-face")), css.join(", "));
    const media = statics.filter((f) => f.startsWith("_next/static/media/"));
    assert.equal(media.length, 4 + 9, "Plus Jakarta Sans: four subsets; Be Vietnam Pro: three subsets at three weights");
    assert.ok(media.every((f) => f.endsWith(".woff2")));
    assert.equal(media.filter((f) => f.endsWith(".p.woff2")).length, 4, "the four preloaded Latin files");
    const manifests = statics.filter((f) => /^_next\/static\/[^/]+\/_(build|ssg)Manifest\.js$/.test(f));
    assert.equal(manifests.length, 2);
    assert.equal(new Set(manifests.map((f) => f.split("/")[2])).size, 1, "one build id");
    const rest = statics.filter((f) => !css.includes(f) && !media.includes(f) && !manifests.includes(f));
    assert.ok(rest.length > 0 && rest.every((f) => f.startsWith("_next/static/chunks/") && f.endsWith(".js")), rest.join(", "));
    for (const name of REDIRECTS) {
      assert.ok(rest.some((f) => f.startsWith(`_next/static/chunks/app/${name}/page-`)), `script of /${name}`);
    }
  });

  test("the manifest and the caching rules, byte for byte", () => {
    assert.equal(read("site.webmanifest").toString("utf8"), EXPECTED_MANIFEST);
    assert.equal(read("_headers").toString("utf8"), EXPECTED_HEADERS);
  });

  test("images and icons have their sizes and formats", () => {
    const cases = [
      ["marvento-logo.png", 256],
      ["apple-touch-icon.png", 256],
      ["icon-192.png", 192],
      ["icon-512.png", 512],
    ];
    for (const [name, size] of cases) {
      assert.deepEqual(png(read(name)), { width: size, height: size, bitDepth: 8, colorType: 6 }, name);
    }
    assert.ok(read("apple-touch-icon.png").equals(read("marvento-logo.png")));

    const ico = read("favicon.ico");
    assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)], [0, 1, 6]);
    const sizes = [];
    for (let i = 0; i < 6; i += 1) {
      const entry = 6 + 16 * i;
      assert.equal(ico.readUInt16LE(entry + 6), 32, "32 bits per pixel");
      const offset = ico.readUInt32LE(entry + 12);
      const image = png(ico.subarray(offset, offset + ico.readUInt32LE(entry + 8)));
      assert.equal(image.width, ico[entry] || 256);
      assert.equal(image.colorType, 6);
      sizes.push(image.width);
    }
    assert.deepEqual(sizes, [32, 16, 24, 48, 64, 256]);
  });

  test("every page carries the document metadata in order", () => {
    for (const name of [...ROUTE_FILES.filter((f) => f.endsWith(".html")), "404.html"]) {
      const html = read(name).toString("utf8");
      let at = -1;
      for (const piece of METADATA_IN_ORDER) {
        const found = html.indexOf(piece);
        assert.ok(found > at, `${name}: ${piece}`);
        at = found;
      }
      assert.ok(html.includes('<meta name="viewport" content="width=device-width, initial-scale=1"/>'), name);
      const bare = REDIRECTS.some((r) => name === `${r}.html`);
      assert.equal(html.includes('<html lang="en"'), !bare, `${name}: language attribute`);
      assert.equal(html.includes(BODY_CLASSES), !bare, `${name}: body classes`);
    }
  });

  test("the redirect pages replace the location with the page under /web", () => {
    for (const name of REDIRECTS) {
      const html = read(`${name}.html`).toString("utf8");
      const payload = read(`${name}.txt`).toString("utf8");
      assert.match(payload, new RegExp(`NEXT_REDIRECT;replace;/web/${name};307;`));
      assert.equal(html.replace(/<script[\s\S]*?<\/script>/g, "").match(/<body>([\s\S]*?)<\/body>/)[1].replace(/<[^>]+>/g, "").trim(), "");
    }
  });

  test("the not-found page is public, not indexed and preloads the Latin fonts", () => {
    const html = read("404.html").toString("utf8");
    for (const text of ["哎呀，页面迷路了！", "ERR_NOT_FOUND", "Marvento Cloud", "待重新导航", "返回首页", "常见问题", 'href="/#faq"']) {
      assert.ok(html.includes(text), text);
    }
    assert.ok(html.includes('<meta name="robots" content="noindex"/>'));
    assert.equal((html.match(/<link rel="preload" href="\/_next\/static\/media\/[^"]+\.p\.woff2" as="font"/g) ?? []).length, 4);
    assert.ok(!read("web.html").toString("utf8").includes('as="font"'), "the workbench loads no fonts of its own");
  });

  test("the landing page and the sign-in screens preload the same four Latin files and share one font stylesheet", () => {
    const preloads = (name) => (read(name).toString("utf8").match(/<link rel="preload" href="\/_next\/static\/media\/[^"]+\.p\.woff2"/g) ?? []).sort();
    const stylesheets = (name) => (read(name).toString("utf8").match(/\/_next\/static\/css\/[^"]+\.css/g) ?? []).sort();
    for (const name of ["index.html", "login.html", "register.html"]) {
      assert.equal(preloads(name).length, 4, name);
      assert.deepEqual(preloads(name), preloads("404.html"), name);
      assert.deepEqual(stylesheets(name), stylesheets("404.html"), name);
    }
  });

  test("the theme and the fonts of the stylesheets", () => {
    const css = files.filter((f) => f.startsWith("_next/static/css/")).map((f) => read(f).toString("utf8")).join("\n");
    for (const token of [
      "--background:#d6fff5", "--foreground:#00352f", "--card:#fff", "--card-foreground:#00352f", "--primary:#296654",
      "--primary-foreground:#d6fff5", "--muted:#ecfff9", "--muted-foreground:#488177", "--border:#2966541f",
    ]) {
      assert.ok(css.includes(token), token);
    }
    assert.match(css, /scroll-behavior:smooth/);
    assert.match(css, /font-family:Plus Jakarta Sans,Plus Jakarta Sans Fallback/);
    assert.match(css, /font-family:Be Vietnam Pro,Be Vietnam Pro Fallback/);
    assert.match(css, /font-family:Plus Jakarta Sans Fallback;src:local\(Arial\);ascent-override:98\.88%;descent-override:21\.15%;line-gap-override:0%;size-adjust:104\.98%/);
    assert.match(css, /font-family:Be Vietnam Pro Fallback;src:local\(Arial\);ascent-override:90\.61%;descent-override:24\.01%;line-gap-override:0%;size-adjust:110\.36%/);
    assert.equal((css.match(/font-display:swap/g) ?? []).length, 13);
    // Nothing is fetched from a font service.
    assert.ok(!/fonts\.(googleapis|gstatic)\.com/.test(css));
  });
});
