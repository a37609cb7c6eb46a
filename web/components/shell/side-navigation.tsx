"use client";
import { AnimatePresence, motion } from "motion/react";
import {
  ChevronLeft,
  ChevronRight,
  FilePlus,
  History,
  LayoutDashboard,
  LogOut,
  Settings,
  User,
  Users,
  X,
  type LucideIcon,
} from "lucide-react";
import { usePathname, useRouter } from "next/navigation";
import { useEffect, useRef, useState } from "react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { Dialog } from "@/components/dialog";
import { authClient, useAuthSession } from "@/lib/auth-client";
import { cn } from "@/lib/cn";
import { prefetchRoute, refreshRoute, replaceRoute } from "@/lib/navigation";

type NavEntry = { label: string; path: string; icon: LucideIcon };

export const NAV_ENTRIES: readonly NavEntry[] = [
  { label: "工作台", path: "/web", icon: LayoutDashboard },
  { label: "创作", path: "/web/editor", icon: FilePlus },
  { label: "账号", path: "/web/accounts", icon: Users },
  { label: "同步日志", path: "/web/sync-log", icon: History },
];

const SIGNED_OUT_NAME = "未登录用户";

export function SideNavigation({ collapsed, onToggle }: { collapsed: boolean; onToggle: () => void }) {
  const pathname = usePathname();
  const router = useRouter();
  const { data: session } = useAuthSession();
  const [menuOpen, setMenuOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  // A second click can arrive before the disabled button has been rendered.
  const signingOutRef = useRef(false);
  const userCardRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    for (const entry of NAV_ENTRIES) prefetchRoute(router, entry.path);
  }, [router]);

  const user = session?.user;
  const name = user?.name || SIGNED_OUT_NAME;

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
      // Signing out failed: the user stays where they are, still signed in.
    } finally {
      signingOutRef.current = false;
      setSigningOut(false);
      setMenuOpen(false);
    }
  }

  return (
    <aside
      className={cn(
        "sticky top-0 flex h-screen shrink-0 flex-col border-r border-slate-200/80 bg-white/70 backdrop-blur-xl transition-[width] duration-300",
        collapsed ? "w-20" : "w-64",
      )}
    >
      <div className={cn("flex items-center gap-3 px-4 pb-4 pt-6", collapsed && "flex-col px-2")}>
        <BrandLogo size={40} priority className="rounded-xl" />
        {!collapsed && (
          <div className="min-w-0 flex-1">
            <p className="truncate text-base font-bold text-slate-900">Marvento</p>
            <p className="text-xs text-slate-500">效率创作</p>
          </div>
        )}
        <button
          type="button"
          onClick={onToggle}
          aria-label={collapsed ? "展开导航" : "收起导航"}
          className="rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
        >
          {collapsed ? <ChevronRight size={18} /> : <ChevronLeft size={18} />}
        </button>
      </div>

      <nav className="flex flex-1 flex-col gap-1 px-3 py-2">
        {NAV_ENTRIES.map((entry) => {
          const active = pathname === entry.path;
          const Icon = entry.icon;
          return (
            <AppLink
              key={entry.path}
              href={entry.path}
              title={collapsed ? entry.label : undefined}
              aria-current={active ? "page" : undefined}
              onMouseEnter={() => prefetchRoute(router, entry.path)}
              className={cn(
                "flex items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-medium transition",
                collapsed && "justify-center px-0",
                active ? "bg-white text-indigo-600 shadow-md shadow-slate-200/70" : "text-slate-500 hover:bg-slate-100/80 hover:text-slate-800",
              )}
            >
              <Icon size={collapsed ? 22 : 18} aria-hidden />
              {!collapsed && <span>{entry.label}</span>}
            </AppLink>
          );
        })}
      </nav>

      <div className="relative px-3 pb-5">
        <AnimatePresence>
          {menuOpen && (
            <motion.div
              initial={{ opacity: 0, y: 10 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: 10 }}
              transition={{ duration: 0.18 }}
              className="absolute bottom-full left-3 right-3 mb-2 min-w-48 overflow-hidden rounded-xl border border-slate-200 bg-white p-1.5 shadow-xl"
              role="menu"
            >
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  // A closing menu hands focus back to its button, which the dialog then
                  // returns it to; the item itself lingers while the menu fades out.
                  userCardRef.current?.focus();
                  setDetailsOpen(true);
                  setMenuOpen(false);
                }}
                className="flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm text-slate-700 transition hover:bg-slate-100"
              >
                <User size={16} aria-hidden />
                账号详情
              </button>
              <button
                type="button"
                role="menuitem"
                onClick={signOut}
                disabled={signingOut}
                className="flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm text-red-600 transition hover:bg-red-50 disabled:cursor-not-allowed disabled:opacity-60"
              >
                <LogOut size={16} aria-hidden />
                {signingOut ? "正在退出登录…" : "退出登录"}
              </button>
            </motion.div>
          )}
        </AnimatePresence>

        <button
          ref={userCardRef}
          type="button"
          onClick={() => setMenuOpen((open) => !open)}
          aria-expanded={menuOpen}
          aria-label={collapsed ? name : undefined}
          className={cn(
            "flex w-full items-center gap-3 rounded-xl border border-slate-200/80 bg-white/80 p-2.5 text-left transition hover:bg-white",
            collapsed && "justify-center",
          )}
        >
          <span className="h-9 w-9 shrink-0 rounded-full bg-gradient-to-br from-indigo-500 to-violet-500" aria-hidden />
          {!collapsed && (
            <>
              <span className="min-w-0 flex-1 truncate text-sm font-medium text-slate-800">{name}</span>
              <Settings size={16} className="shrink-0 text-slate-400" aria-hidden />
            </>
          )}
        </button>
      </div>

      <Dialog
        open={detailsOpen}
        onClose={() => setDetailsOpen(false)}
        closeOnBackdrop
        labelledBy="account-details-title"
        returnFocusTo={userCardRef}
        backdropClassName="bg-slate-900/40 px-4"
        className="w-full max-w-sm rounded-2xl bg-white p-6 shadow-2xl"
      >
        <div className="flex items-center justify-between">
          <h2 id="account-details-title" className="text-lg font-semibold text-slate-900">
            账号详情
          </h2>
          <button
            type="button"
            onClick={() => setDetailsOpen(false)}
            aria-label="关闭"
            className="rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
          >
            <X size={18} />
          </button>
        </div>
        <dl className="mt-5 space-y-4">
          {[
            ["名称", user?.name || SIGNED_OUT_NAME],
            ["邮箱", user?.email || "暂未获取邮箱"],
            ["状态", "已登录"],
          ].map(([caption, value]) => (
            <div key={caption}>
              <dt className="text-xs text-slate-400">{caption}</dt>
              <dd className="mt-1 break-all text-sm font-medium text-slate-800">{value}</dd>
            </div>
          ))}
        </dl>
      </Dialog>
    </aside>
  );
}
