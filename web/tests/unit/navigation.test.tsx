import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppLink } from "@/components/app-link";
import { isStaticDesktopShell, prefetchRoute, pushRoute, refreshRoute, replaceRoute } from "@/lib/navigation";
import { installDesktop, removeDesktop } from "./helpers";

// jsdom pages are http pages: a browser, or the hosted copy when the bridge is present. The
// embedded pages (the desktop's own scheme) are covered in the program's window.
function fakeRouter() {
  return { push: vi.fn(), replace: vi.fn(), prefetch: vi.fn(), refresh: vi.fn() };
}

afterEach(() => {
  cleanup();
  removeDesktop();
});

describe.each([
  ["a browser", false],
  ["the hosted copy in the desktop", true],
])("navigation helpers in %s", (_where, desktop) => {
  it("navigate on the client side through the router", () => {
    if (desktop) installDesktop();
    expect(isStaticDesktopShell()).toBe(false);
    const router = fakeRouter();
    pushRoute(router, "/web/editor");
    replaceRoute(router, "/login?next=%2Fweb");
    prefetchRoute(router, "/web/accounts");
    refreshRoute(router);
    expect(router.push.mock.calls).toEqual([["/web/editor"]]);
    expect(router.replace.mock.calls).toEqual([["/login?next=%2Fweb"]]);
    expect(router.prefetch.mock.calls).toEqual([["/web/accounts"]]);
    expect(router.refresh).toHaveBeenCalledTimes(1);
  });

  it("AppLink renders the framework's link with its properties", () => {
    if (desktop) installDesktop();
    const { getByText } = render(
      <AppLink href="/web/sync-log" className="entry" aria-current="page">
        同步日志
      </AppLink>,
    );
    const anchor = getByText("同步日志");
    expect(anchor.tagName).toBe("A");
    expect(anchor.getAttribute("href")).toBe("/web/sync-log");
    expect(anchor.className).toBe("entry");
    expect(anchor.getAttribute("aria-current")).toBe("page");
  });
});
