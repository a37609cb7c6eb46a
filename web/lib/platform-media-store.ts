"use client";
// The signed-in user's connected accounts and sync log for every page of one page load. In the
// desktop the lists come from the backend and are copied whole to the web service's mirror; in
// a browser they are read from the mirror.
import { useEffect, useSyncExternalStore } from "react";
import {
  isDesktopApp,
  listConnectedAccounts,
  listSyncLogs,
  onAccountsUpdated,
  onSyncLogsUpdated,
  recordFrontendDiagnostic,
  setActiveDesktopUser,
} from "./desktop-bridge";
import { failureMessage } from "./errors";
import type { ConnectedAccount, SyncLogEntry } from "./types";

export type PlatformMediaSnapshot = {
  desktopMode: boolean;
  accounts: ConnectedAccount[];
  syncLogs: SyncLogEntry[];
  accountsReady: boolean;
  syncLogsReady: boolean;
  accountsError: string;
  syncLogsError: string;
  accountsValidated: boolean;
};

export const MIRROR_RETRY_DELAYS_MS = [1500, 4000, 8000, 15000] as const;

export class PlatformMediaApiError extends Error {
  readonly status: number | null;
  readonly retryable: boolean;
  constructor(message: string, options: { status: number | null; retryable?: boolean; cause?: unknown }) {
    super(message, "cause" in options ? { cause: options.cause } : undefined);
    this.name = "PlatformMediaApiError";
    this.status = options.status;
    this.retryable = options.retryable ?? false;
  }
}

