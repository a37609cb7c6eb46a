  // What every sign-in window's script reads from a page: the host check, the sync button, the
  // account's name and avatar, and the page snapshot the backend judges. The program writes it
  // into each sign-in script, whose own part defines ALLOWED_HOSTS, SHOW_BUTTON, BUTTON_ID,
  // BUTTON_TEXT, BUTTON_BACKGROUND, BUTTON_SHADOW, genericAccountNames, accountNameSelectors,
  // nameAttributes, PAYLOAD_EXTRAS, avatarImageSource(image), avatarElementSource(element) and
  // submit(reason).
  const BODY_TEXT_LIMIT = 5000;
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
    if (!SHOW_BUTTON || !isAllowedHost() || document.getElementById(BUTTON_ID) || !document.documentElement) {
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
    const parts = nameAttributes.map((name) => element.getAttribute(name) || "");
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
      const source = avatarImageSource(image);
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
      const source = avatarElementSource(element);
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

  // The page snapshot the backend judges.
  function collectPayload() {
    const profile = collectProfileSnapshot();
    return {
      url: window.location.href,
      title: document.title || "",
      cookies: document.cookie || "",
      bodyText: renderedText().slice(0, BODY_TEXT_LIMIT),
      accountName: profile.accountName,
      avatarUrl: profile.avatarUrl,
      ...PAYLOAD_EXTRAS,
    };
  }

  function errorText(error) {
    return error && typeof error === "object" && typeof error.message === "string" ? error.message : String(error);
  }
