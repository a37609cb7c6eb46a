// Route classes, the sign-in address of a protected page, the desktop-origin hand-over and the
// page to go to after signing in. Pure functions, so that the shell and the screens agree.

/** The workbench pages under "/web" that exist; any other path there is the not-found page. */
export const WORKBENCH_ROUTES: readonly string[] = ["/web/editor", "/web/accounts", "/web/sync-log", "/web/quick-fill"];

/**
 * "/web" and the pages below it: behind the sign-in gate, inside the side navigation. The
 * not-found page is public wherever it is shown, also for an unknown path under "/web/".
 */
export function isProtectedPath(path: string): boolean {
  const route = path.length > 1 ? path.replace(/\/+$/, "") : path;
  return route === "/web" || WORKBENCH_ROUTES.includes(route);
}

/** The sign-in screen for a protected path; the page's query is not carried along. */
export function signInHref(path: string): string {
  if (!path || path === "/") return "/login";
  return `/login?next=${encodeURIComponent(path)}`;
}

export type RedirectInput = {
  desktop: boolean;
  serviceOrigin: string | null;
  routePath: string | null | undefined;
  location: { origin: string; pathname: string; search: string; hash: string };
};

/** Where the embedded page hands over to the hosted copy, or null when it stays. */
export function desktopOriginRedirectUrl({ desktop, serviceOrigin, routePath, location }: RedirectInput): string | null {
  if (!desktop || !serviceOrigin || location.origin === serviceOrigin) return null;
  const path = routePath && routePath.startsWith("/") ? routePath : location.pathname;
  return new URL(`${path}${location.search}${location.hash}`, serviceOrigin).toString();
}

// Any fixed origin serves: only whether the target stays on it matters.
const SAME_ORIGIN_PROBE = "https://marvento.invalid";

/**
 * The page to go to after signing in. Only a path on the page's own origin is taken: "//host",
 * "/\host" and paths with tabs or line breaks, which browsers resolve to another host, give
 * "/web" like an absent or relative value.
 */
export function resolveNextPath(next: string | null | undefined): string {
  if (!next || !next.startsWith("/") || next.startsWith("//")) return "/web";
  let url: URL;
  try {
    url = new URL(next, SAME_ORIGIN_PROBE);
  } catch {
    return "/web";
  }
  // A path that normalises to "//host" (such as "/./\host") would leave the origin when followed.
  if (url.origin !== SAME_ORIGIN_PROBE || url.pathname.startsWith("//")) return "/web";
  return `${url.pathname}${url.search}${url.hash}`;
}
