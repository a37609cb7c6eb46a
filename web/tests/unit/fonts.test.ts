import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

const read = (file: string) => fs.readFileSync(path.resolve(import.meta.dirname, "../..", file), "utf8");
// The Simplified Chinese faces a Linux desktop has; without one of them named, lang="en" text
// falls to the system's choice, Japanese forms on most distributions.
const LINUX_FACES = ['"Noto Sans CJK SC"', '"Source Han Sans SC"', '"WenQuanYi Micro Hei"'];

describe("font stacks name the Simplified Chinese faces of Linux desktops", () => {
  const fallbacks = [...read("lib/fonts.ts").matchAll(/fallback: \[([^\]]*)\]/g)].map((m) => m[1]);
  const themeStacks = [...read("app/globals.css").matchAll(/--font-(sans|mono): ([^;]*);/g)].map((m) => [m[1], m[2]]);

  it("finds every stack", () => {
    expect(fallbacks).toHaveLength(7);
    expect(themeStacks.map(([name]) => name)).toEqual(["sans", "mono"]);
  });

  it.each(LINUX_FACES)("%s in each self-hosted family's fallback and each theme stack", (face) => {
    for (const list of fallbacks) expect(list).toContain(face);
    for (const [, stack] of themeStacks) expect(stack).toContain(face);
  });

  it("keeps the Simplified Chinese faces ahead of the generic families", () => {
    for (const [, stack] of themeStacks) expect(stack.indexOf('"Noto Sans CJK SC"')).toBeLessThan(stack.search(/(?:^|, )(?:system-ui|monospace)(?=,|$)/));
  });
});
