"use client";
// Navigation that works both in the embedded pages (the desktop's own scheme, where every
// navigation loads a new document) and in the hosted copy or a browser (client-side routing).
import { isDesktopApp } from "./desktop-bridge";

type Router = {
  push: (href: string) => void;
  replace: (href: string) => void;
  prefetch: (href: string) => void;
  refresh: () => void;
};

export function isStaticDesktopShell(): boolean {
  if (!isDesktopApp()) return false;
  const protocol = window.location.protocol;
  return protocol !== "http:" && protocol !== "https:";
}

export function prefetchRoute(router: Router, path: string): void {
  if (isStaticDesktopShell()) return;
  router.prefetch(path);
}

export function pushRoute(router: Router, path: string): void {
  if (isStaticDesktopShell()) window.location.assign(path);
  else router.push(path);
}

export function replaceRoute(router: Router, path: string): void {
  if (isStaticDesktopShell()) window.location.replace(path);
  else router.replace(path);
}

export function refreshRoute(router: Router): void {
  if (isStaticDesktopShell()) return;
  router.refresh();
}
