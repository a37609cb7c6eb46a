import fs from "node:fs";
import path from "node:path";
import type { NextConfig } from "next";

// The service origin is a build setting. A hosted service must be reached over https; plain
// http is accepted only for the local web service on a loopback address.
const LOCAL_SERVICE_ORIGIN = "http://127.0.0.2:8787";

function checkedOrigin(name: string, value: string | undefined): string | undefined {
  const text = value?.trim();
  if (!text) return undefined;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`${name} is not an absolute URL: ${text}`);
  }
  const loopback = /^127\.\d+\.\d+\.\d+$/.test(url.hostname) || url.hostname === "[::1]" || url.hostname === "localhost";
  if (url.protocol !== "https:" && !(url.protocol === "http:" && loopback)) {
    throw new Error(`${name} must be an https origin (plain http only for a loopback address): ${text}`);
  }
  return url.origin;
}

const serviceOrigin =
  checkedOrigin("NEXT_PUBLIC_MARVENTO_SERVICE_ORIGIN", process.env.NEXT_PUBLIC_MARVENTO_SERVICE_ORIGIN) ??
  LOCAL_SERVICE_ORIGIN;
const authUrl = checkedOrigin("NEXT_PUBLIC_AUTH_URL", process.env.NEXT_PUBLIC_AUTH_URL) ?? "";

// Where the macOS installer is downloaded from: a folder address; the hosted site's
// "/downloads/" unless set. The same https rule holds for it.
function downloadBaseUrl(value: string | undefined): string {
  const text = value?.trim();
  if (!text) return new URL("/downloads/", serviceOrigin).toString();
  const origin = checkedOrigin("NEXT_PUBLIC_MARVENTO_DOWNLOAD_BASE_URL", text);
  return new URL(text, origin).toString();
}

// The browser tests serve the export on the origin it was built for.
fs.mkdirSync(path.join(import.meta.dirname, ".next"), { recursive: true });
fs.writeFileSync(path.join(import.meta.dirname, ".next", "marvento-service-origin"), serviceOrigin + "\n");

const nextConfig: NextConfig = {
  output: "export",
  images: { unoptimized: true },
  poweredByHeader: false,
  reactStrictMode: true,
  env: {
    NEXT_PUBLIC_MARVENTO_SERVICE_ORIGIN: serviceOrigin,
    NEXT_PUBLIC_AUTH_URL: authUrl,
    NEXT_PUBLIC_MARVENTO_DOWNLOAD_BASE_URL: downloadBaseUrl(process.env.NEXT_PUBLIC_MARVENTO_DOWNLOAD_BASE_URL),
    NEXT_PUBLIC_MARVENTO_AUTH_MODE: process.env.NEXT_PUBLIC_MARVENTO_AUTH_MODE?.trim() || "remote",
  },
};

export default nextConfig;
