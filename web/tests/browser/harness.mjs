// What the browser tests share: the exported site (built when missing or older than its
// sources), the local web service serving a copy of it, and headless chromium kept off the
// network.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { chromium } from "playwright-core";
import { startService } from "../../../service/src/server.js";

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const outDir = path.join(webDir, "out");

export const CHROMIUM = process.env.MARVENTO_CHROMIUM || "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function newestSourceTime() {
  let newest = 0;
  const visit = (entry) => {
    const stat = fs.statSync(entry);
    if (stat.isDirectory()) for (const name of fs.readdirSync(entry)) visit(path.join(entry, name));
    else newest = Math.max(newest, stat.mtimeMs);
  };
  for (const name of ["app", "components", "lib", "public", "next.config.ts", "package-lock.json", "postcss.config.mjs"]) {
    const entry = path.join(webDir, name);
    if (fs.existsSync(entry)) visit(entry);
  }
  return newest;
}

export function ensureExport() {
  const marker = path.join(outDir, "web.html");
  if (fs.existsSync(marker) && fs.statSync(marker).mtimeMs >= newestSourceTime()) return;
  execFileSync("npm", ["run", "build", "--silent"], { cwd: webDir, stdio: ["ignore", "ignore", "inherit"] });
}

/** The service origin the export in out/ was built for (next.config.ts records it). */
export function builtServiceOrigin() {
  return fs.readFileSync(path.join(webDir, ".next", "marvento-service-origin"), "utf8").trim();
}

/** Makes the copied export's scripts talk to the test's service instead of the built origin. */
function pointScriptsAt(siteDir, origin) {
  const BUILT_SERVICE_ORIGIN = builtServiceOrigin();
  const chunks = path.join(siteDir, "_next/static/chunks");
  let found = 0;
  const visit = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) visit(file);
      else if (entry.name.endsWith(".js")) {
        const text = fs.readFileSync(file, "utf8");
        if (!text.includes(BUILT_SERVICE_ORIGIN)) continue;
        found += 1;
        fs.writeFileSync(file, text.split(BUILT_SERVICE_ORIGIN).join(origin));
      }
    }
  };
  visit(chunks);
  if (found === 0) throw new Error(`the export in ${outDir} was not built for ${BUILT_SERVICE_ORIGIN}; rebuild it`);
}

/**
 * Starts the service on a loopback address with a fresh database and a copy of the export whose
 * pages use this service as their service origin.
 */
const TEST_RATE_LIMIT = { window: 60, max: 10000 };

export async function startSite({ host = "127.0.0.2" } = {}) {
  ensureExport();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-web-test-"));
  const siteDir = path.join(root, "site");
  fs.cpSync(outDir, siteDir, { recursive: true });
  // Every test signs up afresh from the same address; the product's attempt limit would refuse them.
  const service = await startService({ dataDir: path.join(root, "data"), siteDir, host, port: 0, authRateLimit: TEST_RATE_LIMIT });
  pointScriptsAt(siteDir, service.origin);
  const others = [];
  return {
    origin: service.origin,
    siteDir,
    /**
     * Serves the same pages from another loopback origin, as the desktop's embedded copy is
     * served from its own scheme: their service origin stays this service.
     */
    async startEmbeddedCopy({ host: copyHost = "127.0.0.3" } = {}) {
      const copy = await startService({ dataDir: path.join(root, `copy-${others.length}`), siteDir, host: copyHost, port: 0, authRateLimit: TEST_RATE_LIMIT });
      others.push(copy);
      return copy.origin;
    },
    /** Adds a test page that loads the foundation's modules, built for this service origin. */
    async addProbe() {
      await esbuild.build({
        entryPoints: [path.join(webDir, "tests/browser/probe.ts")],
        outfile: path.join(siteDir, "__probe.js"),
        bundle: true,
        format: "iife",
        platform: "browser",
        alias: { "@": webDir },
        define: {
          "process.env.NEXT_PUBLIC_MARVENTO_SERVICE_ORIGIN": JSON.stringify(service.origin),
          "process.env.NEXT_PUBLIC_AUTH_URL": '""',
          "process.env.NEXT_PUBLIC_MARVENTO_AUTH_MODE": '"remote"',
          "process.env.NODE_ENV": '"production"',
        },
        logLevel: "error",
      });
      fs.writeFileSync(path.join(siteDir, "__probe.html"), '<!DOCTYPE html><meta charset="utf-8"><script src="/__probe.js"></script>');
    },
    async close() {
      for (const copy of others) await copy.close();
      await service.close();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

export async function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

/** The stand-in for the desktop bridge as an init script. */
export async function desktopInitScript(config) {
  const { installDesktopBridgeStandIn } = await import("../support/desktop-bridge-stand-in.js");
  return { content: `(${installDesktopBridgeStandIn.toString()})(window, ${JSON.stringify(config)});` };
}

/** A browser context whose pages reach only loopback addresses; anything else is aborted. */
export async function loopbackContext(browser, options = {}) {
  const context = await browser.newContext(options);
  await context.route(
    (url) => !/^(127\.\d+\.\d+\.\d+|\[::1\]|localhost)$/.test(url.hostname) && /^https?:$/.test(url.protocol),
    (route) => route.abort("internetdisconnected"),
  );
  return context;
}
