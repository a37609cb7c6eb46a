(() => {
  const MARVENTO_PUBLISH = __MARVENTO_PUBLISH_CONFIG__;

  // ---------------------------------------------------------------------------
  // Boot: bridge, guard, configuration
  // ---------------------------------------------------------------------------

  const pickInvoke = () => {
    try {
      const internals = window.__MARVENTO_INTERNALS__;
      if (internals && typeof internals.invoke === "function") return internals.invoke.bind(internals);
      const api = window.__MARVENTO__;
      if (api && api.core && typeof api.core.invoke === "function") return api.core.invoke.bind(api.core);
    } catch (_) {
      // A page that hides the bridge behind a throwing getter gets no run.
    }
    return null;
  };

  const invoke = pickInvoke();
  if (!invoke || window.__MARVENTO_BJH_PUBLISH_BOOTED__) return;
  window.__MARVENTO_BJH_PUBLISH_BOOTED__ = true;

  // The article's markup lands in a page that holds the bridge: it goes in cleaned by the
  // sanitiser that lives in this scope, as nodes wherever the editor takes them.
  const articleMarkup = __MARVENTO_ARTICLE_MARKUP__;
  // Outcomes, sign-in states and form fields are read from the platform's page outside the
  // article: the article may say anything the platform says.
  const pageReading = __MARVENTO_PLATFORM_PAGE__;

  const HOSTS = {
    baijiahao: "baijiahao.baidu.com",
    passport: "passport.baidu.com",
  };

  // The builder always writes an object; anything else still has to end in a report.
  const config = MARVENTO_PUBLISH && typeof MARVENTO_PUBLISH === "object" && !Array.isArray(MARVENTO_PUBLISH) ? MARVENTO_PUBLISH : {};
  const asText = (value) => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));
  const asList = (value) => (Array.isArray(value) ? value : []);

  const accountId = asText(config.accountId);
  const logId = asText(config.logId);
  // resultType must stay a string or the backend refuses the whole report.
  const mode = typeof config.mode === "string" ? config.mode : "publish";
  const isDraft = mode === "draft";
  const keepWindowOpen = config.keepWindowOpen === true;
  const autorun = config.autorun !== false;
  const coverImages = asList(config.coverImages);
  const assets = asList(config.assets);
  const tags = asList(config.tags)
    .filter((tag) => typeof tag === "string" || typeof tag === "number")
    .map((tag) => String(tag));
  const coverLayout = asText(config.coverLayout);
  const operationText = isDraft ? "草稿同步" : "正式发布";

  const LOG_LIMIT = 400;
  if (!Array.isArray(window.__MARVENTO_BJH_DEBUG_LOGS__)) window.__MARVENTO_BJH_DEBUG_LOGS__ = [];
  const logs = window.__MARVENTO_BJH_DEBUG_LOGS__;

  let hasStarted = false;
  let hasReported = false;
  let lastTitleNotFound = null;
  // The fields the article was written into, as the steps found them.
  let writtenTitleField = null;
  let writtenEditor = null;

  const titleFields = () => [writtenTitleField, document.getElementById("newsTextArea")];
  const editorFields = () => [writtenEditor, document.getElementById("edui1_iframeholder"), document.querySelector("iframe#ueditor_0")];

  const DEBUG_PANEL_ID = "__marvento_bjh_debug_panel__";

  const LOGGED_OUT_TEXTS = ["账号密码登录", "扫码登录", "验证码登录", "立即入驻"];
  const SIGNED_OUT_MESSAGE = "百家号登录态已失效，请重新登录账号。";
  const VERIFICATION_MARKERS = ["需要验证通过才可发文", "验证通过才可发文", "请先完成验证后再发文"];
  const ERROR_MARKERS = ["发布失败", "提交失败", "网络异常", "保存失败", "校验失败", "请完善封面", "请选择分类"];
  const DRAFT_SUCCESS_TEXTS = ["保存成功", "草稿保存成功"];
  const PUBLISH_SUCCESS_TEXTS = ["发布成功", "提交成功", "内容已提交", "内容已进入审核", "进入审核", "审核中", "待审核"];
  const CONFIRM_LABELS = ["确认发布", "继续发布", "确定发布", "保存草稿", "确定"];
  const PUBLISH_LABELS = ["立即发布", "确认发布", "发布"];
  const DRAFT_LABELS = ["存草稿", "保存草稿", "保存"];
  const MESSAGE_SELECTOR =
    '.cheetah-message, .cheetah-message-notice, .ant-message, .ant-message-notice, .toast, [role="alert"], [role="status"]';
  const DIALOG_SELECTOR = '[role="dialog"], .ant-modal, .semi-modal, .tour, .guide, .popover';
  const platformPage = pageReading.create(
    () => [...titleFields(), ...editorFields()],
    asText(config.title),
    asText(config.htmlContent),
    `${MESSAGE_SELECTOR}, ${DIALOG_SELECTOR}, .cheetah-modal`,
  );
  const OVERLAY_SELECTOR =
    '[role="dialog"], .ant-modal, .semi-modal, .tour, .guide, .driver-popover, .introjs-tooltip, .popover, .mask, .modal';

  const AI_DECLARATION_LABELS = ["AI创作声明", "包含AI生成内容", "采用AI生成内容", "AI生成内容"];
  const AI_DECLARATION_HINTS = [
    "如果当前内容中有使用 AI 生成的内容或图片等资源",
    "如果当前内容中有使用AI生成的内容或图片等资源",
  ];

  const COVER_FILE_ASSIGN_TIMEOUT_MS = 2000;
  const COVER_UPLOAD_SETTLE_MS = 1200;
  const COVER_PREVIEW_TIMEOUT_MS = 12000;
  const COVER_CONFIRM_TIMEOUT_MS = 6000;
  const COVER_DIALOG_CLOSE_TIMEOUT_MS = 10000;
  const COVER_POST_CONFIRM_SETTLE_MS = 400;

  const BAIJIAHAO_XPATH = {
    singleCoverTrigger:
      "//div[@id='bjhNewsCover']/div[@class='cheetah-form-item css-1o1cgpv cheetah-form-item-has-success']/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']/div[@class='cheetah-col cheetah-form-item-control cheetah-col-xs-24 cheetah-col-sm-20 css-1o1cgpv']/div[@class='cheetah-form-item-control-input']/div[@class='cheetah-form-item-control-input-content']/div[@class='_93c3fe2a3121c388-list undefined']/div[@class='_93c3fe2a3121c388-item']/div[@class='cheetah-spin-nested-loading _73a3a52aab7e3a36-spin css-1o1cgpv']/div[@class='cheetah-spin-container']/div[@class='_73a3a52aab7e3a36-default']/div[@class='_73a3a52aab7e3a36-content']",
    chooseCoverTrigger:
      "//div[@id='bjhNewsCover']/div[@class='cheetah-form-item css-1o1cgpv']/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']/div[@class='cheetah-col cheetah-form-item-control cheetah-col-xs-24 cheetah-col-sm-20 css-1o1cgpv']/div[@class='cheetah-form-item-control-input']/div[@class='cheetah-form-item-control-input-content']/div[@class='_93c3fe2a3121c388-list undefined']/div[@class='_93c3fe2a3121c388-item']/div[@class='cheetah-spin-nested-loading _73a3a52aab7e3a36-spin css-1o1cgpv']/div[@class='cheetah-spin-container']/div[@class='_73a3a52aab7e3a36-default']/div[@class='_73a3a52aab7e3a36-content']",
    coverSelectImageTrigger:
      "//div[@id='rc-tabs-1-panel-local_main']/div/div[@class='e8c90bfac9d4eab4-content']/div[@class='e8c90bfac9d4eab4-left']/div[@class='e8c90bfac9d4eab4-cropper e8c90bfac9d4eab4-empty']/div/span[@class='cheetah-upload-wrapper cheetah-public acss-kpywmq css-me11i0']/div[@class='cheetah-upload cheetah-upload-select']/span[@class='cheetah-upload']/div[@class='_48bec92b4e533276-empty']",
    coverConfirmDialog:
      "//div[@id='rc-tabs-1-panel-local_main']/div/div[@class='e8c90bfac9d4eab4-footer']/button[@class='cheetah-btn css-zneqgo cheetah-btn-primary cheetah-btn-solid e8c90bfac9d4eab4-confirmBtn cheetah-public acss-qlkyg1 acss-1kjo6pu acss-1tjgk22 acss-yhl6pe acss-uv0qn4 acss-58e25w acss-1grxnxm acss-1izrri0 cheetah-btn-L cheetah-btn-text-primary']",
    coverAppliedOverlay:
      "//div[@id='bjhNewsCover']/div[@class='cheetah-form-item css-1o1cgpv cheetah-form-item-has-success']/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']/div[@class='cheetah-col cheetah-form-item-control cheetah-col-xs-24 cheetah-col-sm-20 css-1o1cgpv']/div[@class='cheetah-form-item-control-input']/div[@class='cheetah-form-item-control-input-content']/div[@class='_93c3fe2a3121c388-list undefined']/div[@class='_93c3fe2a3121c388-item']/div[@class='cheetah-spin-nested-loading _73a3a52aab7e3a36-spin css-1o1cgpv']/div[@class='cheetah-spin-container']/div[@class='_73a3a52aab7e3a36-default']/div[@class='_73a3a52aab7e3a36-coverWrapper']/div[@class='_73a3a52aab7e3a36-hoverOverlay']",
    coverAppliedImage:
      "//div[@id='bjhNewsCover']/div[@class='cheetah-form-item css-1o1cgpv cheetah-form-item-has-success']/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']/div[@class='cheetah-col cheetah-form-item-control cheetah-col-xs-24 cheetah-col-sm-20 css-1o1cgpv']/div[@class='cheetah-form-item-control-input']/div[@class='cheetah-form-item-control-input-content']/div[@class='_93c3fe2a3121c388-list undefined']/div[@class='_93c3fe2a3121c388-item']/div[@class='cheetah-spin-nested-loading _73a3a52aab7e3a36-spin css-1o1cgpv']/div[@class='cheetah-spin-container']/div[@class='_73a3a52aab7e3a36-default']/div[@class='_73a3a52aab7e3a36-coverWrapper']/img[@class='_73a3a52aab7e3a36-coverImg']",
    draftButton:
      "//div[@id='root']/div[@class='css-1o1cgpv cheetah-app']/div[@class='mp-container mp-container-edit mp-container-edit-news']/div[@class='edit-container bjh-level1-tabs-nav-wrap']/div[@class='scale-box']/div[@class='tab-wrap-base tab-wrap old-layout news-layout']/div[@class='cheetah-tabs-content']/div[@class='_7d68672f1508bf4e-operatorWrapper']/div[@class='editor-component-operator editor-component-operator-wrapper']/span[@class='op-list op-list-wrap-news']/span[@class='op-list-right']/div[@class='op-btn-outter-content'][1]/button[@class='cheetah-btn css-fl992q cheetah-btn-default cheetah-btn-outlined cheetah-public acss-qlkyg1 acss-1kjo6pu acss-1tjgk22 acss-yhl6pe acss-uv0qn4 acss-58e25w acss-1grxnxm acss-1izrri0 cheetah-btn-L cheetah-btn-third cheetah-btn-text-primary']/span",
    publishButton:
      "//div[@id='root']/div[@class='css-1o1cgpv cheetah-app']/div[@class='mp-container mp-container-edit mp-container-edit-news']/div[@class='edit-container bjh-level1-tabs-nav-wrap']/div[@class='scale-box']/div[@class='tab-wrap-base tab-wrap old-layout news-layout']/div[@class='cheetah-tabs-content']/div[@class='_7d68672f1508bf4e-operatorWrapper']/div[@class='editor-component-operator editor-component-operator-wrapper']/span[@class='op-list op-list-wrap-news']/span[@class='op-list-right']/div[@class='op-btn-outter-content cheetah-popover-open']/button[@class='cheetah-btn css-w10alf cheetah-btn-primary cheetah-btn-solid cheetah-public acss-qlkyg1 acss-1kjo6pu acss-1tjgk22 acss-yhl6pe acss-uv0qn4 acss-58e25w acss-1grxnxm acss-1izrri0 cheetah-btn-L cheetah-btn-text-primary']/span",
    categoryInput: "//input[@id='rc_select_0']",
    firstCategoryMenu:
      "/html/body[contains(@class,'edit-mode')]//div[contains(@class,'cheetah-cascader-dropdown')]//div[contains(@class,'cheetah-cascader-menus')]/ul[contains(@class,'cheetah-cascader-menu')]",
    aiDeclarationSection:
      "//div[@id='bjhEditWrapSet']/div[@class='cheetah-form-item css-1o1cgpv'][2]/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']",
    aiDeclarationCheckbox:
      "//div[@id='bjhEditWrapSet']/div[@class='cheetah-form-item css-1o1cgpv'][2]/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']/div[@class='cheetah-col cheetah-form-item-control cheetah-col-xs-24 cheetah-col-sm-20 css-1o1cgpv']/div[@class='cheetah-form-item-control-input']/div[@class='cheetah-form-item-control-input-content']/div[@class='cheetah-form-item css-1o1cgpv cheetah-form-item-has-success']/div[@class='cheetah-row cheetah-form-item-row css-1o1cgpv']/div[@class='cheetah-col cheetah-col-24 cheetah-form-item-control css-1o1cgpv']/div[@class='cheetah-form-item-control-input']/div[@class='cheetah-form-item-control-input-content']/div[@class='_namespace']/div[@class='setting-item'][3]/label[@class='cheetah-checkbox-wrapper cheetah-checkbox-wrapper-in-form-item cheetah-public acss-oe6xzc acss-11q3mtt css-129sslz']/span[@class='cheetah-checkbox cheetah-wave-target css-129sslz']/input[@class='cheetah-checkbox-input']",
  };

  // ---------------------------------------------------------------------------
  // Logging, waiting, reporting
  // ---------------------------------------------------------------------------

  const logStep = (step, ...args) => {
    try {
      logs.push({ step, args, timestamp: new Date().toISOString(), url: location.href });
      if (logs.length > LOG_LIMIT) logs.splice(0, logs.length - LOG_LIMIT);
    } catch (_) {
      // The step log is a developer aid; it never stops the run.
    }
    try {
      console.log(`[Marvento/BJH][${step}]`, ...args);
    } catch (_) {
      // Same for the console.
    }
  };

  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  const errorText = (error) => {
    if (error && typeof error === "object" && typeof error.message === "string") return error.message;
    try {
      return String(error);
    } catch (_) {
      return "unknown error";
    }
  };

  const emitDebugSnapshot = async (stage, details) => {
    const payload = {
      accountId,
      logId,
      stage,
      url: location.href,
      details: details && typeof details === "object" ? details : {},
    };
    try {
      await invoke("report_baijiahao_debug_snapshot", { payload });
    } catch (error) {
      logStep("debug-snapshot:error", stage, errorText(error));
    }
  };

  const safeDiagnostics = () => {
    try {
      return collectRuntimeDiagnostics();
    } catch (error) {
      return { error: errorText(error) };
    }
  };

  const waitFor = async (resolver, timeoutMs, label) => {
    const startedAt = Date.now();
    logStep("wait:start", label, timeoutMs);
    while (Date.now() - startedAt < timeoutMs) {
      if (looksLoggedOut()) {
        logStep("wait:auth-failed", label);
        throw new Error(SIGNED_OUT_MESSAGE);
      }
      const result = resolver();
      if (result) {
        logStep("wait:resolved", label);
        return result;
      }
      await wait(500);
    }
    logStep("wait:timeout", label);
    void emitDebugSnapshot("wait-timeout", { label, diagnostics: safeDiagnostics() });
    throw new Error(`${label} 超时，请稍后重试。`);
  };

  const collectPayload = (status, statusMessage, publishedUrl) => ({
    accountId,
    logId,
    url: location.href,
    title: platformPage.title(),
    bodyText: getBodyText(),
    status,
    statusMessage,
    resultType: mode,
    publishedUrl: typeof publishedUrl === "string" && publishedUrl ? publishedUrl : null,
  });

  const report = async (status, statusMessage, publishedUrl) => {
    if (hasReported) return;
    hasReported = true;
    logStep("report", status, statusMessage, publishedUrl === undefined ? null : publishedUrl);
    try {
      await invoke("report_baijiahao_publish_result", { payload: collectPayload(status, statusMessage, publishedUrl) });
    } catch (error) {
      console.error("Marvento failed to report the Baijiahao publish result.", error);
      logStep("report:error", errorText(error));
      return;
    }
    logStep("report:ok", status);
    if (!keepWindowOpen) {
      setTimeout(() => {
        try {
          window.close();
        } catch (_) {
          // The backend closes the window as well.
        }
      }, 120);
    }
  };

  // ---------------------------------------------------------------------------
  // Element basics
  // ---------------------------------------------------------------------------

  const normalizeText = (value) => asText(value).replace(/\s+/g, " ").trim();

  const getBodyText = () => platformPage.text(8000);

  const styleOf = (element) => {
    const view = (element.ownerDocument && element.ownerDocument.defaultView) || window;
    return view.getComputedStyle(element);
  };

  const isElement = (node) => !!node && node.nodeType === 1;

  const isVisible = (element) => {
    if (!isElement(element)) return false;
    try {
      const style = styleOf(element);
      if (style.display === "none" || style.visibility === "hidden" || style.opacity === "0") return false;
      // A closed dropdown or modal hides its root only; what lies inside it is not visible either.
      for (let node = element.parentElement; node; node = node.parentElement) {
        if (styleOf(node).display === "none") return false;
      }
      return true;
    } catch (_) {
      return false;
    }
  };

  const nearest = (element, selector) => {
    if (!isElement(element)) return null;
    try {
      return element.closest(selector);
    } catch (_) {
      return null;
    }
  };

  const classText = (element) => (isElement(element) && typeof element.className === "string" ? element.className : "");

  const textOf = (element) => (isElement(element) ? normalizeText(element.textContent) : "");

  const describeElement = (element) => {
    if (!isElement(element)) return null;
    return {
      tag: element.tagName,
      id: element.id || "",
      className: classText(element),
      text: textOf(element).slice(0, 80),
      placeholder: element.getAttribute("placeholder") || "",
    };
  };

  const resolveXPath = (xpath) => {
    try {
      const node = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      return isElement(node) ? node : null;
    } catch (error) {
      console.warn(`Marvento failed to resolve xpath ${xpath}.`, error);
      return null;
    }
  };

  const resolveVisibleXPath = (xpath) => {
    const element = resolveXPath(xpath);
    return element && isVisible(element) ? element : null;
  };

  const resolveXPathAll = (xpath) => {
    try {
      const result = document.evaluate(xpath, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
      const elements = [];
      for (let i = 0; i < result.snapshotLength; i++) {
        const node = result.snapshotItem(i);
        if (isElement(node)) elements.push(node);
      }
      return elements;
    } catch (error) {
      console.warn(`Marvento failed to resolve xpath list ${xpath}.`, error);
      return [];
    }
  };

  const queryAll = (selector, root) => {
    try {
      return Array.from((root || document).querySelectorAll(selector));
    } catch (_) {
      return [];
    }
  };

  const query = (selector, root) => {
    try {
      return (root || document).querySelector(selector);
    } catch (_) {
      return null;
    }
  };

  const queryAllDeep = (selector) => {
    const found = [];
    const seen = new Set();
    const visit = (root) => {
      for (const element of queryAll(selector, root)) {
        if (!seen.has(element)) {
          seen.add(element);
          found.push(element);
        }
      }
      for (const host of queryAll("*", root)) {
        if (host.shadowRoot) visit(host.shadowRoot);
      }
    };
    visit(document);
    return found;
  };

  const isDisabled = (element) =>
    !!element && ((element.tagName === "BUTTON" && element.disabled) || element.hasAttribute("disabled"));

  const isDebugPanelElement = (element) => !!nearest(element, `#${DEBUG_PANEL_ID}`);

  // ---------------------------------------------------------------------------
  // Lookup by label
  // ---------------------------------------------------------------------------

  const getButtons = (root) =>
    platformPage.outside(queryAll('button, [role="button"], .ant-btn, .tui-button, .semi-button', root || document)).filter(isVisible);

  const findButtonByLabels = (labels, root) =>
    getButtons(root).find((button) => {
      if (isDisabled(button)) return false;
      const text = textOf(button);
      return !!text && labels.some((label) => text === label || text.includes(label));
    }) || null;

  const labelMatch = (text, labels) => labels.some((label) => text === label || text.startsWith(label));

  const findSectionByLabels = (labels) =>
    platformPage.outside(queryAll("section, article, form > div, .card, .panel, .block, .item, .form-item, .field, .field-item, div")).find((element) => {
      const text = textOf(element);
      return !!text && text.length <= 120 && labelMatch(text, labels);
    }) || null;

  // `only`: the article's fields to keep out, when not all of them (a field's own search).
  const findFieldNearLabel = (labels, selector, predicate, only) => {
    const accept = typeof predicate === "function" ? predicate : () => true;
    const anchors = platformPage.outside(queryAll("label, span, div, p, h1, h2, h3, h4, h5, strong, b"), only).filter((element) => {
      const text = textOf(element);
      return text.length >= 1 && text.length <= 24 && labelMatch(text, labels);
    });
    for (const anchor of anchors) {
      const containers = [
        nearest(anchor, "section"),
        nearest(anchor, "article"),
        nearest(anchor, "form"),
        anchor.parentElement,
        anchor.parentElement && anchor.parentElement.parentElement,
        anchor.parentElement && anchor.parentElement.parentElement && anchor.parentElement.parentElement.parentElement,
      ].filter(Boolean);
      for (const container of containers) {
        const hit = platformPage
          .outside(queryAll(selector, container), only)
          .find((element) => isVisible(element) && accept(element, container, anchor));
        if (hit) {
          logStep("field:anchor-hit", labels, describeElement(anchor), describeElement(hit));
          return hit;
        }
      }
    }
    return null;
  };

  // ---------------------------------------------------------------------------
  // Overlays
  // ---------------------------------------------------------------------------

  const GUIDE_TEXTS = ["引导", "快速填写", "新手", "知道了", "跳过", "下一步", "开始体验", "继续", "关闭"];
  const GUIDE_CLASSES = ["guide", "tour", "mask", "modal", "popover"];
  const COVER_DIALOG_TEXTS = ["封面预览", "本地上传", "封面编辑", "重选封面"];

  const isGuideLikeElement = (element) => {
    if (!isElement(element) || !(element instanceof (element.ownerDocument.defaultView || window).HTMLElement)) return false;
    if (!isVisible(element)) return false;
    const text = textOf(element);
    if (GUIDE_TEXTS.some((word) => text.includes(word))) return true;
    const cls = classText(element).toLowerCase();
    if (GUIDE_CLASSES.some((word) => cls.includes(word))) return true;
    try {
      const style = styleOf(element);
      if (["fixed", "sticky", "absolute"].includes(style.position)) {
        const z = parseInt(style.zIndex, 10);
        if (Number.isFinite(z) && z >= 1000) return true;
      }
    } catch (_) {
      // No style, no overlay.
    }
    return false;
  };

  const isCoverDialogElement = (element) => {
    if (!isElement(element)) return false;
    const dialog = nearest(element, '[role="dialog"], .cheetah-modal, .cheetah-modal-wrap') || element;
    const text = textOf(dialog);
    return COVER_DIALOG_TEXTS.some((word) => text.includes(word));
  };

  const clickElement = (element) => {
    if (!isElement(element)) return;
    if (typeof element.click === "function") element.click();
    else element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  };

  const dismissGuideOverlays = () => {
    let actions = 0;
    for (const label of ["跳过", "我知道了", "知道了", "关闭", "稍后", "以后再说", "下次再说", "开始体验", "完成", "下一步"]) {
      const button = findButtonByLabels([label]);
      if (button && !isCoverDialogElement(button)) {
        clickElement(button);
        logStep("guide:dismissed", label);
        actions++;
      }
    }
    const closer = platformPage.outside(queryAll('[role="dialog"] button, .ant-modal button, .semi-modal button, .tour button')).find((button) => {
      if (!isVisible(button) || isCoverDialogElement(button)) return false;
      const text = textOf(button);
      return text === "" || text === "×" || text.includes("关闭");
    });
    if (closer) {
      clickElement(closer);
      logStep("guide:dismissed", "dialog-close");
      actions++;
    }
    for (const element of platformPage.outside(queryAll(OVERLAY_SELECTOR))) {
      if (element.isConnected && isGuideLikeElement(element) && !isCoverDialogElement(element)) {
        const description = describeElement(element);
        element.remove();
        logStep("guide:removed", "known-overlay", description);
        actions++;
      }
    }
    return actions;
  };

  const getCenterPoint = (element) => {
    const rect = element.getBoundingClientRect();
    const view = element.ownerDocument.defaultView || window;
    const clamp = (value, max) => Math.max(0, Math.min(value, max - 1));
    return {
      x: clamp(rect.left + Math.min(rect.width / 2, Math.max(8, rect.width * 0.35)), view.innerWidth),
      y: clamp(rect.top + rect.height / 2, view.innerHeight),
    };
  };

  const findBlockingElement = (element) => {
    if (!isElement(element) || !isVisible(element)) return null;
    const point = getCenterPoint(element);
    // Coordinates of an element inside the editor frame belong to the frame's own viewport.
    const top = element.ownerDocument.elementFromPoint(point.x, point.y);
    if (!top || top === element || element.contains(top)) return null;
    return top;
  };

  const ensureInteractable = (element, label) => {
    if (!isElement(element)) return false;
    dismissGuideOverlays();
    const blocker = findBlockingElement(element);
    if (!blocker) return true;
    logStep(`${label}:blocked`, describeElement(element), describeElement(blocker));
    const overlay = nearest(blocker, OVERLAY_SELECTOR) || nearest(blocker, "div, section, aside");
    if (overlay && !platformPage.isArticle(overlay) && isGuideLikeElement(overlay) && !isCoverDialogElement(overlay)) {
      const description = describeElement(overlay);
      overlay.remove();
      logStep("guide:removed", `${label}-blocker`, description);
      return !findBlockingElement(element);
    }
    return false;
  };

  // ---------------------------------------------------------------------------
  // Input primitives and files
  // ---------------------------------------------------------------------------

  const dispatchTextEvents = (element) => {
    if (!isElement(element)) return;
    for (const type of ["input", "change", "blur"]) element.dispatchEvent(new Event(type, { bubbles: true }));
  };

  const dispatchTypingEvents = (element, value) => {
    if (!isElement(element)) return;
    const data = asText(value);
    element.dispatchEvent(new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType: "insertText", data }));
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data }));
  };

  const firePointerSequence = (element) => {
    if (!isElement(element)) return;
    for (const type of ["pointerdown", "mousedown", "mouseup", "click"]) {
      element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: element.ownerDocument.defaultView }));
    }
  };

  const isEditable = (element) => isElement(element) && (element.isContentEditable || element.getAttribute("contenteditable") === "true");

  const setFormValue = (element, value) => {
    if (!isElement(element)) return;
    const text = asText(value);
    if (isEditable(element)) {
      element.textContent = text;
    } else if ("value" in element) {
      const descriptor = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), "value");
      if (descriptor && typeof descriptor.set === "function") descriptor.set.call(element, text);
      else element.value = text;
    } else {
      element.textContent = text;
    }
    dispatchTextEvents(element);
  };

  const pressEnter = (element) => {
    if (!isElement(element)) return;
    for (const type of ["keydown", "keypress", "keyup"]) {
      element.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, key: "Enter", code: "Enter" }));
    }
  };

  const readElementValue = (element) => {
    if (!isElement(element)) return "";
    if (isEditable(element)) return textOf(element);
    if (typeof element.value === "string") return element.value.trim();
    return textOf(element);
  };

  const placeCaretAtEnd = (element) => {
    try {
      const doc = element.ownerDocument;
      const selection = (doc.defaultView || window).getSelection();
      const range = doc.createRange();
      range.selectNodeContents(element);
      range.collapse(false);
      selection.removeAllRanges();
      selection.addRange(range);
    } catch (_) {
      // A caret is a nicety for the editor; the text is already in place.
    }
  };

  const selectContents = (element) => {
    try {
      const doc = element.ownerDocument;
      const selection = (doc.defaultView || window).getSelection();
      const range = doc.createRange();
      range.selectNodeContents(element);
      selection.removeAllRanges();
      selection.addRange(range);
    } catch (_) {
      // The editing commands below select on their own as well.
    }
  };

  const execEditing = (element, command, value) => {
    try {
      return element.ownerDocument.execCommand(command, false, value);
    } catch (_) {
      return false;
    }
  };

  const base64ToFile = (entry) => {
    const source = entry && typeof entry === "object" ? entry : {};
    const name = asText(source.name);
    const type = asText(source.mimeType) || "image/jpeg";
    let binary;
    try {
      binary = atob(asText(source.bytesBase64));
    } catch (_) {
      throw new Error(`图片数据无法解码：${name || "未命名图片"}`);
    }
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new File([bytes], name, { type });
  };

  const assignFilesToInput = (input, files) => {
    const transfer = new DataTransfer();
    for (const file of files) transfer.items.add(file);
    input.files = transfer.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };

  // ---------------------------------------------------------------------------
  // Signed-out test
  // ---------------------------------------------------------------------------

  const looksLoggedOut = () => asText(location.href).includes(HOSTS.passport) || Boolean(platformPage.says(LOGGED_OUT_TEXTS));

  // ---------------------------------------------------------------------------
  // Title
  // ---------------------------------------------------------------------------

  const EXCLUDED_INPUT_TYPES = ["checkbox", "radio", "file", "hidden", "search", "date", "time"];
  const inputType = (element) => (element.getAttribute("type") || "").toLowerCase();
  const placeholderOf = (element) => element.getAttribute("placeholder") || "";

  const findTitleInput = () => {
    const precise = query('#newsTextArea [contenteditable="true"][data-lexical-editor="true"]');
    if (precise && isVisible(precise)) {
      logStep("title:precise-hit", describeElement(precise));
      return precise;
    }
    const xpathElement = resolveVisibleXPath('//*[@id="newsTextArea"]/div');
    if (xpathElement) {
      const editableSelector = 'input, textarea, [contenteditable="true"], [role="textbox"]';
      const area = document.getElementById("newsTextArea") || xpathElement;
      const hit = query(editableSelector, area) || query(editableSelector, xpathElement) || xpathElement;
      logStep("title:xpath-hit", describeElement(hit));
      return hit;
    }
    const viewportHeight = window.innerHeight;
    const anchored = findFieldNearLabel(
      ["标题"],
      'input, textarea, [contenteditable="true"]',
      (element) => {
        const rect = element.getBoundingClientRect();
        return rect.width > 260 && rect.height >= 32 && (placeholderOf(element).includes("标题") || rect.top < viewportHeight * 0.45);
      },
      editorFields(),
    );
    if (anchored) {
      logStep("title:anchor-hit", describeElement(anchored));
      return anchored;
    }
    const selectors = [
      'input[placeholder="请输入标题"]',
      'input[placeholder*="请输入标题"]',
      'input[placeholder*="标题"]',
      'textarea[placeholder*="标题"]',
      '[contenteditable="true"][data-placeholder*="标题"]',
      ".input-title input",
      ".input-title textarea",
      ".title-input input",
      ".title-input textarea",
      ".title-wrap input",
      ".title-wrap textarea",
      ".news-title input",
      ".article-title input",
      'input[class*="title"]',
    ];
    for (const selector of selectors) {
      const element = query(selector);
      if (element && isVisible(element)) {
        logStep("title:selector-hit", selector, describeElement(element));
        return element;
      }
    }
    const fields = queryAll("input, textarea").filter(isVisible);
    const cheetah = fields
      .filter((element) => {
        const placeholder = placeholderOf(element);
        const top = element.getBoundingClientRect().top;
        return (
          classText(element).includes("cheetah-input") &&
          !EXCLUDED_INPUT_TYPES.includes(inputType(element)) &&
          !placeholder.includes("摘要") &&
          !placeholder.includes("时间") &&
          top >= 0 &&
          top <= 320
        );
      })
      .sort((a, b) => {
        const ra = a.getBoundingClientRect();
        const rb = b.getBoundingClientRect();
        return ra.top - rb.top || ra.left - rb.left;
      })[0];
    if (cheetah) {
      logStep("title:cheetah-top-hit", describeElement(cheetah));
      return cheetah;
    }
    const byPlaceholder = fields.find((element) => {
      const rect = element.getBoundingClientRect();
      return placeholderOf(element).includes("标题") && rect.width > 280 && rect.top < viewportHeight * 0.6;
    });
    if (byPlaceholder) {
      logStep("title:fallback-placeholder-hit", describeElement(byPlaceholder));
      return byPlaceholder;
    }
    const viewportWidth = window.innerWidth;
    const byPosition = fields
      .filter((element) => {
        const rect = element.getBoundingClientRect();
        const placeholder = placeholderOf(element);
        const cls = classText(element);
        return (
          !["hidden", "checkbox", "radio", "file", "search", "date", "time"].includes(inputType(element)) &&
          !placeholder.includes("摘要") &&
          !placeholder.includes("时间") &&
          !["search-input", "checkbox", "radio"].some((word) => cls.includes(word)) &&
          rect.width >= 200 &&
          rect.height >= 28 &&
          rect.top >= 0 &&
          rect.top <= 320 &&
          rect.left < viewportWidth * 0.45 &&
          asText(element.textContent).length < 120
        );
      })
      .sort((a, b) => {
        const ra = a.getBoundingClientRect();
        const rb = b.getBoundingClientRect();
        return ra.top - rb.top || rb.width - ra.width;
      })[0];
    if (byPosition) {
      logStep("title:fallback-position-hit", describeElement(byPosition));
      return byPosition;
    }
    const described = queryAll("input, textarea")
      .slice(0, 12)
      .map((element) => {
        const rect = element.getBoundingClientRect();
        return {
          tag: element.tagName,
          placeholder: placeholderOf(element),
          className: classText(element),
          top: Math.round(rect.top),
          left: Math.round(rect.left),
          width: Math.round(rect.width),
          height: Math.round(rect.height),
          type: inputType(element),
          visible: isVisible(element),
        };
      });
    const signature = JSON.stringify(described);
    if (signature !== lastTitleNotFound) {
      lastTitleNotFound = signature;
      logStep("title:not-found", described);
    }
    return null;
  };

  const setTitleValue = async (value) => {
    const text = asText(value);
    const xpathElement = resolveXPath('//*[@id="newsTextArea"]/div');
    let field = findTitleInput();
    if (field && xpathElement && field === xpathElement) {
      ensureInteractable(field, "title");
      clickElement(field);
      await wait(200);
      const inner = query('input, textarea, [contenteditable="true"], [role="textbox"]', document.getElementById("newsTextArea") || undefined);
      const candidate = inner || document.activeElement;
      if (candidate && isVisible(candidate)) {
        field = candidate;
        logStep("title:activated-input", describeElement(field));
      }
    }
    if (!field) throw new Error("标题输入框未找到");
    writtenTitleField = field;
    ensureInteractable(field, "title");
    firePointerSequence(field);
    clickElement(field);
    field.focus();
    await wait(80);
    if (isEditable(field)) {
      selectContents(field);
      execEditing(field, "selectAll");
      execEditing(field, "delete");
      dispatchTypingEvents(field, "");
      execEditing(field, "insertText", text);
      await wait(60);
      if (readElementValue(field) !== text) {
        selectContents(field);
        execEditing(field, "delete");
        field.innerHTML = "";
        const paragraph = field.ownerDocument.createElement("p");
        paragraph.setAttribute("dir", "auto");
        paragraph.textContent = text;
        field.appendChild(paragraph);
        placeCaretAtEnd(field);
        dispatchTypingEvents(field, text);
      }
    } else {
      setFormValue(field, text);
    }
    dispatchTextEvents(field);
    await wait(120);
    logStep("title:after-set", readElementValue(field), describeElement(field));
    const active = document.activeElement;
    if (readElementValue(field) !== text && active && active !== field && active !== document.body) {
      logStep("title:retry-active-element", describeElement(active));
      if (isEditable(active)) {
        selectContents(active);
        execEditing(active, "delete");
        const paragraph = active.ownerDocument.createElement("p");
        paragraph.setAttribute("dir", "auto");
        paragraph.textContent = text;
        active.replaceChildren(paragraph);
      } else if (typeof active.value === "string") {
        setFormValue(active, text);
      } else {
        active.textContent = text;
      }
      dispatchTextEvents(active);
    }
    return field;
  };

  // ---------------------------------------------------------------------------
  // Body
  // ---------------------------------------------------------------------------

  const frameBody = (frame) => {
    try {
      const doc = frame && frame.contentDocument;
      return doc && doc.body ? doc.body : null;
    } catch (_) {
      return null;
    }
  };

  const findEditorRoot = () => {
    const exact = frameBody(query("iframe#ueditor_0"));
    if (exact) {
      logStep("body:iframe-exact-hit", describeElement(exact));
      return exact;
    }
    const holder = document.getElementById("edui1_iframeholder");
    if (holder && isVisible(holder)) {
      const frame = query("iframe", holder) || query("iframe#ueditor_0");
      const root = frameBody(frame) || holder;
      logStep("body:iframe-holder-hit", describeElement(root));
      return root;
    }
    const anchored = findFieldNearLabel(
      ["正文"],
      '[contenteditable="true"], textarea, .ql-editor, .ProseMirror, .public-DraftEditor-content',
      (element) => {
        const rect = element.getBoundingClientRect();
        return rect.height > 140 && rect.width > 360;
      },
      titleFields(),
    );
    if (anchored) {
      logStep("body:anchor-hit", describeElement(anchored));
      return anchored;
    }
    const selectors = [
      ".ql-editor",
      ".ProseMirror",
      '[data-placeholder*="请输入正文"]',
      '[contenteditable="true"][data-placeholder*="正文"]',
      '[contenteditable="true"][placeholder*="正文"]',
      ".public-DraftEditor-content",
      '.w-e-text-container [contenteditable="true"]',
      '.editor [contenteditable="true"]',
      '.ueditor-wrap [contenteditable="true"]',
      '[contenteditable="true"]',
    ];
    const seen = new Set();
    const candidates = [];
    for (const selector of selectors) {
      for (const element of queryAll(selector)) {
        if (!seen.has(element) && isVisible(element)) {
          seen.add(element);
          candidates.push(element);
        }
      }
    }
    candidates.sort((a, b) => b.clientWidth * b.clientHeight - a.clientWidth * a.clientHeight);
    const hit = candidates.find((element) => element.clientHeight > 120 || normalizeText(element.textContent) !== "");
    if (hit) {
      logStep("body:selector-hit", classText(hit) || hit.tagName);
      return hit;
    }
    return null;
  };

  const getEditorApi = () => {
    const candidates = [];
    try {
      const v2 = window.UE_V2 && window.UE_V2.instants && window.UE_V2.instants.ueditorInstant0;
      if (v2) candidates.push(v2);
      const instants = window.UE && window.UE.instants;
      if (instants && typeof instants === "object") candidates.push(...Object.values(instants));
    } catch (error) {
      console.warn("Marvento failed to inspect window.UE.", error);
    }
    for (const key of ["editor", "ueditor", "EditorInstance", "articleEditor"]) {
      try {
        if (window[key]) candidates.push(window[key]);
      } catch (error) {
        console.warn(`Marvento failed to inspect window.${key}.`, error);
      }
    }
    return candidates.find((candidate) => candidate && typeof candidate.setContent === "function") || null;
  };

  const setEditorHtml = async (html) => {
    const content = asText(html);
    const api = getEditorApi();
    if (api) {
      // The editor API takes only a string: the sanitiser's.
      const cleaned = articleMarkup.html(content);
      try {
        logStep("editor:set-content-api");
        api.setContent("");
        await wait(180);
        api.setContent(cleaned);
        await wait(800);
        return;
      } catch (error) {
        logStep("editor:set-content-api-error", errorText(error));
      }
    }
    const root = await waitFor(findEditorRoot, 60000, "百家号正文编辑器");
    writtenEditor = root;
    ensureInteractable(root, "body");
    logStep("editor:set-content-dom");
    root.focus();
    if (root.tagName === "BODY" || root.tagName === "DIV") {
      const nodes = articleMarkup.fragment(content, root.ownerDocument);
      root.replaceChildren();
      dispatchTextEvents(root);
      await wait(120);
      root.replaceChildren(nodes);
    } else {
      const cleaned = articleMarkup.html(content);
      if ("value" in root && typeof root.value === "string") setFormValue(root, "");
      else root.textContent = "";
      dispatchTextEvents(root);
      await wait(120);
      if ("value" in root && typeof root.value === "string") setFormValue(root, cleaned);
      else root.textContent = cleaned;
    }
    dispatchTextEvents(root);
  };

  const findLocalCoverUploadInput = () => query('input[name="media"][type="file"][accept*="image"]');

  const resolveUploadInput = async () => {
    const media = findLocalCoverUploadInput();
    if (media && !media.disabled) return media;
    const enabledFileInput = () => queryAll('input[type="file"]').find((input) => !input.disabled) || null;
    const first = enabledFileInput();
    if (first) return first;
    const button = findButtonByLabels(["上传图片", "插入图片", "图片", "本地上传"]);
    if (button) {
      clickElement(button);
      await wait(600);
      return enabledFileInput();
    }
    return null;
  };

  const getEditorImageUrls = () =>
    queryAll("img")
      .map((image) => image.getAttribute("src") || "")
      .filter(Boolean);

  const waitForUploadedImage = async (before, originalUrl) => {
    const known = new Set(before);
    const startedAt = Date.now();
    while (Date.now() - startedAt < 45000) {
      const fresh = getEditorImageUrls().find((src) => !known.has(src) && src !== originalUrl && !src.startsWith("data:"));
      if (fresh) return fresh;
      await wait(700);
    }
    return null;
  };

  const uploadAssets = async (html) => {
    let content = asText(html);
    if (!assets.length) {
      logStep("body-images:skip");
      return content;
    }
    await waitFor(findEditorRoot, 30000, "百家号图片上传区域");
    logStep("body-images:start", assets.length);
    for (const asset of assets) {
      const originalUrl = asText(asset && asset.originalUrl).trim();
      try {
        const input = await resolveUploadInput();
        if (!input) {
          logStep("body-images:no-file-input", originalUrl);
          continue;
        }
        const before = getEditorImageUrls();
        assignFilesToInput(input, [base64ToFile(asset)]);
        logStep("body-images:uploading", originalUrl);
        const uploaded = await waitForUploadedImage(before, originalUrl);
        if (uploaded && originalUrl) {
          content = content.split(originalUrl).join(uploaded);
          logStep("body-images:uploaded", originalUrl, uploaded);
        }
        await wait(1200);
      } catch (error) {
        logStep("body-images:error", originalUrl, errorText(error));
        console.warn("Marvento failed to upload a Baijiahao image.", originalUrl, error);
      }
    }
    return content;
  };

  // ---------------------------------------------------------------------------
  // Category
  // ---------------------------------------------------------------------------

  const OPTION_SELECTOR =
    '[role="option"], li, .ant-select-item, .semi-select-option, .option, .cheetah-select-item-option, .cheetah-select-item-option-content, .cheetah-select-item';
  const OPTION_OWNER_SELECTOR =
    '[role="option"], li, .ant-select-item, .semi-select-option, .option, .cheetah-select-item-option, .cheetah-select-item';
  const MENU_ITEM_SELECTOR = "li, .cheetah-cascader-menu-item, .cheetah-cascader-menu-item-content";

  const findPreciseCategoryInput = () =>
    resolveVisibleXPath(BAIJIAHAO_XPATH.categoryInput) ||
    query('input.cheetah-select-selection-search-input[role="combobox"][readonly]');

  const findCategoryTrigger = () => {
    const input = findPreciseCategoryInput();
    if (input) return nearest(input, ".cheetah-select-selector") || nearest(input, ".cheetah-select") || input.parentElement || input;
    const section = findSectionByLabels(["分类", "文章分类", "领域"]);
    const inSection = section && query('input, [role="combobox"], button', section);
    if (inSection) return inSection;
    return (
      platformPage
        .outside(queryAll('input, [role="combobox"], button'))
        .find((element) => isVisible(element) && (placeholderOf(element).includes("分类") || textOf(element).includes("分类"))) || null
    );
  };

  const getVisibleCategoryMenus = () => {
    const menus = [];
    for (const element of platformPage.outside([
      ...resolveXPathAll(BAIJIAHAO_XPATH.firstCategoryMenu),
      ...queryAll("div.cheetah-cascader-dropdown ul.cheetah-cascader-menu, .cheetah-cascader-dropdown .cheetah-cascader-menu"),
    ])) {
      if (isVisible(element) && !menus.includes(element)) menus.push(element);
    }
    return menus;
  };

  const resolveCategoryMenus = () => {
    const menus = getVisibleCategoryMenus()
      .map((element) => ({ element, rect: element.getBoundingClientRect() }))
      .sort((a, b) => a.rect.left - b.rect.left || a.rect.top - b.rect.top)
      .map((entry) => entry.element);
    return { firstMenu: menus[0] || null, menus };
  };

  const distinctTexts = (elements, limit, accept) => {
    const texts = [];
    for (const element of elements) {
      const text = textOf(element);
      if (text && (!accept || accept(text)) && !texts.includes(text)) texts.push(text);
      if (texts.length >= limit) break;
    }
    return texts;
  };

  const describeCategoryMenus = () =>
    resolveCategoryMenus().menus.map((menu, index) => ({
      index,
      menu: describeElement(menu),
      options: distinctTexts(queryAll(MENU_ITEM_SELECTOR, menu), 20),
    }));

  const getVisibleOptionTexts = () =>
    distinctTexts(platformPage.outside(queryAll(OPTION_SELECTOR)), 20, (text) => text.length >= 1 && text.length <= 32);

  const parseCategoryPath = (text) =>
    normalizeText(text)
      .split(/[\/>｜|]/)
      .map(normalizeText)
      .filter(Boolean);

  const openCategoryDropdown = async (trigger) => {
    const input = findPreciseCategoryInput();
    const candidates = [trigger];
    if (input) {
      candidates.push(nearest(input, ".cheetah-select-selector"), nearest(input, ".cheetah-select"), input.parentElement, input);
    }
    for (const candidate of candidates.filter(Boolean)) {
      ensureInteractable(candidate, "category");
      try {
        candidate.scrollIntoView({ behavior: "smooth", block: "center" });
      } catch (_) {
        // Scrolling is cosmetic here.
      }
      if (typeof candidate.focus === "function") candidate.focus();
      firePointerSequence(candidate);
      clickElement(candidate);
      await wait(180);
    }
    if (input) {
      input.focus();
      for (const key of ["ArrowDown", "Enter"]) {
        for (const type of ["keydown", "keyup"]) {
          input.dispatchEvent(new KeyboardEvent(type, { bubbles: true, key, code: key }));
        }
      }
      await wait(220);
    }
  };

  const findCategoryOption = (menu, segment, isLast) => {
    for (const element of platformPage.outside(queryAll(MENU_ITEM_SELECTOR, menu))) {
      const option = nearest(element, "li, .cheetah-cascader-menu-item");
      if (option && isVisible(option) && textOf(option).includes(segment)) return option;
    }
    if (!isLast) return null;
    for (const element of platformPage.outside(queryAll(OPTION_SELECTOR))) {
      const option = nearest(element, OPTION_OWNER_SELECTOR);
      if (option && isVisible(option) && !platformPage.isArticle(option) && textOf(option).includes(segment)) return option;
    }
    return null;
  };

  const setCategory = async () => {
    const text = asText(config.category);
    const segments = parseCategoryPath(text);
    if (!normalizeText(text) || !segments.length) {
      logStep("category:skip");
      return;
    }
    dismissGuideOverlays();
    const trigger = findCategoryTrigger();
    if (!trigger) {
      logStep("category:not-found", text);
      throw new Error("未找到百家号分类选择器。");
    }
    logStep("category:open", segments, text);
    await openCategoryDropdown(trigger);
    logStep("category:options-scan", getVisibleOptionTexts(), describeCategoryMenus());
    let menu = await waitFor(() => resolveCategoryMenus().firstMenu, 10000, "百家号一级分类菜单");
    for (let index = 0; index < segments.length; index++) {
      const level = index + 1;
      const segment = segments[index];
      const option = findCategoryOption(menu, segment, level === segments.length);
      if (!option) {
        logStep("category:option-missing", segments, level, segment, describeElement(menu), describeCategoryMenus());
        throw new Error(`未找到百家号第${level}级分类：${segment}`);
      }
      ensureInteractable(option, `category-level-${level}`);
      clickElement(option);
      logStep("category:level-selected", level, textOf(option));
      await wait(320);
      if (level < segments.length) {
        menu = await waitFor(() => resolveCategoryMenus().menus[level] || null, 10000, `百家号第${level + 1}级分类菜单`);
      }
    }
    await wait(400);
    const shown = findCategoryTrigger();
    logStep("category:confirmed", (shown && textOf(shown)) || "(empty)");
  };

  // ---------------------------------------------------------------------------
  // Tags
  // ---------------------------------------------------------------------------

  const findTagInput = () => {
    const selector = 'input, textarea, [contenteditable="true"]';
    const section = findSectionByLabels(["标签", "文章标签"]);
    const inSection = section && query(selector, section);
    if (inSection) return inSection;
    return platformPage.outside(queryAll(selector)).find((element) => isVisible(element) && placeholderOf(element).includes("标签")) || null;
  };

  const setTags = async () => {
    if (!tags.length) {
      logStep("tags:skip");
      return;
    }
    dismissGuideOverlays();
    const field = findTagInput();
    if (!field) {
      logStep("tags:not-found-skip");
      return;
    }
    for (const tag of tags) {
      logStep("tags:add", tag);
      ensureInteractable(field, "tags");
      setFormValue(field, tag);
      pressEnter(field);
      await wait(250);
    }
  };

  // ---------------------------------------------------------------------------
  // AI creation declaration
  // ---------------------------------------------------------------------------

  const hasAiDeclarationCopy = (text) => {
    const normalized = normalizeText(text);
    return [...AI_DECLARATION_LABELS, ...AI_DECLARATION_HINTS].some((word) => normalized.includes(normalizeText(word)));
  };

  const hasAiDeclarationContext = (element) => {
    if (!isElement(element)) return false;
    const parent = element.parentElement;
    const grandparent = parent && parent.parentElement;
    const great = grandparent && grandparent.parentElement;
    // A container that holds the article has the article's words in its text.
    return [nearest(element, ".setting-item"), nearest(element, ".cheetah-form-item"), nearest(element, "label"), parent, grandparent, great].some(
      (candidate) => candidate && !platformPage.isArticle(candidate) && hasAiDeclarationCopy(candidate.textContent),
    );
  };

  const aiScopeRoot = () => resolveVisibleXPath(BAIJIAHAO_XPATH.aiDeclarationSection) || document.getElementById("bjhEditWrapSet") || document;

  const findAiDeclarationAnchor = () => {
    const labels = AI_DECLARATION_LABELS.map(normalizeText);
    return platformPage.outside(queryAll("label, span, div, p", aiScopeRoot())).find((element) => labelMatch(textOf(element), labels)) || null;
  };

  const CHECKBOX_SELECTOR = 'input[type="checkbox"], .cheetah-checkbox-input';

  const findClosestCheckboxScope = (anchor) => {
    let node = anchor;
    for (let depth = 0; node && depth <= 5; depth++) {
      if (query(CHECKBOX_SELECTOR, node)) return node;
      node = node.parentElement;
    }
    return null;
  };

  const findAiDeclarationSettingItem = () => {
    if (resolveVisibleXPath(BAIJIAHAO_XPATH.aiDeclarationSection)) {
      const item = nearest(resolveXPath(BAIJIAHAO_XPATH.aiDeclarationCheckbox), ".setting-item");
      if (item) return item;
    }
    const anchor = findAiDeclarationAnchor();
    const scope = anchor && findClosestCheckboxScope(anchor);
    if (scope) return scope;
    const withCopy = platformPage.outside(queryAll(".setting-item", aiScopeRoot())).find((element) => hasAiDeclarationCopy(element.textContent));
    if (withCopy) return withCopy;
    let found = null;
    findFieldNearLabel([...AI_DECLARATION_LABELS, ...AI_DECLARATION_HINTS, "AI创作"], ".setting-item, label, div, span, p", (element, container) => {
      const candidateScope = findClosestCheckboxScope(container);
      if (candidateScope && hasAiDeclarationContext(candidateScope)) {
        found = candidateScope;
        return true;
      }
      return false;
    });
    return found;
  };

  const findAiDeclarationCheckbox = () => {
    const precise = resolveXPath(BAIJIAHAO_XPATH.aiDeclarationCheckbox);
    if (precise && hasAiDeclarationContext(precise)) return precise;
    const item = findAiDeclarationSettingItem();
    const inItem = item && query(CHECKBOX_SELECTOR, item);
    if (inItem) return inItem;
    return queryAll('input.cheetah-checkbox-input[type="checkbox"], input[type="checkbox"]').find(hasAiDeclarationContext) || null;
  };

  const findAiDeclarationClickTarget = () => {
    const item = findAiDeclarationSettingItem();
    const inItem = item && query("label.cheetah-checkbox-wrapper, .cheetah-checkbox-wrapper, .cheetah-checkbox", item);
    if (inItem) return inItem;
    const checkbox = findAiDeclarationCheckbox();
    if (!checkbox) return null;
    const settingItem = nearest(checkbox, ".setting-item");
    return (
      nearest(checkbox, "label.cheetah-checkbox-wrapper") ||
      nearest(checkbox, "label") ||
      nearest(checkbox, ".cheetah-checkbox-wrapper") ||
      (settingItem && query("label, .cheetah-checkbox-wrapper, .cheetah-checkbox", settingItem)) ||
      checkbox.parentElement ||
      checkbox
    );
  };

  const isChecked = (checkbox) => !!checkbox && checkbox.checked === true;

  const ensureAiDeclarationChecked = async () => {
    const checkbox = await waitFor(findAiDeclarationCheckbox, 10000, "百家号AI创作声明");
    const target = findAiDeclarationClickTarget() || nearest(checkbox, "label") || checkbox.parentElement || checkbox;
    if (isChecked(checkbox)) {
      logStep("ai:already-checked", describeElement(checkbox));
      return;
    }
    ensureInteractable(target, "ai");
    for (const element of [target, checkbox]) {
      // A native checkbox toggles on every click, so the box is looked at after each one:
      // a second click on a ticked box would untick it again.
      firePointerSequence(element);
      if (!isChecked(checkbox)) clickElement(element);
      checkbox.dispatchEvent(new Event("input", { bubbles: true }));
      checkbox.dispatchEvent(new Event("change", { bubbles: true }));
      await wait(220);
      if (isChecked(checkbox)) break;
    }
    if (!isChecked(checkbox)) throw new Error("百家号 AI 创作声明勾选失败。");
    logStep("ai:checked", describeElement(checkbox));
  };

  // ---------------------------------------------------------------------------
  // Cover
  // ---------------------------------------------------------------------------

  const isBaijiahaoCoverUrl = (value) =>
    new RegExp(`^https?://${HOSTS.baijiahao.replace(/\./g, "\\.")}/bjh/picproxy\\?[\\s\\S]*$`, "i").test(asText(value).trim());

  const coverRoot = () => document.getElementById("bjhNewsCover");

  const getCoverSectionText = () => {
    const root = coverRoot();
    return root ? textOf(root) : "";
  };

  const findCoverDialogPanel = () =>
    document.getElementById("rc-tabs-1-panel-local_main") ||
    document.getElementById("rc-tabs-0-panel-local_main") ||
    document.getElementById("rc-tabs-2-panel-local_main") ||
    queryAll('[id^="rc-tabs-"]').find((element) => element.id.endsWith("-panel-local_main")) ||
    null;

  const findVisibleCoverDialog = () =>
    platformPage.outside(queryAll('[role="dialog"], .cheetah-modal')).find((element) => {
      if (!isVisible(element)) return false;
      const text = textOf(element);
      return COVER_DIALOG_TEXTS.some((word) => text.includes(word));
    }) || null;

  const getCoverDialogImageSources = () => {
    const scope = findCoverDialogPanel() || findVisibleCoverDialog();
    if (!scope) return [];
    return queryAll("img", scope)
      .map((image) => (image.getAttribute("src") || "").trim())
      .filter(Boolean);
  };

  const hasCoverDialogUploadedImage = () => getCoverDialogImageSources().some(isBaijiahaoCoverUrl);

  const bigEnough = (element) => {
    const rect = element.getBoundingClientRect();
    return rect.width >= 40 && rect.height >= 40;
  };

  const hasCoverDialogPreview = () => {
    const dialog = findVisibleCoverDialog();
    if (!dialog) return false;
    const scope = findCoverDialogPanel() || dialog;
    const cropper = query('[class*="cropper"]', scope);
    if (cropper && !classText(cropper).includes("empty")) return true;
    if (queryAll("img, canvas, svg image", scope).some((element) => isVisible(element) && bigEnough(element))) return true;
    return queryAll('[class*="coverWrapper"]', scope).some((element) => {
      if (!isVisible(element) || !bigEnough(element)) return false;
      const background = styleOf(element).backgroundImage;
      return !!background && background !== "none";
    });
  };

  const findPreciseAppliedCoverImage = () => {
    const precise = resolveVisibleXPath(BAIJIAHAO_XPATH.coverAppliedImage);
    if (precise) return precise;
    const overlay = resolveVisibleXPath(BAIJIAHAO_XPATH.coverAppliedOverlay);
    return (overlay && overlay.parentElement && query("img", overlay.parentElement)) || null;
  };

  const findAppliedCoverImage = () =>
    findPreciseAppliedCoverImage() ||
    query('#bjhNewsCover [class*="coverWrapper"] img[class*="coverImg"]') ||
    query('#bjhNewsCover [class*="coverWrapper"] img');

  const getAppliedCoverSrc = () => {
    const image = findAppliedCoverImage();
    return image ? (image.getAttribute("src") || "").trim() : "";
  };

  const hasAppliedCoverPreview = () => {
    if (!coverRoot()) return false;
    const text = getCoverSectionText();
    return !!text && !text.includes("请添加封面") && isBaijiahaoCoverUrl(getAppliedCoverSrc());
  };

  const findPreciseCoverConfirmButton = () => resolveVisibleXPath(BAIJIAHAO_XPATH.coverConfirmDialog);

  const findCoverConfirmButton = () => {
    const precise = findPreciseCoverConfirmButton();
    if (precise) return precise;
    const dialog = findVisibleCoverDialog();
    if (dialog) {
      const classed = query(".e8c90bfac9d4eab4-confirmBtn", dialog);
      if (classed) return classed;
      const labelled = queryAll("button", dialog).find(
        (button) => isVisible(button) && !isDisabled(button) && ["确定", "完成"].includes(textOf(button)),
      );
      if (labelled) return labelled;
    }
    return (
      query(".e8c90bfac9d4eab4-confirmBtn") ||
      queryAll("button").find(
        (button) => isVisible(button) && !isDisabled(button) && ["确定", "完成"].includes(textOf(button)) && !isDebugPanelElement(button),
      ) ||
      null
    );
  };

  const findCoverReselectButton = () => {
    const dialog = findVisibleCoverDialog();
    if (!dialog) return null;
    for (const label of ["重选封面", "更换", "更换封面", "本地上传", "选择图片", "上传图片"]) {
      const button = findButtonByLabels([label], dialog);
      if (button) return button;
    }
    return null;
  };

  const findCoverUploadErrorDialog = () =>
    platformPage.outside(queryAll('[role="dialog"], .cheetah-modal')).find((element) => {
      if (!isVisible(element)) return false;
      const text = textOf(element);
      return ["视频格式不正确", "格式不正确", "上传失败"].some((word) => text.includes(word));
    }) || null;

  const findSingleCoverTrigger = () => {
    const strict = resolveVisibleXPath(BAIJIAHAO_XPATH.singleCoverTrigger);
    if (strict) {
      logStep("cover:xpath-strict-hit", describeElement(strict));
      return strict;
    }
    const root = coverRoot();
    if (root) {
      for (const label of ["更换", "选择封面", "上传封面", "上传图片", "添加封面", "编辑"]) {
        const button = findButtonByLabels([label], root);
        if (button) {
          logStep("cover:action-button-hit", describeElement(button));
          return button;
        }
      }
    }
    const loose = resolveVisibleXPath('//*[@id="bjhNewsCover"]/div/div/div[2]/div/div/div[2]/div');
    if (loose) {
      logStep("cover:xpath-hit", describeElement(loose));
      return loose;
    }
    const fallback = root && query('[class*="coverWrapper"], [class*="content"], [class*="default"], [class*="item"]', root);
    if (fallback && isVisible(fallback)) {
      logStep("cover:fallback-trigger-hit", describeElement(fallback));
      return fallback;
    }
    return null;
  };

  const COVER_LABELS = ["封面", "图片封面", "封面图", "文章封面"];

  const findCoverSection = () => {
    const trigger = findSingleCoverTrigger();
    if (trigger) return nearest(trigger, "#bjhNewsCover") || trigger;
    const anchored = findFieldNearLabel(COVER_LABELS, "div, section, article", (element, container) => {
      return (
        !!query('input[type="file"]', container) ||
        !!findButtonByLabels(["上传封面", "上传图片", "添加封面", "封面"], container) ||
        textOf(container).includes("封面")
      );
    });
    if (anchored) return anchored;
    const section = findSectionByLabels(COVER_LABELS);
    if (section) return section;
    return (
      platformPage.outside(queryAll("section, article, div")).find((element) => {
        const text = textOf(element);
        return text.startsWith("封面") && text.length < 120;
      }) || null
    );
  };

  const findSingleCoverLayoutRadio = () => query('input[name="cover"][type="radio"][value="one"]');

  const findPreciseDraftButton = () => {
    const label = resolveVisibleXPath(BAIJIAHAO_XPATH.draftButton);
    if (label) return nearest(label, "button") || label;
    return (
      queryAll("button").find((button) => isVisible(button) && textOf(button) === "存草稿" && !isDebugPanelElement(button)) ||
      query(".op-btn-outter-content button")
    );
  };

  const findPrecisePublishButton = () => {
    const label = resolveVisibleXPath(BAIJIAHAO_XPATH.publishButton);
    if (label) return nearest(label, "button") || label;
    return queryAll("button").find((button) => isVisible(button) && textOf(button) === "发布" && !isDebugPanelElement(button)) || null;
  };

  const findPublishButton = () => findButtonByLabels(PUBLISH_LABELS);
  const findDraftButton = () => findButtonByLabels(DRAFT_LABELS);

  const scrollIntoViewCentered = (element, behavior) => {
    try {
      element.scrollIntoView({ behavior, block: "center" });
    } catch (_) {
      // Scrolling is cosmetic.
    }
  };

  const coverFindings = () => ({
    dialogPreview: hasCoverDialogPreview(),
    appliedPreview: hasAppliedCoverPreview(),
    coverText: getCoverSectionText().slice(0, 120),
    appliedSrc: getAppliedCoverSrc().slice(0, 240),
    dialogImages: getCoverDialogImageSources().slice(0, 6),
  });

  const preparedFile = (index) => preparedCoverFiles[index] || base64ToFile(coverImages[index]);

  const findCoverFileInput = () => {
    const inputs = queryAllDeep('input[type="file"]').filter((input) => !input.disabled);
    return (
      inputs.find((input) => (input.getAttribute("accept") || "").includes("image")) ||
      inputs.find((input) => !!nearest(input, "#bjhNewsCover")) ||
      inputs.find((input) => !(input.getAttribute("accept") || "").toLowerCase().includes("video")) ||
      null
    );
  };

  const findSingleCoverEntry = () => {
    const choose = resolveVisibleXPath(BAIJIAHAO_XPATH.chooseCoverTrigger);
    if (choose) return choose;
    const single = resolveVisibleXPath(BAIJIAHAO_XPATH.singleCoverTrigger);
    if (single) return single;
    const section = findCoverSection();
    if (section) {
      const exact = queryAll('button, [role="button"], span, div', section).find(
        (element) => isVisible(element) && textOf(element) === "选择封面",
      );
      if (exact) return exact;
      const button = findButtonByLabels(["选择封面", "上传封面", "上传图片", "添加封面"], section);
      if (button) return button;
    }
    return findSingleCoverTrigger();
  };

  const singleCoverAttempt = async (attempt) => {
    logStep("cover:single-attempt", attempt);
    const entry = await waitFor(findSingleCoverEntry, 15000, "百家号单图封面入口");
    ensureInteractable(entry, "cover-trigger");
    clickElement(entry);
    logStep("cover:single-trigger-clicked", attempt, describeElement(entry));
    await wait(400);

    const select =
      resolveVisibleXPath(BAIJIAHAO_XPATH.coverSelectImageTrigger) || findButtonByLabels(["本地上传", "选择图片", "上传图片", "添加图片"]);
    if (select) {
      ensureInteractable(select, "cover-select");
      clickElement(select);
      logStep("cover:select-trigger-clicked");
      await wait(300);
    } else {
      logStep("cover:select-trigger-skip", describeElement(findCoverSection()));
    }

    const reselect = findCoverReselectButton();
    if (reselect) {
      ensureInteractable(reselect, "cover-reselect");
      clickElement(reselect);
      logStep("cover:reselect-trigger-clicked");
      await wait(500);
    }

    const input = await waitFor(findCoverFileInput, 15000, "百家号封面上传控件");
    logStep(
      "cover:file-input-hit",
      attempt,
      input.getAttribute("accept") || "",
      input.getAttribute("name") || "",
      !!nearest(input, '[role="dialog"], .cheetah-modal'),
      !!nearest(input, "#bjhNewsCover"),
    );
    assignFilesToInput(input, [preparedFile(0)]);
    logStep("cover:file-assigned", attempt, asText(coverImages[0] && coverImages[0].name) || "cover");
    await waitFor(() => input.files && input.files.length > 0, COVER_FILE_ASSIGN_TIMEOUT_MS, "百家号封面文件写入");

    logStep("cover:post-upload-wait-start", attempt, COVER_UPLOAD_SETTLE_MS, coverFindings());
    await wait(COVER_UPLOAD_SETTLE_MS);
    await waitFor(
      () => !!findCoverUploadErrorDialog() || hasCoverDialogPreview() || hasCoverDialogUploadedImage(),
      COVER_PREVIEW_TIMEOUT_MS,
      "百家号封面预览生成",
    );
    logStep("cover:preview-ready", { ...coverFindings(), confirmFound: !!findCoverConfirmButton() });
    await emitDebugSnapshot("cover-before-confirm", collectRuntimeDiagnostics());

    const errorDialog = findCoverUploadErrorDialog();
    if (errorDialog) {
      const ok = findButtonByLabels(["确认", "确定"], errorDialog);
      if (ok) clickElement(ok);
      throw new Error("封面上传命中了非图片上传控件，百家号返回“视频格式不正确”。");
    }

    const confirm = await waitFor(findCoverConfirmButton, COVER_CONFIRM_TIMEOUT_MS, "百家号封面确定按钮");
    scrollIntoViewCentered(confirm, "instant");
    const blocker = findBlockingElement(confirm);
    if (blocker && !isCoverDialogElement(blocker)) logStep("cover-confirm:blocked", describeElement(confirm), describeElement(blocker));
    firePointerSequence(confirm);
    clickElement(confirm);
    logStep("cover:confirm-clicked", attempt, !!findPreciseCoverConfirmButton(), describeElement(confirm));

    await waitFor(() => !findVisibleCoverDialog() || !findCoverConfirmButton(), COVER_DIALOG_CLOSE_TIMEOUT_MS, "百家号封面弹层关闭");
    const appliedUrl = await waitFor(
      () => {
        const image = findPreciseAppliedCoverImage();
        const src = image ? (image.getAttribute("src") || "").trim() : "";
        return isBaijiahaoCoverUrl(src) ? src : null;
      },
      15000,
      "百家号封面图片地址",
    );
    await wait(COVER_POST_CONFIRM_SETTLE_MS);
    logStep("cover:confirm-result", coverFindings(), appliedUrl);
    await emitDebugSnapshot("cover-after-confirm", collectRuntimeDiagnostics());
  };

  const uploadSingleCover = async () => {
    for (let attempt = 1; attempt <= 2; attempt++) {
      try {
        await singleCoverAttempt(attempt);
        return;
      } catch (error) {
        await emitDebugSnapshot(`cover-single-attempt-${attempt}-error`, safeDiagnostics());
        if (attempt === 2) throw error;
        logStep("cover:single-retry", attempt, errorText(error), getCoverSectionText());
        const dialog = findVisibleCoverDialog();
        const cancel = findButtonByLabels(["取消", "关闭"], dialog || undefined);
        if (cancel) clickElement(cancel);
        await wait(1200);
      }
    }
  };

  // The covers the cover section shows with Baijiahao's own addresses.
  const appliedCoverCount = () =>
    queryAll('#bjhNewsCover [class*="coverWrapper"] img').filter((image) => isBaijiahaoCoverUrl(image.getAttribute("src"))).length;

  // The page uploads and applies covers in its own time: the pause is the least wait, then the
  // section is watched until `applied` holds, up to the cover upload's limit. Running out fails
  // with the applied-cover requirement's text here, also when some covers did apply: the
  // requirement itself reads only the first cover and the section's tip. A sign-out is left to
  // the checks that follow.
  const COVER_APPLY_TIMEOUT_MS = 25000;
  const waitForAppliedCovers = async (pauseMs, applied, earlier) => {
    await wait(pauseMs);
    logStep("cover:applied-wait", COVER_APPLY_TIMEOUT_MS, coverFindings());
    const startedAt = Date.now();
    while (!applied()) {
      if (looksLoggedOut()) return;
      failOnCoverUploadError(earlier);
      if (Date.now() - startedAt >= COVER_APPLY_TIMEOUT_MS) {
        logStep("cover:applied-timeout", coverFindings());
        throw new Error(coverNotAppliedMessage());
      }
      await wait(500);
    }
    logStep("cover:applied", appliedCoverCount());
  };

  // A cover upload the platform refuses is answered with a message or a dialog of its own: the
  // step fails with that text at once instead of waiting out its limit. What was on screen before
  // the files went in belongs to an earlier upload.
  const coverAnswers = () =>
    platformPage.messages(queryAll(`${MESSAGE_SELECTOR}, ${DIALOG_SELECTOR}`).filter((element) => isVisible(element) && !isDebugPanelElement(element)));
  const shownCoverAnswers = () => new Set(coverAnswers().map((answer) => answer.element));
  const failOnCoverUploadError = (earlier) => {
    const answers = coverAnswers();
    // The innermost: a message holder says what each of its messages says.
    const innermost = answers.filter((answer) => !answers.some((other) => other !== answer && answer.element.contains(other.element)));
    for (const answer of innermost) {
      if (earlier.has(answer.element) || !platformPage.marker(answer.text, ["封面", "图片", "上传"])) continue;
      if (!platformPage.marker(answer.text, ["失败", "错误", "不正确", "不支持", "超过"])) continue;
      // A dialog's buttons are no part of what it says.
      const labels = new Set(queryAll('button, [role="button"]', answer.element).map(textOf));
      throw new Error(`百家号封面上传失败：${answer.lines.filter((line) => !labels.has(line)).join(" ")}`);
    }
  };

  const uploadSlotCovers = async (section) => {
    const files = coverImages.map((_, index) => preparedFile(index));
    const sectionInputs = () => queryAll('input[type="file"]', section).filter((input) => !input.disabled);
    const inputs = sectionInputs();
    if (inputs.length === 1 && inputs[0].multiple) {
      const earlier = shownCoverAnswers();
      assignFilesToInput(inputs[0], files);
      logStep("cover:uploaded-batch");
      await waitForAppliedCovers(1500, () => appliedCoverCount() >= files.length && hasAppliedCoverPreview(), earlier);
      return;
    }
    for (let index = 0; index < files.length; index++) {
      let input = sectionInputs()[index];
      if (!input) {
        const trigger = findSingleCoverTrigger() || findButtonByLabels(["上传封面", "上传图片", "添加封面", "封面"], section);
        if (trigger) {
          clickElement(trigger);
          await wait(600);
          input = queryAll('input[type="file"]').filter((element) => !element.disabled)[index];
        }
      }
      if (!input) {
        logStep("cover:no-file-input", index);
        throw new Error("未找到百家号封面上传控件。");
      }
      const earlier = shownCoverAnswers();
      assignFilesToInput(input, [files[index]]);
      logStep("cover:uploaded-slot", index);
      const confirm = await waitFor(
        () => {
          failOnCoverUploadError(earlier);
          return findCoverConfirmButton();
        },
        15000,
        "百家号封面确定按钮",
      );
      clickElement(confirm);
      logStep("cover:confirm-clicked", describeElement(confirm));
      await waitForAppliedCovers(1200, () => appliedCoverCount() >= index + 1, earlier);
    }
  };

  const configureCoverLayout = async (section) => {
    const target = coverLayout === "triple" ? "三图" : "单图";
    let control = coverLayout === "single" ? findSingleCoverLayoutRadio() : null;
    if (!control) control = findButtonByLabels([target, `${target}封面`], section);
    if (control) {
      clickElement(control);
      await wait(500);
    }
  };

  const uploadCoverImages = async () => {
    if (!coverImages.length) {
      logStep("cover:skip");
      return;
    }
    dismissGuideOverlays();
    const section = findCoverSection();
    if (!section) {
      logStep("cover:not-found");
      throw new Error("未找到百家号封面区域。");
    }
    logStep("cover:start", coverLayout, coverImages.length);
    ensureInteractable(section, "cover");
    await configureCoverLayout(section);
    if (coverLayout === "single") await uploadSingleCover();
    else await uploadSlotCovers(section);
  };

  const coverNotAppliedMessage = () => `百家号封面未真正上传成功，当前封面地址：${getAppliedCoverSrc() || "空"}。`;
  const ensureCoverApplied = () => {
    if (!hasAppliedCoverPreview()) throw new Error(coverNotAppliedMessage());
  };

  // ---------------------------------------------------------------------------
  // Action and outcome
  // ---------------------------------------------------------------------------

  const findActionButton = () => {
    if (isDraft) {
      const precise = findPreciseDraftButton();
      if (precise && isVisible(precise)) return nearest(precise, "button") || precise;
    } else {
      const precise = findPrecisePublishButton();
      if (precise && isVisible(precise)) return precise;
    }
    const button = findButtonByLabels(isDraft ? DRAFT_LABELS : PUBLISH_LABELS);
    if (!button || isDebugPanelElement(button)) return null;
    const text = textOf(button);
    return text.includes("设置") || text.includes("封面") ? null : button;
  };

  const platformMessages = (selector) =>
    platformPage
      .messages(queryAll(selector).filter((element) => isVisible(element) && !isDebugPanelElement(element)))
      .map((message) => message.text);
  const visibleMessageTexts = () => platformMessages(MESSAGE_SELECTOR);

  // The editor answers a submission with a message that lives a few seconds, and a publish
  // leaves the editor soon after it. A busy machine (or a slow bridge) can look later than that,
  // so the page is watched from the click on: messages are kept as they appear, and once the
  // submission is confirmed every change of the page is read for the outcome at once.
  const MESSAGE_KEEP_LIMIT = 40;
  const watchOutcome = () => {
    const watch = { seen: [], armed: false, settled: false, done: null };
    const look = () => {
      try {
        for (const text of visibleMessageTexts()) {
          if (!watch.seen.includes(text) && watch.seen.length < MESSAGE_KEEP_LIMIT) watch.seen.push(text);
        }
        if (!watch.armed || watch.settled) return;
        const result = detectActionResult(watch.seen);
        if (result) void settleOutcome(watch, result);
      } catch (_) {
        // The polling loop reads the page again.
      }
    };
    const observer = new MutationObserver(look);
    observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
    watch.stop = () => observer.disconnect();
    watch.arm = () => {
      watch.armed = true;
      look();
    };
    return watch;
  };

  const settleOutcome = (watch, result) => {
    if (watch.settled) return watch.done;
    watch.settled = true;
    watch.stop();
    logStep("result:detected", result);
    // Sent without waiting for its answer: the page may be about to leave, and the report must
    // go out before it does. The bridge keeps the order of calls.
    void emitDebugSnapshot("result-detected", { result, diagnostics: safeDiagnostics() });
    watch.done = report(result.status, result.statusMessage, result.publishedUrl);
    return watch.done;
  };

  const clickActionButton = async () => {
    dismissGuideOverlays();
    ensureCoverApplied();
    const button = await waitFor(findActionButton, 30000, isDraft ? "百家号存草稿按钮" : "百家号发布按钮");
    logStep("action:click", mode);
    ensureInteractable(button, "action");
    const watch = watchOutcome();
    clickElement(button);
    await wait(1200);
    // Each snapshot goes out before the page is read for the outcome, and the reading does not
    // wait for the bridge to take it.
    const clicked = emitDebugSnapshot("after-action-click", collectRuntimeDiagnostics());
    if (!findButtonByLabels(CONFIRM_LABELS)) watch.arm();
    await clicked;
    const confirm = watch.settled ? null : findButtonByLabels(CONFIRM_LABELS);
    if (confirm && confirm !== button) {
      logStep("action:confirm", textOf(confirm));
      clickElement(confirm);
      await wait(800);
      const confirmed = emitDebugSnapshot("after-action-confirm", collectRuntimeDiagnostics());
      watch.arm();
      await confirmed;
    }
    watch.arm();
    return watch;
  };

  // The editor is gone once the page moved on (to the content list, say): its own page then tells
  // where it is.
  const editorLeft = () => ![...titleFields(), ...editorFields()].some((field) => field && field.isConnected);

  // Outcomes are the platform's answers: its messages (those seen since the click included) and
  // dialogs, the address and, once the editor is gone, the page it moved to.
  const detectActionResult = (seenMessages = []) => {
    const answers = [...visibleMessageTexts(), ...seenMessages, ...platformMessages(DIALOG_SELECTOR)];
    const answered = (markers) => answers.map((text) => platformPage.marker(text, markers)).find(Boolean) || "";
    const address = location.href;
    if (looksLoggedOut()) return { status: "auth_error", statusMessage: SIGNED_OUT_MESSAGE, publishedUrl: null };
    if (isDraft) {
      if (answered(DRAFT_SUCCESS_TEXTS) || platformPage.says(["草稿箱"]) || /draft|caogao|article_id=\d/i.test(address)) {
        return { status: "success", statusMessage: "百家号草稿保存成功。", publishedUrl: address };
      }
    } else if (
      answered(PUBLISH_SUCCESS_TEXTS) ||
      /content\/manage|article\/list|builder\/author|publishsuccess/i.test(address) ||
      (editorLeft() && platformPage.says(["内容管理"]))
    ) {
      return { status: "success", statusMessage: "百家号发布成功。", publishedUrl: address };
    }
    const verification = answered(VERIFICATION_MARKERS);
    if (verification) {
      return {
        status: "failure",
        statusMessage: `百家号返回“${verification}”。这是账号侧限制，请先登录该账号，在百家号后台按提示完成人工验证，再回到 Marvento 重试发布。`,
        publishedUrl: null,
      };
    }
    const marker = answered(ERROR_MARKERS) || platformPage.says(["请选择分类"]);
    if (marker) return { status: "failure", statusMessage: `百家号返回：${marker}`, publishedUrl: null };
    return null;
  };

  const waitForResult = async (watch) => {
    const startedAt = Date.now();
    while (Date.now() - startedAt < 120000) {
      if (watch.settled) return watch.done;
      const confirm = findButtonByLabels(CONFIRM_LABELS);
      if (confirm) clickElement(confirm);
      const result = detectActionResult(watch.seen);
      if (result) return settleOutcome(watch, result);
      await wait(1000);
    }
    if (watch.settled) return watch.done;
    watch.settled = true;
    watch.stop();
    logStep("result:timeout");
    await emitDebugSnapshot("result-timeout", collectRuntimeDiagnostics());
    await report("failure", `百家号${operationText}在 120 秒内未返回明确结果。`);
  };

  // ---------------------------------------------------------------------------
  // Diagnostics
  // ---------------------------------------------------------------------------

  const publishTargetForDiagnostics = () => findPrecisePublishButton() || findPublishButton();
  const draftTargetForDiagnostics = () => findPreciseDraftButton() || findDraftButton();

  const findAiDeclarationSection = () => resolveVisibleXPath(BAIJIAHAO_XPATH.aiDeclarationSection);

  const collectRuntimeDiagnostics = () => {
    const coverScope = coverRoot() || document;
    const coverActions = queryAll('button, [role="button"], span, div', coverScope)
      .filter(isVisible)
      .map((element) => ({ ...describeElement(element), text: textOf(element) }))
      .filter((entry) => entry.text.length >= 1 && entry.text.length <= 24)
      .slice(0, 30);
    const coverSection = findCoverSection();
    return {
      coverActions,
      documentTitle: document.title || "",
      bodyPreview: getBodyText().slice(0, 800),
      titleTarget: describeElement(findTitleInput()),
      bodyTarget: describeElement(findEditorRoot()),
      categoryTarget: describeElement(findCategoryTrigger()),
      coverTarget: describeElement(coverSection),
      coverStatusText: getCoverSectionText().slice(0, 120),
      coverConfirmTarget: describeElement(findCoverConfirmButton()),
      coverAppliedImage: describeElement(findAppliedCoverImage()),
      coverAppliedSrc: getAppliedCoverSrc().slice(0, 240),
      coverDialogImageSources: getCoverDialogImageSources().slice(0, 6),
      coverDialogUploadedReady: hasCoverDialogUploadedImage(),
      coverDialogPanel: describeElement(findCoverDialogPanel()),
      coverDialogPreviewReady: hasCoverDialogPreview(),
      coverAppliedPreviewReady: hasAppliedCoverPreview(),
      aiDeclarationSection: describeElement(findAiDeclarationSection()),
      aiDeclarationAnchor: describeElement(findAiDeclarationAnchor()),
      aiDeclarationTarget: describeElement(findAiDeclarationCheckbox()),
      aiDeclarationClickTarget: describeElement(findAiDeclarationClickTarget()),
      publishTarget: describeElement(publishTargetForDiagnostics()),
      draftTarget: describeElement(draftTargetForDiagnostics()),
      visibleDialogs: queryAll(DIALOG_SELECTOR).filter(isVisible).map(describeElement),
      visibleMessages: visibleMessageTexts().slice(0, 10),
      visibleInputs: queryAll('input, textarea, [contenteditable="true"], [role="textbox"]').filter(isVisible).slice(0, 20).map(describeElement),
      fileInputs: queryAllDeep('input[type="file"]')
        .slice(0, 20)
        .map((input) => ({
          ...describeElement(input),
          accept: input.getAttribute("accept") || "",
          name: input.getAttribute("name") || "",
          disabled: !!input.disabled,
          inCover: !!nearest(input, "#bjhNewsCover"),
          inDialog: !!nearest(input, '[role="dialog"], .cheetah-modal'),
        })),
    };
  };

  const getDebugDiagnostics = () => {
    const title = findTitleInput();
    return {
      url: location.href,
      title: document.title || "",
      titleTarget: describeElement(title),
      titleBlocker: describeElement(findBlockingElement(title)),
      bodyTarget: describeElement(findEditorRoot()),
      categoryTarget: describeElement(findCategoryTrigger()),
      categoryMenus: describeCategoryMenus(),
      categoryOptions: getVisibleOptionTexts(),
      tagTarget: describeElement(findTagInput()),
      coverTarget: describeElement(findCoverSection()),
      coverUploadInput: describeElement(findLocalCoverUploadInput()),
      aiDeclarationTarget: describeElement(findAiDeclarationCheckbox()),
      publishTarget: describeElement(findPublishButton()),
      draftTarget: describeElement(findDraftButton()),
      visibleDialogs: queryAll(DIALOG_SELECTOR).filter(isVisible).map(describeElement),
    };
  };

  // ---------------------------------------------------------------------------
  // The run
  // ---------------------------------------------------------------------------

  const findDraftForShell = () => findPreciseDraftButton() || findDraftButton();

  const runPublish = async () => {
    if (hasStarted) return;
    hasStarted = true;
    logStep("run:start");
    try {
      await waitFor(() => document.body, 30000, "百家号页面");
      await waitFor(
        () => !!document.getElementById("root") && !!document.getElementById("bjhNewsCover") && !!findDraftForShell(),
        60000,
        "百家号编辑器壳体",
      );
      dismissGuideOverlays();
      if (looksLoggedOut()) {
        logStep("run:auth-failed");
        await emitDebugSnapshot("auth-failed", collectRuntimeDiagnostics());
        await report("failure", SIGNED_OUT_MESSAGE);
        return;
      }
      const titleField = await waitFor(findTitleInput, 30000, "百家号标题输入框");
      logStep("title:inject", asText(config.title));
      ensureInteractable(titleField, "title");
      await setTitleValue(config.title);

      const html = await uploadAssets(config.htmlContent);
      logStep("body:inject");
      await setEditorHtml(html);
      await wait(600);

      await setCategory();
      await setTags();
      await uploadCoverImages();
      ensureCoverApplied();
      await ensureAiDeclarationChecked();

      await emitDebugSnapshot("before-action", collectRuntimeDiagnostics());
      await wait(800);
      await waitForResult(await clickActionButton());
    } catch (error) {
      const message = errorText(error);
      logStep("run:error", message);
      await emitDebugSnapshot("run-error", { message, diagnostics: safeDiagnostics() });
      await report("failure", message);
    }
  };

  // ---------------------------------------------------------------------------
  // Boot continues: log, snapshot, covers, autorun, debug object
  // ---------------------------------------------------------------------------

  logStep("boot", {
    accountId,
    logId,
    mode,
    category: asText(config.category),
    tagCount: tags.length,
    coverLayout,
    coverCount: coverImages.length,
  });
  void emitDebugSnapshot("boot", { category: asText(config.category), mode });

  const preparedCoverFiles = coverImages.map((entry, index) => {
    try {
      return base64ToFile(entry);
    } catch (error) {
      // Left empty: the cover step decodes the entry again and fails the run with the message.
      logStep("cover:decode-error", index, errorText(error));
      return null;
    }
  });

  const startRun = () => {
    void runPublish();
  };
  if (autorun) {
    window.addEventListener("load", () => setTimeout(startRun, 1800), { once: true });
    setTimeout(startRun, 3500);
  } else {
    logStep("debug:autorun-disabled");
  }

  const highlight = (element, color) => {
    if (!isElement(element)) return null;
    try {
      element.style.outline = `3px solid ${color}`;
      element.style.outlineOffset = "2px";
      element.scrollIntoView({ behavior: "smooth", block: "center" });
    } catch (_) {
      // Cosmetic only.
    }
    return describeElement(element);
  };

  const clickLabelled = async (labels, waitLabel, step) => {
    const button = await waitFor(() => findButtonByLabels(labels), 10000, waitLabel);
    ensureInteractable(button, "action");
    clickElement(button);
    logStep(step, describeElement(button));
    return describeElement(button);
  };

  const debugApi = {
    dismissGuideOverlays,
    ensureInteractable,
    findBlockingElement,
    findTitleInput,
    findEditorRoot,
    findCoverSection,
    findSingleCoverTrigger,
    findCategoryTrigger,
    findTagInput,
    findAiDeclarationCheckbox,
    findPublishButton,
    highlightTargets: () => {
      const targets = [findTitleInput(), findEditorRoot(), findCoverSection(), findPublishButton()].filter(Boolean);
      const described = targets.map((element) => highlight(element, "#ef4444"));
      logStep("debug:highlight-targets", described);
      return described;
    },
    highlightCategory: () => highlight(findCategoryTrigger(), "#22c55e"),
    highlightTags: () => highlight(findTagInput(), "#a855f7"),
    highlightCover: () => highlight(findSingleCoverTrigger() || findCoverSection(), "#f59e0b"),
    highlightAiDeclaration: () => highlight(findAiDeclarationCheckbox(), "#14b8a6"),
    highlightPublish: () => highlight(findPublishButton(), "#ec4899"),
    inspectTargets: () => {
      const title = findTitleInput();
      const targets = {
        title,
        body: findEditorRoot(),
        category: findCategoryTrigger(),
        tags: findTagInput(),
        coverTrigger: findSingleCoverTrigger(),
        cover: findCoverSection(),
        publish: findPublishButton(),
        titleBlocker: findBlockingElement(title),
      };
      logStep("debug:targets", targets);
      return targets;
    },
    fillTitle: async (value) => {
      await setTitleValue(value);
      logStep("debug:title-filled");
      return findTitleInput();
    },
    fillBody: async (html) => {
      dismissGuideOverlays();
      await setEditorHtml(html);
      logStep("debug:body-filled");
      return true;
    },
    applyCategory: async () => {
      await setCategory();
      return describeElement(findCategoryTrigger());
    },
    applyTags: async () => {
      await setTags();
      return describeElement(findTagInput());
    },
    clickPublish: () => clickLabelled(PUBLISH_LABELS, "百家号发布按钮", "debug:publish-clicked"),
    clickDraft: () => clickLabelled(DRAFT_LABELS, "百家号存草稿按钮", "debug:draft-clicked"),
    runPublish,
    // What the result poll would report of the page as it stands, or null while it says nothing.
    readOutcome: () => {
      const result = detectActionResult();
      return result ? collectPayload(result.status, result.statusMessage, result.publishedUrl) : null;
    },
    diagnostics: getDebugDiagnostics,
    logs: () => logs,
  };
  window.__MARVENTO_BJH_DEBUG__ = debugApi;
  const strayPanel = document.getElementById(DEBUG_PANEL_ID);
  if (strayPanel) strayPanel.remove();
  logStep("debug:api-ready", Object.keys(debugApi));
})();
