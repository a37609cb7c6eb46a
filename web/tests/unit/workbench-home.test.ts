import { describe, expect, it } from "vitest";
import {
  CHART_WEEKS,
  barHeight,
  chartSummary,
  counterDetails,
  greetingName,
  liveCounters,
  relativeTime,
} from "@/lib/workbench-home";
import { account, syncLog } from "../support/fixtures.js";

describe("relative time of a sync-log entry", () => {
  const now = Date.UTC(2026, 0, 10, 12, 0, 0);
  const ago = (seconds: number) => Math.floor(now / 1000) - seconds;
  it.each([
    ["no time", null, "刚刚"],
    ["zero", 0, "刚刚"],
    ["59 s", ago(59), "刚刚"],
    ["60 s", ago(60), "1 分钟前"],
    ["90 s", ago(90), "1 分钟前"],
    ["59 min 59 s", ago(3599), "59 分钟前"],
    ["1 h", ago(3600), "1 小时前"],
    ["23 h 59 min", ago(86_399), "23 小时前"],
    ["25 h", ago(25 * 3600), "1 天前"],
    ["3 days", ago(3 * 86_400 + 5), "3 天前"],
    ["in the future", ago(-120), "刚刚"],
  ])("%s", (_name, updatedAt, expected) => {
    expect(relativeTime(updatedAt, now)).toBe(expected);
  });
});

describe("weekly chart", () => {
  it("bars are 84 px plus their share of the largest value times 136 px", () => {
    expect(barHeight(96, 96)).toBe(220);
    expect(barHeight(48, 96)).toBe(152);
    expect(barHeight(0, 96)).toBe(84);
    expect(barHeight(5, 0)).toBe(84);
  });

  it.each([
    ["thisWeek", 465, "周五", [84 + (40 / 96) * 136, 84 + (65 / 96) * 136, 84 + (86 / 96) * 136, 84 + (58 / 96) * 136, 220, 84 + (72 / 96) * 136, 84 + (48 / 96) * 136]],
    ["lastWeek", 375, "周五", [84 + (34 / 74) * 136, 84 + (56 / 74) * 136, 84 + (63 / 74) * 136, 84 + (50 / 74) * 136, 220, 84 + (59 / 74) * 136, 84 + (39 / 74) * 136]],
  ] as const)("%s: total %i, peak %s", (week, total, peak, heights) => {
    const summary = chartSummary(CHART_WEEKS[week]);
    expect(summary.total).toBe(total);
    expect(summary.peakDay).toBe(peak);
    summary.heights.forEach((height, i) => expect(height).toBeCloseTo(heights[i], 9));
  });

  it("a tie keeps the first day as the peak", () => {
    const bars = [
      { day: "周一", value: 10, emphasised: false },
      { day: "周二", value: 30, emphasised: false },
      { day: "周三", value: 30, emphasised: false },
    ];
    expect(chartSummary(bars).peakDay).toBe("周二");
  });
});

describe("counters", () => {
  it("live counters count entries, successes, failures and connected accounts", () => {
    const logs = [syncLog({ status: "success" }), syncLog({ status: "failure" }), syncLog({ status: "processing" }), syncLog({ status: "success" })];
    const accounts = [account({ status: "connected" }), account({ status: "expired" })];
    const counters = liveCounters(accounts, logs);
    expect(counters).toEqual({ entries: 4, successes: 2, accounts: 2, connected: 1, failures: 1 });
    expect(counterDetails(counters, true)).toEqual({ entries: "1 条需要人工复核", successes: "1/2 个账号状态正常" });
  });

  it("without accounts the divisor is at least 1", () => {
    expect(counterDetails(liveCounters([], []), true)).toEqual({ entries: "0 条需要人工复核", successes: "0/1 个账号状态正常" });
  });

  it("sample details outside the live mode", () => {
    expect(counterDetails(liveCounters([], []), false)).toEqual({ entries: "本周增长 12%", successes: "覆盖 8 个站点" });
  });
});

describe("greeting name", () => {
  it.each([
    [{ name: "  Ada  ", email: "ada@example.com" }, "Ada"],
    [{ name: "   ", email: "ada@example.com" }, "ada@example.com"],
    [{ name: null, email: "ada@example.com" }, "ada@example.com"],
    [null, "Marvento 用户"],
  ])("%j -> %s", (user, expected) => {
    expect(greetingName(user)).toBe(expected);
  });
});
