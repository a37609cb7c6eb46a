// The injected scripts as the program builds them: src/scripts/<name>.js with its
// configuration written as compact JSON (keys in ascending byte order at every level) in
// place of its placeholder.

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

export const PLACEHOLDERS = Object.freeze({
  "zhihu-publish": "__MARVENTO_ZH_PUBLISH_CONFIG__",
  "toutiao-publish": "__MARVENTO_TOUTIAO_PUBLISH_CONFIG__",
  "baijiahao-publish": "__MARVENTO_PUBLISH_CONFIG__",
  "baijiahao-monitor": "__MARVENTO_MONITOR_CONFIG__",
  "zhihu-login": null,
  "toutiao-login": null,
});

// UTF-8 byte order is code point order, which a plain string sort is not beyond U+FFFF.
const byteOrder = (a, b) => Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));

function sortKeys(value) {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value && typeof value === "object" && typeof value.toJSON !== "function") {
    const sorted = {};
    for (const key of Object.keys(value).sort(byteOrder)) {
      if (value[key] !== undefined) sorted[key] = sortKeys(value[key]);
    }
    return sorted;
  }
  return value;
}

// JSON.stringify escapes exactly the quote, the backslash and the controls below U+0020
// (\b \t \n \f \r, others \u00xx lower-case) and writes everything else raw.
export function configJson(config) {
  return JSON.stringify(sortKeys(config));
}

// The publish scripts' article sanitiser with DOMPurify's browser build inside, spliced as the
// program's builder does it (src/scripts/scripts.cpp, cmake/scripts.cmake): before the
// configuration, the source-map comment dropped.
export const ARTICLE_MARKUP_TOKEN = "__MARVENTO_ARTICLE_MARKUP__";
export const DOMPURIFY_TOKEN = "__MARVENTO_DOMPURIFY__";

export function articleMarkupText() {
  const purify = readFileSync(path.join(REPO_ROOT, "web", "node_modules", "dompurify", "dist", "purify.min.js"), "utf8");
  const markup = readFileSync(path.join(REPO_ROOT, "src", "scripts", "article-markup.js"), "utf8");
  return markup.split(DOMPURIFY_TOKEN).join(purify.replace(/\n\/\/# sourceMappingURL=[^\n]*\n?$/, "\n"));
}

// The reading of the platform's page without the article, spliced the same way.
export const PLATFORM_PAGE_TOKEN = "__MARVENTO_PLATFORM_PAGE__";

export function buildScript(name, config) {
  if (!Object.prototype.hasOwnProperty.call(PLACEHOLDERS, name)) throw new Error(`no injected script named ${name}`);
  let text = readFileSync(path.join(REPO_ROOT, "src", "scripts", `${name}.js`), "utf8");
  // The sign-in scripts are assembled from shared parts and the host table by the program.
  if (text.includes("__MARVENTO_SIGN_IN_CORE__")) throw new Error(`${name} is assembled by marvento-script-tool (set MARVENTO_SCRIPT_TOOL)`);
  if (text.includes(ARTICLE_MARKUP_TOKEN)) text = text.split(ARTICLE_MARKUP_TOKEN).join(articleMarkupText());
  if (text.includes(PLATFORM_PAGE_TOKEN)) {
    text = text.split(PLATFORM_PAGE_TOKEN).join(readFileSync(path.join(REPO_ROOT, "src", "scripts", "platform-page.js"), "utf8"));
  }
  const placeholder = PLACEHOLDERS[name];
  if (!placeholder) return text;
  if (!text.includes(placeholder)) throw new Error(`src/scripts/${name}.js has no ${placeholder}`);
  return text.split(placeholder).join(configJson(config));
}
