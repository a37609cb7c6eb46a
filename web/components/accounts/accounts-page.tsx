"use client";
/* eslint-disable @next/next/no-img-element */
import {
  ChevronLeft,
  ChevronRight,
  CircleAlert,
  CircleCheck,
  ExternalLink,
  Inbox,
  LoaderCircle,
  Plus,
  RefreshCw,
  Search,
  Shield,
  Trash2,
  UserRound,
  X,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Dialog } from "@/components/dialog";
import { PlatformLogoTile } from "@/components/platform-logo-tile";
import { accountStatusBadge, filterAccounts, nameInitials, platformCount, webLink, type BadgeTone } from "@/lib/accounts-rules";
import { cn } from "@/lib/cn";
import {
  recordFrontendDiagnostic,
  refreshConnectedAccountStatus,
  removeConnectedAccount,
  startPlatformLogin,
} from "@/lib/desktop-bridge";
import { failureMessage } from "@/lib/errors";
import { getPlatformMeta, isEnabledPlatform, PLATFORM_CATALOG } from "@/lib/platform-catalog";
import { usePlatformMedia } from "@/lib/platform-media-store";
import type { ConnectedAccount, FrontendDiagnosticPayload, PlatformKey } from "@/lib/types";

type Notice = { tone: "idle" | "success" | "error"; message: string };

const INITIAL_NOTICE: Notice = { tone: "idle", message: "每次添加账号都会创建独立的浏览器会话目录，同平台多账号不会共享 Cookie。" };

const IDLE_NOTICE: Notice = { tone: "idle", message: "" };

const NOTICE_STYLES: Record<Notice["tone"], { box: string; icon: ReactNode }> = {
  idle: { box: "border-slate-200 bg-white text-slate-600", icon: <Shield size={18} aria-hidden /> },
  success: { box: "border-emerald-200 bg-emerald-50 text-emerald-800", icon: <CircleCheck size={18} aria-hidden /> },
  error: { box: "border-red-200 bg-red-50 text-red-700", icon: <CircleAlert size={18} aria-hidden /> },
};

const BADGE_STYLES: Record<BadgeTone, string> = {
  green: "bg-emerald-50 text-emerald-700 ring-emerald-200",
  amber: "bg-amber-50 text-amber-700 ring-amber-200",
  mint: "bg-teal-50 text-teal-700 ring-teal-200",
  red: "bg-red-50 text-red-700 ring-red-200",
};

function diagnostic(level: FrontendDiagnosticPayload["level"], message: string, context: Record<string, unknown>) {
  recordFrontendDiagnostic({ category: "accounts-page", level, message, context }).catch(() => {});
}

function StatusBadge({ status }: { status: string }) {
  const badge = accountStatusBadge(status);
  const icon =
    badge.tone === "green" ? (
      <CircleCheck size={13} aria-hidden />
    ) : badge.tone === "mint" ? (
      <LoaderCircle size={13} className="animate-spin" aria-hidden />
    ) : (
      <CircleAlert size={13} aria-hidden />
    );
  return (
    <span className={cn("inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded-full px-2.5 py-1 text-xs font-medium ring-1", BADGE_STYLES[badge.tone])}>
      {icon}
      {badge.text}
    </span>
  );
}

function Avatar({ account }: { account: ConnectedAccount }) {
  const initials = nameInitials(account.displayName);
  return (
    <span className="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-full bg-emerald-50 text-xs font-bold text-[var(--primary)]">
      {account.avatarUrl ? (
        <img src={account.avatarUrl} alt={`${account.displayName} 头像`} referrerPolicy="no-referrer" className="h-full w-full object-cover" />
      ) : initials ? (
        initials
      ) : (
        <UserRound size={18} aria-label="默认头像" />
      )}
    </span>
  );
}

const DIALOG_CLASSES = "w-full max-w-lg overflow-hidden rounded-3xl bg-white shadow-2xl";

