// The sync-log page's rules: filtering, paging, the time display and the counters.
import type { SyncLogEntry } from "./types";

export type TypeFilter = "all" | "publish" | "draft";
export const PAGE_SIZES = [10, 20, 50] as const;

export function filterSyncLogs(entries: readonly SyncLogEntry[], type: TypeFilter, search: string): SyncLogEntry[] {
  const needle = search.trim().toLowerCase();
  return entries.filter((entry) => {
    if (type !== "all" && entry.operation !== type) return false;
    if (!needle) return true;
    const haystack = [entry.articleTitle, entry.platform, entry.accountDisplayName, entry.status, entry.statusMessage]
      .join(" ")
      .toLowerCase();
    return haystack.includes(needle);
  });
}

export function pageCount(filteredCount: number, pageSize: number): number {
  return Math.max(1, Math.ceil(filteredCount / pageSize));
}

/** The page buttons: at most five, around the page shown. */
export function pageButtons(page: number, count: number): number[] {
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  if (count <= 5) return range(1, count);
  if (page <= 3) return range(1, 5);
  if (page >= count - 2) return range(count - 4, count);
  return range(page - 2, page + 2);
}

export function rangeText(page: number, pageSize: number, filteredCount: number, totalCount: number): string {
  const first = filteredCount === 0 ? 0 : (page - 1) * pageSize + 1;
  const last = filteredCount === 0 ? 0 : Math.min(filteredCount, page * pageSize);
  const base = `显示 ${first}-${last} / ${filteredCount} 条`;
  return filteredCount === totalCount ? base : `${base}，共 ${totalCount} 条`;
}

export function rowNumber(position: number): string {
  return String(position).padStart(2, "0");
}

/** The entry's time as the date line and the time line, in the browser's time zone. */
export function formatSyncTime(seconds: number): { date: string; time: string } {
  const text = new Date(seconds * 1000).toLocaleString("zh-CN", {
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  });
  const space = text.indexOf(" ");
  return space < 0 ? { date: text, time: "" } : { date: text.slice(0, space), time: text.slice(space + 1) };
}

export function statusCounters(entries: readonly SyncLogEntry[]) {
  const count = (status: string) => entries.filter((entry) => entry.status === status).length;
  return { success: count("success"), processing: count("processing"), failure: count("failure") };
}

const MANUAL_VERIFICATION_HINTS = ["需要验证通过才可发文", "验证通过才可发文", "人工验证"];

export function needsManualVerification(entry: SyncLogEntry): boolean {
  return entry.status === "failure" && MANUAL_VERIFICATION_HINTS.some((hint) => (entry.statusMessage ?? "").includes(hint));
}

export function manualVerificationText(platform: string): string {
  return `这是账号侧限制，不是文章内容错误。请用该账号登录${platform}后台，按页面提示完成验证后，再回到 Marvento 重新发布。`;
}

/**
 * A failed entry with a draft at hand: one the desktop lists as having one (its draft is fetched
 * from there), or one mirrored by an earlier version that still carries it.
 */
export function canContinueEditing(entry: SyncLogEntry, desktop: boolean): boolean {
  return entry.status === "failure" && ((desktop && entry.hasRetryDraft === true) || entry.retryDraft != null);
}

export function retryHref(logId: string): string {
  return `/web/editor?retryLogId=${encodeURIComponent(logId)}`;
}
