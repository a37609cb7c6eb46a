(() => {
  const MARVENTO_PUBLISH = __MARVENTO_ZH_PUBLISH_CONFIG__;

  const internals = window.__MARVENTO_INTERNALS__;
  const api = window.__MARVENTO__;
  const invoke =
    internals && typeof internals.invoke === "function"
      ? internals.invoke.bind(internals)
      : api && api.core && typeof api.core.invoke === "function"
        ? api.core.invoke.bind(api.core)
        : null;
  // Without a bridge nothing may be left behind: a later evaluation in this document must
  // still be able to boot.
  if (!invoke || window.__MARVENTO_ZH_PUBLISH_BOOTED__) {
    return;
  }
  window.__MARVENTO_ZH_PUBLISH_BOOTED__ = true;

  // The article's markup lands in a page that holds the bridge: the editor takes it only as a
  // pasted string, so it goes in as the output of the sanitiser that lives in this scope.
  const articleMarkup = __MARVENTO_ARTICLE_MARKUP__;
  // Outcomes, sign-in states and form fields are read from the platform's page outside the
  // article: the article may say anything the platform says.
  const pageReading = __MARVENTO_PLATFORM_PAGE__;

  const CONFIG = MARVENTO_PUBLISH && typeof MARVENTO_PUBLISH === "object" ? MARVENTO_PUBLISH : {};
  const textOf = (value) => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));
  const ACCOUNT_ID = textOf(CONFIG.accountId);
  const LOG_ID = textOf(CONFIG.logId);
  const TITLE = textOf(CONFIG.title);
  const HTML_CONTENT = textOf(CONFIG.htmlContent);
  const COVER_IMAGES = Array.isArray(CONFIG.coverImages) ? CONFIG.coverImages : [];
  const MODE = CONFIG.mode === "draft" ? "draft" : "publish";
  const KEEP_WINDOW_OPEN = CONFIG.keepWindowOpen === true;
  const AUTORUN = CONFIG.autorun !== false;

  const LOG_LIMIT = 500;
  const COLUMN_HOST = "zhuanlan.zhihu.com";
  const IMAGE_API_ORIGIN = "https://api.zhihu.com";
  const IMAGE_CDN_DOMAIN = "zhimg.com";
  const PRIVATE_IMAGE_HOST = "pic-private.zhihu.com";

  const P1 = "//div[@id='root']//div[contains(@class,'PostEditor-wrapper')]";
  const P2 =
    "//div[@id='root']/div[@class='App']/main[@class='App-main']/div[@class='WriteIndexLayout']" +
    "/div[@class='WriteIndexLayout-main WriteIndex css-1losy9j']/div[@class='WriteIndexMain']" +
    "/div[@class='css-6m6j2m']/div[@class='PostEditor-wrapper']/div[@class='css-13mrzb0']";
  const COVER_SECTION_PATH = P2 + "/div[@class='css-mfq34p']/div[@class='css-1pysja1']";
  const COVER_TRIGGER_PATH = COVER_SECTION_PATH + "/div/label[@class='UploadPicture-wrapper css-1271az4']";
  const COVER_PREVIEW_PATH = COVER_SECTION_PATH + "/div/div[@class='css-6e7dvl']/img[@class='css-1n3bltk']";
  const ZHIHU_XPATH = {
    draftRoot: P1 + "//div[contains(@class,'DraftEditor-root')]",
    contentRoot: P1 + "//div[contains(@class,'public-DraftEditor-content')]",
    firstBlock: P1 + "//div[contains(@class,'Editable-unstyled')]//div[contains(@class,'public-DraftStyleDefault-block')]",
    wordCount: P2 + "/div[@class='css-1ppjin3']/div[@class='css-1xhai3h']/div[@class='css-v8ma1f']",
    coverSection: COVER_SECTION_PATH,
    coverTrigger: COVER_TRIGGER_PATH,
    coverDropTarget: COVER_TRIGGER_PATH + "/div[@class='css-1i9x2dq']",
    coverPreviewImage: COVER_PREVIEW_PATH,
    coverPreviewSrc: "string(" + COVER_PREVIEW_PATH + "/@src)",
    markdownParseButton:
      "/html[@class='itcauecng']/body[@class='WhiteBg-body Body--isAppleDevice']/div[6]/div/div" +
      "/div[@class='css-wdqx4r Notification Notification-white undefined Notification-enter-done']" +
      "/div[@class='Notification-textSection Notification-textSection--withoutButton']/div[@class='css-1lekzkb']" +
      "/button[@class='Button css-1s3fc44 Button--link']",
    markdownParseConfirmButton:
      "/html[@class='itcauecng']/body[@class='WhiteBg-body Body--isAppleDevice']/div[6]/div/div" +
      "/div[@class='css-17050bb Notification Notification-white Notification-leave Notification-leave-active']" +
      "/div[@class='Notification-textSection Notification-textSection--withoutButton']/div[@class='css-199kefw']" +
      "/div[@class='css-hehlkj']/div[@class='css-1tc6y3q']/button[@class='Button css-1brfatq Button--link']",
  };

  const MESSAGE_SELECTOR =
    '[role="alert"], [role="status"], .Toastify__toast, .ant-message-notice, .semi-notification, .semi-toast, .Notification, .Toast, .Message';
  const BODY_EDITOR_ANCESTORS = '.public-DraftEditor-content, .DraftEditor-root, .Editable-unstyled, [contenteditable="true"]';
  const IMAGE_EXTENSIONS = [".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp"];

  const SUCCESS_MARKERS = {
    draft: ["保存成功", "草稿已保存", "保存草稿成功"],
    publish: ["发布成功", "文章已发布", "发布完成"],
  };
  const DRAFT_ONLY_MARKERS = ["保存成功", "草稿已保存", "保存草稿成功", "已保存到草稿", "草稿已更新"];
  const FAILURE_MARKERS = ["标题", "正文", "不能为空", "请填写", "失败", "请先", "错误"];
  const PUBLISH_LABELS = ["发布文章", "确认发布", "立即发布", "继续发布", "确定发布", "发布"];
  const DRAFT_LABELS = ["保存草稿", "存草稿", "保存"];

  const logs = Array.isArray(window.__MARVENTO_ZH_DEBUG_LOGS__) ? window.__MARVENTO_ZH_DEBUG_LOGS__ : [];
  window.__MARVENTO_ZH_DEBUG_LOGS__ = logs;

  let hasStarted = false;
  let hasReported = false;
  let publishActionClicked = false;
  let lastDraftOnlyMessage = "";
  // The fields the article was written into, as the steps found them.
  let writtenTitleField = null;
  let writtenEditor = null;

  const editorFields = () => [writtenEditor, xpathElement(ZHIHU_XPATH.contentRoot), xpathElement(ZHIHU_XPATH.draftRoot)];
  const platformPage = pageReading.create(
    () => [writtenTitleField, ...editorFields()],
    TITLE,
    HTML_CONTENT,
    `${MESSAGE_SELECTOR}, [role="dialog"], .Modal`,
  );

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const errorText = (error) => (error instanceof Error ? error.message : textOf(error));

  // ---------------------------------------------------------------- text rules

  function normalizeText(value) {
    return textOf(value).replace(/\s+/g, " ").trim();
  }

  function normalizeEditorText(value) {
    const text = textOf(value)
      .replace(/\r/g, "")
      .replace(/\u00a0/g, " ")
      .replace(/[ \t]+/g, " ")
      .replace(/\n{2,}/g, "\n");
    return text
      .split("\n")
      .map((line) => line.trim())
      .filter((line) => line.length > 0)
      .join("\n")
      .trim();
  }

  function htmlToPlainText(html) {
    // An inert document: the article must neither run handlers nor fetch images inside the
    // platform's page. The text is that of what the editor is given.
    const doc = document.implementation.createHTMLDocument("");
    const root = doc.createElement("div");
    root.append(articleMarkup.fragment(html, doc));
    for (const br of Array.from(root.querySelectorAll("br"))) {
      br.replaceWith(doc.createTextNode("\n"));
    }
    for (const selector of ["p", "div", "li", "h1", "h2", "h3", "blockquote"]) {
      for (const element of Array.from(root.querySelectorAll(selector))) {
        if (!(element.textContent || "").endsWith("\n")) {
          element.appendChild(doc.createTextNode("\n"));
        }
      }
    }
    return normalizeEditorText(root.innerText || root.textContent || "");
  }

  function trimForLog(value, limit = 220) {
    let text;
    if (typeof value === "string") {
      text = value;
    } else {
      try {
        text = JSON.stringify(value);
      } catch (_) {
        text = String(value);
      }
      if (text === undefined) text = String(value);
    }
    return text.length > limit ? text.slice(0, limit) + "…" : text;
  }

  // ---------------------------------------------------------------- logging

  function isCoverConsoleStep(step, args) {
    if (step.startsWith("cover:")) return true;
    if (step === "progress") return Boolean(args[0] && args[0].stage === "cover");
    if (step === "wait:start" || step === "wait:resolved" || step === "wait:timeout") {
      return typeof args[0] === "string" && args[0].includes("封面");
    }
    if (step === "debug:diagnostics" || step === "run:error") return args.length > 0;
    return false;
  }

  function copyForConsole(value) {
    if (value === undefined || value === null) return null;
    if (typeof value === "string" || typeof value === "number" || typeof value === "boolean") return value;
    try {
      const copied = JSON.parse(JSON.stringify(value));
      return copied === undefined ? null : copied;
    } catch (_) {
      return trimForLog(value, 400);
    }
  }

  function logStep(step, ...args) {
    const timestamp = new Date().toISOString();
    const url = location.href;
    try {
      logs.push({ step, args, timestamp, url });
      if (logs.length > LOG_LIMIT) logs.splice(0, logs.length - LOG_LIMIT);
    } catch (_) {
      // The buffer is a convenience; a page that froze it must not stop the run.
    }
    try {
      if (isCoverConsoleStep(step, args)) {
        console.log("[Marvento/ZH][cover-debug]", { timestamp, step, url, args: args.map(copyForConsole) });
      } else {
        console.log(`[Marvento/ZH][${step}]`, ...args);
      }
    } catch (_) {}
  }

  // ---------------------------------------------------------------- page primitives

  function isVisible(element) {
    if (!element || typeof element.getBoundingClientRect !== "function") return false;
    const style = window.getComputedStyle(element);
    if (style.display === "none" || style.visibility === "hidden" || style.opacity === "0") return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }

  function xpathElement(xpath) {
    try {
      const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      return node && node.nodeType === Node.ELEMENT_NODE ? node : null;
    } catch (error) {
      console.warn(`Marvento failed to resolve Zhihu xpath ${xpath}.`, error);
      return null;
    }
  }

  function visibleXpathElement(xpath) {
    const element = xpathElement(xpath);
    return element && isVisible(element) ? element : null;
  }

  function xpathString(xpath) {
    try {
      return textOf(document.evaluate(xpath, document, null, XPathResult.STRING_TYPE, null).stringValue).trim();
    } catch (error) {
      console.warn(`Marvento failed to resolve Zhihu xpath string ${xpath}.`, error);
      return "";
    }
  }

  function describeElement(element) {
    if (!element) return null;
    const className = typeof element.className === "string" ? element.className : "";
    return {
      tag: element.tagName || "",
      id: element.id || "",
      className,
      placeholder: (element.getAttribute && element.getAttribute("placeholder")) || "",
      text: trimForLog(normalizeText(element.textContent), 120),
    };
  }

  function describeFileInput(element) {
    const description = describeElement(element);
    if (!(element instanceof HTMLInputElement)) return description;
    return {
      ...description,
      type: element.type,
      accept: element.accept || "",
      multiple: element.multiple,
      disabled: element.disabled,
      name: element.name || "",
      value: element.value || "",
    };
  }

  function getButtons() {
    return platformPage.outside(document.querySelectorAll('button, [role="button"]')).filter(
      (element) =>
        isVisible(element) &&
        !(element instanceof HTMLButtonElement && element.disabled) &&
        !element.hasAttribute("disabled"),
    );
  }

  function buttonText(element) {
    return normalizeText(element.textContent || element.innerText);
  }

  function findButtonByLabels(labels) {
    for (const button of getButtons()) {
      const text = buttonText(button);
      if (labels.some((label) => text === label || text.includes(label))) return button;
    }
    return null;
  }

  function clickElement(element) {
    try {
      element.scrollIntoView({ behavior: "instant", block: "center", inline: "center" });
    } catch (_) {}
    const init = { bubbles: true, cancelable: true, view: window };
    const fire = (type, Ctor) => {
      try {
        element.dispatchEvent(new Ctor(type, init));
      } catch (_) {
        element.dispatchEvent(new MouseEvent(type, init));
      }
    };
    fire("pointerdown", typeof PointerEvent === "function" ? PointerEvent : MouseEvent);
    fire("mousedown", MouseEvent);
    fire("mouseup", MouseEvent);
    // One click only: a dispatched click followed by click() would press the button twice.
    if (typeof element.click === "function") {
      element.click();
    } else {
      fire("click", MouseEvent);
    }
  }

  function collectVisibleMessages() {
    const shown = Array.from(document.querySelectorAll(MESSAGE_SELECTOR)).filter(isVisible);
    return platformPage
      .messages(shown)
      .map((message) => message.text)
      .slice(0, 12);
  }

  async function waitFor(resolver, timeoutMs, label) {
    logStep("wait:start", label, { timeoutMs });
    const startedAt = Date.now();
    do {
      const result = resolver();
      if (result) {
        logStep("wait:resolved", label, result instanceof Element ? describeElement(result) : result);
        return result;
      }
      await sleep(400);
    } while (Date.now() - startedAt < timeoutMs);
    logStep("wait:timeout", label);
    await emitDebugSnapshot("wait-timeout", { label, diagnostics: collectDiagnostics() });
    throw new Error(`${label} 超时，请稍后重试。`);
  }

  // ---------------------------------------------------------------- backend calls

  function call(command, payload) {
    return Promise.resolve().then(() => invoke(command, { payload }));
  }

  async function reportProgress(statusMessage, stage) {
    logStep("progress", { stage, statusMessage });
    try {
      await call("report_zhihu_publish_progress", { accountId: ACCOUNT_ID, logId: LOG_ID, statusMessage, stage });
    } catch (error) {
      logStep("progress:error", errorText(error));
    }
  }

  async function emitDebugSnapshot(stage, details) {
    try {
      await call("report_zhihu_debug_snapshot", {
        accountId: ACCOUNT_ID,
        logId: LOG_ID,
        stage,
        url: location.href,
        details: details && typeof details === "object" ? details : {},
      });
    } catch (error) {
      logStep("debug-snapshot:error", stage, errorText(error));
    }
  }

  function resultPayload(status, statusMessage, published) {
    return {
      accountId: ACCOUNT_ID,
      logId: LOG_ID,
      url: location.href,
      title: safely(() => platformPage.title(), ""),
      bodyText: safely(() => platformPage.text(8000), ""),
      status,
      statusMessage,
      resultType: MODE,
      publishedUrl: published,
    };
  }

  async function report(status, statusMessage, publishedUrl) {
    if (hasReported) return;
    hasReported = true;
    const published = typeof publishedUrl === "string" && publishedUrl ? publishedUrl : null;
    logStep("report", { status, statusMessage, publishedUrl: published });
    try {
      await call("report_zhihu_publish_result", resultPayload(status, statusMessage, published));
    } catch (error) {
      console.error("Marvento failed to report the Zhihu publish result.", error);
      logStep("report:error", errorText(error));
      return;
    }
    logStep("report:ok", status);
    if (!KEEP_WINDOW_OPEN) {
      setTimeout(() => {
        try {
          window.close();
        } catch (_) {}
      }, 120);
    }
  }

  function safely(fn, fallback) {
    try {
      return fn();
    } catch (_) {
      return fallback;
    }
  }

  // ---------------------------------------------------------------- addresses

  function isColumnAddress(pattern) {
    return pattern.test(location.href.trim());
  }

  const DRAFT_EDIT_URL = /^https:\/\/zhuanlan\.zhihu\.com\/p\/[0-9]+\/edit(?:[?#].*)?$/i;
  const PUBLISHED_ARTICLE_URL = /^https:\/\/zhuanlan\.zhihu\.com\/p\/[0-9]+(?:[?#].*)?$/i;
  const isZhihuDraftEditUrl = () => isColumnAddress(DRAFT_EDIT_URL);
  const isZhihuPublishedArticleUrl = () => isColumnAddress(PUBLISHED_ARTICLE_URL);

  function normalizeImageUrl(value) {
    const text = textOf(value).trim();
    if (!text || text.startsWith("data:") || text.startsWith("blob:")) return "";
    try {
      return new URL(text, location.href).href;
    } catch (_) {
      return "";
    }
  }

  function coverPreviewAddress(value) {
    const text = textOf(value).trim();
    if (!text || text.startsWith("data:")) return "";
    if (text.startsWith("blob:")) return text;
    return normalizeImageUrl(text);
  }

  function isZhihuUploadedCoverUrl(value) {
    const address = normalizeImageUrl(value);
    if (!address) return false;
    try {
      const host = new URL(address).hostname.toLowerCase();
      return host === IMAGE_CDN_DOMAIN || host === PRIVATE_IMAGE_HOST || host.endsWith("." + IMAGE_CDN_DOMAIN);
    } catch (_) {
      return false;
    }
  }

  // ---------------------------------------------------------------- locators

  // `only`: the article's fields to keep out, when not all of them (a field's own search).
  function findFieldNearLabel(labels, selector, test, only) {
    const anchors = platformPage.outside(document.querySelectorAll("label, span, div, p, strong, b"), only).filter((element) => {
      const text = normalizeText(element.textContent);
      return text && text.length <= 24 && labels.some((label) => text === label || text.startsWith(label));
    });
    for (const anchor of anchors) {
      const scopes = [
        anchor.closest("section"),
        anchor.closest("form"),
        anchor.parentElement,
        anchor.parentElement && anchor.parentElement.parentElement,
        anchor.parentElement && anchor.parentElement.parentElement && anchor.parentElement.parentElement.parentElement,
      ].filter(Boolean);
      for (const scope of scopes) {
        for (const element of platformPage.outside(scope.querySelectorAll(selector), only)) {
          if (isVisible(element) && test(element, scope, anchor)) return element;
        }
      }
    }
    return null;
  }

  const TITLE_SELECTORS = [
    'textarea[placeholder*="标题"]',
    'input[placeholder*="标题"]',
    'textarea[aria-label*="标题"]',
    'input[aria-label*="标题"]',
    '[contenteditable="true"][data-placeholder*="标题"]',
    '[contenteditable="true"][placeholder*="标题"]',
  ];

  function findTitleInput() {
    for (const selector of TITLE_SELECTORS) {
      const hit = Array.from(document.querySelectorAll(selector)).find(isVisible);
      if (hit) {
        logStep("title:selector-hit", selector);
        return hit;
      }
    }
    const anchored = findFieldNearLabel(
      ["标题"],
      'input, textarea, [contenteditable="true"]',
      (element) => {
        const box = element.getBoundingClientRect();
        return box.width > 220 && box.top < 0.45 * window.innerHeight;
      },
      editorFields(),
    );
    if (anchored) {
      logStep("title:anchor-hit", describeElement(anchored));
      return anchored;
    }
    return null;
  }

  function findEditorRoot() {
    const content = visibleXpathElement(ZHIHU_XPATH.contentRoot);
    if (content) {
      logStep("body:xpath-hit", "contentRoot");
      return content;
    }
    const draft = visibleXpathElement(ZHIHU_XPATH.draftRoot);
    if (draft) {
      logStep("body:xpath-hit", "draftRoot");
      return draft.querySelector('[contenteditable="true"]') || draft;
    }
    const block = visibleXpathElement(ZHIHU_XPATH.firstBlock);
    if (block) {
      logStep("body:xpath-hit", "firstBlock");
      return block.closest('[contenteditable="true"]') || block.closest(".public-DraftEditor-content") || block;
    }
    const title = findTitleInput();
    let best = null;
    let bestArea = -1;
    for (const selector of [
      ".public-DraftEditor-content",
      '.DraftEditor-root [contenteditable="true"]',
      ".DraftEditor-root",
      '[contenteditable="true"]',
    ]) {
      for (const element of Array.from(document.querySelectorAll(selector))) {
        if (!isVisible(element)) continue;
        if (title && (element === title || title.contains(element))) continue;
        const box = element.getBoundingClientRect();
        const area = box.width * box.height;
        if (area > bestArea) {
          best = element;
          bestArea = area;
        }
      }
    }
    if (best) logStep("body:selector-hit", describeElement(best));
    return best;
  }

  function getEditorText() {
    const root = findEditorRoot();
    if (!root) return "";
    return normalizeEditorText(root.innerText || root.textContent || "");
  }

  function findCoverSection() {
    const section = visibleXpathElement(ZHIHU_XPATH.coverSection);
    if (section) return section;
    const trigger = visibleXpathElement(ZHIHU_XPATH.coverTrigger);
    if (trigger) return trigger.closest('[class*="css-1pysja1"]') || trigger.parentElement || trigger;
    for (const element of platformPage.outside(document.querySelectorAll('[class*="css-1pysja1"], [class*="UploadPicture-wrapper"]'))) {
      if (!isVisible(element)) continue;
      if (element.querySelector('input[type="file"]') || (element.textContent || "").includes("封面")) return element;
    }
    return null;
  }

  function findCoverTrigger() {
    const hit = visibleXpathElement(ZHIHU_XPATH.coverTrigger);
    if (hit) {
      logStep("cover:xpath-hit", describeElement(hit));
      return hit;
    }
    for (const selector of [
      "label.UploadPicture-wrapper",
      '[class*="UploadPicture-wrapper"]',
      'label[class*="UploadPicture"]',
      '[class*="css-1pysja1"] label',
    ]) {
      const element = platformPage.outside(document.querySelectorAll(selector)).find(isVisible);
      if (element) {
        logStep("cover:selector-hit", selector, describeElement(element));
        return element;
      }
    }
    const anchored = findFieldNearLabel(["封面", "添加封面"], "label, button, div, span", (element) => {
      const text = element.textContent || "";
      return text.includes("封面") || text.includes("上传");
    });
    if (anchored) {
      logStep("cover:anchor-hit", describeElement(anchored));
      return anchored;
    }
    return null;
  }

  function firstClassDescendant(root, fragment) {
    return root ? root.querySelector(`[class*="${fragment}"]`) : null;
  }

  function findCoverDropTarget() {
    const hit = visibleXpathElement(ZHIHU_XPATH.coverDropTarget);
    if (hit) return hit;
    const trigger = findCoverTrigger();
    const section = findCoverSection();
    const candidates = [
      firstClassDescendant(trigger, "css-1i9x2dq"),
      trigger && trigger.firstElementChild,
      trigger,
      firstClassDescendant(section, "css-1i9x2dq"),
    ];
    return candidates.find((element) => element && isVisible(element)) || null;
  }

  function acceptsImages(input) {
    const accept = textOf(input.getAttribute("accept")).trim();
    if (!accept) return true;
    return accept
      .split(",")
      .map((token) => token.trim().toLowerCase())
      .some((token) => token.startsWith("image/") || IMAGE_EXTENSIONS.includes(token));
  }

  function insideBodyEditor(element) {
    return Boolean(element.parentElement && element.parentElement.closest(BODY_EDITOR_ANCESTORS));
  }

  function isUsableCoverInput(element) {
    return (
      element instanceof HTMLInputElement &&
      element.type === "file" &&
      !element.disabled &&
      acceptsImages(element) &&
      !insideBodyEditor(element)
    );
  }

  function fileInputCandidates(...scopes) {
    for (const scope of scopes) {
      if (!scope) continue;
      const inputs = Array.from(scope.querySelectorAll('input[type="file"]'));
      if (inputs.length) return inputs.slice(0, 8).map(describeFileInput);
    }
    return Array.from(document.querySelectorAll('input[type="file"]')).slice(0, 8).map(describeFileInput);
  }

  function findCoverUploadInput() {
    const trigger = findCoverTrigger();
    const section = findCoverSection();
    const scopes = [];
    if (trigger instanceof HTMLLabelElement) {
      if (trigger.control) scopes.push(trigger.control);
      if (trigger.htmlFor) {
        const target = document.getElementById(trigger.htmlFor);
        if (target) scopes.push(target);
      }
    }
    if (trigger) {
      const first = trigger.querySelector('input[type="file"]');
      if (first) scopes.push(first);
    }
    if (section) scopes.push(section);
    if (trigger) {
      scopes.push(trigger);
      if (trigger.parentElement) scopes.push(trigger.parentElement);
      const ancestor = trigger.closest('[class*="css-1pysja1"]');
      if (ancestor) scopes.push(ancestor);
    }
    let rejectedBodyEditor = 0;
    for (const scope of scopes) {
      const inputs = [scope, ...Array.from(scope.querySelectorAll('input[type="file"]'))];
      for (const input of inputs) {
        if (input instanceof HTMLInputElement && input.type === "file" && insideBodyEditor(input)) rejectedBodyEditor += 1;
        if (isUsableCoverInput(input)) {
          logStep("cover:input-hit", { scope: describeElement(scope), input: describeFileInput(input), rejectedBodyEditor });
          return input;
        }
      }
    }
    logStep("cover:input-not-found", {
      trigger: describeElement(trigger),
      coverSection: describeElement(section),
      inputCandidates: fileInputCandidates(section, trigger),
    });
    return null;
  }

  function isLikelyCoverPreview(image) {
    if (!(image instanceof HTMLImageElement) || !isVisible(image)) return false;
    if (image.getAttribute("data-marvento-cover-preview") === "1") return true;
    const address = coverPreviewAddress(image.currentSrc || image.getAttribute("src"));
    if (!address || !(address.startsWith("blob:") || isZhihuUploadedCoverUrl(address))) return false;
    const className = typeof image.className === "string" ? image.className : "";
    if (className.toLowerCase().includes("avatar")) return false;
    if (normalizeText(image.alt).includes("头像")) return false;
    const box = image.getBoundingClientRect();
    return box.width >= 120 && box.height >= 60;
  }

  function findCoverPreviewImage() {
    const hit = visibleXpathElement(ZHIHU_XPATH.coverPreviewImage);
    if (hit && isLikelyCoverPreview(hit)) return hit;
    const scope = findCoverSection() || document;
    return platformPage.outside(scope.querySelectorAll("img")).find(isLikelyCoverPreview) || null;
  }

  function getAppliedCoverSrc() {
    const fromXpath = coverPreviewAddress(xpathString(ZHIHU_XPATH.coverPreviewSrc));
    if (fromXpath) return fromXpath;
    const image = findCoverPreviewImage();
    return image ? coverPreviewAddress(image.currentSrc || image.getAttribute("src")) : "";
  }

  function collectCoverDiagnostics() {
    const section = findCoverSection();
    return {
      coverXPath: ZHIHU_XPATH.coverTrigger,
      coverSection: describeElement(section),
      coverTrigger: describeElement(findCoverTrigger()),
      coverDropTarget: describeElement(findCoverDropTarget()),
      coverUploadInput: describeFileInput(findCoverUploadInput()),
      coverPreviewImage: describeElement(findCoverPreviewImage()),
      coverPreviewSrc: getAppliedCoverSrc(),
      coverInputCandidates: fileInputCandidates(section),
      visibleMessages: collectVisibleMessages(),
    };
  }

  function isPublishLabel(text) {
    if (!text || text === "发布设置" || text.includes("发布设置")) return false;
    return PUBLISH_LABELS.some((label) => text === label || text.includes(label));
  }

  function isDraftLabel(text) {
    return DRAFT_LABELS.some((label) => text === label || text.includes(label));
  }

  const findDraftActionButton = () => findButtonByLabels(DRAFT_LABELS);
  const findPublishSettingsButton = () => findButtonByLabels(["发布设置"]);
  const findPublishConfirmButton = () => findButtonByLabels(["确认发布", "发布文章", "继续发布", "确定发布"]);

  function findPublishActionButton() {
    let best = null;
    let bestScore = -Infinity;
    for (const button of getButtons()) {
      const text = buttonText(button);
      if (!isPublishLabel(text) || isDraftLabel(text)) continue;
      const box = button.getBoundingClientRect();
      const score = box.top + box.left;
      if (score > bestScore) {
        best = button;
        bestScore = score;
      }
    }
    if (best) logStep("action:publish-candidate-hit", { target: describeElement(best), text: buttonText(best) });
    return best;
  }

  function findActionButton() {
    if (MODE === "draft") return findDraftActionButton();
    return findPublishActionButton() || findPublishSettingsButton();
  }

  function collectDiagnostics() {
    try {
      const current = getEditorText();
      const head = (text) => text.slice(0, 160);
      const tail = (text) => text.slice(-160);
      return {
        url: location.href,
        titleTarget: describeElement(findTitleInput()),
        bodyTarget: describeElement(findEditorRoot()),
        ...collectCoverDiagnostics(),
        wordCountTarget: describeElement(visibleXpathElement(ZHIHU_XPATH.wordCount)),
        actionTarget: describeElement(findActionButton()),
        expectedBodyLength: EXPECTED_PLAIN_TEXT.length,
        currentBodyLength: current.length,
        expectedBodyHead: head(EXPECTED_PLAIN_TEXT),
        expectedBodyTail: tail(EXPECTED_PLAIN_TEXT),
        currentBodyHead: head(current),
        currentBodyTail: tail(current),
        visibleButtons: getButtons().slice(0, 24).map(describeElement),
        visibleMessages: collectVisibleMessages(),
      };
    } catch (error) {
      // Diagnostics ride along with failure reports; they must never stop one.
      return { url: location.href, error: errorText(error) };
    }
  }

  // ---------------------------------------------------------------- boot values

  const EXPECTED_PLAIN_TEXT = safely(() => htmlToPlainText(HTML_CONTENT), normalizeEditorText(HTML_CONTENT));
  const EXPECTED_COVER_COUNT = COVER_IMAGES.length;
  const hasCovers = () => EXPECTED_COVER_COUNT > 0;
  const stepOf = (withCovers, withoutCovers) => (hasCovers() ? withCovers : withoutCovers);

  // ---------------------------------------------------------------- title

  function setNativeValue(element, value) {
    if (element.isContentEditable) {
      element.textContent = value;
    } else if (typeof element.value === "string") {
      const descriptor = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), "value");
      if (descriptor && typeof descriptor.set === "function") {
        descriptor.set.call(element, value);
      } else {
        element.value = value;
      }
    } else {
      element.textContent = value;
    }
    for (const type of ["input", "change", "blur"]) {
      element.dispatchEvent(new Event(type, { bubbles: true }));
    }
  }

  function placeCaretAtEnd(element) {
    try {
      const range = document.createRange();
      range.selectNodeContents(element);
      range.collapse(false);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    } catch (_) {}
  }

  async function setTitleValue(value) {
    await reportProgress(stepOf("步骤 2/4：正在填写知乎标题…", "步骤 1/3：正在填写知乎标题…"), "title");
    const field = await waitFor(findTitleInput, 30000, "知乎标题输入框");
    writtenTitleField = field;
    clickElement(field);
    field.focus();
    await sleep(100);
    setNativeValue(field, value);
    if (field.isContentEditable) placeCaretAtEnd(field);
    await sleep(240);
    const current = normalizeText(typeof field.value === "string" ? field.value : field.textContent);
    const expected = normalizeText(value);
    logStep("title:after-set", { expected, current, target: describeElement(field) });
    if (!current.includes(expected)) throw new Error("知乎标题写入失败。");
    return field;
  }

  // ---------------------------------------------------------------- body

  function headTailMatch(current, expected) {
    const n = Math.min(48, expected.length);
    return { headMatch: current.includes(expected.slice(0, n)), tailMatch: current.includes(expected.slice(expected.length - n)) };
  }

  function bodyLooksComplete(currentText, expectedText) {
    const current = normalizeEditorText(currentText);
    const expected = normalizeEditorText(expectedText);
    if (!expected) return true;
    if (!current) return false;
    const n = Math.min(48, expected.length);
    const { headMatch, tailMatch } = headTailMatch(current, expected);
    return headMatch && tailMatch && current.length >= Math.max(n, Math.floor(0.85 * expected.length));
  }

  function makeDataTransfer(entries) {
    try {
      const transfer = new DataTransfer();
      for (const [type, value] of entries) transfer.setData(type, value);
      if (entries.every(([type, value]) => transfer.getData(type) === value)) return transfer;
    } catch (_) {}
    const store = new Map(entries);
    return {
      types: entries.map(([type]) => type),
      getData: (type) => (store.has(type) ? store.get(type) : ""),
      setData: (type, value) => store.set(type, textOf(value)),
    };
  }

  function dispatchPaste(target, html, text) {
    const clipboardData = makeDataTransfer([
      ["text/html", html],
      ["text/plain", text],
    ]);
    let event;
    try {
      event = new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData });
    } catch (_) {
      event = new Event("paste", { bubbles: true, cancelable: true });
    }
    if (event.clipboardData !== clipboardData) {
      // Some engines drop a clipboard object handed to the constructor.
      try {
        Object.defineProperty(event, "clipboardData", { value: clipboardData, configurable: true });
      } catch (_) {}
    }
    target.dispatchEvent(event);
  }

  function inputEvent(type, inputType, data) {
    try {
      return new InputEvent(type, { bubbles: true, cancelable: type === "beforeinput", inputType, data });
    } catch (_) {
      return new Event(type, { bubbles: true, cancelable: type === "beforeinput" });
    }
  }

  async function setEditorHtml(html) {
    await reportProgress(stepOf("步骤 3/4：正在写入知乎正文…", "步骤 2/3：正在写入知乎正文…"), "body");
    const editor = await waitFor(findEditorRoot, 45000, "知乎正文编辑器");
    writtenEditor = editor;
    const target = editor.matches('[contenteditable="true"]')
      ? editor
      : editor.querySelector('[contenteditable="true"]') || editor;
    if (!(target instanceof HTMLElement)) throw new Error("知乎正文编辑器不是可编辑节点。");

    clickElement(target);
    target.focus();
    await sleep(80);
    try {
      const range = document.createRange();
      range.selectNodeContents(target);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    } catch (_) {}
    try {
      document.execCommand("selectAll");
      document.execCommand("delete");
    } catch (_) {}
    target.dispatchEvent(inputEvent("beforeinput", "deleteContentBackward", null));
    target.dispatchEvent(inputEvent("input", "deleteContentBackward", null));
    target.dispatchEvent(new Event("change", { bubbles: true }));
    await sleep(150);

    clickElement(target);
    target.focus();
    await sleep(120);
    dispatchPaste(target, articleMarkup.html(html), EXPECTED_PLAIN_TEXT);
    await sleep(700);

    let current = getEditorText();
    logStep("body:after-paste", {
      expectedLength: EXPECTED_PLAIN_TEXT.length,
      currentLength: current.length,
      ...headTailMatch(current, EXPECTED_PLAIN_TEXT),
    });

    if (!bodyLooksComplete(current, EXPECTED_PLAIN_TEXT)) {
      placeCaretAtEnd(target);
      try {
        document.execCommand("insertText", false, EXPECTED_PLAIN_TEXT);
      } catch (_) {}
      target.dispatchEvent(inputEvent("input", "insertText", EXPECTED_PLAIN_TEXT));
      target.dispatchEvent(new Event("change", { bubbles: true }));
      await sleep(500);
      current = getEditorText();
      logStep("body:after-insertText", { expectedLength: EXPECTED_PLAIN_TEXT.length, currentLength: current.length });
    }

    if (!bodyLooksComplete(current, EXPECTED_PLAIN_TEXT)) {
      const fallback = document.createElement("div");
      fallback.setAttribute("data-marvento-body-fallback", "1");
      EXPECTED_PLAIN_TEXT.split("\n").forEach((line, index) => {
        if (index > 0) fallback.append(document.createElement("br"));
        fallback.append(line);
      });
      target.replaceChildren(fallback);
      target.dispatchEvent(inputEvent("input", "insertParagraph", null));
      target.dispatchEvent(new Event("change", { bubbles: true }));
      await sleep(360);
      current = getEditorText();
      logStep("body:after-dom-fallback", { expectedLength: EXPECTED_PLAIN_TEXT.length, currentLength: current.length });
    }

    if (!bodyLooksComplete(current, EXPECTED_PLAIN_TEXT)) {
      await emitDebugSnapshot("body-incomplete", collectDiagnostics());
      throw new Error("知乎正文写入不完整，当前内容和预期内容长度不匹配。");
    }
    await emitDebugSnapshot("body-complete", { expectedLength: EXPECTED_PLAIN_TEXT.length, currentLength: current.length });
    await tryHandleMarkdownParsePrompt();
    return true;
  }

  async function pollVisibleXpath(xpath, everyMs, forMs) {
    const startedAt = Date.now();
    for (;;) {
      const element = visibleXpathElement(xpath);
      if (element) return element;
      if (Date.now() - startedAt >= forMs) return null;
      await sleep(everyMs);
    }
  }

  async function tryHandleMarkdownParsePrompt() {
    await sleep(1000);
    const parse = await pollVisibleXpath(ZHIHU_XPATH.markdownParseButton, 250, 2000);
    if (!parse) {
      logStep("markdown-parse:skip", { reason: "parse-button-not-found", waitedMs: 3000 });
      return;
    }
    logStep("markdown-parse:button-found", { target: describeElement(parse), xpath: ZHIHU_XPATH.markdownParseButton });
    clickElement(parse);
    logStep("markdown-parse:button-clicked");
    await sleep(300);
    const confirm = await pollVisibleXpath(ZHIHU_XPATH.markdownParseConfirmButton, 250, 3000);
    if (!confirm) {
      logStep("markdown-parse:confirm-skip", { reason: "confirm-button-not-found", xpath: ZHIHU_XPATH.markdownParseConfirmButton });
      return;
    }
    logStep("markdown-parse:confirm-found", { target: describeElement(confirm) });
    clickElement(confirm);
    logStep("markdown-parse:confirm-clicked");
    await sleep(500);
  }

  // ---------------------------------------------------------------- cover

  function firstCover() {
    const entry = COVER_IMAGES[0];
    return entry && typeof entry === "object" ? entry : {};
  }

  function coverFile(entry) {
    const binary = atob(textOf(entry.bytesBase64).trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return new File([bytes], textOf(entry.name) || "cover.jpg", { type: textOf(entry.mimeType) || "image/jpeg" });
  }

  function assignFiles(input, transfer) {
    try {
      input.files = transfer.files;
    } catch (_) {
      try {
        Object.defineProperty(input, "files", { value: transfer.files, configurable: true });
      } catch (_) {}
    }
  }

  function dragEvent(type, transfer) {
    try {
      const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer });
      if (event.dataTransfer !== transfer) Object.defineProperty(event, "dataTransfer", { value: transfer, configurable: true });
      return event;
    } catch (_) {
      const event = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(event, "dataTransfer", { value: transfer, configurable: true });
      return event;
    }
  }

  function isPlaceholderText(text) {
    return Boolean(text) && (text.includes("添加文章封面") || text.includes("图片上传格式支持"));
  }

  function coverLooksApplied(previousSrc) {
    if (findCoverPreviewImage()) return true;
    const applied = getAppliedCoverSrc();
    if (applied && applied !== previousSrc) return true;
    const section = findCoverSection();
    if (!section) return false;
    if (Array.from(section.querySelectorAll("img, canvas")).some(isVisible)) return true;
    const hasInput = Array.from(section.querySelectorAll('input[type="file"]')).some(isUsableCoverInput);
    return !hasInput && !isPlaceholderText(normalizeText(section.textContent));
  }

  function assignedFileOf(entry) {
    return { name: textOf(entry.name), type: textOf(entry.mimeType), imageHash: textOf(entry.imageHash) };
  }

  async function uploadThroughPage(entry, trigger, previousSrc) {
    const input = await waitFor(findCoverUploadInput, 12000, "知乎封面上传输入框");
    const file = coverFile(entry);
    const transfer = new DataTransfer();
    transfer.items.add(file);
    assignFiles(input, transfer);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
    const dropTarget = findCoverDropTarget() || input;
    for (const type of ["dragenter", "dragover", "drop"]) dropTarget.dispatchEvent(dragEvent(type, transfer));
    const section = findCoverSection();
    logStep("cover:file-assigned", {
      mode: "dom-upload",
      trigger: describeElement(trigger),
      input: describeFileInput(input),
      name: file.name,
      type: file.type,
      size: file.size,
      previousSrc,
      section: describeElement(section),
    });
    await emitDebugSnapshot("cover-file-assigned", {
      assignedFile: assignedFileOf(entry),
      mode: "dom-upload",
      diagnostics: collectCoverDiagnostics(),
    });
    const startedAt = Date.now();
    for (;;) {
      const message = collectVisibleMessages().find(
        (text) => text.includes("封面") || text.includes("图片") || text.includes("上传"),
      );
      if (message && ["失败", "错误", "不支持", "超时", "异常", "重试"].some((word) => message.includes(word))) {
        throw new Error(`知乎封面上传失败：${message}`);
      }
      if (coverLooksApplied(previousSrc)) {
        const previewSrc = getAppliedCoverSrc();
        logStep("cover:uploaded", { mode: "dom-upload", previewSrc, section: describeElement(findCoverSection()), previousSrc });
        await emitDebugSnapshot("cover-uploaded", { mode: "dom-upload", previewSrc, diagnostics: collectDiagnostics() });
        return previewSrc;
      }
      if (Date.now() - startedAt >= 30000) throw new Error("知乎封面预览图 超时，请稍后重试。");
      await sleep(400);
    }
  }

  async function requestJson(label, url, init) {
    let response;
    try {
      response = await fetch(url, { credentials: "include", ...init });
    } catch (error) {
      throw new Error(errorText(error));
    }
    const text = await response.text();
    let body = null;
    try {
      body = JSON.parse(text);
    } catch (_) {
      body = null;
    }
    logStep("cover:api-response", {
      label,
      url,
      ok: response.ok,
      status: response.status,
      body: trimForLog(body === null ? text : body, 800),
    });
    if (!response.ok) throw new Error(`${label} 失败，HTTP ${response.status}。`);
    return body;
  }

  async function requestZhihuCoverUpload(entry) {
    const imageHash = textOf(entry.imageHash).trim();
    if (!imageHash) throw new Error("知乎封面缺少 imageHash，无法调用上传接口。");
    logStep("cover:api-register:start", { imageHash, source: "article", name: textOf(entry.name), mimeType: textOf(entry.mimeType) });
    const answer = await requestJson("知乎封面注册接口", `${IMAGE_API_ORIGIN}/images`, {
      method: "POST",
      headers: { accept: "application/json, text/plain, */*", "content-type": "application/json" },
      body: JSON.stringify({ image_hash: imageHash, source: "article" }),
    });
    const upload = (answer && (answer.upload_file || answer.uploadFile)) || {};
    const imageId = textOf(upload.image_id !== undefined && upload.image_id !== null ? upload.image_id : upload.imageId).trim();
    if (!imageId) throw new Error("知乎封面注册接口未返回 image_id。");
    logStep("cover:api-register:ok", {
      imageId,
      state: upload.state,
      publishState: upload.publish_state !== undefined ? upload.publish_state : upload.publishState,
    });
    return imageId;
  }

  async function verifyZhihuCoverUpload(imageId) {
    const startedAt = Date.now();
    for (let attempt = 1; ; attempt += 1) {
      const answer = await requestJson(
        `知乎封面校验接口 attempt=${attempt}`,
        `${IMAGE_API_ORIGIN}/images/${encodeURIComponent(imageId)}`,
        { method: "GET", headers: { accept: "application/json, text/plain, */*" } },
      );
      const record = Array.isArray(answer) ? answer[0] : answer && typeof answer === "object" ? answer : null;
      let previewSrc = "";
      let status = "";
      let originalHash;
      if (record && typeof record === "object") {
        const key = ["src", "original_src", "originalSrc", "animation_cover_src", "animationCoverSrc"].find(
          (name) => record[name] !== undefined && record[name] !== null,
        );
        previewSrc = key ? normalizeImageUrl(record[key]) : "";
        status = textOf(record.status).toLowerCase();
        originalHash = record.original_hash !== undefined ? record.original_hash : record.originalHash;
      }
      logStep("cover:api-verify:probe", { attempt, imageId, status, previewSrc, originalHash });
      if (status === "success" && isZhihuUploadedCoverUrl(previewSrc)) return { imageId, previewSrc, record };
      if (Date.now() - startedAt >= 30000) break;
      await sleep(1000);
      if (Date.now() - startedAt >= 30000) break;
    }
    throw new Error(`知乎封面上传校验超时，imageId=${imageId}。`);
  }

  function applyZhihuCoverPreview(imageId, previewSrc) {
    const existing = findCoverPreviewImage();
    if (existing) {
      existing.src = previewSrc;
      existing.setAttribute("src", previewSrc);
      existing.setAttribute("data-marvento-image-id", imageId);
      logStep("cover:preview-dom-updated", { mode: "existing-image", imageId, previewSrc });
      return;
    }
    const section = findCoverSection();
    const container = section && (firstClassDescendant(section, "css-6e7dvl") || section.querySelector("div"));
    if (!container) {
      logStep("cover:preview-dom-skipped", { reason: "preview-container-not-found" });
      return;
    }
    const image = document.createElement("img");
    image.src = previewSrc;
    image.alt = "Marvento Zhihu cover preview";
    image.setAttribute("data-marvento-image-id", imageId);
    image.setAttribute("data-marvento-cover-preview", "1");
    image.style.maxWidth = "100%";
    image.style.maxHeight = "240px";
    image.style.objectFit = "cover";
    container.replaceChildren(image);
    logStep("cover:preview-dom-updated", { mode: "injected-image", imageId, previewSrc });
  }

  async function uploadCoverImage() {
    if (!hasCovers()) {
      logStep("cover:skip");
      return null;
    }
    await reportProgress("步骤 1/4：正在上传知乎封面图…", "cover");
    const startDiagnostics = collectCoverDiagnostics();
    logStep("cover:start", { coverXPath: ZHIHU_XPATH.coverTrigger, expectedCount: EXPECTED_COVER_COUNT, diagnostics: startDiagnostics });
    await emitDebugSnapshot("cover-start", { diagnostics: startDiagnostics });
    await waitFor(findCoverSection, 20000, "知乎封面区域");
    const trigger = await waitFor(findCoverTrigger, 12000, "知乎封面图片 XPath 触发器");
    const previousSrc = getAppliedCoverSrc();
    const entry = firstCover();

    try {
      return await uploadThroughPage(entry, trigger, previousSrc);
    } catch (error) {
      const message = errorText(error);
      const diagnostics = collectCoverDiagnostics();
      logStep("cover:dom-upload-failed", { message, diagnostics });
      await emitDebugSnapshot("cover-dom-upload-failed", { message, diagnostics });
    }

    logStep("cover:api-upload-plan", {
      xpath: ZHIHU_XPATH.coverTrigger,
      trigger: describeElement(trigger),
      imageHash: textOf(entry.imageHash),
      previousSrc,
      section: describeElement(findCoverSection()),
    });
    const imageId = await requestZhihuCoverUpload(entry);
    const verified = await verifyZhihuCoverUpload(imageId);
    applyZhihuCoverPreview(verified.imageId, verified.previewSrc);
    await emitDebugSnapshot("cover-file-assigned", {
      assignedFile: assignedFileOf(entry),
      mode: "api-upload",
      imageId: verified.imageId,
      previewSrc: verified.previewSrc,
      diagnostics: collectCoverDiagnostics(),
    });
    let previewHost = "";
    try {
      previewHost = new URL(verified.previewSrc).host;
    } catch (_) {}
    logStep("cover:uploaded", {
      mode: "api-upload",
      previewSrc: verified.previewSrc,
      imageId: verified.imageId,
      previewHost,
      section: describeElement(findCoverSection()),
      previousSrc,
    });
    await emitDebugSnapshot("cover-uploaded", {
      mode: "api-upload",
      previewSrc: verified.previewSrc,
      imageId: verified.imageId,
      diagnostics: collectDiagnostics(),
    });
    return verified.previewSrc;
  }

  // ---------------------------------------------------------------- actions and outcome

  function logClick(step, button) {
    logStep(step, { target: describeElement(button), text: buttonText(button), url: location.href });
  }

  async function clickPublishFlow() {
    await reportProgress(stepOf("步骤 4/4：正在执行知乎发布流程…", "步骤 3/3：正在执行知乎发布流程…"), "action");
    const startedAt = Date.now();
    let confirmClicked = false;
    let settingsClicked = false;
    let publishClicked = false;
    while (Date.now() - startedAt < 45000) {
      if (isZhihuPublishedArticleUrl()) {
        publishActionClicked = true;
        return;
      }
      const confirm = confirmClicked ? null : findPublishConfirmButton();
      if (confirm) {
        clickElement(confirm);
        confirmClicked = true;
        publishActionClicked = true;
        logClick("action:publish-confirm-clicked", confirm);
        await sleep(1200);
        continue;
      }
      const settings = !settingsClicked && isZhihuDraftEditUrl() ? findPublishSettingsButton() : null;
      if (settings) {
        clickElement(settings);
        settingsClicked = true;
        publishActionClicked = true;
        logClick("action:publish-settings-clicked", settings);
        await sleep(1200);
        continue;
      }
      const publish = publishClicked ? null : findPublishActionButton();
      if (publish) {
        clickElement(publish);
        publishClicked = true;
        publishActionClicked = true;
        logClick("action:publish-clicked", publish);
        await sleep(1200);
        continue;
      }
      await sleep(400);
    }
    if (!confirmClicked && !settingsClicked && !publishClicked) throw new Error("未找到知乎发布按钮。");
  }

  function detectActionResult() {
    const messages = collectVisibleMessages();
    const matches = (message, markers) => Boolean(platformPage.marker(message, markers));
    if (MODE === "publish") {
      const draftOnly = messages.find((message) => matches(message, DRAFT_ONLY_MARKERS));
      if (draftOnly) {
        lastDraftOnlyMessage = draftOnly;
        logStep("result:draft-only-message", { message: draftOnly, publishActionClicked });
      }
    }
    const success = messages.find((message) => matches(message, SUCCESS_MARKERS[MODE]));
    if (success) {
      const publishedUrl = MODE === "publish" && isZhihuPublishedArticleUrl() ? location.href : null;
      return { status: "success", statusMessage: success, publishedUrl };
    }
    if (MODE === "draft" && isZhihuDraftEditUrl()) {
      return { status: "success", statusMessage: "知乎草稿保存成功。", publishedUrl: location.href };
    }
    const failure = messages.find((message) => matches(message, FAILURE_MARKERS));
    if (failure) return { status: "failure", statusMessage: failure, publishedUrl: null };
    if (MODE === "publish" && publishActionClicked && isZhihuPublishedArticleUrl()) {
      return { status: "success", statusMessage: "知乎页面已跳转到正式文章页，推测文章已提交。", publishedUrl: location.href };
    }
    if (messages.length) logStep("result:messages", messages.join(" | "));
    return null;
  }

  function retryPublishDialogs() {
    const confirm = findPublishConfirmButton();
    if (confirm) {
      clickElement(confirm);
      logClick("action:publish-confirm-retry", confirm);
      return;
    }
    if (isZhihuDraftEditUrl()) {
      const settings = findPublishSettingsButton();
      if (settings) {
        clickElement(settings);
        logClick("action:publish-settings-retry", settings);
      }
    }
  }

  async function waitForActionResult() {
    const startedAt = Date.now();
    for (;;) {
      if (MODE === "publish") retryPublishDialogs();
      const result = detectActionResult();
      if (result) {
        logStep("result:detected", result);
        await emitDebugSnapshot("result-detected", { result, diagnostics: collectDiagnostics() });
        await report(result.status, result.statusMessage, result.publishedUrl);
        return;
      }
      if (Date.now() - startedAt >= 60000) break;
      await sleep(1000);
    }
    logStep("result:timeout");
    await emitDebugSnapshot("result-timeout", collectDiagnostics());
    let message;
    if (MODE === "publish" && isZhihuDraftEditUrl()) {
      message =
        "知乎仍停留在草稿编辑页，未完成发布。" +
        (lastDraftOnlyMessage ? `最近提示：${lastDraftOnlyMessage}` : "请检查发布设置弹层是否还有未确认项。");
    } else if (MODE === "publish" && lastDraftOnlyMessage) {
      message = `知乎仅保存到了草稿，未完成发布。最近提示：${lastDraftOnlyMessage}`;
    } else {
      message = `知乎${MODE === "draft" ? "保存草稿" : "发布"}在 60 秒内未返回明确结果。`;
    }
    await report("failure", message, null);
  }

  async function runPublish() {
    if (hasStarted) return;
    hasStarted = true;
    try {
      logStep("run:start", {
        mode: MODE,
        titleLength: TITLE.length,
        bodyLength: EXPECTED_PLAIN_TEXT.length,
        coverCount: EXPECTED_COVER_COUNT,
      });
      await emitDebugSnapshot("run-start", {
        titleLength: TITLE.length,
        bodyLength: EXPECTED_PLAIN_TEXT.length,
        coverCount: EXPECTED_COVER_COUNT,
      });
      if (hasCovers()) await uploadCoverImage();
      await setTitleValue(TITLE);
      await setEditorHtml(HTML_CONTENT);
      if (MODE === "publish") {
        await clickPublishFlow();
      } else {
        const button = await waitFor(findActionButton, 20000, "知乎保存草稿按钮");
        await reportProgress(stepOf("步骤 4/4：已定位知乎保存草稿按钮，正在提交…", "步骤 3/3：已定位知乎保存草稿按钮，正在提交…"), "action");
        clickElement(button);
        logStep("action:draft-clicked", describeElement(button), buttonText(button));
      }
      await waitForActionResult();
    } catch (error) {
      const message = errorText(error);
      logStep("run:error", message);
      await emitDebugSnapshot("run-error", { message, diagnostics: collectDiagnostics() });
      await report("failure", message, null);
    }
  }

  // ---------------------------------------------------------------- debug object

  async function clickWhenFound(finder, label, step) {
    const button = await waitFor(finder, 10000, label);
    clickElement(button);
    logStep(step, describeElement(button));
    return describeElement(button);
  }

  function highlight(element, color) {
    if (!element) return null;
    element.style.outline = `3px solid ${color}`;
    element.style.outlineOffset = "2px";
    try {
      element.scrollIntoView({ behavior: "smooth", block: "center" });
    } catch (_) {}
    return describeElement(element);
  }

  const debugApi = {
    findTitleInput,
    findEditorRoot,
    findCoverTrigger,
    diagnostics: collectDiagnostics,
    highlightTargets: () => ({
      title: highlight(findTitleInput(), "#22c55e"),
      body: highlight(findEditorRoot(), "#ef4444"),
      cover: highlight(findCoverTrigger(), "#f59e0b"),
    }),
    fillTitle: (value) => setTitleValue(value),
    fillBody: (html) => setEditorHtml(html),
    fillCover: () => uploadCoverImage(),
    clickPublish: () => clickWhenFound(findPublishActionButton, "知乎发布按钮", "debug:publish-clicked"),
    clickDraft: () => clickWhenFound(findDraftActionButton, "知乎保存草稿按钮", "debug:draft-clicked"),
    runPublish,
    // What the result poll after the publish click would report of the page as it stands, or
    // null while it says nothing.
    readOutcome: () => {
      const clicked = publishActionClicked;
      publishActionClicked = true;
      try {
        const result = detectActionResult();
        return result ? resultPayload(result.status, result.statusMessage, result.publishedUrl || null) : null;
      } finally {
        publishActionClicked = clicked;
      }
    },
    logs: () => logs,
    printCoverLogs: () => {
      const entries = logs.filter((entry) => isCoverConsoleStep(entry.step, entry.args || []));
      for (const entry of entries) {
        console.log("[Marvento/ZH][cover-debug]", {
          timestamp: entry.timestamp,
          step: entry.step,
          url: entry.url,
          args: (entry.args || []).map(copyForConsole),
        });
      }
      return entries;
    },
  };
  window.__MARVENTO_ZH_DEBUG__ = debugApi;
  logStep("debug:api-ready", Object.keys(debugApi));

  // ---------------------------------------------------------------- autorun

  if (!AUTORUN) {
    logStep("debug:autorun-disabled");
    return;
  }
  window.addEventListener("load", () => setTimeout(runPublish, 1800), { once: true });
  setTimeout(runPublish, 3200);
})();
