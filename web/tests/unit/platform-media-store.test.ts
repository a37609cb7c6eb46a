import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { account, syncLog } from "../support/fixtures.js";
import { fakeFetch, installDesktop, removeDesktop, settle, type MirrorRequest } from "./helpers";

type Store = typeof import("@/lib/platform-media-store");

async function freshStore(): Promise<Store> {
  vi.resetModules();
  return import("@/lib/platform-media-store");
}

const ACCOUNTS = "/api/platform-media/accounts";
const SYNC_LOGS = "/api/platform-media/sync-logs";
const puts = (requests: MirrorRequest[], path: string) => requests.filter((r) => r.method === "PUT" && r.path === path);

// The mirror as a well-behaved service: stores what is PUT, per path, and answers with it.
function echoMirror(overrides: (r: MirrorRequest, i: number) => ReturnType<Parameters<typeof fakeFetch>[0]> | undefined = () => undefined) {
  const stored: Record<string, unknown> = {};
  return fakeFetch((request, index) => {
    const override = overrides(request, index);
    if (override !== undefined) return override;
    if (request.method === "PUT") stored[request.path] = request.body;
    return { status: 200, body: stored[request.path] ?? [] };
  });
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  removeDesktop();
});

describe("platformMediaRequest", () => {
  const cases = [
    { reply: { status: 500, raw: '{"error":"db down"}' }, message: "线上服务暂时不可用，稍后再试。", status: 500, retryable: true },
    { reply: { status: 502 }, message: "线上服务暂时不可用，稍后再试。", status: 502, retryable: true },
    { reply: { status: 503 }, message: "线上服务暂时不可用，稍后再试。", status: 503, retryable: true },
    { reply: { status: 504 }, message: "线上服务暂时不可用，稍后再试。", status: 504, retryable: true },
    { reply: { status: 400, body: { error: "  列表格式不对  " } }, message: "列表格式不对", status: 400, retryable: false },
    { reply: { status: 400, body: { error: "   " } }, message: "Request failed with HTTP 400.", status: 400, retryable: false },
    { reply: { status: 401, raw: "" }, message: "Request failed with HTTP 401.", status: 401, retryable: false },
    { reply: { status: 403, body: ["not", "an object"] }, message: "Request failed with HTTP 403.", status: 403, retryable: false },
    { reply: "network-error" as const, message: "线上服务暂时不可达，稍后再试。", status: null, retryable: true },
  ];
  it.each(cases)("$message ($status)", async ({ reply, message, status, retryable }) => {
    const store = await freshStore();
    fakeFetch(() => reply);
    const failure = (await store.platformMediaRequest(ACCOUNTS).catch((e: unknown) => e)) as InstanceType<Store["PlatformMediaApiError"]>;
    expect(failure).toBeInstanceOf(store.PlatformMediaApiError);
    expect(failure.name).toBe("PlatformMediaApiError");
    expect([failure.message, failure.status, failure.retryable]).toEqual([message, status, retryable]);
    expect(store.isRetryableMirrorError(failure)).toBe(retryable);
  });

  it("sends credentials, bypasses the cache and labels JSON bodies", async () => {
    const store = await freshStore();
    const { requests } = fakeFetch(() => ({ body: [1] }));
    expect(await store.platformMediaRequest(SYNC_LOGS, "PUT", [1])).toEqual([1]);
    expect(requests[0].init).toMatchObject({ method: "PUT", credentials: "include", cache: "no-store", headers: { "Content-Type": "application/json" } });
  });

  it("fails with the parser's error on a success body that is not JSON", async () => {
    const store = await freshStore();
    fakeFetch(() => ({ raw: "<html>" }));
    await expect(store.platformMediaRequest(ACCOUNTS)).rejects.toBeInstanceOf(SyntaxError);
  });

  it.each([
    ["TypeError: Failed to fetch", true],
    ["connect ECONNREFUSED 127.0.0.1", true],
    ["Request timed out", true],
    ["503 Service Unavailable", true],
    ["请先登录 Marvento 账号，再管理媒体账号。", false],
  ])("other failures: %j retryable %s", async (text, expected) => {
    const store = await freshStore();
    expect(store.isRetryableMirrorError(text)).toBe(expected);
    expect(store.isRetryableMirrorError(new Error(text))).toBe(expected);
  });
});

