// The backend's records as the web user interface receives them (JSON, camelCase keys).

export type PlatformKey = "zhihu" | "toutiao" | "baijiahao";
export type AccountStatus = "connected" | "expired" | "verification_required";
export type SyncLogStatus = "processing" | "syncing" | "success" | "failure";
export type PublishOperation = "publish" | "draft";
export type CoverLayout = "single" | "triple";

export type StoredCookie = {
  name: string;
  value: string;
  domain: string | null;
  path: string | null;
  secure: boolean;
  http_only: boolean;
};

export type ConnectedAccount = {
  id: string;
  userId: string | null;
  platform: string;
  platformKey: string;
  displayName: string;
  avatarUrl: string | null;
  accountId: string;
  status: AccountStatus | string;
  statusMessage: string;
  loginUrl: string;
  cookieSnapshot: string | null;
  cookieNames: string[];
  nativeCookies: StoredCookie[];
  profileDir: string;
  detectionMode: string;
  lastCheckedAt: number | null;
  lastLoginAt: number | null;
  createdAt: number;
  updatedAt: number;
};

export type PublishBinaryAsset = {
  name: string;
  mimeType: string;
  bytesBase64: string;
};

export type PublishContentPayload = {
  publishRequestId?: string | null;
  accountIds: string[];
  title: string;
  htmlContent: string;
  mode: PublishOperation | string;
  category: string;
  tags: string[];
  coverLayout: CoverLayout | string;
  coverImages: PublishBinaryAsset[];
};

export type RetryDraftPayload = PublishContentPayload;

export type SyncLogEntry = {
  id: string;
  userId: string | null;
  accountId: string;
  accountDisplayName: string;
  platform: string;
  platformKey: string;
  operation: PublishOperation | string;
  articleTitle: string;
  status: SyncLogStatus | string;
  statusMessage: string;
  editorUrl: string;
  publishedUrl: string | null;
  // Lists and update events carry no draft (null) and say here whether the entry has one;
  // getSyncLogRetryDraft gives it whole. Entries mirrored by earlier versions may still carry it.
  retryDraft: RetryDraftPayload | null;
  hasRetryDraft?: boolean;
  createdAt: number;
  updatedAt: number;
  finishedAt: number | null;
};

export type BaijiahaoCategoryNode = {
  label: string;
  value: string;
  children: BaijiahaoCategoryNode[];
};

export type DesktopRuntimeDiagnostics = {
  debug: boolean;
  platform: string;
  appDataDir: string;
  appLogDir: string;
};

export type FrontendDiagnosticPayload = {
  category: string;
  level: "info" | "warn" | "error";
  message: string;
  context: Record<string, unknown>;
};
