"use client";
import { AnimatePresence, LazyMotion, domAnimation, m } from "motion/react";
import { ChevronLeft, ChevronRight, FilePlus, History, LayoutDashboard, LogOut, Settings, User, Users, X } from "lucide-react";
import { usePathname, useRouter } from "next/navigation";
import { useEffect, useRef, useState } from "react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { authClient, useAuthSession } from "@/lib/auth-client";
import { cn } from "@/lib/cn";
import { prefetchRoute, refreshRoute, replaceRoute } from "@/lib/navigation";

export const NAVIGATION_ENTRIES = [
  { label: "工作台", path: "/web", icon: LayoutDashboard },
  { label: "创作", path: "/web/editor", icon: FilePlus },
  { label: "账号", path: "/web/accounts", icon: Users },
  { label: "同步日志", path: "/web/sync-log", icon: History },
] as const;

export function SideNavigation({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const pathname = usePathname();
  const router = useRouter();
  const { data: session } = useAuthSession();
  const [menuOpen, setMenuOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  // A second click arrives before the re-render that disables the button.
  const signingOutRef = useRef(false);

  useEffect(() => {
    for (const entry of NAVIGATION_ENTRIES) prefetchRoute(router, entry.path);
  }, [router]);

  const name = session?.user?.name || "未登录用户";
  const email = session?.user?.email || "暂未获取邮箱";

  async function signOut() {
    if (signingOutRef.current) return;
    signingOutRef.current = true;
    setSigningOut(true);
    try {
      const result = await authClient.signOut();
      if (!result?.error) {
        replaceRoute(router, "/login");
        refreshRoute(router);
      }
    } catch {
      // A failed sign-out leaves the user where they are.
    } finally {
      signingOutRef.current = false;
      setSigningOut(false);
      setMenuOpen(false);
    }
  }

  return (
    <LazyMotion features={domAnimation}>
      <aside
        className={cn(
          "sticky top-0 flex h-screen shrink-0 flex-col border-r border-slate-200 bg-white/80 backdrop-blur transition-[width] duration-300",
          collapsed ? "w-20" : "w-64",
        )}
      >
        <div className={cn("flex items-center gap-3 px-4 py-5", collapsed && "flex-col px-2")}>
          <BrandLogo size={40} priority className="rounded-xl" />
          {!collapsed && (
            <div className="min-w-0 flex-1">
              <p className="text-base font-bold text-slate-900">Marvento</p>
              <p className="text-xs text-slate-500">效率创作</p>
            </div>
          )}
          <button
            type="button"
            onClick={onToggle}
            aria-label={collapsed ? "展开导航" : "收起导航"}
            className="rounded-lg p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-700"
          >
            {collapsed ? <ChevronRight size={18} /> : <ChevronLeft size={18} />}
          </button>
        </div>

        <nav className="flex flex-1 flex-col gap-1 px-3">
          {NAVIGATION_ENTRIES.map(({ label, path, icon: Icon }) => {
            const active = pathname === path;
            return (
              <AppLink
                key={path}
                href={path}
                title={collapsed ? label : undefined}
                aria-current={active ? "page" : undefined}
                onMouseEnter={() => prefetchRoute(router, path)}
                className={cn(
                  "flex items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-medium transition",
                  collapsed && "justify-center",
                  active ? "bg-white text-indigo-600 shadow-md shadow-slate-200" : "text-slate-500 hover:bg-slate-100 hover:text-slate-800",
                )}
              >
                <Icon size={collapsed ? 22 : 18} aria-hidden />
                {!collapsed && <span>{label}</span>}
              </AppLink>
            );
          })}
        </nav>

        <div className="relative px-3 pb-4">
          <AnimatePresence>
            {menuOpen && (
              <m.div
                initial={{ opacity: 0, y: 10 }}
                animate={{ opacity: 1, y: 0 }}
                exit={{ opacity: 0, y: 10 }}
                className="absolute bottom-full left-3 right-3 mb-2 min-w-48 rounded-xl border border-slate-200 bg-white p-1.5 shadow-lg"
              >
                <button
                  type="button"
                  onClick={() => {
                    setDetailsOpen(true);
                    setMenuOpen(false);
                  }}
                  className="flex w-full items-center gap-2 rounded-lg px-3 py-2 text-sm text-slate-700 hover:bg-slate-100"
                >
                  <User size={16} aria-hidden />
                  账号详情
                </button>
                <button
                  type="button"
                  onClick={signOut}
                  disabled={signingOut}
                  className="flex w-full items-center gap-2 rounded-lg px-3 py-2 text-sm text-red-600 hover:bg-red-50 disabled:opacity-60"
                >
                  <LogOut size={16} aria-hidden />
                  {signingOut ? "正在退出登录…" : "退出登录"}
                </button>
              </m.div>
            )}
          </AnimatePresence>
          <button
            type="button"
            onClick={() => setMenuOpen((open) => !open)}
            aria-expanded={menuOpen}
            className={cn("flex w-full items-center gap-3 rounded-xl px-2 py-2 text-left hover:bg-slate-100", collapsed && "justify-center")}
          >
            <span className="h-9 w-9 shrink-0 rounded-full bg-gradient-to-br from-indigo-500 to-violet-500" aria-hidden />
            {!collapsed && (
              <>
                <span className="min-w-0 flex-1 truncate text-sm font-medium text-slate-800">{name}</span>
                <Settings size={16} className="text-slate-400" aria-hidden />
              </>
            )}
          </button>
        </div>
      </aside>

      <AnimatePresence>
        {detailsOpen && (
          <m.div
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4"
            onClick={() => setDetailsOpen(false)}
          >
            <m.div
              role="dialog"
              aria-modal="true"
              aria-labelledby="account-details-title"
              initial={{ scale: 0.95, opacity: 0 }}
              animate={{ scale: 1, opacity: 1 }}
              exit={{ scale: 0.95, opacity: 0 }}
              onClick={(event) => event.stopPropagation()}
              className="w-full max-w-sm rounded-2xl bg-white p-6 shadow-xl"
            >
              <div className="flex items-center justify-between">
                <h2 id="account-details-title" className="text-lg font-semibold text-slate-900">
                  账号详情
                </h2>
                <button type="button" onClick={() => setDetailsOpen(false)} aria-label="关闭" className="rounded-lg p-1 text-slate-500 hover:bg-slate-100">
                  <X size={18} />
                </button>
              </div>
              <dl className="mt-4 space-y-3">
                {[
                  ["名称", name],
                  ["邮箱", email],
                  ["状态", "已登录"],
                ].map(([caption, value]) => (
                  <div key={caption}>
                    <dt className="text-xs text-slate-500">{caption}</dt>
                    <dd className="mt-0.5 text-sm font-medium text-slate-800">{value}</dd>
                  </div>
                ))}
              </dl>
            </m.div>
          </m.div>
        )}
      </AnimatePresence>
    </LazyMotion>
  );
}