export async function platformMediaRequest<T = unknown>(
  path: string,
  method: "GET" | "PUT" = "GET",
  body?: unknown,
): Promise<T> {
  let response: Response;
  try {
    response = await fetch(path, {
      method,
      credentials: "include",
      cache: "no-store",
      headers: body === undefined ? undefined : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (cause) {
    throw new PlatformMediaApiError("线上服务暂时不可达，稍后再试。", { status: null, retryable: true, cause });
  }
  if (response.status < 200 || response.status > 299) {
    let message = `Request failed with HTTP ${response.status}.`;
    try {
      const parsed: unknown = JSON.parse(await response.text());
      const error = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as { error?: unknown }).error : null;
      if (typeof error === "string" && error.trim()) message = error.trim();
    } catch {
      // Not JSON: the status line is the message.
    }
    if ([500, 502, 503, 504].includes(response.status)) {
      throw new PlatformMediaApiError("线上服务暂时不可用，稍后再试。", { status: response.status, retryable: true });
    }
    throw new PlatformMediaApiError(message, { status: response.status, retryable: false });
  }
  return JSON.parse(await response.text()) as T;
}

const RETRYABLE_FRAGMENTS = [
  "failed to fetch",
  "fetch failed",
  "networkerror",
  "network request failed",
  "service unavailable",
  "temporarily unavailable",
  "econn",
  "timeout",
  "timed out",
];

export function isRetryableMirrorError(failure: unknown): boolean {
  if (failure instanceof PlatformMediaApiError) return failure.retryable;
  const text = (failureMessage(failure) || String(failure)).toLowerCase();
  return RETRYABLE_FRAGMENTS.some((fragment) => text.includes(fragment));
}

// ---- the two lists, described once so both follow the same steps

type Kind = "accounts" | "syncLogs";
type ListOf<K extends Kind> = K extends "accounts" ? ConnectedAccount[] : SyncLogEntry[];

const KINDS = {
  accounts: {
    path: "/api/platform-media/accounts",
    list: () => listConnectedAccounts(),
    readyKey: "accountsReady",
    errorKey: "accountsError",
    loadFallback: "Failed to load the saved accounts.",
    mirrorFallback: "桌面账号已加载，但同步到服务器失败。",
    retryMessage: "Failed to sync the desktop account snapshot to the API. Retrying in the background.",
    finalMessage: "Failed to sync the desktop account snapshot to the API.",
    // The mirror keeps no cookie values: the platforms' sessions stay on this machine.
    forMirror: (list: unknown[]) =>
      (list as ConnectedAccount[]).map((account) => ({ ...account, cookieSnapshot: null, nativeCookies: [] })),
  },
  syncLogs: {
    path: "/api/platform-media/sync-logs",
    list: () => listSyncLogs(),
    readyKey: "syncLogsReady",
    errorKey: "syncLogsError",
    loadFallback: "Failed to load sync logs.",
    mirrorFallback: "桌面同步日志已加载，但同步到服务器失败。",
    retryMessage: "Failed to sync the desktop sync-log snapshot to the API. Retrying in the background.",
    finalMessage: "Failed to sync the desktop sync-log snapshot to the API.",
    // The mirror gets the entries as the lists carry them: whether each has a draft, not the draft.
    forMirror: (list: unknown[]) =>
      (list as SyncLogEntry[]).map((entry) => ({
        ...entry,
        retryDraft: null,
        hasRetryDraft: entry.hasRetryDraft ?? entry.retryDraft != null,
      })),
  },
} as const;

type Source = "bootstrap" | "refresh" | "listener" | "retry";

type RetryState = {
  timer: ReturnType<typeof setTimeout> | null;
  count: number;
  waiting: unknown[] | null;
  waitingVersion: number;
};

// ---- hidden state of the store

function initialSnapshot(desktopMode: boolean): PlatformMediaSnapshot {
  return {
    desktopMode,
    accounts: [],
    syncLogs: [],
    accountsReady: false,
    syncLogsReady: false,
    accountsError: "",
    syncLogsError: "",
    accountsValidated: false,
  };
}

const SERVER_SNAPSHOT = initialSnapshot(false);

let snapshot: PlatformMediaSnapshot = initialSnapshot(isDesktopApp());
let currentUser: string | null = null;
// Desktop only: the backend's active desktop user is the current user.
let desktopContextReady = false;
// Bumped by every user switch; work begun for an earlier user changes nothing afterwards.
let generation = 0;
const inFlight: Record<Kind, Promise<unknown[]> | null> = { accounts: null, syncLogs: null };
const inFlightToken: Record<Kind, symbol | null> = { accounts: null, syncLogs: null };
// Per list, a number for each list received from the backend; a mirror answer is shown only
// while no newer list has arrived, so answers that come back out of order cannot go backwards.
const listVersion: Record<Kind, number> = { accounts: 0, syncLogs: 0 };
const retry: Record<Kind, RetryState> = {
  accounts: { timer: null, count: 0, waiting: null, waitingVersion: 0 },
  syncLogs: { timer: null, count: 0, waiting: null, waitingVersion: 0 },
};
let listenersRegistered = false;
const subscribers = new Set<() => void>();

function set(patch: Partial<PlatformMediaSnapshot>) {
  snapshot = { ...snapshot, ...patch };
  for (const notify of subscribers) notify();
}

function detectDesktop(): boolean {
  const desktop = isDesktopApp();
  if (desktop !== snapshot.desktopMode) set({ desktopMode: desktop });
  return desktop;
}

// Nothing is read for nobody: a signed-out visitor's mirror requests would only be refused.
function contextReady(): boolean {
  return currentUser !== null && (!isDesktopApp() || desktopContextReady);
}

function setList(kind: Kind, list: unknown[], error = "") {
  set({ [kind]: list, [KINDS[kind].readyKey]: true, [KINDS[kind].errorKey]: error } as Partial<PlatformMediaSnapshot>);
}

function cancelRetry(kind: Kind) {
  const state = retry[kind];
  if (state.timer) clearTimeout(state.timer);
  state.timer = null;
  state.count = 0;
  state.waiting = null;
}

async function diagnostic(level: "info" | "warn" | "error", message: string, context: Record<string, unknown>) {
  await recordFrontendDiagnostic({ category: "desktop-data", level, message, context });
}

// ---- mirror pushes and their retries

async function pushToMirror(
  kind: Kind,
  list: unknown[],
  source: Source,
  version = listVersion[kind],
): Promise<unknown[]> {
  const spec = KINDS[kind];
  const startedIn = generation;
  const current = () => startedIn === generation && version === listVersion[kind];
  try {
    const stored = await platformMediaRequest<unknown[]>(spec.path, "PUT", spec.forMirror(list));
    if (!current()) return list;
    cancelRetry(kind);
    setList(kind, stored);
    return stored;
  } catch (failure) {
    if (!current()) return list;
    const message = failureMessage(failure) || spec.mirrorFallback;
    const context = { source, userId: currentUser, error: message };
    if (detectDesktop() && isRetryableMirrorError(failure)) {
      setList(kind, list);
      scheduleMirrorRetry(kind, list, version);
      await diagnostic("warn", spec.retryMessage, context);
    } else {
      cancelRetry(kind);
      setList(kind, list, message);
      await diagnostic("warn", spec.finalMessage, context);
    }
    return list;
  }
}

function scheduleMirrorRetry(kind: Kind, list: unknown[], version: number) {
  if (!detectDesktop() || !contextReady()) return;
  const state = retry[kind];
  state.waiting = list;
  state.waitingVersion = version;
  if (state.timer) return;
  const delay = MIRROR_RETRY_DELAYS_MS[Math.min(state.count, MIRROR_RETRY_DELAYS_MS.length - 1)];
  state.count += 1;
  state.timer = setTimeout(() => {
    state.timer = null;
    const waiting = state.waiting;
    if (!contextReady() || !waiting) return;
    void pushToMirror(kind, waiting, "retry", state.waitingVersion);
  }, delay);
}

/** A list received from the backend: shown at once, then mirrored while the user is active. */
function receiveFromBackend(kind: Kind, list: unknown[], source: Source): Promise<unknown[]> {
  listVersion[kind] += 1;
  setList(kind, list);
  if (!contextReady()) return Promise.resolve(list);
  return pushToMirror(kind, list, source);
}

function registerListeners() {
  if (listenersRegistered || !isDesktopApp()) return;
  listenersRegistered = true;
  void onAccountsUpdated((accounts) => {
    detectDesktop();
    void receiveFromBackend("accounts", accounts, "listener");
  });
  void onSyncLogsUpdated((entries) => {
    detectDesktop();
    void receiveFromBackend("syncLogs", entries, "listener");
  });
}

// ---- loads

function load(kind: Kind, force: boolean): Promise<unknown[]> {
  const spec = KINDS[kind];
  const desktop = detectDesktop();
  const ready = snapshot[spec.readyKey];
  const error = snapshot[spec.errorKey];
  if (!contextReady() || !(force || !ready || error)) return Promise.resolve(snapshot[kind]);
  if (!force && inFlight[kind]) return inFlight[kind]!;
  const startedIn = generation;
  const token = Symbol(kind);
  inFlightToken[kind] = token;
  const promise = (async () => {
    try {
      if (!desktop) {
        const list = await platformMediaRequest<unknown[]>(spec.path);
        if (startedIn === generation) setList(kind, list);
        return list;
      }
      const list = (await spec.list()) as unknown[];
      // A list read for the previous user is neither shown nor mirrored for the next one.
      if (startedIn !== generation) return list;
      return await receiveFromBackend(kind, list, force ? "refresh" : "bootstrap");
    } catch (failure) {
      if (startedIn === generation) {
        set({ [spec.readyKey]: true, [spec.errorKey]: failureMessage(failure) || spec.loadFallback } as Partial<PlatformMediaSnapshot>);
      }
      throw failure;
    } finally {
      if (inFlightToken[kind] === token) {
        inFlight[kind] = null;
        inFlightToken[kind] = null;
      }
    }
  })();
  inFlight[kind] = promise;
  return promise;
}

export function loadAccounts(force = false): Promise<ConnectedAccount[]> {
  return load("accounts", force) as Promise<ConnectedAccount[]>;
}

export function loadSyncLogs(force = false): Promise<SyncLogEntry[]> {
  return load("syncLogs", force) as Promise<SyncLogEntry[]>;
}

export function ensurePlatformMediaLoaded(): void {
  detectDesktop();
  if (!contextReady()) return;
  registerListeners();
  if (!snapshot.accountsReady) loadAccounts().catch(() => {});
  if (!snapshot.syncLogsReady) loadSyncLogs().catch(() => {});
}

// ---- user switch

function resetSnapshot(ready: boolean) {
  cancelRetry("accounts");
  cancelRetry("syncLogs");
  set({
    accounts: [],
    syncLogs: [],
    accountsReady: ready,
    syncLogsReady: ready,
    accountsError: "",
    syncLogsError: "",
    accountsValidated: false,
  });
}

export async function setPlatformMediaUser(userId: string | null | undefined): Promise<void> {
  const id = userId?.trim() || null;
  const desktop = detectDesktop();
  if (desktop) registerListeners();
  if (id === currentUser && contextReady()) {
    ensurePlatformMediaLoaded();
    return;
  }
  generation += 1;
  const mine = generation;
  currentUser = id;
  desktopContextReady = false;
  inFlight.accounts = null;
  inFlight.syncLogs = null;
  inFlightToken.accounts = null;
  inFlightToken.syncLogs = null;

  if (!id) {
    if (desktop) await setActiveDesktopUser(null).catch(() => {});
    if (mine === generation) resetSnapshot(true);
    return;
  }
  resetSnapshot(false);
  if (!desktop) {
    await Promise.all([loadAccounts(true), loadSyncLogs(true)]);
    return;
  }
  try {
    await diagnostic("info", "Syncing the active desktop user context.", { userId: id });
    await setActiveDesktopUser(id);
    // A later switch owns the backend's active user from here on.
    if (mine !== generation) return;
    desktopContextReady = true;
    await Promise.all([loadAccounts(true), loadSyncLogs(true)]);
    if (mine !== generation) return;
    await diagnostic("info", "Finished syncing the active desktop user context.", { userId: id });
  } catch (failure) {
    if (mine !== generation) throw failure;
    const message = failureMessage(failure) || "Failed to sync the desktop user context.";
    set({ accountsReady: true, syncLogsReady: true, accountsError: message, syncLogsError: message });
    await diagnostic("error", "Failed to sync the active desktop user context.", {
      userId: id,
      error: failureMessage(failure) || String(failure),
    });
    throw failure;
  }
}

export function markAccountsValidated(): void {
  if (!snapshot.accountsValidated) set({ accountsValidated: true });
}

// ---- the hook

function subscribe(notify: () => void) {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function getPlatformMediaSnapshot(): PlatformMediaSnapshot {
  return snapshot;
}

export function usePlatformMedia() {
  const current = useSyncExternalStore(subscribe, getPlatformMediaSnapshot, () => SERVER_SNAPSHOT);
  useEffect(() => {
    ensurePlatformMediaLoaded();
  }, []);
  return {
    ...current,
    refreshAccounts: () => loadAccounts(true),
    refreshSyncLogs: () => loadSyncLogs(true),
    markAccountsValidated,
  };
}