describe("in a browser", () => {
  it("reads nothing for a signed-out visitor: the lists are empty, ready and without error", async () => {
    const store = await freshStore();
    const { requests } = fakeFetch(() => ({ status: 401, body: { error: "请先登录 Marvento 账号。" } }));
    store.ensurePlatformMediaLoaded();
    await store.setPlatformMediaUser(null);
    store.ensurePlatformMediaLoaded();
    await store.loadAccounts();
    await store.loadSyncLogs(true);
    await settle();
    expect(requests).toEqual([]);
    expect(store.getPlatformMediaSnapshot()).toMatchObject({
      desktopMode: false,
      accounts: [],
      syncLogs: [],
      accountsReady: true,
      syncLogsReady: true,
      accountsError: "",
      syncLogsError: "",
    });
  });

  it("loads a signed-in user's lists without sending any", async () => {
    const store = await freshStore();
    const { requests } = fakeFetch((r) => ({ body: r.path === ACCOUNTS ? [account({ userId: "u1" })] : [syncLog()] }));
    await store.setPlatformMediaUser("u1");
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ accountsReady: true, syncLogsReady: true });
    expect(store.getPlatformMediaSnapshot().accounts).toHaveLength(1);
    expect(requests.map((r) => r.method)).toEqual(["GET", "GET"]);
  });

  it("shares one unforced load among callers; a forced refresh sends another", async () => {
    const store = await freshStore();
    const { requests } = fakeFetch(() => ({ body: [] }));
    const switching = store.setPlatformMediaUser("u1");
    const first = store.loadAccounts();
    expect(store.loadAccounts()).toBe(first);
    const refreshed = store.loadAccounts(true);
    await Promise.all([switching, first, refreshed]);
    expect(requests.filter((r) => r.path === ACCOUNTS)).toHaveLength(2);
    // Ready without error: an unforced load answers from memory.
    await store.loadAccounts();
    expect(requests.filter((r) => r.path === ACCOUNTS)).toHaveLength(2);
  });

  it("a switch from a user to none calls nothing and leaves empty ready lists", async () => {
    const store = await freshStore();
    const { requests } = fakeFetch(() => ({ body: [account()] }));
    await store.setPlatformMediaUser("u1");
    requests.length = 0;
    await store.setPlatformMediaUser("   ");
    expect(requests).toEqual([]);
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ accounts: [], syncLogs: [], accountsReady: true, syncLogsReady: true });
  });
});

