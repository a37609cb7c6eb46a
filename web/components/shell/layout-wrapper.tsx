"use client";
// Around every page: hands the embedded desktop page over to the hosted copy, gates the
// workbench pages behind a web-service session (with one recovery attempt in the desktop),
// switches the store's user, and draws the side navigation around the workbench.
import { usePathname, useRouter } from "next/navigation";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { authBaseUrl, serviceOrigin } from "@/lib/service-config";
import { isDesktopApp, recordFrontendDiagnostic } from "@/lib/desktop-bridge";
import { useAuthSession, waitForSession } from "@/lib/auth-client";
import { replaceRoute } from "@/lib/navigation";
import { setPlatformMediaUser } from "@/lib/platform-media-store";
import { desktopOriginRedirectUrl, isProtectedPath, signInHref } from "@/lib/routes";
import type { FrontendDiagnosticPayload } from "@/lib/types";
import { ActiveUserSync } from "./active-user-sync";
import { SideNavigation } from "./side-navigation";
import { StatusCard } from "./status-card";

const RECOVERY_ATTEMPTS = 10;
const RECOVERY_DELAY_MS = 300;

function record(level: FrontendDiagnosticPayload["level"], message: string, context: Record<string, unknown>) {
  recordFrontendDiagnostic({ category: "layout-wrapper", level, message, context }).catch(() => {});
}

function redirectTarget(routePath: string | null): string | null {
  return desktopOriginRedirectUrl({ desktop: isDesktopApp(), serviceOrigin, routePath, location: window.location });
}

type RecoveryRun = { path: string; cancelled: boolean; timer: ReturnType<typeof setTimeout> | undefined };

export function LayoutWrapper({ children }: { children: ReactNode }) {
  const pathname = usePathname();
  const path = pathname ?? "";
  const router = useRouter();
  const { data: session, isPending, isRefetching, refetch } = useAuthSession();

  const [collapsed, setCollapsed] = useState(false);
  const [recovering, setRecovering] = useState(false);
  // The browser-only inputs (bridge, location) are read after mounting, so that the first
  // render matches the exported markup.
  const [mounted, setMounted] = useState(false);
  // Bumped when a recovery ends, so that the gate looks again at the session it left.
  const [recoveryEnded, setRecoveryEnded] = useState(0);
  // The path that has had its one recovery attempt; any other path has not.
  const attemptedPath = useRef<string | null>(null);
  const run = useRef<RecoveryRun | null>(null);

  const userId = session?.user?.id ?? null;
  const hasSession = Boolean(session);
  const isPublic = !isProtectedPath(path);
  const target = mounted ? redirectTarget(pathname) : null;

  useEffect(() => setMounted(true), []);

  // 1. Hand over to the hosted copy; nothing else runs meanwhile.
  useEffect(() => {
    if (!target) return;
    record("info", "Redirecting the desktop shell to the production web app origin.", {
      authBaseUrl,
      currentOrigin: window.location.origin,
      targetUrl: target,
    });
    window.location.replace(target);
  }, [target]);

  // 2. The backend's active desktop user follows the page: none on public pages.
  useEffect(() => {
    if (!mounted || target || isPending) return;
    setPlatformMediaUser(isPublic ? null : userId).catch(() => {});
  }, [mounted, userId, target, isPending, isPublic]);

  // A recovery belongs to its path: leaving the path (or the page) abandons it.
  useEffect(() => {
    return () => {
      const current = run.current;
      if (current) {
        current.cancelled = true;
        clearTimeout(current.timer);
        run.current = null;
      }
      setRecovering(false);
    };
  }, [path, isPublic, target]);

  // 3. The sign-in gate.
  useEffect(() => {
    if (!mounted || target) return;
    if (isPublic || isPending || (isRefetching && !hasSession)) return;
    if (hasSession) {
      attemptedPath.current = null;
      return;
    }
    // The recovery's own refetch changes the session state; it goes on undisturbed.
    if (run.current && run.current.path === path) return;

    const loginHref = signInHref(path);
    if (!isDesktopApp()) {
      replaceRoute(router, loginHref);
      return;
    }
    if (attemptedPath.current === path) {
      record("warn", "Protected route still has no session after recovery attempt. Redirecting to login.", {
        authBaseUrl,
        loginHref,
        pathname: path,
      });
      replaceRoute(router, loginHref);
      return;
    }

    attemptedPath.current = path;
    record("info", "Protected route entered without a session. Trying desktop session recovery before redirect.", {
      authBaseUrl,
      pathname: path,
    });
    const attempt: RecoveryRun = { path, cancelled: false, timer: undefined };
    run.current = attempt;
    attempt.timer = setTimeout(() => setRecovering(true), 0);
    (async () => {
      const found = await waitForSession(RECOVERY_ATTEMPTS, RECOVERY_DELAY_MS).catch(() => null);
      if (attempt.cancelled) return;
      clearTimeout(attempt.timer);
      if (found) {
        await refetch();
        if (attempt.cancelled) return;
        record("info", "Recovered desktop session on a protected route.", { pathname: path, userId: found.user.id });
        if (run.current === attempt) run.current = null;
        setRecovering(false);
        // Should the hook still hold no session, the gate now sends the visitor to sign in.
        setRecoveryEnded((n) => n + 1);
        return;
      }
      // The attempt stays the path's own until the sign-in screen replaces the path.
      setRecovering(false);
      record("warn", "Desktop session recovery timed out on a protected route.", { authBaseUrl, loginHref, pathname: path });
      replaceRoute(router, loginHref);
    })();
  }, [mounted, target, isPending, isPublic, isRefetching, path, refetch, router, hasSession, session, recoveryEnded]);

  if (target) return <StatusCard message="正在连接线上工作台..." />;
  if (isPublic) return <>{children}</>;
  if (((isPending || isRefetching) && !hasSession) || recovering) {
    return <StatusCard message={recovering ? "正在恢复桌面登录状态..." : "正在校验登录状态..."} />;
  }
  if (hasSession) {
    return (
      <div className="flex h-screen">
        <ActiveUserSync userId={userId ?? ""} />
        <SideNavigation collapsed={collapsed} onToggle={() => setCollapsed((value) => !value)} />
        <main className="min-w-0 flex-1 overflow-y-auto bg-slate-50">{children}</main>
      </div>
    );
  }
  return <StatusCard message="正在跳转到登录页..." />;
}
