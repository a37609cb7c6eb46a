// The one way from the web user interface to the desktop backend: command wrappers, the two
// update events, opening external addresses, and the retry drafts kept in local storage.
import type {
  BaijiahaoCategoryNode,
  ConnectedAccount,
  DesktopRuntimeDiagnostics,
  FrontendDiagnosticPayload,
  PlatformKey,
  PublishContentPayload,
  RetryDraftPayload,
  SyncLogEntry,
} from "./types";

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export type MarventoBridgeInternals = { invoke: Invoke };
export type MarventoBridgeApi = {
  core: { invoke: Invoke };
  event: { listen: (name: string, handler: (payload: unknown) => void) => Promise<() => void> };
  opener: { openUrl: (url: string) => Promise<unknown> };
  log?: unknown;
};

declare global {
  interface Window {
    __MARVENTO_INTERNALS__?: MarventoBridgeInternals;
    __MARVENTO__?: MarventoBridgeApi;
  }
}

export const RETRY_DRAFT_PREFIX = "marvento:retry-draft:";

// Looked up on every call: the bridge may appear after this module was loaded.
export function isDesktopApp(): boolean {
  return typeof window !== "undefined" && "__MARVENTO_INTERNALS__" in window && window.__MARVENTO_INTERNALS__ != null;
}

export function requireDesktopApp(message: string): void {
  if (!isDesktopApp()) throw new Error(message);
}

function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return window.__MARVENTO_INTERNALS__!.invoke(command, args) as Promise<T>;
}

async function call<T>(guardText: string, command: string, args: Record<string, unknown> = {}): Promise<T> {
  requireDesktopApp(guardText);
  return invoke<T>(command, args);
}

export const listConnectedAccounts = () =>
  call<ConnectedAccount[]>("Account connections are available only inside the desktop app.", "list_connected_accounts");

export const setActiveDesktopUser = (userId: string | null) =>
  call<null>("Desktop user sync is available only inside the desktop app.", "set_active_desktop_user", { userId });

export const listSyncLogs = () =>
  call<SyncLogEntry[]>("Sync logs are available only inside the desktop app.", "list_sync_logs");

// The whole draft of one of the user's entries, covers included, for 继续编辑.
export const getSyncLogRetryDraft = (logId: string) =>
  call<RetryDraftPayload>("Retry drafts are available only inside the desktop app.", "get_sync_log_retry_draft", {
    logId,
  });

export const clearSyncLogs = () =>
  call<string>("Sync log management is available only inside the desktop app.", "clear_sync_logs");

export const listBaijiahaoCategories = () =>
  call<BaijiahaoCategoryNode[]>(
    "Baijiahao categories are available only inside the desktop app.",
    "list_baijiahao_categories",
  );

export const startPlatformLogin = (platformKey: PlatformKey) =>
  call<string>("Platform login is available only inside the desktop app.", "start_platform_login", { platformKey });

export const refreshConnectedAccountStatus = (accountId: string) =>
  call<string>("Status validation is available only inside the desktop app.", "refresh_connected_account_status", {
    accountId,
  });

export const removeConnectedAccount = (accountId: string) =>
  call<string>("Account removal is available only inside the desktop app.", "remove_connected_account", { accountId });

export const publishContentToConnectedAccounts = (payload: PublishContentPayload) =>
  call<string>("Publishing is available only inside the desktop app.", "publish_content_to_connected_accounts", {
    payload,
  });

export const getDesktopRuntimeDiagnostics = () =>
  call<DesktopRuntimeDiagnostics>(
    "Desktop diagnostics are available only inside the desktop app.",
    "get_desktop_runtime_diagnostics",
  );

// Succeeds quietly outside the desktop so that every part can log without asking where it runs.
export async function recordFrontendDiagnostic(payload: FrontendDiagnosticPayload): Promise<void> {
  if (!isDesktopApp()) return;
  await invoke<null>("record_frontend_diagnostic", { payload });
}

async function listen<T>(name: string, listener: (payload: T) => void): Promise<() => void> {
  if (!isDesktopApp() || !window.__MARVENTO__?.event) return () => {};
  return window.__MARVENTO__.event.listen(name, (payload) => listener(payload as T));
}

export const onAccountsUpdated = (listener: (accounts: ConnectedAccount[]) => void) =>
  listen("accounts-updated", listener);

export const onSyncLogsUpdated = (listener: (entries: SyncLogEntry[]) => void) =>
  listen("sync-logs-updated", listener);

const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

export async function openExternalUrl(url: string): Promise<void> {
  const trimmed = (url ?? "").trim();
  if (!trimmed) throw new Error("External URL is required.");
  let scheme: string;
  try {
    scheme = new URL(trimmed).protocol;
  } catch {
    throw new Error("External URL is not a valid address.");
  }
  // Only addresses the system browser, mail or phone application should receive.
  if (!EXTERNAL_SCHEMES.has(scheme)) throw new Error("External URL must use http, https, mailto or tel.");
  if (isDesktopApp()) {
    await window.__MARVENTO__!.opener.openUrl(trimmed);
    return;
  }
  // With "noopener" the browser returns no window handle whether or not it opened the tab, so
  // there is nothing to fall back on without opening the address twice.
  window.open(trimmed, "_blank", "noopener,noreferrer");
}

export function saveRetryDraft(logId: string, draft: RetryDraftPayload): void {
  window.localStorage.setItem(RETRY_DRAFT_PREFIX + logId, JSON.stringify(draft));
}

export function readRetryDraft(logId: string): RetryDraftPayload | null {
  const text = window.localStorage.getItem(RETRY_DRAFT_PREFIX + logId);
  if (!text) return null;
  try {
    return JSON.parse(text) as RetryDraftPayload;
  } catch {
    return null;
  }
}

export function removeRetryDraft(logId: string): void {
  window.localStorage.removeItem(RETRY_DRAFT_PREFIX + logId);
}
