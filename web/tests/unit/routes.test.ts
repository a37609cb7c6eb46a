import { describe, expect, it } from "vitest";
import { desktopOriginRedirectUrl, isProtectedPath, resolveNextPath, signInHref } from "@/lib/routes";

describe("route classes", () => {
  const cases: [string, boolean][] = [
    ["/web", true],
    ["/web/editor", true],
    ["/web/accounts", true],
    ["/web/sync-log", true],
    ["/web/quick-fill", true],
    ["/web/sync-log/", true],
    ["/web/", true],
    ["/", false],
    ["/login", false],
    ["/register", false],
    ["/accounts", false],
    ["/quick-fill", false],
    ["/webx", false],
    ["/webinar", false],
    ["/editor", false],
    ["/website", false],
    // The not-found page is public wherever it is shown.
    ["/web/nothing-here", false],
    ["", false],
  ];
  it.each(cases)("%s protected: %s", (path, expected) => {
    expect(isProtectedPath(path)).toBe(expected);
  });
});

describe("sign-in address of a protected path", () => {
  it.each([
    ["/web", "/login?next=%2Fweb"],
    ["/web/accounts", "/login?next=%2Fweb%2Faccounts"],
    ["/web/sync-log", "/login?next=%2Fweb%2Fsync-log"],
    ["/", "/login"],
    ["", "/login"],
  ])("%s -> %s", (path, expected) => {
    expect(signInHref(path)).toBe(expected);
  });
});

describe("page after signing in", () => {
  it.each([
    [null, "/web"],
    ["", "/web"],
    ["/web/editor", "/web/editor"],
    ["/web/sync-log?id=1#top", "/web/sync-log?id=1#top"],
    ["web/editor", "/web"],
    ["https://evil.example/web", "/web"],
    ["//evil.example", "/web"],
    ["/\\evil.example", "/web"],
    ["/\t/evil.example", "/web"],
    ["/\n/evil.example", "/web"],
    ["/./\\evil.example", "/web"],
    ["/\\/evil.example", "/web"],
    ["/%09/evil.example", "/%09/evil.example"],
    ["/web/../login", "/login"],
  ])("%j -> %s", (next, expected) => {
    const resolved = resolveNextPath(next);
    expect(resolved).toBe(expected);
    expect(new URL(resolved, "https://page.example").origin).toBe("https://page.example");
  });
});

describe("desktop-origin redirect", () => {
  const embedded = { origin: "app://localhost", pathname: "/web/editor", search: "?draft=1", hash: "#body" };
  const service = "https://app.example.com";
  it.each([
    {
      name: "the embedded editor keeps path, query and fragment",
      input: { desktop: true, serviceOrigin: service, routePath: "/web/editor", location: embedded },
      expected: "https://app.example.com/web/editor?draft=1#body",
    },
    {
      name: "public pages are handed over too",
      input: { desktop: true, serviceOrigin: service, routePath: "/login", location: { ...embedded, pathname: "/login", search: "?next=%2Fweb", hash: "" } },
      expected: "https://app.example.com/login?next=%2Fweb",
    },
    {
      name: "a route path without a leading slash falls back to the location",
      input: { desktop: true, serviceOrigin: service, routePath: null, location: embedded },
      expected: "https://app.example.com/web/editor?draft=1#body",
    },
    { name: "outside the desktop nothing moves", input: { desktop: false, serviceOrigin: service, routePath: "/web", location: embedded }, expected: null },
    { name: "local mode has no service origin", input: { desktop: true, serviceOrigin: null, routePath: "/web", location: embedded }, expected: null },
    {
      name: "the hosted copy stays",
      input: { desktop: true, serviceOrigin: service, routePath: "/web", location: { ...embedded, origin: service } },
      expected: null,
    },
  ])("$name", ({ input, expected }) => {
    expect(desktopOriginRedirectUrl(input)).toBe(expected);
  });
});
