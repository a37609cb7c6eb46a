// Route classes and the addresses the shell computes from the current route.
import { isDesktopApp } from "./desktop-bridge";

/** Workbench pages sit behind the sign-in gate: exactly "/web" and everything below "/web/". */
export function isProtectedPath(path: string): boolean {
  return path === "/web" || path.startsWith("/web/");
}

export function loginHrefFor(path: string): string {
  return !path || path === "/" ? "/login" : `/login?next=${encodeURIComponent(path)}`;
}

/** Where the embedded page hands over to the hosted copy, or null when it stays. */
export function desktopOriginRedirectUrl(routePath: string | null, serviceOrigin: string | null): string | null {
  if (typeof window === "undefined" || !isDesktopApp() || !serviceOrigin) return null;
  if (window.location.origin === serviceOrigin) return null;
  const path = routePath && routePath.startsWith("/") ? routePath : window.location.pathname;
  return new URL(`${path}${window.location.search}${window.location.hash}`, serviceOrigin).toString();
}
