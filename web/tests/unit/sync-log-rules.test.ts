import { afterEach, describe, expect, it, vi } from "vitest";
import {
  canContinueEditing,
  filterSyncLogs,
  formatSyncTime,
  manualVerificationText,
  needsManualVerification,
  pageButtons,
  pageCount,
  rangeText,
  retryHref,
  rowNumber,
  statusCounters,
} from "@/lib/sync-log-rules";
import type { SyncLogEntry } from "@/lib/types";
import { syncLog } from "../support/fixtures.js";

const entry = (overrides: Partial<SyncLogEntry>) => syncLog(overrides) as SyncLogEntry;

describe("filters", () => {
  const entries = [
    entry({ id: "1", articleTitle: "春天", operation: "publish", status: "success", statusMessage: "完成" }),
    entry({ id: "2", articleTitle: "夏天", operation: "draft", status: "failure", statusMessage: "失败了", platform: "Toutiao", accountDisplayName: "头条作者" }),
    entry({ id: "3", articleTitle: "Autumn", operation: "draft", status: "processing", statusMessage: "" }),
  ];
  it.each([
    { type: "all", search: "", ids: ["1", "2", "3"] },
    { type: "draft", search: "", ids: ["2", "3"] },
    { type: "publish", search: "", ids: ["1"] },
    { type: "all", search: " FAILURE ", ids: ["2"] },
    { type: "all", search: "autumn", ids: ["3"] },
    { type: "all", search: "toutiao", ids: ["2"] },
    { type: "all", search: "头条作者", ids: ["2"] },
    { type: "publish", search: "夏天", ids: [] },
  ] as const)("$type / $search", ({ type, search, ids }) => {
    expect(filterSyncLogs(entries, type, search).map((e) => e.id)).toEqual(ids);
  });

  it("counters count every entry by its exact status word", () => {
    expect(statusCounters([...entries, entry({ status: "syncing" }), entry({ status: "Success" })])).toEqual({ success: 1, processing: 1, failure: 1 });
  });
});

describe("paging", () => {
  it.each([
    { filtered: 0, size: 20, pages: 1 },
    { filtered: 20, size: 20, pages: 1 },
    { filtered: 45, size: 20, pages: 3 },
    { filtered: 45, size: 10, pages: 5 },
    { filtered: 45, size: 50, pages: 1 },
  ])("$filtered entries by $size", ({ filtered, size, pages }) => {
    expect(pageCount(filtered, size)).toBe(pages);
  });

  it.each([
    { page: 1, count: 3, buttons: [1, 2, 3] },
    { page: 2, count: 5, buttons: [1, 2, 3, 4, 5] },
    { page: 3, count: 100, buttons: [1, 2, 3, 4, 5] },
    { page: 4, count: 100, buttons: [2, 3, 4, 5, 6] },
    { page: 50, count: 100, buttons: [48, 49, 50, 51, 52] },
    { page: 98, count: 100, buttons: [96, 97, 98, 99, 100] },
    { page: 99, count: 100, buttons: [96, 97, 98, 99, 100] },
  ])("page $page of $count", ({ page, count, buttons }) => {
    expect(pageButtons(page, count)).toEqual(buttons);
  });

  it.each([
    { page: 3, size: 20, filtered: 45, total: 45, text: "显示 41-45 / 45 条" },
    { page: 1, size: 20, filtered: 45, total: 45, text: "显示 1-20 / 45 条" },
    { page: 1, size: 20, filtered: 0, total: 45, text: "显示 0-0 / 0 条，共 45 条" },
    { page: 1, size: 10, filtered: 3, total: 45, text: "显示 1-3 / 3 条，共 45 条" },
    { page: 1, size: 20, filtered: 0, total: 0, text: "显示 0-0 / 0 条" },
  ])("range $text", ({ page, size, filtered, total, text }) => {
    expect(rangeText(page, size, filtered, total)).toBe(text);
  });

  it("numbers rows with two digits at least", () => {
    expect([1, 9, 10, 100].map(rowNumber)).toEqual(["01", "09", "10", "100"]);
  });
});

describe("the time display", () => {
  afterEach(() => vi.unstubAllEnvs());
  it("splits the zh-CN date and time at the first space", () => {
    const { date, time } = formatSyncTime(1_700_000_000);
    expect(date).toMatch(/^\d{2}\/\d{2}$/);
    expect(time).toMatch(/^\d{2}:\d{2}:\d{2}$/);
    const local = new Date(1_700_000_000_000);
    expect(date).toBe(`${String(local.getMonth() + 1).padStart(2, "0")}/${String(local.getDate()).padStart(2, "0")}`);
    expect(time.slice(0, 2)).toBe(String(local.getHours()).padStart(2, "0"));
  });
});

describe("manual verification and the hand-over", () => {
  it.each([
    { status: "failure", message: "该账号需要验证通过才可发文", box: true },
    { status: "failure", message: "请完成人工验证", box: true },
    { status: "failure", message: "验证通过才可发文", box: true },
    { status: "success", message: "人工验证", box: false },
    { status: "failure", message: "网络错误", box: false },
  ])("$status: $message", ({ status, message, box }) => {
    expect(needsManualVerification(entry({ status, statusMessage: message }))).toBe(box);
  });

  it("names the platform as stored", () => {
    expect(manualVerificationText("Baijiahao")).toBe(
      "这是账号侧限制，不是文章内容错误。请用该账号登录Baijiahao后台，按页面提示完成验证后，再回到 Marvento 重新发布。",
    );
  });

  const draft = { publishRequestId: "r", accountIds: [], title: "t", htmlContent: "", mode: "publish", category: "", tags: [], coverLayout: "single", coverImages: [] };
  it.each([
    { status: "failure", hasRetryDraft: true, retryDraft: null, desktop: true, can: true },
    // In a browser the mirror has no drafts: only an entry mirrored with its draft can be continued.
    { status: "failure", hasRetryDraft: true, retryDraft: null, desktop: false, can: false },
    { status: "failure", hasRetryDraft: undefined, retryDraft: draft, desktop: false, can: true },
    { status: "failure", hasRetryDraft: false, retryDraft: null, desktop: true, can: false },
    { status: "failure", hasRetryDraft: undefined, retryDraft: null, desktop: true, can: false },
    { status: "processing", hasRetryDraft: true, retryDraft: null, desktop: true, can: false },
    { status: "success", hasRetryDraft: true, retryDraft: draft, desktop: true, can: false },
  ])("继续编辑 for $status, hasRetryDraft $hasRetryDraft, desktop $desktop", ({ status, hasRetryDraft, retryDraft, desktop, can }) => {
    expect(canContinueEditing(entry({ status, hasRetryDraft, retryDraft }), desktop)).toBe(can);
  });

  it("encodes the log id in the editor address", () => {
    expect(retryHref("sync-1/2&x")).toBe("/web/editor?retryLogId=sync-1%2F2%26x");
  });
});
