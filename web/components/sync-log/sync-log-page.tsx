"use client";
import {
  ChevronLeft,
  ChevronRight,
  CircleCheck,
  Inbox,
  LoaderCircle,
  PenLine,
  RefreshCw,
  ScrollText,
  Search,
  Send,
  ShieldAlert,
  Trash2,
  TriangleAlert,
} from "lucide-react";
import { useRouter } from "next/navigation";
import { useEffect, useMemo, useState } from "react";
import { PlatformLogoTile } from "@/components/platform-logo-tile";
import { cn } from "@/lib/cn";
import { clearSyncLogs, getSyncLogRetryDraft, saveRetryDraft } from "@/lib/desktop-bridge";
import { failureMessage } from "@/lib/errors";
import { pushRoute } from "@/lib/navigation";
import { takePublishAnswer } from "@/lib/publish-answer";
import { getPlatformMeta } from "@/lib/platform-catalog";
import { usePlatformMedia } from "@/lib/platform-media-store";
import {
  canContinueEditing,
  filterSyncLogs,
  formatSyncTime,
  manualVerificationText,
  needsManualVerification,
  pageButtons,
  pageCount,
  PAGE_SIZES,
  rangeText,
  retryHref,
  rowNumber,
  statusCounters,
  type TypeFilter,
} from "@/lib/sync-log-rules";
import type { RetryDraftPayload, SyncLogEntry } from "@/lib/types";

const INITIAL_SUBTITLE = "这里展示当前桌面用户的媒体发布回执与错误回传。";
// A failed job's article travels to the editor through local storage, where its covers may
// not fit.
export const RETRY_DRAFT_TOO_LARGE = "该任务的文章内容（含封面图片）超出浏览器本地存储空间，无法带回编辑器继续编辑。";

function isQuotaError(failure: unknown): boolean {
  return failure instanceof DOMException && (failure.name === "QuotaExceededError" || failure.code === 22);
}

function StatusBadge({ status }: { status: string }) {
  if (status === "success") {
    return (
      <span className="inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded-full bg-emerald-50 px-2.5 py-1 text-xs font-medium text-emerald-700 ring-1 ring-emerald-200">
        <CircleCheck size={13} aria-hidden />
        成功
      </span>
    );
  }
  if (status === "processing") {
    return (
      <span className="inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded-full bg-teal-50 px-2.5 py-1 text-xs font-medium text-teal-700 ring-1 ring-teal-200">
        <RefreshCw size={13} className="animate-spin" aria-hidden />
        进行中
      </span>
    );
  }
  return (
    <span className="inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded-full bg-rose-50 px-2.5 py-1 text-xs font-medium text-rose-700 ring-1 ring-rose-200">
      <ShieldAlert size={13} aria-hidden />
      失败
    </span>
  );
}

function CounterTile({ label, value, className }: { label: string; value: number; className: string }) {
  return (
    <div className={cn("min-w-[7rem] rounded-2xl border bg-white px-5 py-3 shadow-sm", className)}>
      <p className="text-xs font-medium">{label}</p>
      <p className="mt-1 text-2xl font-bold tabular-nums text-slate-900">{value}</p>
    </div>
  );
}

