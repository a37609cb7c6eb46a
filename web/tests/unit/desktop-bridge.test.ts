import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as bridge from "@/lib/desktop-bridge";
import { installDesktop, removeDesktop } from "./helpers";

type Wrapper = { name: string; run: () => Promise<unknown>; command: string; args: Record<string, unknown>; text: string };

const WRAPPERS: Wrapper[] = [
  { name: "listConnectedAccounts", run: () => bridge.listConnectedAccounts(), command: "list_connected_accounts", args: {}, text: "Account connections are available only inside the desktop app." },
  { name: "setActiveDesktopUser", run: () => bridge.setActiveDesktopUser("u1"), command: "set_active_desktop_user", args: { userId: "u1" }, text: "Desktop user sync is available only inside the desktop app." },
  { name: "listSyncLogs", run: () => bridge.listSyncLogs(), command: "list_sync_logs", args: {}, text: "Sync logs are available only inside the desktop app." },
  { name: "getSyncLogRetryDraft", run: () => bridge.getSyncLogRetryDraft("sync-1"), command: "get_sync_log_retry_draft", args: { logId: "sync-1" }, text: "Retry drafts are available only inside the desktop app." },
  { name: "clearSyncLogs", run: () => bridge.clearSyncLogs(), command: "clear_sync_logs", args: {}, text: "Sync log management is available only inside the desktop app." },
  { name: "listBaijiahaoCategories", run: () => bridge.listBaijiahaoCategories(), command: "list_baijiahao_categories", args: {}, text: "Baijiahao categories are available only inside the desktop app." },
  { name: "startPlatformLogin", run: () => bridge.startPlatformLogin("zhihu"), command: "start_platform_login", args: { platformKey: "zhihu" }, text: "Platform login is available only inside the desktop app." },
  { name: "refreshConnectedAccountStatus", run: () => bridge.refreshConnectedAccountStatus("a1"), command: "refresh_connected_account_status", args: { accountId: "a1" }, text: "Status validation is available only inside the desktop app." },
  { name: "removeConnectedAccount", run: () => bridge.removeConnectedAccount("a1"), command: "remove_connected_account", args: { accountId: "a1" }, text: "Account removal is available only inside the desktop app." },
  {
    name: "publishContentToConnectedAccounts",
    run: () => bridge.publishContentToConnectedAccounts({ accountIds: ["a1"], title: "t", htmlContent: "<p>x</p>", mode: "publish", category: "", tags: [], coverLayout: "single", coverImages: [] }),
    command: "publish_content_to_connected_accounts",
    args: { payload: { accountIds: ["a1"], title: "t", htmlContent: "<p>x</p>", mode: "publish", category: "", tags: [], coverLayout: "single", coverImages: [] } },
    text: "Publishing is available only inside the desktop app.",
  },
  { name: "getDesktopRuntimeDiagnostics", run: () => bridge.getDesktopRuntimeDiagnostics(), command: "get_desktop_runtime_diagnostics", args: {}, text: "Desktop diagnostics are available only inside the desktop app." },
];

afterEach(() => {
  removeDesktop();
  window.localStorage.clear();
});

