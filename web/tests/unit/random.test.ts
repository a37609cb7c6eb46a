import { afterEach, describe, expect, it, vi } from "vitest";
import { randomUsername, randomUuid } from "@/lib/random";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => vi.unstubAllGlobals());

describe("random values", () => {
  it("names are six lower-case letters or digits unless told otherwise", () => {
    expect(randomUsername()).toMatch(/^[a-z0-9]{6}$/);
    expect(randomUsername(12)).toMatch(/^[a-z0-9]{12}$/);
  });

  it("picks each character by a 32-bit number modulo 36", () => {
    vi.stubGlobal("crypto", { getRandomValues: (a: Uint32Array) => a.set([0, 25, 26, 35, 36, 0xffffffff]) ?? a });
    expect(randomUsername()).toBe("az09ad");
  });

  it.each([
    ["the page's own", undefined],
    ["no randomUUID outside a secure context", { getRandomValues: (a: Uint8Array) => a.fill(0xab) }],
    ["no cryptographic source at all", {}],
  ])("version 4 ids with %s", (_name, stub) => {
    if (stub) vi.stubGlobal("crypto", stub);
    const ids = new Set(Array.from({ length: 20 }, () => randomUuid()));
    for (const id of ids) expect(id).toMatch(UUID_V4);
    if (!stub || !("getRandomValues" in stub)) expect(ids.size).toBe(20);
  });
});
