"use client";
// Around every page: the hand-over from the embedded pages to the hosted copy, the sign-in
// gate of the workbench, the store's user, and the side navigation.
import { usePathname, useRouter } from "next/navigation";
import { useEffect, useState, type ReactNode } from "react";
import { ActiveUserSync } from "@/components/active-user-sync";
import { SideNavigation } from "@/components/side-navigation";
import { StatusCard } from "@/components/status-card";
import { useAuthSession, waitForSession } from "@/lib/auth-client";
import { isDesktopApp, recordFrontendDiagnostic } from "@/lib/desktop-bridge";
import { replaceRoute } from "@/lib/navigation";
import { setPlatformMediaUser } from "@/lib/platform-media-store";
import { desktopOriginRedirectUrl, isProtectedPath, loginHrefFor } from "@/lib/routes";
import { authBaseUrl, serviceOrigin } from "@/lib/service-config";

function record(level: "info" | "warn", message: string, context: Record<string, unknown>) {
  return recordFrontendDiagnostic({ category: "layout-wrapper", level, message, context }).catch(() => {});
}

export function LayoutWrapper({ children }: { children: ReactNode }) {
  const pathname = usePathname() ?? "";
  const router = useRouter();
  const { data: session, isPending, isRefetching, refetch } = useAuthSession();
  const [collapsed, setCollapsed] = useState(false);
  const [recovering, setRecovering] = useState(false);
  const [recoveryAttempted, setRecoveryAttempted] = useState(false);
  // The redirect depends on the page's own origin, known only in the browser; deciding it after
  // mounting keeps the first render equal to the exported markup.
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);

  const userId = session?.user?.id ?? null;
  const isPublic = !isProtectedPath(pathname);
  const target = mounted ? desktopOriginRedirectUrl(pathname, serviceOrigin) : null;

  useEffect(() => {
    if (!target) return;
    void record("info", "Redirecting the desktop shell to the production web app origin.", {
      authBaseUrl,
      currentOrigin: window.location.origin,
      targetUrl: target,
    });
    window.location.replace(target);
  }, [target]);

  useEffect(() => {
    if (target || isPending) return;
    setPlatformMediaUser(isPublic ? null : userId).catch(() => {});
  }, [userId, target, isPending, isPublic]);

  useEffect(() => setRecoveryAttempted(false), [pathname]);

  useEffect(() => {
    if (target) return;
    if (isPublic || isPending || (isRefetching && !session)) return;
    if (session) {
      setRecoveryAttempted(false);
      return;
    }
    const loginHref = loginHrefFor(pathname);
    if (!isDesktopApp()) {
      replaceRoute(router, loginHref);
      return;
    }
    if (recoveryAttempted) {
      void record("warn", "Protected route still has no session after recovery attempt. Redirecting to login.", {
        authBaseUrl,
        loginHref,
        pathname,
      });
      replaceRoute(router, loginHref);
      return;
    }
    let abandoned = false;
    setRecoveryAttempted(true);
    void record("info", "Protected route entered without a session. Trying desktop session recovery before redirect.", {
      authBaseUrl,
      pathname,
    });
    const timer = setTimeout(() => setRecovering(true), 0);
    void (async () => {
      const found = await waitForSession(10, 300).catch(() => null);
      if (abandoned) return;
      clearTimeout(timer);
      if (found) {
        // Recorded before the refetch: the refetch itself changes this effect's inputs.
        void record("info", "Recovered desktop session on a protected route.", { pathname, userId: found.user.id });
        await refetch();
        if (!abandoned) setRecovering(false);
        return;
      }
      setRecovering(false);
      void record("warn", "Desktop session recovery timed out on a protected route.", { authBaseUrl, loginHref, pathname });
      replaceRoute(router, loginHref);
    })();
    return () => {
      abandoned = true;
      clearTimeout(timer);
      setRecovering(false);
    };
    // recoveryAttempted is read, not watched: setting it must not abandon the attempt it starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target, isPending, isPublic, isRefetching, pathname, refetch, router, session]);

  if (target) return <StatusCard text="正在连接线上工作台..." />;
  if (isPublic) return <>{children}</>;
  if ((isPending && !session) || (isRefetching && !session) || recovering) {
    return <StatusCard text={recovering ? "正在恢复桌面登录状态..." : "正在校验登录状态..."} />;
  }
  if (session) {
    return (
      <div className="flex min-h-screen">
        <ActiveUserSync userId={userId ?? ""} />
        <SideNavigation collapsed={collapsed} onToggle={() => setCollapsed((value) => !value)} />
        <main className="min-w-0 flex-1 overflow-y-auto bg-slate-50">{children}</main>
      </div>
    );
  }
  return <StatusCard text="正在跳转到登录页..." />;
}
