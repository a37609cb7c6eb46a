// The figures of the workbench home: greeting name, counters (live or sample), relative times
// of sync-log entries and the weekly chart.
import type { ConnectedAccount, SyncLogEntry } from "./types";

export type ChartWeek = "thisWeek" | "lastWeek";
export type ChartBar = { day: string; value: number; emphasised: boolean };

export const CHART_WEEKS: Record<ChartWeek, readonly ChartBar[]> = {
  thisWeek: [
    { day: "周一", value: 40, emphasised: false },
    { day: "周二", value: 65, emphasised: false },
    { day: "周三", value: 86, emphasised: true },
    { day: "周四", value: 58, emphasised: false },
    { day: "周五", value: 96, emphasised: false },
    { day: "周六", value: 72, emphasised: false },
    { day: "周日", value: 48, emphasised: false },
  ],
  lastWeek: [
    { day: "周一", value: 34, emphasised: false },
    { day: "周二", value: 56, emphasised: false },
    { day: "周三", value: 63, emphasised: true },
    { day: "周四", value: 50, emphasised: false },
    { day: "周五", value: 74, emphasised: false },
    { day: "周六", value: 59, emphasised: false },
    { day: "周日", value: 39, emphasised: false },
  ],
};

export const CHART_TRENDS: Record<ChartWeek, string> = {
  thisWeek: "较上周提升 18%",
  lastWeek: "作为上周基线参考",
};

const BAR_BASE_PX = 84;
const BAR_RANGE_PX = 136;

/** 84 px plus the value's share of the week's largest value times 136 px. */
export function barHeight(value: number, largest: number): number {
  if (largest <= 0) return BAR_BASE_PX;
  return BAR_BASE_PX + (value / largest) * BAR_RANGE_PX;
}

export type ChartSummary = { total: number; peakDay: string; heights: number[] };

export function chartSummary(bars: readonly ChartBar[]): ChartSummary {
  let total = 0;
  let peak = bars[0];
  for (const bar of bars) {
    total += bar.value;
    if (bar.value > peak.value) peak = bar;
  }
  const largest = peak?.value ?? 0;
  return { total, peakDay: peak?.day ?? "", heights: bars.map((bar) => barHeight(bar.value, largest)) };
}

export function greetingName(user: { name?: string | null; email?: string | null } | null | undefined): string {
  const name = user?.name?.trim();
  if (name) return name;
  if (user?.email) return user.email;
  return "Marvento 用户";
}

export type Counters = { entries: number; successes: number; accounts: number; connected: number; failures: number };

export const SAMPLE_COUNTERS: Counters = { entries: 1284, successes: 942, accounts: 8, connected: 6, failures: 2 };

export function liveCounters(accounts: readonly ConnectedAccount[], syncLogs: readonly SyncLogEntry[]): Counters {
  return {
    entries: syncLogs.length,
    successes: syncLogs.filter((entry) => entry.status === "success").length,
    accounts: accounts.length,
    connected: accounts.filter((account) => account.status === "connected").length,
    failures: syncLogs.filter((entry) => entry.status === "failure").length,
  };
}

export function counterDetails(counters: Counters, live: boolean): { entries: string; successes: string } {
  if (!live) return { entries: "本周增长 12%", successes: "覆盖 8 个站点" };
  return {
    entries: `${counters.failures} 条需要人工复核`,
    successes: `${counters.connected}/${Math.max(counters.accounts, 1)} 个账号状态正常`,
  };
}

/** "刚刚", "N 分钟前", "N 小时前" or "N 天前" for a record time in Unix seconds. */
export function relativeTime(updatedAtSeconds: number | null | undefined, nowMs: number): string {
  if (!updatedAtSeconds) return "刚刚";
  const elapsed = nowMs - updatedAtSeconds * 1000;
  if (elapsed < 60_000) return "刚刚";
  if (elapsed < 3_600_000) return `${Math.max(1, Math.floor(elapsed / 60_000))} 分钟前`;
  if (elapsed < 86_400_000) return `${Math.max(1, Math.floor(elapsed / 3_600_000))} 小时前`;
  return `${Math.max(1, Math.floor(elapsed / 86_400_000))} 天前`;
}
