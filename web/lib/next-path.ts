/** Where to go after signing in: only a path on this origin, "/web" otherwise. */
export function resolveNextPath(next: string | null | undefined): string {
  if (!next || !next.startsWith("/") || next.startsWith("//") || next.startsWith("/\\")) return "/web";
  // Backslashes and control characters can make a browser read the rest as another host.
  if (/[\\\u0000-\u001f\u007f]/.test(next)) return "/web";
  try {
    const base = "https://origin.invalid";
    const url = new URL(next, base);
    if (url.origin !== base) return "/web";
    return `${url.pathname}${url.search}${url.hash}`;
  } catch {
    return "/web";
  }
}
