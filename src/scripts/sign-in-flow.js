  // The sign-in flow that the Zhihu and Toutiao windows share: once the page is the platform's
  // success page, hand what it shows to the backend's validation command, one attempt at a time.
  // The program writes it into both scripts with the platform's tag in its window globals; the
  // script's own part defines COMMAND, the host and button constants, the texts
  // AUTO_OFF_SUCCESS_TEXT, MANUAL_OFF_SUCCESS_ALERT, WAITING_TEXT and FAILURE_WARNING,
  // genericAccountNames, isSuccessPage(), looksLikeLoginSurface() and maybeRedirectToSuccessPage().
  const internals = window.__MARVENTO_INTERNALS__;
  const api = window.__MARVENTO__;
  const invoke =
    internals && typeof internals.invoke === "function"
      ? internals.invoke.bind(internals)
      : api && api.core && typeof api.core.invoke === "function"
        ? api.core.invoke.bind(api.core)
        : null;
  // Without a bridge nothing is registered, so a later run in this document can still start.
  if (!invoke || window.__MARVENTO_TAG_LOGIN_BOOTED__) {
    return;
  }

  const SUCCESS_TEXT = "登录成功，正在返回…";
  const RETRY_TEXT = "登录完成后会自动同步，未触发可点此";
  const THROTTLE_MS = 900;
  const SHOW_BUTTON = true;
  const PAYLOAD_EXTRAS = {};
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
  const nameAttributes = ["data-user-name", "data-screen-name", "data-nickname", "title", "aria-label"];

  window.__MARVENTO_TAG_LOGIN_BOOTED__ = true;
  window.__MARVENTO_TAG_LAST_URL__ = window.location.href;

  __MARVENTO_SIGN_IN_CORE__;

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

  function avatarImageSource(image) {
    return pickImageSource(image);
  }

  function avatarElementSource(element) {
    return backgroundImageSource(element) || pickImageSource(element);
  }

  function shouldThrottleAttempt(manual) {
    if (manual) {
      return false;
    }
    const now = Date.now();
    if (now - (window.__MARVENTO_TAG_LAST_ATTEMPT_AT__ || 0) < THROTTLE_MS) {
      return true;
    }
    window.__MARVENTO_TAG_LAST_ATTEMPT_AT__ = now;
    return false;
  }

  async function submit(reason) {
    const manual = reason === "manual";
    if (!isAllowedHost() || window.__MARVENTO_TAG_SUBMITTING__ || window.__MARVENTO_TAG_DONE__) {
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
    window.__MARVENTO_TAG_SUBMITTING__ = true;
    setButtonText(WAITING_TEXT);
    try {
      await invoke(COMMAND, { payload: { ...payload, reason } });
      window.__MARVENTO_TAG_DONE__ = true;
      setButtonText(SUCCESS_TEXT);
    } catch (error) {
      console.warn(FAILURE_WARNING, error);
      if (manual) {
        window.alert(errorText(error));
      }
    } finally {
      window.__MARVENTO_TAG_SUBMITTING__ = false;
      if (!window.__MARVENTO_TAG_DONE__) {
        setButtonText(RETRY_TEXT);
      }
    }
  }

  function maybeTriggerSync(reason) {
    if (!isAllowedHost() || window.__MARVENTO_TAG_DONE__) {
      return;
    }
    ensureButton();
    maybeRedirectToSuccessPage();
    const href = window.location.href;
    const changed = href !== window.__MARVENTO_TAG_LAST_URL__;
    if (changed) {
      window.__MARVENTO_TAG_LAST_URL__ = href;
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
    if (window.__MARVENTO_TAG_DONE__) {
      window.clearInterval(poll);
      return;
    }
    maybeTriggerSync("poll");
  }, 1000);
