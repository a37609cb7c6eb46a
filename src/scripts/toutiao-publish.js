(() => {
  const MARVENTO_PUBLISH = __MARVENTO_TOUTIAO_PUBLISH_CONFIG__;

  let invoke = null;
  try {
    const internals = window.__MARVENTO_INTERNALS__;
    const api = window.__MARVENTO__;
    if (internals && typeof internals.invoke === "function") {
      invoke = internals.invoke.bind(internals);
    } else if (api && api.core && typeof api.core.invoke === "function") {
      invoke = api.core.invoke.bind(api.core);
    }
  } catch (_) {
    invoke = null;
  }
  // Without the bridge nothing may be left behind, so a later evaluation can still boot.
  if (!invoke || window.__MARVENTO_TT_PUBLISH_BOOTED__) return;
  window.__MARVENTO_TT_PUBLISH_BOOTED__ = true;

  // The article's markup lands in a page that holds the bridge: it goes in cleaned by the
  // sanitiser that lives in this scope, as nodes, never as markup the page parses again.
  const articleMarkup = __MARVENTO_ARTICLE_MARKUP__;
  // Outcomes, sign-in states and form fields are read from the platform's page outside the
  // article: the article may say anything the platform says.
  const pageReading = __MARVENTO_PLATFORM_PAGE__;

  const setTimer = (action, ms) => window.setTimeout(action, ms);
  const sleep = (ms) => new Promise((resolve) => setTimer(resolve, ms));

  // A broken configuration must still end in a result, never in a script error.
  const config =
    MARVENTO_PUBLISH && typeof MARVENTO_PUBLISH === "object" && !Array.isArray(MARVENTO_PUBLISH)
      ? MARVENTO_PUBLISH
      : {};
  const asText = (value) =>
    typeof value === "string"
      ? value
      : typeof value === "number" || typeof value === "boolean"
        ? String(value)
        : "";

  const accountId = asText(config.accountId);
  const logId = asText(config.logId);
  const title = asText(config.title);
  const htmlContent = asText(config.htmlContent);
  const category = asText(config.category);
  const tags = Array.isArray(config.tags) ? config.tags.map(asText) : [];
  const coverImages = Array.isArray(config.coverImages)
    ? config.coverImages.filter((entry) => entry && typeof entry === "object")
    : [];
  const coverLayout = asText(config.coverLayout);
  const isDraft = config.mode === "draft";
  const mode = isDraft ? "draft" : "publish";
  const keepWindowOpen = config.keepWindowOpen === true;
  const autorun = config.autorun !== false;

  const LOGGED_OUT_MESSAGE = "头条号登录态已失效，请重新登录账号。";
  // Cover addresses handed out by the platform's image service live on this domain.
  const TOUTIAO_PRIVATE_IMAGE_HOST = "toutiaoimg.com";
  const CONFIRM_LABELS = ["确认发布", "继续发布", "确定发布", "保存草稿", "确定"];
  // Where the editor answers: its toasts and notices, and its dialogs.
  const ANSWER_SELECTOR =
    '.byte-message, .byte-notification, .byte-toast, [role="alert"], [role="status"], .byte-modal, .modal-mask, [role="dialog"]';
  const SIGN_IN_WORDS = ["登录头条号", "手机号登录", "验证码登录", "扫码登录"];
  const FAILURE_MARKERS = ["发布失败", "提交失败", "保存失败", "网络异常", "请选择分类", "请完善封面", "标题不能为空"];

  const T1 =
    "//div[@id='root']/div[@class='pagelet-write garr-container-white newVersion background-reset two-column']/div[@class='left-column']/div[@class='edit-wrap common-container-wrapper']";
  const T2 =
    T1 +
    "/div[@class='form-wrap']/div[@class='form-container']/div[1]/div[@class='pgc-edit-cell edit-cell required']/div[@class='edit-input']/div[@class='article-cover']/div[@class='article-cover-images-wrap']/div[@class='article-cover-images']/div[@class='byte-spin']/div[@class='byte-spin-container']/div[@class='byte-spin-content']";
  const T3 =
    "/html/body/div[@class='byte-drawer-wrapper']/div[@class='byte-drawer primary-drawer mp-ic-img-drawer is-first slideRight-appear-done slideRight-enter-done']/div[@class='byte-drawer-inner']/div[@class='byte-drawer-scroll']/div[@class='byte-drawer-content byte-drawer-content-nofooter']/div[@class='byte-tabs byte-tabs-horizontal byte-tabs-line byte-tabs-size-default pgc-ic-image-tab-scope']/div[@class='byte-tabs-content byte-tabs-content-horizontal']/div[@class='byte-tabs-content-inner']/div[@class='byte-tabs-content-item byte-tabs-content-item-active']/div[@class='byte-tabs-pane']/div[@class='upload-handler-drag']/div[@class='upload-image-panel ']";
  const TOUTIAO_XPATH = {
    titleInput:
      T1 +
      "/div[@class='publish-editor']/div[@class='publish-editor-title-wrapper']/div[@class='assistant-title']/div[@class='publish-editor-title-inner']/div[@class='title-wrapper']/div[@class='publish-editor-title publish-editor-title']/div[@class='publish-editor-title-inner']/div[@class='editor-title autofit-textarea-wrapper']/textarea",
    bodyParagraph:
      T1 + "/div[@class='publish-editor']/div[@class='syl-editor-wrap']/div[@class='syl-editor']/div[@class='ProseMirror']/p",
    singleCoverTrigger: T2 + "/div[@class='article-cover-add']",
    localUploadInput:
      T3 +
      "/div[@class='btn-upload-scand is-empty']/div[@class='btns-wrapper']/button[@class='byte-btn byte-btn-primary byte-btn-size-huge byte-btn-shape-square upload-btn'][1]/div[@class='btn-upload-handle upload-handler']/input",
    coverConfirmButton:
      T3 +
      "/div[@class='footer']/div[@class='confirm-btns']/button[@class='byte-btn byte-btn-primary byte-btn-size-large byte-btn-shape-square']",
    appliedCoverImage: T2 + "/div[@class='article-cover-img-wrap']/img",
    appliedCoverImageSrc: T2 + "/div[@class='article-cover-img-wrap']/img/@src",
    publishButton:
      T1 +
      "/div[@class='publish-footer inline-editor']/div[@class='garr-footer-publish-content publish-footer-content']/button[@class='byte-btn byte-btn-primary byte-btn-size-large byte-btn-shape-square publish-btn publish-btn-last']/span",
  };

  let hasStarted = false;
  let hasReported = false;
  let lastProgressMessage = "";
  // The fields the article was written into, as the steps found them.
  let writtenTitleField = null;
  let writtenEditor = null;

  const titleFields = () => [writtenTitleField, xpathElement(TOUTIAO_XPATH.titleInput)];
  const editorFields = () => {
    const paragraph = xpathElement(TOUTIAO_XPATH.bodyParagraph);
    return [writtenEditor, paragraph ? paragraph.closest(".ProseMirror") || paragraph.parentElement : null];
  };
  const platformPage = pageReading.create(() => [...titleFields(), ...editorFields()], title, htmlContent, ANSWER_SELECTOR);

  function logStep(step, details) {
    try {
      console.log(`[Marvento/TT][${step}]`, details === undefined ? "" : details);
    } catch (_) {}
  }

  function errorText(error) {
    if (error && typeof error === "object" && typeof error.message === "string") return error.message;
    return String(error);
  }

  function normalizeText(value) {
    if (value === undefined || value === null) return "";
    return String(value).replace(/\s+/g, " ").trim();
  }

  function decodeCharacterReferences(text) {
    if (!text.includes("&")) return text;
    try {
      // A text area's markup is raw text: references are decoded, nothing else is parsed.
      const area = document.createElement("textarea");
      area.innerHTML = text;
      return area.value;
    } catch (_) {
      return text;
    }
  }

  function htmlToPlainText(html) {
    let text = String(html === undefined || html === null ? "" : html);
    text = text.replace(/<br\s*\/?>/gi, "\n");
    text = text.replace(/<\/(?:p|div|li|blockquote|h1|h2|h3)>/gi, "\n");
    text = text.replace(/<[^>]*>/g, " ");
    text = text.replace(/&nbsp;/gi, " ");
    // The editor shows "&" where the markup says "&amp;"; the read-back test compares with that.
    text = decodeCharacterReferences(text);
    text = text.replace(/\s*\n/g, "\n");
    text = text.replace(/\n\s+/g, "\n");
    text = text.replace(/\n{3,}/g, "\n\n");
    return text.trim();
  }

  const operationText = isDraft ? "草稿同步" : "正式发布";
  const plainTextContent = htmlToPlainText(htmlContent);

  function looksLikeLabel(text, labels) {
    const normalized = normalizeText(text);
    if (!normalized) return false;
    return labels.some((label) => normalized === label || normalized.startsWith(label));
  }

  function isVisible(element) {
    if (!element || typeof element.getBoundingClientRect !== "function") return false;
    const style = window.getComputedStyle(element);
    if (!style || style.display === "none" || style.visibility === "hidden") return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }

  function xpathElement(xpath) {
    try {
      const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
        .singleNodeValue;
      return node && node.nodeType === Node.ELEMENT_NODE ? node : null;
    } catch (error) {
      console.warn(`Marvento failed to resolve Toutiao xpath ${xpath}.`, error);
      return null;
    }
  }

  function visibleXpathElement(xpath) {
    const element = xpathElement(xpath);
    return element && isVisible(element) ? element : null;
  }

  function xpathText(xpath) {
    try {
      return String(document.evaluate(xpath, document, null, XPathResult.STRING_TYPE, null).stringValue || "").trim();
    } catch (error) {
      console.warn(`Marvento failed to resolve Toutiao xpath string ${xpath}.`, error);
      return "";
    }
  }

  function isDisabledButton(element) {
    return element.tagName === "BUTTON" && element.disabled === true;
  }

  function findButtonByLabels(labels, scope) {
    const root = scope || document;
    for (const element of platformPage.outside(root.querySelectorAll('button, [role="button"]'))) {
      if (!isVisible(element) || isDisabledButton(element)) continue;
      const text = normalizeText(element.textContent);
      if (text && labels.some((label) => text === label || text.includes(label))) return element;
    }
    return null;
  }

  function clickElement(element) {
    try {
      element.scrollIntoView({ behavior: "instant", block: "center", inline: "center" });
    } catch (_) {}
    for (const type of ["mousedown", "mouseup", "click"]) {
      element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window }));
    }
    if (typeof element.click === "function") element.click();
  }

  function setNativeValue(element, value) {
    const text = value === undefined || value === null ? "" : String(value);
    if (element.isContentEditable) {
      element.focus();
      element.replaceChildren(articleMarkup.fragment(text, element.ownerDocument));
    } else if ("value" in element) {
      // Controlled inputs keep their own copy; only the prototype's setter gets past it.
      const prototype = Object.getPrototypeOf(element);
      const descriptor = prototype ? Object.getOwnPropertyDescriptor(prototype, "value") : null;
      if (descriptor && typeof descriptor.set === "function") descriptor.set.call(element, text);
      else element.value = text;
    } else {
      element.textContent = htmlToPlainText(text);
    }
    for (const type of ["input", "change", "blur"]) element.dispatchEvent(new Event(type, { bubbles: true }));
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

  function pressEnter(element) {
    for (const type of ["keydown", "keypress", "keyup"]) {
      element.dispatchEvent(new KeyboardEvent(type, { key: "Enter", code: "Enter", bubbles: true }));
    }
  }

  // `only`: the article's fields to keep out, when not all of them (a field's own search).
  function findFieldNearLabel(labels, selector, test, only) {
    for (const anchor of platformPage.outside(document.querySelectorAll("label, span, div, p, strong, b"), only)) {
      if (!looksLikeLabel(anchor.textContent, labels)) continue;
      const parent = anchor.parentElement;
      const grandparent = parent ? parent.parentElement : null;
      const greatGrandparent = grandparent ? grandparent.parentElement : null;
      const scopes = [anchor.closest("section"), anchor.closest("form"), parent, grandparent, greatGrandparent];
      for (const scope of scopes) {
        if (!scope) continue;
        for (const element of platformPage.outside(scope.querySelectorAll(selector), only)) {
          if (isVisible(element) && (!test || test(element))) return element;
        }
      }
    }
    return null;
  }

  function findOptionByLabel(label) {
    const options = document.querySelectorAll('[role="option"], li, .semi-select-option, .arco-select-option');
    for (const element of platformPage.outside(options)) {
      if (isVisible(element) && normalizeText(element.textContent).includes(label)) return element;
    }
    return null;
  }

  function readField(element) {
    if (!element) return "";
    if (typeof element.value === "string") return normalizeText(element.value);
    const text = element.textContent;
    return normalizeText(text !== null && text !== undefined ? text : element.innerText);
  }

  function pageText() {
    return platformPage.text(8000);
  }

  // The texts of the editor's answers now on screen, each from an element of the platform's.
  function platformAnswers() {
    const shown = Array.from(document.querySelectorAll(ANSWER_SELECTOR)).filter(isVisible);
    return platformPage.messages(shown);
  }

  function answerWith(markers) {
    for (const answer of platformAnswers()) {
      const marker = platformPage.marker(answer.text, markers);
      if (marker) return marker;
    }
    return "";
  }

  function collectDiagnostics() {
    const diagnostics = { url: location.href, title: document.title || "", bodyPreview: "", buttons: [], inputs: [] };
    try {
      diagnostics.bodyPreview = pageText().slice(0, 600);
      for (const element of document.querySelectorAll('button, [role="button"]')) {
        if (diagnostics.buttons.length >= 30) break;
        if (!isVisible(element)) continue;
        const text = normalizeText(element.textContent);
        if (text) diagnostics.buttons.push(text);
      }
      const fields = 'input, textarea, [contenteditable="true"], [role="textbox"]';
      for (const element of document.querySelectorAll(fields)) {
        if (diagnostics.inputs.length >= 20) break;
        if (!isVisible(element)) continue;
        diagnostics.inputs.push({
          tag: element.tagName.toLowerCase(),
          placeholder: element.getAttribute("placeholder") || "",
          ariaLabel: element.getAttribute("aria-label") || "",
          text: normalizeText(element.textContent).slice(0, 40),
        });
      }
    } catch (_) {}
    return diagnostics;
  }

  function looksLoggedOut() {
    if (String(location.href).includes("/auth/page/login")) return true;
    return Boolean(platformPage.says(SIGN_IN_WORDS));
  }

  async function waitFor(resolver, timeoutMs, label) {
    const startedAt = Date.now();
    while (Date.now() - startedAt < timeoutMs) {
      if (looksLoggedOut()) throw new Error(LOGGED_OUT_MESSAGE);
      const value = resolver();
      if (value) return value;
      await sleep(400);
    }
    await emitDebugSnapshot("wait-timeout", { label, diagnostics: collectDiagnostics() });
    throw new Error(`${label} 超时，请稍后重试。`);
  }

  async function reportProgress(statusMessage, stage) {
    const message = normalizeText(statusMessage);
    if (!message || message === lastProgressMessage || hasReported) return;
    lastProgressMessage = message;
    logStep("progress", { stage, statusMessage: message });
    try {
      await invoke("report_toutiao_publish_progress", { payload: { accountId, logId, statusMessage: message, stage } });
    } catch (error) {
      logStep("progress:error", errorText(error));
    }
  }

  async function emitDebugSnapshot(stage, details) {
    try {
      await invoke("report_toutiao_debug_snapshot", {
        payload: { accountId, logId, stage, url: location.href, details: details || {} },
      });
    } catch (error) {
      logStep("debug:error", errorText(error));
    }
  }

  function resultPayload(status, statusMessage, publishedUrl) {
    return {
      accountId,
      logId,
      url: location.href,
      title: platformPage.title(),
      bodyText: pageText(),
      status,
      statusMessage,
      resultType: mode,
      publishedUrl: publishedUrl || null,
    };
  }

  async function report(status, statusMessage, publishedUrl) {
    if (hasReported) return;
    hasReported = true;
    const payload = resultPayload(status, statusMessage, publishedUrl);
    try {
      await invoke("report_toutiao_publish_result", { payload });
    } catch (error) {
      logStep("report:error", errorText(error));
      return;
    }
    if (!keepWindowOpen) {
      setTimer(() => {
        try {
          window.close();
        } catch (_) {}
      }, 120);
    }
  }

  // Title

  function findTitleInput() {
    const exact = visibleXpathElement(TOUTIAO_XPATH.titleInput);
    if (exact) {
      logStep("title:xpath-hit", "exact-title-input");
      return exact;
    }
    const selectors = [
      'input[placeholder*="标题"]',
      'textarea[placeholder*="标题"]',
      'input[aria-label*="标题"]',
      'textarea[aria-label*="标题"]',
    ];
    for (const selector of selectors) {
      for (const element of document.querySelectorAll(selector)) {
        if (isVisible(element)) return element;
      }
    }
    return findFieldNearLabel(["标题"], 'input, textarea, [contenteditable="true"], [role="textbox"]', null, editorFields());
  }

  async function setTitle() {
    await reportProgress("步骤 1/4：正在填写标题…", "title");
    const field = await waitFor(findTitleInput, 30000, "头条号标题输入框");
    writtenTitleField = field;
    const expected = normalizeText(title);
    const write = () => {
      clickElement(field);
      field.focus();
      setNativeValue(field, title);
      if (field.isContentEditable) placeCaretAtEnd(field);
    };
    write();
    await sleep(300);
    if (readField(field).includes(expected)) return;
    setNativeValue(field, title);
    await sleep(220);
    if (!readField(field).includes(expected)) throw new Error("头条号标题写入失败。");
  }

  // Body

  function findEditorRoot() {
    const paragraph = visibleXpathElement(TOUTIAO_XPATH.bodyParagraph);
    if (paragraph) {
      logStep("body:xpath-hit", "exact-prosemirror");
      return paragraph.closest(".ProseMirror") || paragraph.parentElement;
    }
    const titleField = findTitleInput();
    const selectors = [
      '[contenteditable="true"]',
      '[role="textbox"]',
      ".ProseMirror",
      '[data-slate-editor="true"]',
      ".public-DraftEditor-content",
      "textarea",
    ];
    let best = null;
    let bestArea = -1;
    for (const selector of selectors) {
      for (const element of document.querySelectorAll(selector)) {
        if (!isVisible(element)) continue;
        if (titleField && (element === titleField || titleField.contains(element))) continue;
        const box = element.getBoundingClientRect();
        const area = box.width * box.height;
        if (area > bestArea) {
          best = element;
          bestArea = area;
        }
      }
    }
    if (best) return best;
    return findFieldNearLabel(["正文", "内容"], '[contenteditable="true"], [role="textbox"], textarea', null, titleFields());
  }

  // Blocks and inline markup separate words differently in markup and in rendered text.
  const withoutWhiteSpace = (text) => String(text).replace(/\s+/g, "");

  async function setEditorHtml() {
    await reportProgress("步骤 2/4：正在写入正文内容…", "body");
    const editor = await waitFor(findEditorRoot, 30000, "头条号正文编辑器");
    writtenEditor = editor;
    if (editor.isContentEditable) {
      editor.focus();
      editor.replaceChildren(articleMarkup.fragment(htmlContent, editor.ownerDocument));
      editor.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertParagraph", data: null }));
      editor.dispatchEvent(new Event("change", { bubbles: true }));
      placeCaretAtEnd(editor);
    } else {
      setNativeValue(editor, plainTextContent);
    }
    await sleep(500);
    const probe = normalizeText(plainTextContent).slice(0, 16);
    if (probe && !withoutWhiteSpace(readField(editor)).includes(withoutWhiteSpace(probe))) {
      throw new Error("头条号正文写入失败。");
    }
  }

  // Category and tags

  const CATEGORY_SELECTOR = 'input, [role="combobox"], [class*="select"], [class*="cascader"]';

  function findCategoryTrigger() {
    const near = findFieldNearLabel(["分类"], CATEGORY_SELECTOR);
    if (near) return near;
    for (const element of platformPage.outside(document.querySelectorAll(CATEGORY_SELECTOR))) {
      if (isVisible(element) && normalizeText(element.getAttribute("placeholder")).includes("分类")) return element;
    }
    return null;
  }

  async function setCategory() {
    const levels = category
      .split("/")
      .map(normalizeText)
      .filter((level) => level);
    if (!levels.length) return;
    const trigger = findCategoryTrigger();
    if (!trigger) {
      logStep("category:not-found-skip", { category, diagnostics: collectDiagnostics() });
      return;
    }
    clickElement(trigger);
    await sleep(500);
    for (const level of levels) {
      const option = await waitFor(() => findOptionByLabel(level), 8000, `头条号分类 ${level}`);
      clickElement(option);
      await sleep(300);
    }
  }

  function findTagField() {
    const near = findFieldNearLabel(["标签"], "input, textarea");
    if (near) return near;
    for (const element of platformPage.outside(document.querySelectorAll("input, textarea"))) {
      if (isVisible(element) && normalizeText(element.getAttribute("placeholder")).includes("标签")) return element;
    }
    return null;
  }

  async function setTags() {
    const wanted = tags.filter((tag) => normalizeText(tag));
    if (!wanted.length) return;
    const field = findTagField();
    if (!field) return;
    for (const tag of wanted) {
      setNativeValue(field, tag);
      await sleep(120);
      pressEnter(field);
      await sleep(180);
    }
  }

  // Covers

  function isToutiaoCoverUrl(value) {
    const text = String(value || "").trim();
    if (!text) return false;
    return (
      text.includes(TOUTIAO_PRIVATE_IMAGE_HOST) ||
      text.includes("from=image_upload") ||
      text.includes("tplv-tt-cover-v2.image")
    );
  }

  function acceptsImages(input) {
    const accept = String(input.getAttribute("accept") || "").toLowerCase();
    return !input.disabled && (!accept || accept.includes("image"));
  }

  function imageFileInputs() {
    return Array.from(document.querySelectorAll('input[type="file"]')).filter(acceptsImages);
  }

  function findSingleCoverTrigger() {
    const exact = visibleXpathElement(TOUTIAO_XPATH.singleCoverTrigger);
    if (exact) {
      logStep("cover:xpath-hit", "exact-single-cover-trigger");
      return exact;
    }
    const selectors = [
      ".article-cover-add",
      ".article-cover-images .article-cover-add",
      '[class*="article-cover-add"]',
      '[class*="cover-add"]',
    ];
    for (const selector of selectors) {
      for (const element of platformPage.outside(document.querySelectorAll(selector))) {
        if (isVisible(element)) return element;
      }
    }
    return findFieldNearLabel(
      ["封面", "图片封面", "封面图", "文章封面"],
      "button, div, span",
      (element) =>
        normalizeText(element.textContent).length <= 24 || String(element.className || "").includes("cover"),
    );
  }

  function findCoverUploadInput() {
    const exact = visibleXpathElement(TOUTIAO_XPATH.localUploadInput);
    if (exact && exact.tagName === "INPUT" && exact.type === "file") return exact;
    return imageFileInputs()[0] || null;
  }

  function findCoverConfirmButton() {
    return visibleXpathElement(TOUTIAO_XPATH.coverConfirmButton) || findButtonByLabels(["确定", "确认", "完成", "保存"]);
  }

  function getAppliedCoverImageUrl() {
    const fromXpath = xpathText(TOUTIAO_XPATH.appliedCoverImageSrc);
    if (fromXpath) return fromXpath;
    const image = visibleXpathElement(TOUTIAO_XPATH.appliedCoverImage);
    return image ? String(image.getAttribute("src") || "").trim() : "";
  }

  function findVisibleCoverDrawer() {
    for (const element of platformPage.outside(document.querySelectorAll(".byte-drawer, .mp-ic-img-drawer"))) {
      if (isVisible(element) && normalizeText(element.textContent).includes("本地上传")) return element;
    }
    return null;
  }

  function findCoverDrawerPreview() {
    const drawer = findVisibleCoverDrawer();
    if (!drawer) return null;
    for (const element of drawer.querySelectorAll('img, [style*="background-image"]')) {
      if (isVisible(element)) return element;
    }
    return null;
  }

  function findDropZone(input) {
    const near = input.closest(".upload-handler-drag") || input.closest(".upload-image-panel");
    if (near) return near;
    const drawer = findVisibleCoverDrawer();
    return drawer ? drawer.querySelector(".upload-handler-drag, .upload-image-panel") : null;
  }

  function coverFile(entry) {
    const binary = atob(asText(entry.bytesBase64));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new File([bytes], asText(entry.name) || "upload.jpg", { type: asText(entry.mimeType) || "image/jpeg" });
  }

  function giveFiles(input, files) {
    const transfer = new DataTransfer();
    for (const file of files) transfer.items.add(file);
    try {
      input.files = transfer.files;
    } catch (_) {
      try {
        Object.defineProperty(input, "files", { configurable: true, value: transfer.files });
      } catch (_) {}
    }
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
    return transfer;
  }

  function sendDragEvents(target, transfer) {
    for (const type of ["dragenter", "dragover", "drop"]) {
      let event;
      try {
        event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer });
      } catch (_) {
        event = null;
      }
      if (!event || event.dataTransfer !== transfer) {
        event = new Event(type, { bubbles: true, cancelable: true });
        try {
          Object.defineProperty(event, "dataTransfer", { value: transfer });
        } catch (_) {}
      }
      target.dispatchEvent(event);
    }
  }

  const holdsFiles = (input) => Boolean(input && input.files && input.files.length > 0);

  // An upload the editor refuses is answered in the editor's words, in a toast or where the
  // upload shows (the drawer, the cover cell): the cover step fails with that text at once
  // instead of waiting out its limit. Toasts shown before the files went in belong to an
  // earlier upload.
  const shownAnswers = () => new Set(platformAnswers().map((answer) => answer.element));
  function coverUploadError(earlier, places) {
    const toasts = platformAnswers().filter((answer) => !earlier.has(answer.element));
    for (const answer of [...toasts, ...platformPage.messages(places.filter(Boolean))]) {
      const refused = answer.lines.find(
        (line) => platformPage.marker(line, ["封面", "图片", "上传"]) && platformPage.marker(line, ["失败", "错误", "不支持", "超过", "异常"]),
      );
      if (refused) return refused;
    }
    return "";
  }

  // `places()`: where the page shows the upload now.
  function waitForCover(resolver, timeoutMs, label, earlier, places) {
    const resolve = () => {
      const refused = coverUploadError(earlier, places());
      if (refused) throw new Error(`头条号封面上传失败：${refused}`);
      return resolver();
    };
    return waitFor(resolve, timeoutMs, label);
  }

  async function uploadSingleCoverAttempt() {
    const trigger = await waitFor(findSingleCoverTrigger, 30000, "头条号单图封面上传按钮");
    clickElement(trigger);
    await sleep(1400);
    const input = await waitFor(findCoverUploadInput, 20000, "头条号本地上传输入框");
    const earlier = shownAnswers();
    const drawerPlace = () => [findVisibleCoverDrawer()];
    const transfer = giveFiles(input, [coverFile(coverImages[0])]);
    const dropZone = findDropZone(input);
    if (dropZone) sendDragEvents(dropZone, transfer);
    await sleep(4200);
    await waitForCover(
      () => findCoverDrawerPreview() || isToutiaoCoverUrl(getAppliedCoverImageUrl()) || holdsFiles(findCoverUploadInput()),
      25000,
      "头条号封面上传完成",
      earlier,
      drawerPlace,
    );
    const confirm = await waitForCover(
      () => {
        const found = findCoverConfirmButton();
        const button = found ? found.closest("button") || found : null;
        return button && !isDisabledButton(button) && !button.hasAttribute("disabled") ? button : null;
      },
      20000,
      "头条号封面确认按钮",
      earlier,
      drawerPlace,
    );
    clickElement(confirm);
    await sleep(2600);
    await waitForCover(() => isToutiaoCoverUrl(getAppliedCoverImageUrl()), 20000, "头条号封面图片地址", earlier, drawerPlace);
    return getAppliedCoverImageUrl();
  }

  async function uploadSingleCover() {
    for (let attempt = 1; attempt <= 2; attempt++) {
      logStep("cover:single-attempt", { attempt });
      try {
        const appliedCoverUrl = await uploadSingleCoverAttempt();
        logStep("cover:applied-url", { attempt, appliedCoverUrl });
        await waitFor(() => !findVisibleCoverDrawer(), 10000, "头条号封面抽屉关闭");
        await sleep(1500);
        return;
      } catch (error) {
        const message = errorText(error);
        await emitDebugSnapshot(`tt-cover-single-attempt-${attempt}-error`, {
          message,
          diagnostics: collectDiagnostics(),
          currentAppliedCoverUrl: getAppliedCoverImageUrl(),
        });
        logStep("cover:single-retry", { attempt, message });
        if (attempt >= 2) throw error;
        const drawer = findVisibleCoverDrawer();
        const dismiss = findButtonByLabels(["取消", "关闭"], drawer || document);
        if (dismiss) dismiss.click();
        await sleep(1800);
      }
    }
  }

  // The covers the cover cell of `input` shows with the platform's own addresses.
  function appliedCoverCount(input) {
    const cell = input.closest(".article-cover, .pgc-edit-cell") || document;
    return platformPage
      .outside(cell.querySelectorAll("img"))
      .filter((image) => isVisible(image) && isToutiaoCoverUrl(image.getAttribute("src"))).length;
  }

  // The page uploads what its inputs get in its own time: the pause is the least wait, then the
  // cell is watched until it shows `count` covers at platform addresses, up to the single cover's
  // upload limit; running out fails as the single cover's applied address does.
  async function waitForAppliedCovers(input, count, pauseMs, earlier) {
    await sleep(pauseMs);
    const cell = () => [input.closest(".article-cover, .pgc-edit-cell")];
    await waitForCover(() => appliedCoverCount(input) >= count, 25000, "头条号封面图片地址", earlier, cell);
  }

  async function uploadCoverFiles() {
    const candidates = imageFileInputs();
    if (!candidates.length) throw new Error("未找到头条号封面上传输入框。");
    if (candidates.length === 1 && candidates[0].multiple) {
      const input = candidates[0];
      const earlier = shownAnswers();
      giveFiles(input, coverImages.map(coverFile));
      await waitFor(() => holdsFiles(input), 6000, "头条号封面文件写入");
      await waitForAppliedCovers(input, coverImages.length, 2600, earlier);
      return;
    }
    const count = Math.min(coverImages.length, candidates.length);
    for (let i = 0; i < count; i++) {
      const input = candidates[i];
      const earlier = shownAnswers();
      giveFiles(input, [coverFile(coverImages[i])]);
      await waitFor(() => holdsFiles(input), 6000, "头条号封面文件写入");
      await waitForAppliedCovers(input, i + 1, 1800, earlier);
    }
  }

  async function uploadCoverImages() {
    if (!coverImages.length) return;
    await reportProgress("步骤 3/4：正在上传封面图片…", "cover");
    if (coverLayout === "single") await uploadSingleCover();
    else await uploadCoverFiles();
  }

  // Action and outcome

  function findPrecisePublishButton() {
    const span = visibleXpathElement(TOUTIAO_XPATH.publishButton);
    return span ? span.closest("button") || span : null;
  }

  function findActionButton() {
    if (isDraft) return findButtonByLabels(["存草稿", "保存草稿", "保存"]);
    return findPrecisePublishButton() || findButtonByLabels(["发布", "确认发布", "立即发布", "提交"]);
  }

  async function clickActionButton() {
    await reportProgress(isDraft ? "步骤 4/4：正在点击存草稿按钮…" : "步骤 4/4：正在点击预览并发布…", "publish");
    const button = await waitFor(findActionButton, 30000, isDraft ? "头条号存草稿按钮" : "头条号发布按钮");
    clickElement(button);
    await sleep(1000);
    const candidate = (!isDraft && findPrecisePublishButton()) || findButtonByLabels(CONFIRM_LABELS);
    if (candidate && candidate !== button) {
      clickElement(candidate);
      await sleep(800);
    }
  }

  // The editor is gone once the page moved on (to the list of articles, say): its own page then
  // tells where it is.
  function editorLeft() {
    return ![writtenTitleField, writtenEditor].some((field) => field && field.isConnected);
  }

  function detectActionResult() {
    const address = String(location.href);
    if (looksLoggedOut()) return { status: "auth_error", statusMessage: LOGGED_OUT_MESSAGE, publishedUrl: null };
    if (isDraft) {
      if (answerWith(["保存成功", "草稿保存成功"]) || platformPage.says(["草稿箱"]) || /draft/i.test(address)) {
        return { status: "success", statusMessage: "头条号草稿保存成功。", publishedUrl: address };
      }
    } else if (
      answerWith(["发布成功", "提交成功", "审核中"]) ||
      /graphic\/articles|manage|content\/manage/i.test(address) ||
      (editorLeft() && platformPage.says(["内容管理", "作品管理"]))
    ) {
      return { status: "success", statusMessage: "头条号发布成功。", publishedUrl: address };
    }
    const marker = answerWith(FAILURE_MARKERS) || platformPage.says(["请选择分类"]);
    if (marker) return { status: "failure", statusMessage: `头条号返回：${marker}`, publishedUrl: null };
    return null;
  }

  async function waitForActionResult() {
    const startedAt = Date.now();
    for (;;) {
      const confirm = findButtonByLabels(CONFIRM_LABELS);
      if (confirm) clickElement(confirm);
      const result = detectActionResult();
      if (result) {
        await emitDebugSnapshot("result-detected", { result, diagnostics: collectDiagnostics() });
        await report(result.status, result.statusMessage, result.publishedUrl);
        return;
      }
      if (Date.now() - startedAt >= 120000) break;
      await sleep(1000);
    }
    await emitDebugSnapshot("result-timeout", collectDiagnostics());
    await report("failure", `头条号${operationText}在 120 秒内未返回明确结果。`);
  }

  async function runPublish() {
    if (hasStarted) return;
    hasStarted = true;
    logStep("run:start", { accountId, mode, category });
    try {
      await waitFor(() => document.body, 30000, "头条号页面");
      if (looksLoggedOut()) {
        await report("failure", LOGGED_OUT_MESSAGE);
        return;
      }
      await setTitle();
      await setEditorHtml();
      await setCategory();
      await setTags();
      await uploadCoverImages();
      await emitDebugSnapshot("before-action", collectDiagnostics());
      await clickActionButton();
      await waitForActionResult();
    } catch (error) {
      const message = errorText(error);
      await emitDebugSnapshot("run-error", { message, diagnostics: collectDiagnostics() });
      await report("failure", message);
    }
  }

  // What the result poll would report of the page as it stands, or null while it says nothing.
  window.__MARVENTO_TT_DEBUG__ = {
    readOutcome: () => {
      const result = detectActionResult();
      return result ? resultPayload(result.status, result.statusMessage, result.publishedUrl) : null;
    },
  };

  logStep("boot", {
    accountId,
    logId,
    mode,
    coverLayout,
    coverCount: Array.isArray(config.coverImages) ? config.coverImages.length : 0,
  });

  if (autorun) {
    const start = () => {
      runPublish().catch((error) => logStep("run:error", errorText(error)));
    };
    window.addEventListener("load", () => setTimer(start, 1800), { once: true });
    setTimer(start, 3500);
  }
})();
