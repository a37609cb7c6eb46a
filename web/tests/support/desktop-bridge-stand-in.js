// A stand-in for the desktop program's IPC bridge: defines __MARVENTO_INTERNALS__ and
// __MARVENTO__ the way the window shell does, keeps a small backend state, answers with the
// backend's own texts and records every call. The function is self-contained so that browser
// tests can install it as an init script: `(${installDesktopBridgeStandIn})(window, config)`.
//
// config: { users: { [userId]: { accounts, syncLogs } }, ownerless: { accounts, syncLogs },
//           categories, failures: { [command]: text }, delays: { [command]: ms },
//           publishBusy: [userId], platformFailures: { [platformKey]: text }, appDataDir, appLogDir }
// The page reaches the state through window.__MARVENTO_STAND_IN__ (calls, events, emit, state).
export function installDesktopBridgeStandIn(win, config) {
  const cfg = config || {};
  const NEED_USER = "请先登录 Marvento 账号，再管理媒体账号。";
  const PLATFORM_LABELS = { zhihu: "知乎", toutiao: "头条号", baijiahao: "百家号" };
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  const accounts = [];
  const syncLogs = [];
  for (const [userId, lists] of Object.entries(cfg.users || {})) {
    for (const a of (lists && lists.accounts) || []) accounts.push({ ...clone(a), userId });
    for (const e of (lists && lists.syncLogs) || []) syncLogs.push({ ...clone(e), userId });
  }
  for (const a of (cfg.ownerless && cfg.ownerless.accounts) || []) accounts.push({ ...clone(a), userId: null });
  for (const e of (cfg.ownerless && cfg.ownerless.syncLogs) || []) syncLogs.push({ ...clone(e), userId: null });

  const state = { activeUser: null, accounts, syncLogs, diagnostics: [], opened: [] };
  const calls = [];
  const events = [];
  const listeners = new Map();
  let nextListenerId = 1;
  let sequence = 1;

  // Answers come asynchronously, as over the real bridge; without a delay no timer is involved.
  const later = (ms, fn) => (ms > 0 ? setTimeout(fn, ms) : Promise.resolve().then(fn));

  const ownAccounts = () => state.accounts.filter((a) => state.activeUser && a.userId === state.activeUser);
  const ownEntries = () => state.syncLogs.filter((e) => state.activeUser && e.userId === state.activeUser);
  // Lists and events carry the entries without their drafts, as the backend sends them.
  const ownLogs = () =>
    ownEntries().map((e) => ({ ...e, retryDraft: null, hasRetryDraft: e.retryDraft != null }));

  function emit(name, payload) {
    events.push({ name, payload: clone(payload) });
    for (const entry of listeners.values()) {
      if (entry.name === name) later(0, () => entry.handler(clone(payload)));
    }
  }
  const emitAccounts = () => emit("accounts-updated", ownAccounts());
  const emitSyncLogs = () => emit("sync-logs-updated", ownLogs());

  function requireUser() {
    if (!state.activeUser) throw NEED_USER;
    return state.activeUser;
  }
  function requireText(args, key, command) {
    if (typeof args[key] !== "string") throw `invalid args \`${key}\` for command \`${command}\`: expected a string`;
    return args[key];
  }

  const commands = {
    list_connected_accounts: () => ownAccounts(),
    list_sync_logs: () => ownLogs(),
    set_active_desktop_user: (args) => {
      const id = typeof args.userId === "string" && args.userId.trim() ? args.userId.trim() : null;
      state.activeUser = id;
      if (id) {
        for (const a of state.accounts) if (!a.userId || !String(a.userId).trim()) a.userId = id;
        const mine = new Set(state.accounts.filter((a) => a.userId === id).map((a) => a.id));
        for (const e of state.syncLogs) if (!e.userId && mine.has(e.accountId)) e.userId = id;
      }
      emitAccounts();
      emitSyncLogs();
      return null;
    },
    get_sync_log_retry_draft: (args) => {
      const id = requireText(args, "logId", "get_sync_log_retry_draft");
      requireUser();
      const entry = ownEntries().find((e) => e.id === id);
      if (!entry || !entry.retryDraft) throw "这条同步日志没有可继续编辑的草稿。";
      return entry.retryDraft;
    },
        clear_sync_logs: () => {
      const user = requireUser();
      if ((cfg.publishBusy || []).includes(user)) throw "仍有发布任务在执行，暂时不能清空同步日志。";
      state.syncLogs = state.syncLogs.filter((e) => e.userId !== user);
      emitSyncLogs();
      return "已清空同步日志。";
    },
    list_baijiahao_categories: () => {
      const tree = cfg.categories || [];
      if (tree.length === 0) throw "百家号分类接口未返回任何分类。";
      return tree;
    },
    start_platform_login: (args) => {
      const key = requireText(args, "platformKey", "start_platform_login");
      if (!PLATFORM_LABELS[key]) throw "当前平台暂不支持登录。";
      requireUser();
      return `已打开新的${PLATFORM_LABELS[key]}登录窗口，本次登录会写入独立的会话目录。`;
    },
    refresh_connected_account_status: (args) => {
      const id = requireText(args, "accountId", "refresh_connected_account_status");
      requireUser();
      const account = ownAccounts().find((a) => a.id === id);
      if (!account) throw "当前用户无权访问该媒体账号。";
      if (!PLATFORM_LABELS[account.platformKey]) throw "当前平台暂不支持登录态校验。";
      return `${PLATFORM_LABELS[account.platformKey]}账号 ${account.displayName} 当前状态：${account.status}。`;
    },
    remove_connected_account: (args) => {
      const id = requireText(args, "accountId", "remove_connected_account");
      requireUser();
      const account = ownAccounts().find((a) => a.id === id);
      if (!account) throw "当前用户无权删除该媒体账号。";
      state.accounts = state.accounts.filter((a) => a !== account);
      emitAccounts();
      state.syncLogs = state.syncLogs.filter((e) => e.accountId !== id);
      emitSyncLogs();
      return `已删除账号 ${account.displayName}。`;
    },
    publish_content_to_connected_accounts: (args) => {
      const payload = args.payload;
      if (!payload || typeof payload !== "object") throw "invalid args `payload` for command `publish_content_to_connected_accounts`";
      const user = requireUser();
      const ids = [...new Set((payload.accountIds || []).map((id) => String(id).trim()).filter(Boolean))];
      if (ids.length === 0) throw "至少要勾选一个可发布账号。";
      const chosen = ids.map((id) => {
        const account = ownAccounts().find((a) => a.id === id);
        if (!account) throw `未找到当前用户可访问的账号 ${id}。`;
        return account;
      });
      const operation = payload.mode === "draft" ? "draft" : "publish";
      const messages = [];
      // A platform that starts nothing (its accounts all failed their checks, say) keeps no
      // other from starting; the answer names it after what started.
      const failures = [];
      for (const key of ["baijiahao", "toutiao", "zhihu"]) {
        const batch = chosen.filter((a) => a.platformKey === key);
        if (batch.length === 0) continue;
        if (cfg.platformFailures && cfg.platformFailures[key]) {
          failures.push(cfg.platformFailures[key]);
          continue;
        }
        const now = Math.floor(Date.now() / 1000);
        for (const account of batch) {
          state.syncLogs.unshift({
            id: `sync-${Date.now() * 1000}-${sequence++}`,
            userId: user,
            accountId: account.id,
            accountDisplayName: account.displayName,
            platform: account.platform,
            platformKey: key,
            operation,
            articleTitle: payload.title,
            status: "processing",
            statusMessage: "",
            editorUrl: "",
            publishedUrl: null,
            retryDraft: { ...clone(payload), accountIds: [account.id] },
            createdAt: now,
            updatedAt: now,
            finishedAt: null,
          });
        }
        emitSyncLogs();
        messages.push(`已启动 ${batch.length} 个${PLATFORM_LABELS[key]}${operation === "draft" ? "草稿同步" : "正式发布"}任务。`);
      }
      if (messages.length === 0) throw failures[0];
      return [...messages, ...failures].join(" ");
    },
    get_desktop_runtime_diagnostics: () => ({
      debug: false,
      platform: "linux",
      appDataDir: cfg.appDataDir || "/home/user/.local/share/com.halvik.marvento",
      appLogDir: cfg.appLogDir || "/home/user/.local/state/com.halvik.marvento/logs",
    }),
    record_frontend_diagnostic: (args) => {
      const payload = args.payload;
      if (!payload || typeof payload.category !== "string" || typeof payload.message !== "string") {
        throw "invalid args `payload` for command `record_frontend_diagnostic`";
      }
      if (!payload.message.trim()) throw "The diagnostic message cannot be empty.";
      state.diagnostics.push(clone(payload));
      return null;
    },
  };

  function invoke(command, args) {
    const safeArgs = args && typeof args === "object" ? args : {};
    calls.push({ command, args: clone(safeArgs) });
    const delay = (cfg.delays && cfg.delays[command]) || 0;
    // The backend runs a command to its end when it arrives; only the answer travels.
    let outcome;
    try {
      if (cfg.failures && Object.prototype.hasOwnProperty.call(cfg.failures, command)) throw cfg.failures[command];
      const handler = commands[command];
      if (!handler) throw `command ${command} not found`;
      outcome = { ok: true, value: clone(handler(safeArgs)) };
    } catch (error) {
      // Like the real bridge: the error text itself, never an error object.
      outcome = { ok: false, value: typeof error === "string" ? error : String(error && error.message ? error.message : error) };
    }
    return new Promise((resolve, reject) => later(delay, () => (outcome.ok ? resolve(outcome.value) : reject(outcome.value))));
  }

  const api = {
    core: { invoke },
    event: {
      listen(name, handler) {
        calls.push({ command: "shell|event.listen", args: { event: name } });
        const id = nextListenerId++;
        listeners.set(id, { name, handler });
        return Promise.resolve(() => {
          calls.push({ command: "shell|event.unlisten", args: { event: name } });
          listeners.delete(id);
        });
      },
    },
    opener: {
      openUrl(url) {
        calls.push({ command: "shell|opener.open_url", args: { url } });
        if (!/^(https?:\/\/|mailto:|tel:)/.test(String(url))) return Promise.reject("Command shell|opener.open_url not allowed by ACL");
        state.opened.push(url);
        return Promise.resolve(null);
      },
    },
    log: {},
  };

  win.__MARVENTO_INTERNALS__ = { invoke };
  win.__MARVENTO__ = api;
  win.__MARVENTO_STAND_IN__ = {
    calls,
    events,
    state,
    emit,
    emitAccounts,
    emitSyncLogs,
    setFailure(command, text) {
      cfg.failures = cfg.failures || {};
      if (text === null) delete cfg.failures[command];
      else cfg.failures[command] = text;
    },
  };
  return win.__MARVENTO_STAND_IN__;
}