describe("in the desktop", () => {
  const users = { u1: { accounts: [account()], syncLogs: [syncLog()] }, u2: { accounts: [account({ id: "toutiao-2", platformKey: "toutiao", displayName: "头条作者" })] } };

  it("before any user, mounting starts nothing; the first null switch sets no desktop user", async () => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    const { requests } = echoMirror();
    store.ensurePlatformMediaLoaded();
    await settle();
    expect(standIn.calls).toEqual([]);
    await store.setPlatformMediaUser(null);
    expect(standIn.calls.filter((c) => !c.command.startsWith("shell|"))).toEqual([{ command: "set_active_desktop_user", args: { userId: null } }]);
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ desktopMode: true, accounts: [], accountsReady: true, syncLogsReady: true });
    expect(requests).toEqual([]);
  });

  it("switches the backend's user, lists, and mirrors without cookie values", async () => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    const { requests } = echoMirror();
    await store.setPlatformMediaUser(" u1 ");
    await settle();
    const commands = standIn.calls.map((c) => c.command);
    expect(commands).toContain("set_active_desktop_user");
    expect(standIn.state.activeUser).toBe("u1");
    const [put] = puts(requests, ACCOUNTS).slice(-1);
    expect(put.body).toEqual([{ ...account({ userId: "u1" }), cookieSnapshot: null, nativeCookies: [] }]);
    expect(JSON.stringify(requests.map((r) => r.body))).not.toContain("secret-session");
    // The shown list is the service's answer.
    expect(store.getPlatformMediaSnapshot().accounts[0].cookieSnapshot).toBeNull();
    expect(store.getPlatformMediaSnapshot().syncLogs).toHaveLength(1);
    expect(standIn.state.diagnostics.map((d) => d.message)).toEqual([
      "Syncing the active desktop user context.",
      "Finished syncing the active desktop user context.",
    ]);
  });

  it("mirrors sync-log entries without their drafts, saying which have one", async () => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    const { requests } = echoMirror();
    await store.setPlatformMediaUser("u1");
    await settle();
    const draft = { publishRequestId: "r", accountIds: ["zhihu-1"], title: "t", htmlContent: "<p>正文</p>", mode: "publish", category: "", tags: [], coverLayout: "single", coverImages: [{ name: "a.png", mimeType: "image/png", bytesBase64: "iVBORw0KGgo=" }] };
    // Listed entries as they come now, and one as an earlier version sent it, draft and all.
    standIn.emit("sync-logs-updated", [
      syncLog({ id: "s3", userId: "u1", status: "failure", retryDraft: null, hasRetryDraft: true }),
      syncLog({ id: "s2", userId: "u1", status: "failure", retryDraft: draft }),
      syncLog({ id: "s1", userId: "u1", retryDraft: null, hasRetryDraft: false }),
    ]);
    await settle();
    const [put] = puts(requests, SYNC_LOGS).slice(-1);
    expect((put.body as { id: string; retryDraft: unknown; hasRetryDraft: boolean }[]).map((e) => [e.id, e.retryDraft, e.hasRetryDraft])).toEqual([
      ["s3", null, true],
      ["s2", null, true],
      ["s1", null, false],
    ]);
    expect(store.getPlatformMediaSnapshot().syncLogs.map((e) => e.hasRetryDraft)).toEqual([true, true, false]);
  });

  it("retries a failed PUT after 1.5, 4, 8, then 15 s until it succeeds", async () => {
    installDesktop({ users });
    const store = await freshStore();
    let failing = true;
    const { requests } = echoMirror((r) => (r.method === "PUT" && r.path === ACCOUNTS && failing ? { status: 503 } : undefined));
    await store.setPlatformMediaUser("u1");
    await settle();
    const count = () => puts(requests, ACCOUNTS).length;
    const afterSwitch = count();
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ accountsError: "", accountsReady: true });
    expect(store.getPlatformMediaSnapshot().accounts[0].cookieSnapshot).toBe("z_c0=secret-session; d_c0=device");
    const seen: number[] = [];
    for (const delay of [1500, 4000, 8000, 15000, 15000]) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(count()).toBe(afterSwitch + seen.length);
      await vi.advanceTimersByTimeAsync(1);
      seen.push(delay);
      expect(count()).toBe(afterSwitch + seen.length);
    }
    failing = false;
    await vi.advanceTimersByTimeAsync(15000);
    expect(count()).toBe(afterSwitch + seen.length + 1);
    await vi.advanceTimersByTimeAsync(60000);
    expect(count()).toBe(afterSwitch + seen.length + 1);
    expect(store.getPlatformMediaSnapshot().accounts[0].cookieSnapshot).toBeNull();
  });

  it.each([
    { reply: { status: 400, body: { error: "  列表格式不对  " } }, shown: "列表格式不对" },
    { reply: { status: 401, raw: "" }, shown: "Request failed with HTTP 401." },
  ])("a final failure shows $shown, keeps the local list and does not retry", async ({ reply, shown }) => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    const { requests } = echoMirror((r) => (r.method === "PUT" && r.path === SYNC_LOGS ? reply : undefined));
    await store.setPlatformMediaUser("u1");
    await settle();
    const sent = puts(requests, SYNC_LOGS).length;
    await vi.advanceTimersByTimeAsync(60000);
    expect(puts(requests, SYNC_LOGS)).toHaveLength(sent);
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ syncLogsError: shown, syncLogsReady: true });
    expect(store.getPlatformMediaSnapshot().syncLogs).toHaveLength(1);
    expect(standIn.state.diagnostics).toContainEqual({
      category: "desktop-data",
      level: "warn",
      message: "Failed to sync the desktop sync-log snapshot to the API.",
      context: { source: "refresh", userId: "u1", error: shown },
    });
  });

  it("retries an unreachable service quietly", async () => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    let down = true;
    const { requests } = echoMirror((r) => (r.method === "PUT" && down ? "network-error" : undefined));
    await store.setPlatformMediaUser("u1");
    await settle();
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ accountsError: "", syncLogsError: "" });
    expect(standIn.state.diagnostics.map((d) => d.message)).toContain(
      "Failed to sync the desktop account snapshot to the API. Retrying in the background.",
    );
    down = false;
    const before = puts(requests, ACCOUNTS).length;
    await vi.advanceTimersByTimeAsync(1500);
    expect(puts(requests, ACCOUNTS)).toHaveLength(before + 1);
  });

  it("sends an event's list at once while a retry waits, and the timer sends the newest list", async () => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    const { requests } = echoMirror((r) => (r.method === "PUT" && r.path === ACCOUNTS ? { status: 503 } : undefined));
    await store.setPlatformMediaUser("u1");
    await settle();
    const before = puts(requests, ACCOUNTS).length;
    const newer = [account({ userId: "u1", displayName: "改名后" })];
    standIn.emit("accounts-updated", newer);
    await settle();
    expect(puts(requests, ACCOUNTS)).toHaveLength(before + 1);
    expect(store.getPlatformMediaSnapshot().accounts[0].displayName).toBe("改名后");
    await vi.advanceTimersByTimeAsync(1500);
    const sent = puts(requests, ACCOUNTS);
    expect(sent).toHaveLength(before + 2);
    expect((sent.at(-1)!.body as { displayName: string }[])[0].displayName).toBe("改名后");
  });

  it("a user switch cancels the retries and starts the delays again", async () => {
    installDesktop({ users });
    const store = await freshStore();
    const { requests } = echoMirror((r) => (r.method === "PUT" && r.path === ACCOUNTS ? { status: 503 } : undefined));
    await store.setPlatformMediaUser("u1");
    await settle();
    await vi.advanceTimersByTimeAsync(1500 + 4000);
    await store.setPlatformMediaUser("u2");
    await settle();
    const before = puts(requests, ACCOUNTS).length;
    await vi.advanceTimersByTimeAsync(1499);
    expect(puts(requests, ACCOUNTS)).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    const retried = puts(requests, ACCOUNTS);
    expect(retried).toHaveLength(before + 1);
    expect((retried.at(-1)!.body as { id: string }[]).map((a) => a.id)).toEqual(["toutiao-2"]);
  });

  it("a list read for the previous user is neither shown nor mirrored for the next", async () => {
    const standIn = installDesktop({ users, delays: { list_connected_accounts: 1000 } });
    const store = await freshStore();
    const { requests } = echoMirror();
    const first = store.setPlatformMediaUser("u1").catch(() => {});
    await vi.advanceTimersByTimeAsync(10);
    // u1's listing is still on its way when u2 signs in.
    const second = store.setPlatformMediaUser("u2");
    await vi.advanceTimersByTimeAsync(3000);
    await Promise.all([first, second]);
    await settle();
    expect(standIn.calls.filter((c) => c.command === "list_connected_accounts")).toHaveLength(2);
    const sentIds = puts(requests, ACCOUNTS).flatMap((r) => (r.body as { id: string }[]).map((a) => a.id));
    expect(sentIds).not.toContain("zhihu-1700000000000001");
    expect(store.getPlatformMediaSnapshot().accounts.map((a) => a.id)).toEqual(["toutiao-2"]);
  });

  it("a mirror answer that arrives after a newer one does not bring the older list back", async () => {
    const standIn = installDesktop({ users });
    const store = await freshStore();
    const resolvers: Array<() => void> = [];
    echoMirror((r) => {
      if (r.method !== "PUT" || r.path !== ACCOUNTS) return undefined;
      const body = r.body as { displayName: string }[];
      if (body[0]?.displayName !== "第一版" && body[0]?.displayName !== "第二版") return undefined;
      return new Promise((resolve) => resolvers.push(() => resolve({ body }))) as never;
    });
    await store.setPlatformMediaUser("u1");
    await settle();
    standIn.emit("accounts-updated", [account({ userId: "u1", displayName: "第一版" })]);
    await settle();
    standIn.emit("accounts-updated", [account({ userId: "u1", displayName: "第二版" })]);
    await settle();
    expect(resolvers).toHaveLength(2);
    resolvers[1]();
    await settle();
    resolvers[0]();
    await settle();
    expect(store.getPlatformMediaSnapshot().accounts[0].displayName).toBe("第二版");
  });

  it("a failed switch shows its text in both lists and runs again on the next call", async () => {
    const standIn = installDesktop({ users, failures: { set_active_desktop_user: "Failed to update the active desktop user." } });
    const store = await freshStore();
    echoMirror();
    await expect(store.setPlatformMediaUser("u1")).rejects.toBe("Failed to update the active desktop user.");
    expect(store.getPlatformMediaSnapshot()).toMatchObject({
      accountsReady: true,
      syncLogsReady: true,
      accountsError: "Failed to update the active desktop user.",
      syncLogsError: "Failed to update the active desktop user.",
    });
    expect(standIn.state.diagnostics.at(-1)).toMatchObject({
      level: "error",
      message: "Failed to sync the active desktop user context.",
      context: { userId: "u1", error: "Failed to update the active desktop user." },
    });
    standIn.setFailure("set_active_desktop_user", null);
    await store.setPlatformMediaUser("u1");
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ accountsError: "", accounts: [expect.objectContaining({ id: "zhihu-1700000000000001" })] });
  });

  it("a failed listing shows the command's text with the ready flag set", async () => {
    installDesktop({ users, failures: { list_sync_logs: "Failed to read the sync log store." } });
    const store = await freshStore();
    echoMirror();
    await expect(store.setPlatformMediaUser("u1")).rejects.toBe("Failed to read the sync log store.");
    expect(store.getPlatformMediaSnapshot()).toMatchObject({ syncLogsReady: true, syncLogsError: "Failed to read the sync log store." });
  });

  it("events fill the lists during a switch but are mirrored only once the user is set", async () => {
    const standIn = installDesktop({ users, delays: { set_active_desktop_user: 500 } });
    const store = await freshStore();
    const { requests } = echoMirror();
    const switching = store.setPlatformMediaUser("u1");
    await settle();
    standIn.emit("accounts-updated", [account({ userId: "u1", displayName: "事件" })]);
    await settle();
    expect(store.getPlatformMediaSnapshot().accounts[0].displayName).toBe("事件");
    expect(puts(requests, ACCOUNTS)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(600);
    await switching;
    expect(puts(requests, ACCOUNTS).length).toBeGreaterThan(0);
  });

  it("markAccountsValidated holds until the next user switch", async () => {
    installDesktop({ users });
    const store = await freshStore();
    echoMirror();
    await store.setPlatformMediaUser("u1");
    store.markAccountsValidated();
    expect(store.getPlatformMediaSnapshot().accountsValidated).toBe(true);
    await store.setPlatformMediaUser("u2");
    expect(store.getPlatformMediaSnapshot().accountsValidated).toBe(false);
  });
});
