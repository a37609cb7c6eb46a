import { afterEach, describe, expect, it } from "vitest";
import { resolveNextPath } from "@/lib/next-path";
import { desktopOriginRedirectUrl, isProtectedPath, loginHrefFor } from "@/lib/routes";
import { installDesktop, removeDesktop } from "./helpers";

afterEach(() => {
  removeDesktop();
  window.history.replaceState(null, "", "/");
});

describe("route helpers", () => {
  it.each([
    ["/web", true],
    ["/web/sync-log", true],
    ["/web/", true],
    ["/", false],
    ["/webinar", false],
    ["/login", false],
    ["/editor", false],
  ])("%s protected: %s", (path, expected) => expect(isProtectedPath(path)).toBe(expected));

  it.each([
    ["/web", "/login?next=%2Fweb"],
    ["/web/accounts", "/login?next=%2Fweb%2Faccounts"],
    ["/", "/login"],
    ["", "/login"],
  ])("sign-in address for %j", (path, href) => expect(loginHrefFor(path)).toBe(href));

  it.each([
    [null, "/web"],
    ["", "/web"],
    ["web/editor", "/web"],
    ["//evil.example", "/web"],
    ["/\\evil.example", "/web"],
    ["/\\/evil.example", "/web"],
    ["/%09/evil.example", "/%09/evil.example"],
    ["/\t/evil.example", "/web"],
    ["/web/editor", "/web/editor"],
    ["/web/sync-log?page=2#top", "/web/sync-log?page=2#top"],
  ])("next %j goes to %j on this origin", (next, expected) => {
    const resolved = resolveNextPath(next);
    expect(resolved).toBe(expected);
    expect(new URL(resolved, "https://page.example").origin).toBe("https://page.example");
  });

  it("hands the embedded page over to the service origin with path, query and fragment", () => {
    window.history.replaceState(null, "", "/web/editor?retryLogId=sync-1#cover");
    expect(desktopOriginRedirectUrl("/web/editor", "https://app.example.com")).toBeNull();
    installDesktop();
    expect(desktopOriginRedirectUrl("/web/editor", "https://app.example.com")).toBe("https://app.example.com/web/editor?retryLogId=sync-1#cover");
    expect(desktopOriginRedirectUrl("/web/editor", null)).toBeNull();
    expect(desktopOriginRedirectUrl("/web/editor", window.location.origin)).toBeNull();
  });
});