export function AccountsPage() {
  const { accounts, accountsError, accountsReady, accountsValidated, desktopMode, markAccountsValidated, refreshAccounts } =
    usePlatformMedia();
  const [pickerOpen, setPickerOpen] = useState(false);
  const [pendingRemoval, setPendingRemoval] = useState<ConnectedAccount | null>(null);
  // The confirmation keeps showing its account while it fades out.
  const removalShownRef = useRef<ConnectedAccount | null>(null);
  if (pendingRemoval) removalShownRef.current = pendingRemoval;
  const removalShown = removalShownRef.current;
  const [search, setSearch] = useState("");
  const [startingLogin, setStartingLogin] = useState(false);
  const [busyAccount, setBusyAccount] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice>(INITIAL_NOTICE);

  const loading = desktopMode && !accountsReady;
  const shown = useMemo(() => filterAccounts(accounts, search), [accounts, search]);

  // Once the list is there without an error, the store's loading or error notice would say what
  // is no longer true; a notice of the user's own action since then stays.
  const storeNotice = useRef<Notice | null>(null);
  useEffect(() => {
    const fromStore = (next: Notice) => {
      storeNotice.current = next;
      setNotice(next);
    };
    if (!desktopMode) fromStore({ tone: "idle", message: "账号登录和 Cookie 持久化仅在 Marvento 桌面版中可用。" });
    else if (accountsError) fromStore({ tone: "error", message: accountsError });
    else if (!accountsReady) fromStore({ tone: "idle", message: "正在同步桌面账号上下文，完成后才可添加或校验媒体账号。" });
    else setNotice((current) => (current === storeNotice.current ? IDLE_NOTICE : current));
  }, [accountsError, accountsReady, desktopMode]);

  // One quiet re-check of every account per store lifetime. Once the flag is set the re-check
  // belongs to this page: a list that changes before the timer fires (the load right after the
  // user switch's events, the mirror's answer) does not cancel it; leaving the page does.
  const latestAccounts = useRef(accounts);
  latestAccounts.current = accounts;
  const recheckTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (!desktopMode || accountsValidated || accounts.length === 0) return;
    markAccountsValidated();
    recheckTimer.current = setTimeout(async () => {
      recheckTimer.current = null;
      for (const account of latestAccounts.current.filter((a) => isEnabledPlatform(a.platformKey))) {
        await refreshConnectedAccountStatus(account.id).catch(() => {});
      }
    }, 0);
  }, [accounts, accountsValidated, desktopMode, markAccountsValidated]);
  useEffect(
    () => () => {
      if (recheckTimer.current) clearTimeout(recheckTimer.current);
      recheckTimer.current = null;
    },
    [desktopMode],
  );

  const startLogin = async (platformKey: PlatformKey) => {
    if (startingLogin) return;
    setStartingLogin(true);
    diagnostic("info", "Starting a platform login flow from the accounts page.", { platformKey, desktopMode, accountsReady });
    try {
      const message = await startPlatformLogin(platformKey);
      diagnostic("info", "Opened a platform login window from the accounts page.", { platformKey });
      setNotice({ tone: "success", message: String(message ?? "") });
      setPickerOpen(false);
    } catch (failure) {
      const text = failureMessage(failure);
      diagnostic("error", "Failed to open a platform login window from the accounts page.", { platformKey, error: text });
      setNotice({ tone: "error", message: text || "打开平台登录窗口失败。" });
    } finally {
      setStartingLogin(false);
    }
  };

  const recheck = async (account: ConnectedAccount) => {
    setBusyAccount(account.id);
    try {
      const message = await refreshConnectedAccountStatus(account.id);
      await refreshAccounts();
      setNotice({ tone: "success", message: String(message ?? "") });
    } catch (failure) {
      setNotice({ tone: "error", message: failureMessage(failure) || "校验登录状态失败。" });
    } finally {
      setBusyAccount(null);
    }
  };

  const removing = pendingRemoval != null && busyAccount === pendingRemoval.id;
  const confirmRemoval = async () => {
    const account = pendingRemoval;
    if (!account || busyAccount === account.id) return;
    setBusyAccount(account.id);
    try {
      const message = await removeConnectedAccount(account.id);
      setNotice({ tone: "success", message: String(message ?? "") });
      setPendingRemoval(null);
    } catch (failure) {
      setNotice({ tone: "error", message: failureMessage(failure) || "删除所选账号失败。" });
    } finally {
      setBusyAccount(null);
    }
  };

  const noticeStyle = NOTICE_STYLES[notice.tone];
  const enabledPlatforms = PLATFORM_CATALOG.filter((entry) => entry.enabled);

  return (
    <div className="mx-auto flex max-w-7xl flex-col gap-6 px-8 py-8">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-50 px-3 py-1 text-xs font-medium text-[var(--primary)]">
            <Shield size={14} aria-hidden />
            账号中心
          </span>
          <h1 className="mt-3 text-3xl font-bold tracking-tight text-slate-900">已连接账号</h1>
        </div>
        <button
          type="button"
          onClick={() => setPickerOpen(true)}
          disabled={!desktopMode || loading}
          className="inline-flex items-center gap-2 rounded-2xl bg-gradient-to-r from-[#296654] to-[#1b5948] px-5 py-2.5 text-sm font-semibold text-[#c5ffe9] shadow-sm hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-50"
        >
          <Plus size={18} aria-hidden />
          添加新账号
        </button>
      </header>

      {/* Without a message the box stays in the page, unseen, so that the next one is announced. */}
      <div
        role="status"
        data-tone={notice.tone}
        className={cn(notice.message ? "flex items-start gap-3 rounded-2xl border px-5 py-3.5 text-sm" : "sr-only", noticeStyle.box)}
      >
        {notice.message && <span className="mt-0.5 shrink-0">{noticeStyle.icon}</span>}
        {notice.message && <span>{notice.message}</span>}
      </div>
      {!desktopMode && (
        <p className="rounded-2xl border border-amber-200 bg-amber-50 px-5 py-3 text-sm text-amber-800">
          当前页面在 Web 环境下只显示账号数据视图。媒体账号登录弹窗、Cookie 保存和登录状态校验需要在 Marvento 桌面版里运行。
        </p>
      )}

      <section className="@container overflow-hidden rounded-3xl border border-slate-200 bg-white shadow-sm">
        <div className="border-b border-slate-100 p-4">
          <label className="flex max-w-md items-center gap-2 rounded-2xl border border-slate-200 bg-slate-50 px-3 py-2 text-sm focus-within:border-emerald-300">
            <Search size={16} className="text-slate-400" aria-hidden />
            <input
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder="搜索平台、账号或状态..."
              aria-label="搜索账号"
              className="w-full bg-transparent outline-none placeholder:text-slate-400"
            />
          </label>
        </div>
        {/* One set of rows: a table where the card is wide enough, a card per account where it is not. */}
        <table role="table" className="block w-full text-left text-sm @5xl:table @5xl:table-fixed">
          <thead role="rowgroup" className="sr-only bg-slate-50 text-xs font-medium uppercase tracking-wider text-slate-500 @5xl:not-sr-only @5xl:table-header-group">
            <tr role="row">
              <th role="columnheader" className="px-6 py-3 @5xl:w-56">平台</th>
              <th role="columnheader" className="px-6 py-3">账号</th>
              <th role="columnheader" className="px-6 py-3 @5xl:w-64">状态</th>
              <th role="columnheader" className="px-6 py-3 text-right @5xl:w-44">操作</th>
            </tr>
          </thead>
          <tbody role="rowgroup" className="block divide-y divide-slate-100 @5xl:table-row-group">
            {loading ? (
              <tr role="row" className="block @5xl:table-row">
                <td role="cell" colSpan={4} className="block px-6 py-12 text-center text-slate-500 @5xl:table-cell">
                  <span className="inline-flex items-center gap-2">
                    <LoaderCircle size={16} className="animate-spin" aria-hidden />
                    正在加载已保存的账号数据…
                  </span>
                </td>
              </tr>
            ) : shown.length === 0 ? (
              <tr role="row" className="block @5xl:table-row">
                <td role="cell" colSpan={4} className="block px-6 py-14 text-center @5xl:table-cell">
                  <Inbox size={28} className="mx-auto text-slate-300" aria-hidden />
                  <p className="mt-3 font-medium text-slate-700">还没有连接任何账号</p>
                  <p className="mx-auto mt-1 max-w-md text-xs leading-5 text-slate-500">
                    选择百家号、头条号或知乎并完成登录后，Cookie 快照、独立会话目录和登录状态都会保存到这里。
                  </p>
                </td>
              </tr>
            ) : (
              shown.map((account) => {
                const meta = getPlatformMeta(account.platformKey);
                const busy = busyAccount === account.id;
                const link = webLink(account.loginUrl);
                const mode = account.detectionMode || "本地";
                return (
                  <tr
                    key={account.id}
                    role="row"
                    data-account-id={account.id}
                    className="grid grid-cols-[auto_minmax(0,1fr)_auto] items-center gap-x-5 gap-y-3 px-5 py-4 hover:bg-slate-50/60 @5xl:table-row"
                  >
                    <td role="cell" className="min-w-0 @5xl:px-6 @5xl:py-4">
                      <div className="flex items-center gap-3">
                        <PlatformLogoTile platformKey={account.platformKey} />
                        <div className="min-w-0">
                          <p className="truncate font-medium text-slate-900">{meta.label}</p>
                          <p title={mode} className="truncate text-[11px] uppercase tracking-wider text-slate-400 [font-variant:small-caps]">
                            {mode}
                          </p>
                        </div>
                      </div>
                    </td>
                    <td role="cell" className="min-w-0 @5xl:px-6 @5xl:py-4">
                      <div className="flex items-center gap-3">
                        <Avatar account={account} />
                        <div className="min-w-0">
                          <p title={account.displayName} className="truncate font-medium text-slate-900">
                            {account.displayName}
                          </p>
                          <p className="truncate text-xs text-slate-500">{meta.accountHint}</p>
                        </div>
                      </div>
                    </td>
                    <td role="cell" className="col-span-3 row-start-2 flex min-w-0 items-start gap-3 @5xl:table-cell @5xl:px-6 @5xl:py-4">
                      <StatusBadge status={account.status} />
                      {account.statusMessage && (
                        <p title={account.statusMessage} className="line-clamp-2 min-w-0 text-xs leading-5 text-slate-500 wrap-anywhere @5xl:mt-1.5">
                          {account.statusMessage}
                        </p>
                      )}
                    </td>
                    <td role="cell" className="col-start-3 row-start-1 @5xl:px-6 @5xl:py-4">
                      <div className="flex justify-end gap-1.5">
                        <button
                          type="button"
                          title="刷新登录状态"
                          aria-label="刷新登录状态"
                          disabled={busy || !desktopMode}
                          onClick={() => recheck(account)}
                          className="rounded-xl border border-slate-200 p-2 text-slate-600 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-40"
                        >
                          {busy ? <LoaderCircle size={16} className="animate-spin" aria-hidden /> : <RefreshCw size={16} aria-hidden />}
                        </button>
                        {link ? (
                          <a
                            href={link}
                            target="_blank"
                            rel="noopener noreferrer"
                            referrerPolicy="no-referrer"
                            title="打开平台页面"
                            aria-label="打开平台页面"
                            className="rounded-xl border border-slate-200 p-2 text-slate-600 hover:bg-slate-100"
                          >
                            <ExternalLink size={16} aria-hidden />
                          </a>
                        ) : (
                          <span title="打开平台页面" aria-label="打开平台页面" aria-disabled="true" className="rounded-xl border border-slate-200 p-2 text-slate-300">
                            <ExternalLink size={16} aria-hidden />
                          </span>
                        )}
                        <button
                          type="button"
                          title="删除账号"
                          aria-label="删除账号"
                          disabled={busy || !desktopMode}
                          onClick={() => setPendingRemoval(account)}
                          className="rounded-xl border border-slate-200 p-2 text-slate-600 hover:bg-red-50 hover:text-red-600 disabled:cursor-not-allowed disabled:opacity-40"
                        >
                          <Trash2 size={16} aria-hidden />
                        </button>
                      </div>
                    </td>
                  </tr>
                );
              })
            )}
          </tbody>
        </table>
      </section>

      <div className="flex flex-wrap items-center justify-between gap-3 text-sm text-slate-500">
        <span data-testid="accounts-summary">
          当前显示 {shown.length} 个账号，覆盖 {platformCount(shown)} 个平台
        </span>
        <div className="flex items-center gap-2">
          <button type="button" disabled aria-label="上一页" className="rounded-xl border border-slate-200 p-1.5 disabled:opacity-40">
            <ChevronLeft size={16} aria-hidden />
          </button>
          <span>第 1 页，共 1 页</span>
          <button type="button" disabled aria-label="下一页" className="rounded-xl border border-slate-200 p-1.5 disabled:opacity-40">
            <ChevronRight size={16} aria-hidden />
          </button>
        </div>
      </div>

      <Dialog open={pickerOpen} onClose={() => setPickerOpen(false)} closeOnBackdrop label="选择平台" className={DIALOG_CLASSES}>
            <div className="flex items-center justify-between border-b border-slate-100 bg-slate-50 px-5 py-3">
              <span className="flex gap-1.5" aria-hidden>
                <span className="h-3 w-3 rounded-full bg-red-400" />
                <span className="h-3 w-3 rounded-full bg-amber-400" />
                <span className="h-3 w-3 rounded-full bg-emerald-400" />
              </span>
              <button type="button" onClick={() => setPickerOpen(false)} aria-label="关闭" className="rounded-full p-1.5 text-slate-400 hover:bg-slate-200 hover:text-slate-600">
                <X size={16} aria-hidden />
              </button>
            </div>
            <div className="grid grid-cols-3 gap-3 p-6">
              {enabledPlatforms.map((entry) => (
                <button
                  key={entry.key}
                  type="button"
                  disabled={startingLogin || !desktopMode || loading}
                  onClick={() => startLogin(entry.key as PlatformKey)}
                  className="flex flex-col items-center gap-3 rounded-2xl border border-slate-200 px-4 py-6 text-sm font-medium text-slate-800 hover:border-emerald-300 hover:bg-emerald-50/50 disabled:cursor-not-allowed disabled:opacity-50"
                >
                  <PlatformLogoTile platformKey={entry.key} className="h-12 w-12" />
                  {startingLogin ? <LoaderCircle size={16} className="animate-spin" aria-label="正在打开" /> : entry.label}
                </button>
              ))}
            </div>
      </Dialog>

      <Dialog
        open={pendingRemoval !== null}
        onClose={removing ? undefined : () => setPendingRemoval(null)}
        label="确认删除"
        className={DIALOG_CLASSES}
      >
        {removalShown && (
          <>
            <div className="flex items-start justify-between border-b border-slate-100 px-6 py-4">
              <div>
                <p className="text-xs font-medium uppercase tracking-wider text-red-500">确认删除</p>
                <h2 className="mt-0.5 text-lg font-bold text-slate-900">删除账号 {removalShown.displayName}</h2>
              </div>
              <button
                type="button"
                onClick={() => setPendingRemoval(null)}
                disabled={removing}
                aria-label="关闭"
                className="rounded-full p-1.5 text-slate-400 hover:bg-slate-100 hover:text-slate-600 disabled:opacity-40"
              >
                <X size={16} aria-hidden />
              </button>
            </div>
            <div className="flex flex-col gap-3 px-6 py-5">
              <div className="flex items-start gap-3 rounded-2xl border border-red-200 bg-red-50 px-4 py-3 text-sm leading-6 text-red-700">
                <CircleAlert size={18} className="mt-0.5 shrink-0" aria-hidden />
                确认后会删除该账号的本地列表记录、Cookie 快照、独立会话目录、相关同步日志，以及数据库中的平台账号记录。
              </div>
              <div className="flex items-center gap-3 rounded-2xl border border-slate-200 bg-slate-50 px-4 py-3 text-sm">
                <PlatformLogoTile platformKey={removalShown.platformKey} />
                <span className="font-medium text-slate-700">{getPlatformMeta(removalShown.platformKey).label}</span>
                <span className="text-slate-900">{removalShown.displayName}</span>
              </div>
            </div>
            <div className="flex justify-end gap-2 border-t border-slate-100 px-6 py-4">
              <button
                type="button"
                onClick={() => setPendingRemoval(null)}
                disabled={removing}
                className="rounded-2xl border border-slate-200 px-4 py-2 text-sm font-medium text-slate-700 hover:bg-slate-50 disabled:opacity-40"
              >
                取消
              </button>
              <button
                type="button"
                onClick={confirmRemoval}
                disabled={removing}
                className="inline-flex items-center gap-1.5 rounded-2xl bg-red-600 px-4 py-2 text-sm font-semibold text-white hover:bg-red-700 disabled:opacity-60"
              >
                {removing ? <LoaderCircle size={16} className="animate-spin" aria-hidden /> : <Trash2 size={16} aria-hidden />}
                确认删除
              </button>
            </div>
          </>
        )}
      </Dialog>
    </div>
  );
}
