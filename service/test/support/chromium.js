// Pages in a real browser, Debian's chromium, without a driver: a page loads, runs its scripts
// (synchronous requests finish before the load event) and fetches its images, and the browser
// prints the document once it has loaded.
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const CHROMIUM = process.env.MARVENTO_CHROMIUM || "/usr/bin/chromium";
// Two minutes, times MARVENTO_TEST_TIME_SCALE on a slow machine.
const CEILING_MS = 120_000 * (Number(process.env.MARVENTO_TEST_TIME_SCALE) > 0 ? Number(process.env.MARVENTO_TEST_TIME_SCALE) : 1);

/** Why no browser can be had here, or null. */
export function chromiumMissing() {
  return fs.existsSync(CHROMIUM) ? null : `no chromium at ${CHROMIUM} (set MARVENTO_CHROMIUM)`;
}

/** The document of `url` as chromium has it after the load event, with a profile of its own. */
export async function loadedDocument(url) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "marvento-service-chromium-"));
  const flags = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--dump-dom", url];
  try {
    return await new Promise((resolve, reject) => {
      execFile(CHROMIUM, flags, { timeout: CEILING_MS, maxBuffer: 16 * 1024 * 1024 }, (error, stdout, stderr) =>
        error ? reject(new Error(`chromium failed on ${url}: ${error.message}\n${stderr}`)) : resolve(stdout));
    });
  } finally {
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
