(() => {
  const internals = window.__MARVENTO_INTERNALS__;
  const api = window.__MARVENTO__;
  const invoke =
    internals && typeof internals.invoke === "function"
      ? internals.invoke.bind(internals)
      : api && api.core && typeof api.core.invoke === "function"
        ? api.core.invoke.bind(api.core)
        : null;
  // Without a bridge nothing is registered, so a later run in this document can still start.
  if (!invoke || window.__MARVENTO_TT_LOGIN_BOOTED__) {
    return;
  }

  const COMMAND = "validate_toutiao_login_status";
  const ALLOWED_HOSTS = ["mp.toutiao.com", "toutiao.com", "sso.toutiao.com"];
  const CREATOR_HOST = "mp.toutiao.com";
  const SUCCESS_URL = "https://mp.toutiao.com/profile_v4/index";
  const BUTTON_ID = "__marvento_tt_sync_button__";
  const BUTTON_BACKGROUND = "#111827";
  const BUTTON_SHADOW = "0 16px 36px rgba(15, 23, 42, 0.24)";
  const FIRST_BUTTON_TEXT = "登录完成后进入头条号首页会自动同步，未触发可点此";
  const AUTO_OFF_SUCCESS_TEXT = "登录完成后进入头条号首页会自动同步";
  const MANUAL_OFF_SUCCESS_ALERT = "还没有打开头条号创作首页，请先完成登录并进入首页。";
  const WAITING_TEXT = "检测到创作页，正在校验账号…";
  const SUCCESS_TEXT = "登录成功，正在返回…";
  const RETRY_TEXT = "登录完成后会自动同步，未触发可点此";
  const FAILURE_WARNING = "[Marvento] Toutiao login validation failed";
  const loginSurfaceMarkers = ["手机号登录", "验证码登录", "扫码登录", "账密登录", "登录头条号", "立即注册"];
  const genericAccountNames = [
    "创作首页",
    "内容管理",
    "发布文章",
    "发布图文",
    "作品管理",
    "账号详情",
    "功能设置",
    "退出登录",
    "草稿箱",
    "头条号",
    "今日头条",
  ];
  const THROTTLE_MS = 900;
  const BODY_TEXT_LIMIT = 5000;

  const accountNameSelectors = [
    '[class*="user-name"]',
    '[class*="username"]',
    '[class*="screen-name"]',
    '[class*="screenName"]',
    '[class*="account-name"]',
    '[class*="accountName"]',
    '[class*="author-name"]',
    '[class*="authorName"]',
    '[class*="profile-name"]',
    '[class*="profileName"]',
    '[class*="nick-name"]',
    '[class*="nickname"]',
    '[class*="nickName"]',
    '[class*="avatar"] img',
    "[data-user-name]",
    "[data-screen-name]",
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

  window.__MARVENTO_TT_LOGIN_BOOTED__ = true;
  window.__MARVENTO_TT_LAST_URL__ = window.location.href;

  function isAllowedHost() {
    const host = window.location.hostname;
    return ALLOWED_HOSTS.some((allowed) => host === allowed || host.endsWith(`.${allowed}`));
  }

  function isSuccessPage() {
    const { hostname, pathname } = window.location;
    return hostname === CREATOR_HOST && (pathname === "/profile_v4/index" || pathname === "/profile_v4/index/");
  }

  function renderedText() {
    return document.body ? document.body.innerText || "" : "";
  }

  function looksLikeLoginSurface() {
    if (window.location.pathname.includes("/auth/page/login")) {
      return true;
    }
    const text = renderedText();
    return loginSurfaceMarkers.some((marker) => text.includes(marker));
  }

  // The sign-in lands on the bare profile address; only the creator home is judged.
  function maybeRedirectToSuccessPage() {
    if (window.location.hostname !== CREATOR_HOST || window.__MARVENTO_TT_REDIRECTING__ || window.__MARVENTO_TT_DONE__) {
      return;
    }
    const { pathname } = window.location;
    if (pathname === "/profile_v4" || pathname === "/profile_v4/") {
      window.__MARVENTO_TT_REDIRECTING__ = true;
      window.location.replace(SUCCESS_URL);
    }
  }

  function setButtonText(text) {
    const button = document.getElementById(BUTTON_ID);
    if (button) {
      button.textContent = text;
    }
  }

  function ensureButton() {
    if (!isAllowedHost() || document.getElementById(BUTTON_ID) || !document.documentElement) {
      return;
    }
    const button = document.createElement("button");
    button.id = BUTTON_ID;
    button.type = "button";
    button.textContent = FIRST_BUTTON_TEXT;
    Object.assign(button.style, {
      position: "fixed",
      right: "24px",
      bottom: "24px",
      zIndex: "2147483647",
      border: "0",
      borderRadius: "999px",
      background: BUTTON_BACKGROUND,
      color: "#ffffff",
      padding: "12px 18px",
      fontSize: "13px",
      fontWeight: "700",
      boxShadow: BUTTON_SHADOW,
      cursor: "pointer",
    });
    button.addEventListener("click", () => {
      void submit("manual");
    });
    // The root element, not the body: single-page apps replace their body's content wholesale.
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
    const parts = ["data-user-name", "data-screen-name", "data-nickname", "title", "aria-label"].map(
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

  function pickImageSource(element) {
    const srcset = element.hasAttribute("srcset")
      ? element.getAttribute("srcset")
      : element.getAttribute("data-srcset");
    if (srcset) {
      const first = srcset
        .split(",")
        .map((entry) => entry.trim().split(/\s+/)[0])
        .find((entry) => entry);
      const url = normalizeImageUrl(first);
      if (url) {
        return url;
      }
    }
    const sources = [element.currentSrc];
    for (const name of ["src", "data-src", "data-original", "data-avatar", "data-avatar-url", "data-url"]) {
      sources.push(element.getAttribute(name));
    }
    for (const source of sources) {
      const url = normalizeImageUrl(source);
      if (url) {
        return url;
      }
    }
    return "";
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
      const source = pickImageSource(image);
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
      const source = backgroundImageSource(element) || pickImageSource(element);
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
    // Stable: equal scores keep document order, images before background elements.
    scored.sort((a, b) => b.score - a.score);
    return scored[0] || null;
  }

  function collectProfileSnapshot() {
    const avatar = findAvatarCandidate();
    return { accountName: pickAccountName(avatar), avatarUrl: avatar ? avatar.source : "" };
  }

  function collectPayload() {
    const profile = collectProfileSnapshot();
    return {
      url: window.location.href,
      title: document.title || "",
      cookies: document.cookie || "",
      bodyText: renderedText().slice(0, BODY_TEXT_LIMIT),
      accountName: profile.accountName,
      avatarUrl: profile.avatarUrl,
    };
  }

  function shouldThrottleAttempt(manual) {
    if (manual) {
      return false;
    }
    const now = Date.now();
    if (now - (window.__MARVENTO_TT_LAST_ATTEMPT_AT__ || 0) < THROTTLE_MS) {
      return true;
    }
    window.__MARVENTO_TT_LAST_ATTEMPT_AT__ = now;
    return false;
  }

  function errorText(error) {
    return error && typeof error === "object" && typeof error.message === "string" ? error.message : String(error);
  }

  async function submit(reason) {
    const manual = reason === "manual";
    if (!isAllowedHost() || window.__MARVENTO_TT_SUBMITTING__ || window.__MARVENTO_TT_DONE__) {
      return;
    }
    maybeRedirectToSuccessPage();
    if (!isSuccessPage() || looksLikeLoginSurface()) {
      if (manual) {
        window.alert(MANUAL_OFF_SUCCESS_ALERT);
      } else {
        setButtonText(AUTO_OFF_SUCCESS_TEXT);
      }
      return;
    }
    if (shouldThrottleAttempt(manual)) {
      return;
    }
    const payload = collectPayload();
    window.__MARVENTO_TT_SUBMITTING__ = true;
    setButtonText(WAITING_TEXT);
    try {
      await invoke(COMMAND, { payload: { ...payload, reason } });
      window.__MARVENTO_TT_DONE__ = true;
      setButtonText(SUCCESS_TEXT);
    } catch (error) {
      console.warn(FAILURE_WARNING, error);
      if (manual) {
        window.alert(errorText(error));
      }
    } finally {
      window.__MARVENTO_TT_SUBMITTING__ = false;
      if (!window.__MARVENTO_TT_DONE__) {
        setButtonText(RETRY_TEXT);
      }
    }
  }

  function maybeTriggerSync(reason) {
    if (!isAllowedHost() || window.__MARVENTO_TT_DONE__) {
      return;
    }
    ensureButton();
    maybeRedirectToSuccessPage();
    const href = window.location.href;
    const changed = href !== window.__MARVENTO_TT_LAST_URL__;
    if (changed) {
      window.__MARVENTO_TT_LAST_URL__ = href;
    }
    if (!isSuccessPage()) {
      return;
    }
    // A fresh address gets a moment for the page to render what the backend judges.
    window.setTimeout(() => void submit(reason), changed ? 120 : 0);
  }

  function wrapHistoryMethod(name) {
    const original = window.history[name];
    if (typeof original !== "function") {
      return;
    }
    window.history[name] = function (...args) {
      const result = original.apply(this, args);
      window.setTimeout(() => maybeTriggerSync(`history:${name}`), 0);
      return result;
    };
  }

  wrapHistoryMethod("pushState");
  wrapHistoryMethod("replaceState");
  window.addEventListener("DOMContentLoaded", () => maybeTriggerSync("domcontentloaded"));
  window.addEventListener("load", () => maybeTriggerSync("load"));
  window.addEventListener("focus", () => maybeTriggerSync("focus"));
  window.addEventListener("popstate", () => maybeTriggerSync("popstate"));
  window.addEventListener("hashchange", () => maybeTriggerSync("hashchange"));
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") {
      maybeTriggerSync("visibilitychange");
    }
  });
  const poll = window.setInterval(() => {
    if (window.__MARVENTO_TT_DONE__) {
      window.clearInterval(poll);
      return;
    }
    maybeTriggerSync("poll");
  }, 1000);
})();
