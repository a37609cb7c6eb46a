// Where the web service is and how the sign-in client reaches it. The inputs are build
// settings, inlined when the site is built.

export type AuthMode = "local" | "remote";

export type ServiceConfigInput = {
  defaultServiceOrigin?: string | null;
  authUrl?: string | null;
  authMode?: string | null;
};

export type ServiceConfig = {
  authMode: AuthMode;
  serviceOrigin: string | null;
  authBaseUrl: string;
};

// The page's own origin is what these names mean; the local service therefore listens on
// another loopback address (see the README).
const SKIPPED_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

function originOf(candidate: string | null | undefined): string | null {
  const text = candidate?.trim();
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.origin === "null" || SKIPPED_HOSTS.has(url.hostname)) return null;
  return url.origin;
}

export function serviceOriginCandidate(input: ServiceConfigInput): string | null {
  for (const candidate of [input.defaultServiceOrigin, input.authUrl, input.defaultServiceOrigin]) {
    const origin = originOf(candidate);
    if (origin) return origin;
  }
  return null;
}

export function resolveAuthMode(mode: string | null | undefined, candidate: string | null): AuthMode {
  const text = (mode ?? "").trim().toLowerCase();
  if (text === "local" || text === "same-origin" || text === "localhost") return "local";
  if (text === "remote" || text === "hosted" || text === "production") return "remote";
  return candidate ? "remote" : "local";
}

export function resolveServiceConfig(input: ServiceConfigInput): ServiceConfig {
  const candidate = serviceOriginCandidate(input);
  let authMode = resolveAuthMode(input.authMode, candidate);
  // Remote mode needs an origin to be remote to; without one the page's own origin serves.
  if (authMode === "remote" && !candidate) authMode = "local";
  const serviceOrigin = authMode === "remote" ? candidate : null;
  const authBaseUrl = serviceOrigin ? new URL("/api/auth", serviceOrigin).toString().replace(/\/$/, "") : "/api/auth";
  return { authMode, serviceOrigin, authBaseUrl };
}

const config = resolveServiceConfig({
  defaultServiceOrigin: process.env.NEXT_PUBLIC_MARVENTO_SERVICE_ORIGIN,
  authUrl: process.env.NEXT_PUBLIC_AUTH_URL,
  authMode: process.env.NEXT_PUBLIC_MARVENTO_AUTH_MODE,
});

export const authMode = config.authMode;
export const serviceOrigin = config.serviceOrigin;
export const authBaseUrl = config.authBaseUrl;
