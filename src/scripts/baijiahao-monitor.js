(() => {
  const MARVENTO_CONFIG = __MARVENTO_MONITOR_CONFIG__;
  const api = window.__MARVENTO__;
  const invoke = api && api.core && typeof api.core.invoke === "function" ? api.core.invoke.bind(api.core) : null;
  if (!invoke) {
    return;
  }

  const mode = MARVENTO_CONFIG.mode === "status" ? "status" : "login";
  const accountId = MARVENTO_CONFIG.accountId ?? null;
  // The button belongs to the sign-in window only; the status check works unseen.
  const SHOW_BUTTON = mode === "login";
  const PAYLOAD_EXTRAS = { accountId };
  const ALLOWED_HOSTS = __MARVENTO_ALLOWED_HOSTS__;
  const CREATOR_HOST = __MARVENTO_SUCCESS_HOST__;
  const SIGN_IN_HOST = __MARVENTO_SIGN_IN_HOST__;
  const BUTTON_ID = "__marvento_bjh_sync_button__";
  const BUTTON_TEXT = "登录完成后会自动同步，未触发可点此";
  const BUTTON_BACKGROUND = "#111827";
  const BUTTON_SHADOW = "0 16px 36px rgba(15, 23, 42, 0.24)";
  const NOT_SIGNED_IN_ALERT = "还没有检测到百家号登录成功，请先完成注册或登录。";
  const successMarkers = ["退出登录", "作者中心", "创作中心", "发布内容", "内容管理", "发文", "我的收益", "作品管理", "账号设置"];
  const failureMarkers = ["立即入驻", "注册", "登录", "短信验证", "验证码登录", "扫码登录"];
  const loginSurfaceTexts = ["账号密码登录", "扫码登录", "短信登录", "验证码登录"];
  const authCookieNames = ["BDUSS", "BDUSS_BFESS", "STOKEN", "PTOKEN", "BDSTOKEN"];
  const genericAccountNames = [
    "作者中心",
    "创作中心",
    "内容管理",
    "发布内容",
    "账号设置",
    "退出登录",
    "同步账号",
    "我的收益",
    "作品管理",
    "发文",
    "百家号",
    "百度",
  ];

  const accountNameSelectors = [
    '[class*="user-name"]',
    '[class*="username"]',
    '[class*="userName"]',
    '[class*="nick-name"]',
    '[class*="nickname"]',
    '[class*="nickName"]',
    '[class*="account-name"]',
    '[class*="accountName"]',
    '[class*="author-name"]',
    '[class*="authorName"]',
    '[class*="profile-name"]',
    '[class*="profileName"]',
    '[class*="display-name"]',
    '[class*="displayName"]',
    '[class*="nick"]',
    '[class*="uname"]',
    '[class*="user"] [class*="name"]',
    '[class*="account"] [class*="name"]',
    '[class*="author"] [class*="name"]',
    '[class*="profile"] [class*="name"]',
    "[data-user-name]",
    "[data-nickname]",
    "header [title]",
    "nav [title]",
    "a[title]",
    "img[alt]",
  ];
  const nameAttributes = ["data-user-name", "data-nickname", "title", "aria-label"];

  let initialLoginStateCaptured = false;
  let initialLoginState = false;
  let tick = 0;

  __MARVENTO_SIGN_IN_CORE__;

  function avatarImageSource(image) {
    return normalizeImageUrl(image.currentSrc || image.getAttribute("src"));
  }

  function avatarElementSource(element) {
    return backgroundImageSource(element);
  }

  function countMarkers(text, markers) {
    return markers.filter((marker) => text.includes(marker)).length;
  }

  function hasAuthCookieHint(cookies) {
    return cookies.split(";").some((part) => authCookieNames.includes(part.split("=")[0].trim().toUpperCase()));
  }

  function getLoginSignal(snapshot) {
    if (!snapshot.url.includes(CREATOR_HOST)) {
      return { loginSurface: false, successHits: 0, failureHits: 0, authCookie: false };
    }
    const text = `${snapshot.title}\n${snapshot.bodyText}`;
    return {
      loginSurface: snapshot.url.includes(SIGN_IN_HOST) || loginSurfaceTexts.some((marker) => text.includes(marker)),
      successHits: countMarkers(text, successMarkers),
      failureHits: countMarkers(text, failureMarkers),
      authCookie: hasAuthCookieHint(snapshot.cookies),
    };
  }

  function hasConfirmedLoginSignal(signal) {
    if (signal.loginSurface) {
      return false;
    }
    if (signal.failureHits > signal.successHits && !signal.authCookie) {
      return false;
    }
    return signal.successHits > 0 || signal.authCookie;
  }

  function looksLoggedIn(snapshot) {
    return hasConfirmedLoginSignal(getLoginSignal(snapshot));
  }

  // A page that is already signed in when first judged is left to the backend's own triggers;
  // the monitor sends only the change from signed out to signed in.
  function captureInitialLoginState() {
    if (mode !== "login" || !isAllowedHost() || initialLoginStateCaptured) {
      return;
    }
    initialLoginState = looksLoggedIn(collectPayload());
    initialLoginStateCaptured = true;
  }

  async function submit(reason) {
    const manual = reason === "manual";
    if (!isAllowedHost() || window.__MARVENTO_BJH_SUBMITTING__) {
      return;
    }
    const snapshot = collectPayload();
    const loggedIn = looksLoggedIn(snapshot);
    if (!initialLoginStateCaptured) {
      captureInitialLoginState();
    }
    if (mode === "login" && !manual && (!loggedIn || initialLoginState)) {
      return;
    }
    if (mode === "login" && manual && !loggedIn) {
      window.alert(NOT_SIGNED_IN_ALERT);
      return;
    }
    window.__MARVENTO_BJH_SUBMITTING__ = true;
    setButtonText(mode === "login" ? "正在同步…" : "正在校验…");
    try {
      if (mode === "login") {
        await invoke("capture_baijiahao_login", { payload: { ...snapshot, reason } });
      } else {
        await invoke("report_baijiahao_account_status", { payload: snapshot });
      }
      window.__MARVENTO_BJH_DONE__ = true;
    } catch (error) {
      if (manual) {
        window.alert(errorText(error));
      }
    } finally {
      window.__MARVENTO_BJH_SUBMITTING__ = false;
      setButtonText(BUTTON_TEXT);
    }
  }

  window.addEventListener("DOMContentLoaded", () => {
    ensureButton();
    captureInitialLoginState();
  });
  window.addEventListener("load", () => {
    ensureButton();
    captureInitialLoginState();
    window.setTimeout(() => void submit("auto"), 1500);
  });
  window.setInterval(() => {
    if (window.__MARVENTO_BJH_DONE__) {
      return;
    }
    ensureButton();
    if (mode === "status") {
      tick += 1;
      if (tick >= 6 || looksLoggedIn(collectPayload())) {
        void submit("status");
      }
      return;
    }
    captureInitialLoginState();
    void submit("auto");
  }, 2500);
})();
