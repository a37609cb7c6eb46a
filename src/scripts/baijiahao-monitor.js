(() => {
  const MARVENTO_CONFIG = __MARVENTO_MONITOR_CONFIG__;
  const api = window.__MARVENTO__;
  const invoke = api && api.core && typeof api.core.invoke === "function" ? api.core.invoke.bind(api.core) : null;
  if (!invoke) {
    return;
  }

  const mode = MARVENTO_CONFIG.mode === "status" ? "status" : "login";
  const accountId = MARVENTO_CONFIG.accountId ?? null;
  const ALLOWED_HOSTS = ["baijiahao.baidu.com", "passport.baidu.com", "baidu.com"];
  const CREATOR_HOST = "baijiahao.baidu.com";
  const SIGN_IN_HOST = "passport.baidu.com";
  const BUTTON_ID = "__marvento_bjh_sync_button__";
  const BUTTON_TEXT = "登录完成后会自动同步，未触发可点此";
  const NOT_SIGNED_IN_ALERT = "还没有检测到百家号登录成功，请先完成注册或登录。";
  const BODY_TEXT_LIMIT = 5000;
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
  const scopedTextSelectors = ["a", "span", "strong", "b", "[title]", "[aria-label]", "img[alt]"];
  const scopeContainers = [
    "header",
    "nav",
    '[class*="header"]',
    '[class*="nav"]',
    '[class*="user"]',
    '[class*="account"]',
    '[class*="profile"]',
  ];
  const avatarWords = ["avatar", "head", "portrait", "profile", "user", "author", "photo", "headimg", "head-img", "touxiang"];
  const nonAvatarWords = ["logo", "icon", "qrcode", "qr", "banner", "cover", "article", "favicon"];
  const avatarContainer = '[class*="user"], [class*="author"], [class*="account"], [class*="profile"], [class*="avatar"], header, nav';

  let initialLoginStateCaptured = false;
  let initialLoginState = false;
  let tick = 0;

  function isAllowedHost() {
    const host = window.location.hostname;
    return ALLOWED_HOSTS.some((allowed) => host === allowed || host.endsWith(`.${allowed}`));
  }

  function renderedText() {
    return document.body ? document.body.innerText || "" : "";
  }

  function setButtonText(text) {
    const button = document.getElementById(BUTTON_ID);
    if (button) {
      button.textContent = text;
    }
  }

  function ensureButton() {
    if (mode !== "login" || !isAllowedHost() || document.getElementById(BUTTON_ID) || !document.documentElement) {
      return;
    }
    const button = document.createElement("button");
    button.id = BUTTON_ID;
    button.type = "button";
    button.textContent = BUTTON_TEXT;
    Object.assign(button.style, {
      position: "fixed",
      right: "24px",
      bottom: "24px",
      zIndex: "2147483647",
      border: "0",
      borderRadius: "999px",
      background: "#111827",
      color: "#ffffff",
      padding: "12px 18px",
      fontSize: "13px",
      fontWeight: "700",
      boxShadow: "0 16px 36px rgba(15, 23, 42, 0.24)",
      cursor: "pointer",
    });
    button.addEventListener("click", () => {
      void submit("manual");
    });
    document.documentElement.appendChild(button);
  }

  function normalizeAccountName(value) {
    return String(value ?? "")
      .replace(/[|_-]+/g, " ")
      .replace(/\s+/g, " ")
      .trim();
  }

  function isReasonableAccountName(name) {
    return (
      name.length >= 2 &&
      name.length <= 36 &&
      !genericAccountNames.includes(name) &&
      /[\u4e00-\u9fa5A-Za-z0-9]/.test(name)
    );
  }

  // The sync button hangs on the root element, so the root's text holds its label, which is
  // never the account's name.
  function textWithoutButton(element) {
    const text = element.textContent || "";
    const button = document.getElementById(BUTTON_ID);
    return button && button !== element && element.contains(button) ? text.replace(button.textContent || "", "") : text;
  }

  function textFromElement(element) {
    const parts = ["data-user-name", "data-nickname", "title", "aria-label"].map(
      (name) => element.getAttribute(name) || "",
    );
    parts.push(textWithoutButton(element));
    return normalizeAccountName(parts.join(" "));
  }

  function* collectAccountNameCandidates(root) {
    for (const selector of accountNameSelectors) {
      for (const element of root.querySelectorAll(selector)) {
        yield textFromElement(element);
      }
    }
  }

  function* collectScopedTextCandidates(container) {
    if (!container) {
      return;
    }
    for (const selector of scopedTextSelectors) {
      for (const element of container.querySelectorAll(selector)) {
        yield textFromElement(element);
      }
    }
  }

  function metaContent(selector) {
    const meta = document.querySelector(selector);
    return meta ? meta.getAttribute("content") || "" : "";
  }

  function* nameCandidates(avatar) {
    if (avatar) {
      let element = avatar.element;
      for (let level = 0; element && level < 4; level += 1, element = element.parentElement) {
        yield textFromElement(element);
        yield* collectAccountNameCandidates(element);
      }
    }
    for (const selector of scopeContainers) {
      yield* collectScopedTextCandidates(document.querySelector(selector));
    }
    yield* collectAccountNameCandidates(document);
    yield metaContent('meta[property="og:title"]');
    yield metaContent('meta[name="author"]');
    yield document.title || "";
  }

  function pickAccountName(avatar) {
    for (const candidate of nameCandidates(avatar)) {
      const name = normalizeAccountName(candidate);
      if (isReasonableAccountName(name)) {
        return name;
      }
    }
    return "";
  }

  function normalizeImageUrl(value) {
    const text = String(value ?? "").trim();
    if (!text || /^(data|blob):/i.test(text)) {
      return "";
    }
    try {
      return new URL(text, window.location.href).href;
    } catch (_error) {
      return "";
    }
  }

  function classNameOf(element) {
    return typeof element.className === "string" ? element.className : element.getAttribute("class") || "";
  }

  function backgroundImageSource(element) {
    const match = /url\(([^)]*)\)/.exec(window.getComputedStyle(element).backgroundImage || "");
    return match ? normalizeImageUrl(match[1].trim().replace(/^["']|["']$/g, "")) : "";
  }

  function scoreAvatarCandidate(candidate) {
    const label = candidate.label.toLowerCase();
    let score = 0;
    if (avatarWords.some((word) => label.includes(word))) score += 8;
    if (nonAvatarWords.some((word) => label.includes(word))) score -= 10;
    const { width, height } = candidate;
    if (width >= 24 && width <= 256 && height >= 24 && height <= 256) score += 4;
    if (Math.abs(width - height) <= 24) score += 2;
    if (candidate.element.closest(avatarContainer)) score += 4;
    return score;
  }

  function findAvatarCandidate() {
    const candidates = [];
    for (const image of document.images) {
      const source = normalizeImageUrl(image.currentSrc || image.getAttribute("src"));
      if (!source) continue;
      const rect = image.getBoundingClientRect();
      candidates.push({
        element: image,
        source,
        label: [classNameOf(image), image.alt || "", image.getAttribute("title") || "", source].join(" "),
        width: rect.width || Number(image.getAttribute("width")) || image.naturalWidth || 0,
        height: rect.height || Number(image.getAttribute("height")) || image.naturalHeight || 0,
      });
    }
    for (const element of document.querySelectorAll('[class*="avatar"], [class*="head"], [class*="profile"]')) {
      const source = backgroundImageSource(element);
      if (!source) continue;
      const rect = element.getBoundingClientRect();
      candidates.push({
        element,
        source,
        label: [classNameOf(element), element.getAttribute("title") || "", source].join(" "),
        width: rect.width,
        height: rect.height,
      });
    }
    const scored = candidates
      .map((candidate) => ({ ...candidate, score: scoreAvatarCandidate(candidate) }))
      .filter((candidate) => candidate.score > 0);
    scored.sort((a, b) => b.score - a.score);
    return scored[0] || null;
  }

  function collectPayload() {
    const avatar = findAvatarCandidate();
    return {
      url: window.location.href,
      title: document.title || "",
      cookies: document.cookie || "",
      bodyText: renderedText().slice(0, BODY_TEXT_LIMIT),
      accountName: pickAccountName(avatar),
      avatarUrl: avatar ? avatar.source : "",
      accountId,
    };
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

  function errorText(error) {
    return error && typeof error === "object" && typeof error.message === "string" ? error.message : String(error);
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