export function SyncLogPage() {
  const router = useRouter();
  const { desktopMode, syncLogs, syncLogsError, syncLogsReady, refreshSyncLogs } = usePlatformMedia();
  const [search, setSearch] = useState("");
  const [typeFilter, setTypeFilter] = useState<TypeFilter>("all");
  const [pageSize, setPageSize] = useState<number>(20);
  const [page, setPage] = useState(1);
  const [clearing, setClearing] = useState(false);
  const [subtitle, setSubtitle] = useState(INITIAL_SUBTITLE);
  const [opening, setOpening] = useState<string | null>(null);
  // What the publish that led here answered: the jobs it started and every platform that
  // started none, which has no entry below.
  const [publishAnswer, setPublishAnswer] = useState<string | null>(null);

  const loading = desktopMode && !syncLogsReady;
  const filtered = useMemo(() => filterSyncLogs(syncLogs, typeFilter, search), [syncLogs, typeFilter, search]);
  const pages = pageCount(filtered.length, pageSize);
  const shownPage = Math.min(page, pages);
  const rows = filtered.slice((shownPage - 1) * pageSize, shownPage * pageSize);
  const counters = useMemo(() => statusCounters(syncLogs), [syncLogs]);

  useEffect(() => {
    if (page > pages) setPage(pages);
  }, [page, pages]);

  useEffect(() => {
    const answer = takePublishAnswer();
    if (answer) setPublishAnswer(answer);
  }, []);

  useEffect(() => {
    if (!desktopMode) setSubtitle("同步日志仅在 Marvento 桌面版中可用。");
    else if (syncLogsError) setSubtitle(syncLogsError);
    else if (syncLogs.length > 0) setSubtitle(syncLogs[0].statusMessage);
  }, [desktopMode, syncLogs, syncLogsError]);

  const refresh = async () => {
    if (!desktopMode) return;
    try {
      const list = await refreshSyncLogs();
      setSubtitle(list.length > 0 ? "同步日志已刷新。" : "当前没有可显示的同步日志。");
    } catch (failure) {
      setSubtitle(failureMessage(failure) || "刷新同步日志失败。");
    }
  };

  const clear = async () => {
    if (!desktopMode) return;
    setClearing(true);
    try {
      setSubtitle(String((await clearSyncLogs()) ?? ""));
    } catch (failure) {
      setSubtitle(failureMessage(failure) || "清空同步日志失败。");
    } finally {
      setClearing(false);
    }
  };

  // The list carries no drafts: the entry's whole draft, covers included, is fetched when asked for.
  const continueEditing = async (entry: SyncLogEntry) => {
    if (opening) return;
    setOpening(entry.id);
    try {
      let draft: RetryDraftPayload;
      try {
        draft = entry.retryDraft ?? (await getSyncLogRetryDraft(entry.id));
      } catch (failure) {
        setSubtitle(failureMessage(failure) || "读取该任务的文章内容失败。");
        return;
      }
      try {
        saveRetryDraft(entry.id, draft);
      } catch (failure) {
        setSubtitle(isQuotaError(failure) ? RETRY_DRAFT_TOO_LARGE : failureMessage(failure) || RETRY_DRAFT_TOO_LARGE);
        return;
      }
      pushRoute(router, retryHref(entry.id));
    } finally {
      setOpening(null);
    }
  };

  const changeFilter = <T,>(set: (value: T) => void) => (value: T) => {
    set(value);
    setPage(1);
  };

  const firstIndex = (shownPage - 1) * pageSize;

  return (
    <div className="mx-auto flex max-w-7xl flex-col gap-6 px-8 py-8">
      <header className="flex flex-wrap items-end justify-between gap-6">
        <div className="min-w-0 flex-1">
          <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-50 px-3 py-1 text-xs font-medium text-[var(--primary)]">
            <ScrollText size={14} aria-hidden />
            发布记录
          </span>
          <h1 className="mt-3 text-3xl font-bold tracking-tight text-slate-900">同步日志</h1>
          <p data-testid="sync-log-subtitle" className="mt-2 max-w-2xl text-sm text-slate-500">
            {subtitle}
          </p>
        </div>
        <div className="flex gap-3">
          <CounterTile label="成功" value={counters.success} className="border-emerald-100 text-emerald-700" />
          <CounterTile label="进行中" value={counters.processing} className="border-teal-100 text-teal-700" />
          <CounterTile label="失败" value={counters.failure} className="border-rose-100 text-rose-700" />
        </div>
      </header>

      {publishAnswer && (
        <div
          role="status"
          data-testid="sync-log-publish-answer"
          className="flex items-start gap-3 rounded-2xl border border-slate-200 bg-white px-4 py-3 text-sm text-slate-700 shadow-sm"
        >
          <Send size={16} className="mt-0.5 shrink-0 text-[var(--primary)]" aria-hidden />
          <p className="min-w-0 flex-1 break-words">{publishAnswer}</p>
          <button
            type="button"
            onClick={() => setPublishAnswer(null)}
            className="shrink-0 rounded-full px-2 text-xs font-medium text-slate-500 hover:text-slate-800 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-[var(--primary)]"
          >
            关闭
          </button>
        </div>
      )}

      <section className="@container overflow-hidden rounded-3xl border border-slate-200 bg-white shadow-sm">
        <div className="flex flex-wrap items-center gap-3 border-b border-slate-100 p-4">
          <label className="flex min-w-[16rem] flex-1 items-center gap-2 rounded-2xl border border-slate-200 bg-slate-50 px-3 py-2 text-sm focus-within:border-emerald-300">
            <Search size={16} className="text-slate-400" aria-hidden />
            <input
              value={search}
              onChange={(event) => changeFilter(setSearch)(event.target.value)}
              placeholder="搜索文章标题、平台、账号或状态..."
              aria-label="搜索日志"
              className="w-full bg-transparent outline-none placeholder:text-slate-400"
            />
          </label>
          <label className="flex items-center gap-2 text-sm text-slate-600">
            类型
            <select
              value={typeFilter}
              onChange={(event) => changeFilter(setTypeFilter)(event.target.value as TypeFilter)}
              className="rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm outline-none focus:border-emerald-400"
            >
              <option value="all">全部</option>
              <option value="publish">发布</option>
              <option value="draft">草稿</option>
            </select>
          </label>
          <button
            type="button"
            onClick={clear}
            disabled={clearing || loading || syncLogs.length === 0}
            className="inline-flex items-center gap-1.5 rounded-2xl border border-slate-200 px-4 py-2 text-sm font-medium text-slate-700 hover:bg-red-50 hover:text-red-600 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent disabled:hover:text-slate-700"
          >
            {clearing ? <LoaderCircle size={16} className="animate-spin" aria-hidden /> : <Trash2 size={16} aria-hidden />}
            清空日志
          </button>
          <button
            type="button"
            onClick={refresh}
            className="inline-flex items-center gap-1.5 rounded-2xl bg-gradient-to-r from-[#296654] to-[#1b5948] px-4 py-2 text-sm font-semibold text-[#c5ffe9] shadow-sm hover:brightness-110"
          >
            <RefreshCw size={16} className={cn(loading && "animate-spin")} aria-hidden />
            刷新日志
          </button>
        </div>

        {/* One set of rows: a table where the card is wide enough, a card per entry where it is not. */}
        <table role="table" className="block w-full text-left text-sm @5xl:table @5xl:table-fixed">
          <thead role="rowgroup" className="sr-only whitespace-nowrap bg-slate-50 text-xs font-medium uppercase tracking-wider text-slate-500 @5xl:not-sr-only @5xl:table-header-group">
            <tr role="row">
              <th role="columnheader" className="w-12 px-3 py-3">#</th>
              <th role="columnheader" className="px-3 py-3">内容</th>
              <th role="columnheader" className="w-20 px-3 py-3">类型</th>
              <th role="columnheader" className="w-64 px-3 py-3">发布账号</th>
              <th role="columnheader" className="w-24 px-3 py-3">时间</th>
              <th role="columnheader" className="w-28 px-3 py-3">状态</th>
              <th role="columnheader" className="w-32 px-3 py-3 text-right">操作</th>
            </tr>
          </thead>
          <tbody role="rowgroup" className="block divide-y divide-slate-100 @5xl:table-row-group">
            {!loading && filtered.length === 0 && (
              <tr role="row" className="block @5xl:table-row">
                <td role="cell" colSpan={7} className="block px-6 py-14 text-center @5xl:table-cell">
                  <Inbox size={28} className="mx-auto text-slate-300" aria-hidden />
                  <p className="mx-auto mt-3 max-w-lg text-sm leading-6 text-slate-500">
                    {syncLogs.length === 0
                      ? "还没有发布日志。去创作页勾选账号并点击发布后，这里会显示当前桌面用户的真实回执。"
                      : "没有匹配到搜索或筛选结果。"}
                  </p>
                </td>
              </tr>
            )}
            {rows.map((entry, index) => {
              const meta = getPlatformMeta(entry.platformKey);
              const time = formatSyncTime(entry.updatedAt);
              return (
                <tr
                  key={entry.id}
                  role="row"
                  data-log-id={entry.id}
                  className="grid grid-cols-[2rem_3rem_minmax(0,1fr)_6rem_6rem] items-center gap-x-4 gap-y-3 px-5 py-4 hover:bg-slate-50/60 @5xl:table-row @5xl:align-top"
                >
                  <td role="cell" className="row-span-2 self-start pt-0.5 font-mono text-xs text-slate-400 @5xl:px-3 @5xl:py-4">
                    {rowNumber(firstIndex + index + 1)}
                  </td>
                  <td role="cell" className="col-span-3 col-start-2 row-start-1 min-w-0 @5xl:px-3 @5xl:py-4">
                    <p title={entry.articleTitle} className="line-clamp-2 font-medium text-slate-900 wrap-anywhere">
                      {entry.articleTitle}
                    </p>
                    {entry.statusMessage && (
                      <p title={entry.statusMessage} className="mt-1 line-clamp-2 text-xs leading-5 text-slate-500 wrap-anywhere">
                        {entry.statusMessage}
                      </p>
                    )}
                    {needsManualVerification(entry) && (
                      <div className="mt-2 flex gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-xs leading-5 text-amber-800">
                        <TriangleAlert size={14} className="mt-0.5 shrink-0" aria-hidden />
                        <div>
                          <p className="font-semibold">账号需要人工验证</p>
                          <p>{manualVerificationText(entry.platform)}</p>
                        </div>
                      </div>
                    )}
                  </td>
                  <td role="cell" className="col-start-2 row-start-2 @5xl:px-3 @5xl:py-4">
                    <span className="inline-block whitespace-nowrap rounded-full bg-slate-100 px-2.5 py-1 text-xs text-slate-600">{entry.operation === "draft" ? "草稿" : "发布"}</span>
                  </td>
                  <td role="cell" className="col-start-3 row-start-2 min-w-0 @5xl:px-3 @5xl:py-4">
                    <div className="flex items-center gap-2.5">
                      <PlatformLogoTile platformKey={entry.platformKey} round />
                      <div className="min-w-0">
                        <p title={entry.accountDisplayName} className="truncate font-medium text-slate-900">
                          {entry.accountDisplayName}
                        </p>
                        <p className="truncate text-xs text-slate-500">{meta.label}</p>
                      </div>
                    </div>
                  </td>
                  <td role="cell" className="col-start-4 row-start-2 flex gap-1.5 whitespace-nowrap text-xs tabular-nums text-slate-600 @5xl:table-cell @5xl:px-3 @5xl:py-4">
                    <p>{time.date}</p>
                    <p className="text-slate-400">{time.time}</p>
                  </td>
                  <td role="cell" className="col-start-5 row-start-1 self-start justify-self-end @5xl:px-3 @5xl:py-4">
                    <StatusBadge status={entry.status} />
                  </td>
                  <td role="cell" className="col-start-5 row-start-2 justify-self-end text-right @5xl:px-3 @5xl:py-4">
                    {canContinueEditing(entry, desktopMode) ? (
                      <button
                        type="button"
                        onClick={() => void continueEditing(entry)}
                        disabled={opening !== null}
                        className="inline-flex items-center gap-1 whitespace-nowrap rounded-xl border border-emerald-200 bg-emerald-50 px-3 py-1.5 text-xs font-medium text-[var(--primary)] hover:bg-emerald-100 disabled:cursor-wait disabled:opacity-60"
                      >
                        {opening === entry.id ? (
                          <LoaderCircle size={13} className="animate-spin" aria-hidden />
                        ) : (
                          <PenLine size={13} aria-hidden />
                        )}
                        继续编辑
                      </button>
                    ) : (
                      <span className="whitespace-nowrap text-xs text-slate-400">详情</span>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {loading && (
          <p className="flex items-center justify-center gap-2 border-t border-slate-100 px-6 py-4 text-sm text-slate-500">
            <LoaderCircle size={16} className="animate-spin" aria-hidden />
            正在加载桌面日志
          </p>
        )}
      </section>

      <footer className="flex flex-wrap items-center justify-between gap-4 text-sm text-slate-500">
        <div className="flex items-center gap-4">
          <label className="flex items-center gap-2">
            每页显示
            <select
              value={pageSize}
              onChange={(event) => changeFilter(setPageSize)(Number(event.target.value))}
              className="rounded-xl border border-slate-200 bg-white px-2.5 py-1.5 text-sm outline-none"
            >
              {PAGE_SIZES.map((size) => (
                <option key={size} value={size}>
                  {size} 条
                </option>
              ))}
            </select>
          </label>
          <span data-testid="sync-log-range">{rangeText(shownPage, pageSize, filtered.length, syncLogs.length)}</span>
        </div>
        <nav aria-label="分页" className="flex items-center gap-1.5">
          <button
            type="button"
            aria-label="上一页"
            disabled={shownPage <= 1}
            onClick={() => setPage(shownPage - 1)}
            className="rounded-xl border border-slate-200 bg-white p-1.5 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <ChevronLeft size={16} aria-hidden />
          </button>
          {pageButtons(shownPage, pages).map((number) => (
            <button
              key={number}
              type="button"
              aria-current={number === shownPage ? "page" : undefined}
              onClick={() => setPage(number)}
              className={cn(
                "min-w-[2rem] rounded-xl border px-2.5 py-1 text-sm tabular-nums",
                number === shownPage ? "border-[var(--primary)] bg-[var(--primary)] text-white" : "border-slate-200 bg-white hover:bg-slate-50",
              )}
            >
              {number}
            </button>
          ))}
          <button
            type="button"
            aria-label="下一页"
            disabled={shownPage >= pages}
            onClick={() => setPage(shownPage + 1)}
            className="rounded-xl border border-slate-200 bg-white p-1.5 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <ChevronRight size={16} aria-hidden />
          </button>
        </nav>
      </footer>
    </div>
  );
}