describe("outside the desktop", () => {
  it.each(WRAPPERS)("$name rejects with its English text and sends nothing", async ({ run, text }) => {
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    const failure = await run().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it("logs nowhere and listens to nothing, without failing", async () => {
    await expect(bridge.recordFrontendDiagnostic({ category: "c", level: "info", message: "m", context: {} })).resolves.toBeUndefined();
    const unlisten = await bridge.onAccountsUpdated(() => {});
    expect(() => unlisten()).not.toThrow();
    expect(typeof (await bridge.onSyncLogsUpdated(() => {}))).toBe("function");
  });
});

describe("in the desktop", () => {
  it.each(WRAPPERS)("$name invokes $command with its argument object", async ({ run, command, args }) => {
    const standIn = installDesktop({ failures: { [command]: "boom" } });
    await run().catch(() => {});
    expect(standIn.calls).toEqual([{ command, args }]);
  });

  it("passes a failed command's text through as a plain string", async () => {
    installDesktop();
    const failure = await bridge.clearSyncLogs().catch((e: unknown) => e);
    expect(failure).toBe("请先登录 Marvento 账号，再管理媒体账号。");
    expect(failure).not.toBeInstanceOf(Error);
  });

  it("returns the command's answer unchanged", async () => {
    installDesktop({ users: { u1: { accounts: [{ id: "a1", displayName: "甲" }] } } });
    await bridge.setActiveDesktopUser("u1");
    expect(await bridge.listConnectedAccounts()).toEqual([{ id: "a1", displayName: "甲", userId: "u1" }]);
    expect(await bridge.removeConnectedAccount("a1")).toBe("已删除账号 甲。");
  });

  it("lets a refused diagnostic fail", async () => {
    installDesktop();
    await expect(bridge.recordFrontendDiagnostic({ category: "c", level: "info", message: " ", context: {} })).rejects.toBe(
      "The diagnostic message cannot be empty.",
    );
  });

  it("delivers event payloads and removes the registration", async () => {
    const standIn = installDesktop();
    const seen: unknown[] = [];
    const unlisten = await bridge.onAccountsUpdated((list) => seen.push(list));
    standIn.emit("accounts-updated", [{ id: "a1" }]);
    standIn.emit("sync-logs-updated", [{ id: "s1" }]);
    await new Promise((r) => setTimeout(r, 5));
    unlisten();
    standIn.emit("accounts-updated", [{ id: "a2" }]);
    await new Promise((r) => setTimeout(r, 5));
    expect(seen).toEqual([[{ id: "a1" }]]);
  });

  it("detects the bridge at each call", async () => {
    await expect(bridge.listSyncLogs()).rejects.toThrow("Sync logs are available only inside the desktop app.");
    expect(bridge.isDesktopApp()).toBe(false);
    installDesktop();
    expect(bridge.isDesktopApp()).toBe(true);
    await expect(bridge.listSyncLogs()).resolves.toEqual([]);
  });
});

describe("openExternalUrl", () => {
  it("refuses blank addresses and schemes other than http, https, mailto and tel", async () => {
    const standIn = installDesktop();
    await expect(bridge.openExternalUrl("   ")).rejects.toThrow("External URL is required.");
    for (const url of ["javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "app://localhost/web"]) {
      await expect(bridge.openExternalUrl(url)).rejects.toThrow("External URL must use http, https, mailto or tel.");
    }
    expect(standIn.calls).toEqual([]);
  });

  it("hands the trimmed address to the desktop opener", async () => {
    const standIn = installDesktop();
    for (const url of ["  https://example.com/a  ", "mailto:me@example.com", "tel:+8610000"]) await bridge.openExternalUrl(url);
    expect(standIn.state.opened).toEqual(["https://example.com/a", "mailto:me@example.com", "tel:+8610000"]);
  });

  it("opens one new tab in a browser and leaves the page where it is", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const before = window.location.href;
    await bridge.openExternalUrl(" https://example.com/x ");
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith("https://example.com/x", "_blank", "noopener,noreferrer");
    expect(window.location.href).toBe(before);
  });
});

describe("retry drafts", () => {
  const draft = { publishRequestId: "r", accountIds: ["a"], title: "t", htmlContent: "h", mode: "publish", category: "", tags: [], coverLayout: "single", coverImages: [] };

  it("saves, replaces, reads and removes by sync-log id", () => {
    expect(bridge.readRetryDraft("sync-1")).toBeNull();
    bridge.saveRetryDraft("sync-1", draft);
    bridge.saveRetryDraft("sync-1", { ...draft, title: "second" });
    expect(window.localStorage.getItem("marvento:retry-draft:sync-1")).toBe(JSON.stringify({ ...draft, title: "second" }));
    expect(bridge.readRetryDraft("sync-1")?.title).toBe("second");
    bridge.removeRetryDraft("sync-1");
    expect(bridge.readRetryDraft("sync-1")).toBeNull();
  });

  it.each(["", "{"])("reads %j as no draft", (value) => {
    window.localStorage.setItem("marvento:retry-draft:sync-2", value);
    expect(bridge.readRetryDraft("sync-2")).toBeNull();
  });

  it("lets storage errors reach the caller", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => bridge.saveRetryDraft("sync-3", draft)).toThrow("quota");
  });
});
