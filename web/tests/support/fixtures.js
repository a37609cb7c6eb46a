// Records shaped as the backend sends them.
export function account(overrides = {}) {
  return {
    id: "zhihu-1700000000000001",
    userId: null,
    platform: "Zhihu",
    platformKey: "zhihu",
    displayName: "知乎作者",
    avatarUrl: null,
    accountId: "zh1700000000000001",
    status: "connected",
    statusMessage: "知乎登录状态正常，已同步账号信息。",
    loginUrl: "https://www.zhihu.com/signin",
    cookieSnapshot: "z_c0=secret-session; d_c0=device",
    cookieNames: ["z_c0", "d_c0"],
    nativeCookies: [{ name: "z_c0", value: "secret-session", domain: ".zhihu.com", path: "/", secure: true, http_only: true }],
    profileDir: "/home/user/.local/share/com.halvik.marvento/sessions/zhihu/zhihu-1700000000000001",
    detectionMode: "watchdog",
    lastCheckedAt: 1700000000,
    lastLoginAt: 1700000000,
    createdAt: 1700000000,
    updatedAt: 1700000000,
    ...overrides,
  };
}

export function syncLog(overrides = {}) {
  return {
    id: "sync-1700000000000000-1",
    userId: null,
    accountId: "zhihu-1700000000000001",
    accountDisplayName: "知乎作者",
    platform: "Zhihu",
    platformKey: "zhihu",
    operation: "publish",
    articleTitle: "标题",
    status: "success",
    statusMessage: "知乎发布任务 sync-1700000000000000-1 当前状态：success。",
    editorUrl: "https://zhuanlan.zhihu.com/write",
    publishedUrl: null,
    retryDraft: null,
    createdAt: 1700000000,
    updatedAt: 1700000000,
    finishedAt: 1700000000,
    ...overrides,
  };
}
