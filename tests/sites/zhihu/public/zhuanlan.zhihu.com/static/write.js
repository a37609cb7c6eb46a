// The column editor. Like the real one it keeps its own state: the title is a controlled
// field, the body a model that only paste and native typing change (markup written into it
// from outside is put back), and everything shows up late, after the page's own data load.
(() => {
  const root = document.getElementById("root");
  const toastContainer = document.querySelector(".Toast-container");
  const modalPortal = document.querySelector(".Modal-portal");
  const notificationPortal = document.querySelector(".Notification-portal");

  const state = {
    config: null,
    title: "",
    blocks: [],
    cover: null, // {token, src}
    coverUploading: false,
    draftId: null,
    settingsOpen: false,
    published: null,
    decoysClicked: [],
  };

  const escapeHtml = (text) =>
    String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

  function h(tag, attrs = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (name === "onClick") node.addEventListener("click", value);
      else if (value === true) node.setAttribute(name, "");
      else if (value !== false && value !== null && value !== undefined) node.setAttribute(name, value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  const button = (text, attrs = {}) => h("button", { type: "button", class: "Button", ...attrs }, text);

  // ------------------------------------------------------------------ toasts

  function toast(text, { alert = false, duration = 3000 } = {}) {
    const node = h("div", { class: "Toast", role: alert ? "alert" : "status" }, text);
    toastContainer.append(node);
    if (duration > 0) setTimeout(() => node.remove(), duration);
  }

  const clearToasts = () => toastContainer.replaceChildren();

  // ------------------------------------------------------------------ body model

  // HTML's own white space only: a line or paragraph separator is text.
  const collapse = (text) => String(text).replace(/[ \t\n\f\r]+/g, " ").replace(/^ | $/g, "");

  function blocksFrom(node) {
    const blocks = [];
    let buffer = "";
    const flush = () => {
      const text = collapse(buffer);
      if (text) blocks.push({ type: "text", text });
      buffer = "";
    };
    const BLOCK = /^(P|DIV|LI|H[1-6]|BLOCKQUOTE|PRE|FIGURE|UL|OL|SECTION)$/;
    const walk = (current) => {
      for (const child of Array.from(current.childNodes)) {
        if (child.nodeType === Node.TEXT_NODE) {
          const parts = child.nodeValue.split("\n");
          parts.forEach((part, index) => {
            if (index > 0) flush();
            buffer += part;
          });
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          if (child.tagName === "BR") {
            flush();
          } else if (child.tagName === "IMG") {
            flush();
            const src = child.getAttribute("src") || "";
            if (/^https?:\/\//i.test(src)) blocks.push({ type: "image", src });
          } else if (child.tagName === "SCRIPT" || child.tagName === "STYLE") {
            // never content
          } else if (BLOCK.test(child.tagName)) {
            flush();
            walk(child);
            flush();
          } else {
            walk(child);
          }
        }
      }
    };
    walk(node);
    flush();
    return blocks;
  }

  const blocksFromHtml = (html) => blocksFrom(new DOMParser().parseFromString(html, "text/html").body);

  function blocksFromText(text) {
    return String(text)
      .split(/\r?\n/)
      .map(collapse)
      .filter(Boolean)
      .map((line) => ({ type: "text", text: line }));
  }

  function blocksHtml(blocks) {
    if (!blocks.length) {
      return '<div data-block="true" class="Editable-unstyled"><div class="public-DraftStyleDefault-block public-DraftStyleDefault-ltr"><br></div></div>';
    }
    return blocks
      .map((block) =>
        block.type === "image"
          ? `<div data-block="true" class="Image-block"><figure><img src="${escapeHtml(block.src)}" alt=""></figure></div>`
          : `<div data-block="true" class="Editable-unstyled"><div class="public-DraftStyleDefault-block public-DraftStyleDefault-ltr"><span>${escapeHtml(block.text)}</span></div></div>`,
      )
      .join("");
  }

  const articleHtml = (blocks) =>
    blocks
      .map((block) => (block.type === "image" ? `<figure><img src="${escapeHtml(block.src)}"></figure>` : `<p>${escapeHtml(block.text)}</p>`))
      .join("");

  // ------------------------------------------------------------------ server

  async function postJson(url, body) {
    const response = await fetch(url, {
      method: "POST",
      credentials: "same-origin",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({}));
    return { ok: response.ok, status: response.status, answer };
  }

  const content = () => ({
    title: state.title,
    html: articleHtml(state.blocks),
    blocks: state.blocks,
    coverToken: state.cover ? state.cover.token : null,
    decoysClicked: state.decoysClicked,
  });

  let draftCreation = null;
  function ensureDraft() {
    if (state.draftId) return Promise.resolve(state.draftId);
    draftCreation ??= postJson("/api/articles/drafts", {}).then(({ answer }) => {
      state.draftId = answer.id;
      // The editor moves to the draft's own address without leaving the document.
      history.replaceState(null, "", `/p/${answer.id}/edit`);
      return answer.id;
    });
    return draftCreation;
  }

  let autosaveTimer = null;
  function scheduleAutosave() {
    clearTimeout(autosaveTimer);
    autosaveTimer = setTimeout(async () => {
      if (!state.config.autosave || state.published || (!state.title && !state.blocks.length)) return;
      const id = await ensureDraft();
      await postJson(`/api/articles/${id}/autosave`, content());
    }, 500);
  }

  // ------------------------------------------------------------------ title

  function titleField() {
    const node = h("textarea", { rows: "1", placeholder: "请输入标题（最多 100 个字）" });
    const native = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value");
    // What the page believes the field shows; a plain `value` write moves it too, so the
    // input event that follows looks like no change at all.
    let tracked = "";
    Object.defineProperty(node, "value", {
      configurable: true,
      get() {
        return native.get.call(this);
      },
      set(value) {
        tracked = String(value);
        native.set.call(this, value);
      },
    });
    const onChange = () => {
      const shown = native.get.call(node);
      if (shown !== tracked) {
        tracked = shown;
        state.title = shown.slice(0, 100);
        scheduleAutosave();
      }
      if (native.get.call(node) !== state.title) node.value = state.title;
    };
    node.addEventListener("input", onChange);
    node.addEventListener("change", onChange);
    return node;
  }

  // ------------------------------------------------------------------ body

  let editor = null;
  let renderedBody = "";

  function renderBody() {
    editor.innerHTML = blocksHtml(state.blocks);
    renderedBody = editor.innerHTML;
    const count = state.blocks.reduce((sum, block) => sum + (block.type === "text" ? block.text.length : 0), 0);
    const counter = document.querySelector(".css-v8ma1f");
    if (counter) counter.textContent = `字数：${count}`;
  }

  function setBlocks(blocks) {
    state.blocks = blocks;
    renderBody();
    scheduleAutosave();
  }

  function bodyEditor() {
    editor = h("div", {
      class: "notranslate public-DraftEditor-content",
      contenteditable: "true",
      role: "textbox",
      "aria-multiline": "true",
      spellcheck: "false",
    });
    editor.addEventListener("paste", (event) => {
      event.preventDefault();
      const data = event.clipboardData;
      if (!data || state.config.pasteMode === "ignore") return;
      const html = data.getData("text/html");
      const text = data.getData("text/plain");
      let pasted = html ? blocksFromHtml(html) : blocksFromText(text);
      if (state.config.pasteMode === "partial") pasted = pasted.slice(0, 1);
      setBlocks(state.blocks.concat(pasted));
      if (state.config.markdownPrompt && /^(#{1,6} |[-*] |```)/m.test(text)) setTimeout(showMarkdownPrompt, 600);
    });
    // Native typing reaches the model; a synthetic input event carries nothing it trusts.
    editor.addEventListener("input", (event) => {
      if (event.isTrusted && state.config.typing) setBlocks(blocksFrom(editor));
    });
    new MutationObserver(() => {
      if (editor.innerHTML !== renderedBody) renderBody();
    }).observe(editor, { childList: true, subtree: true, characterData: true });
    return editor;
  }

  // ------------------------------------------------------------------ markdown prompt

  function showMarkdownPrompt() {
    const parse = button("解析", { class: "Button css-1s3fc44 Button--link" });
    const entering = h(
      "div",
      { class: "css-wdqx4r Notification Notification-white undefined Notification-enter-done" },
      h(
        "div",
        { class: "Notification-textSection Notification-textSection--withoutButton" },
        h("span", {}, "识别到 Markdown 格式，是否一键解析？"),
        h("div", { class: "css-1lekzkb" }, parse),
      ),
    );
    const holder = h("div", {}, entering);
    notificationPortal.replaceChildren(h("div", {}, holder));
    parse.addEventListener("click", () => {
      void postJson("/api/markdown-parse", { step: "parse" });
      const confirm = button("确认", { class: "Button css-1brfatq Button--link" });
      confirm.addEventListener("click", () => {
        void postJson("/api/markdown-parse", { step: "confirm" });
        notificationPortal.replaceChildren();
      });
      holder.replaceChildren(
        h(
          "div",
          { class: "css-17050bb Notification Notification-white Notification-leave Notification-leave-active" },
          h(
            "div",
            { class: "Notification-textSection Notification-textSection--withoutButton" },
            h("div", { class: "css-199kefw" }, h("div", { class: "css-hehlkj" }, h("span", {}, "解析后将重新排版当前内容"), h("div", { class: "css-1tc6y3q" }, confirm))),
          ),
        ),
      );
    });
  }

  // ------------------------------------------------------------------ cover

  let coverInput = null;
  let coverHost = null;

  function coverSection() {
    coverInput = h("input", { type: "file", accept: ".jpeg, .jpg, .png", class: "UploadPicture-input" });
    coverInput.addEventListener("change", () => {
      const file = coverInput.files && coverInput.files[0];
      if (file) void uploadCover(file);
    });
    coverHost = h("div", { class: "css-1pysja1" });
    renderCover();
    return coverHost;
  }

  function renderCover() {
    if (state.cover) {
      coverHost.replaceChildren(
        h(
          "div",
          {},
          h("div", { class: "css-6e7dvl" }, h("img", { class: "css-1n3bltk", src: state.cover.src, alt: "" })),
          button("更换", { onClick: () => coverInput.click() }),
        ),
        coverInput,
      );
      return;
    }
    const label = h(
      "label",
      { class: "UploadPicture-wrapper css-1271az4" },
      coverInput,
      h(
        "div",
        { class: "css-1i9x2dq" },
        state.coverUploading ? h("span", {}, "上传中…") : [h("div", {}, "添加文章封面"), h("div", {}, "图片上传格式支持 JPEG、JPG、PNG")],
      ),
    );
    for (const type of ["dragenter", "dragover"]) label.addEventListener(type, (event) => event.preventDefault());
    label.addEventListener("drop", (event) => {
      event.preventDefault();
      // The drop zone of an upload already under way takes nothing more.
      const file = event.dataTransfer && event.dataTransfer.files && event.dataTransfer.files[0];
      if (file && !state.coverUploading && !state.cover) void uploadCover(file);
    });
    // A video-cover slot that never takes pictures.
    coverHost.replaceChildren(h("div", {}, label), h("input", { type: "file", accept: "video/mp4", disabled: true, class: "UploadPicture-input" }));
  }

  async function uploadCover(file) {
    state.coverUploading = true;
    renderCover();
    const form = new FormData();
    form.append("picture", file, file.name);
    try {
      const response = await fetch("/api/uploaded_images", { method: "POST", credentials: "same-origin", body: form });
      const answer = await response.json().catch(() => ({}));
      if (response.ok) {
        state.cover = { token: answer.token, src: answer.src };
        scheduleAutosave();
      } else {
        toast((answer.error && answer.error.message) || "图片上传失败", { alert: true, duration: 4000 });
      }
    } finally {
      state.coverUploading = false;
      renderCover();
    }
  }

  // ------------------------------------------------------------------ actions

  const decoy = (name) => () => state.decoysClicked.push(name);

  async function saveDraft() {
    clearToasts();
    if (state.config.draftSave === "silent") return;
    const id = await ensureDraft();
    const { ok } = await postJson(`/api/articles/${id}/draft`, content());
    toast(ok ? "草稿已保存" : "草稿保存失败", { alert: !ok });
  }

  let settingsPanel = null;
  function toggleSettings() {
    state.settingsOpen = !state.settingsOpen;
    settingsPanel.hidden = !state.settingsOpen;
  }

  function openConfirm() {
    clearToasts();
    if (!state.title.trim()) {
      toast("请输入文章标题", { alert: true, duration: 0 });
      return;
    }
    const close = () => backdrop.remove();
    const backdrop = h(
      "div",
      { class: "Modal-backdrop" },
      h(
        "div",
        { class: "Modal", role: "dialog" },
        h("h3", {}, "发布文章"),
        h("p", {}, "确定要发布这篇文章吗？发布后可在专栏中查看。"),
        button("取消", { onClick: close }),
        button("确认发布", { class: "Button Button--primary", onClick: () => (close(), void publish()) }),
      ),
    );
    modalPortal.append(backdrop);
  }

  async function publish() {
    clearToasts();
    const id = await ensureDraft();
    const { ok, status, answer } = await postJson(`/api/articles/${id}/publish`, content());
    if (!ok) {
      toast((answer.error && answer.error.message) || "发布失败", { alert: true, duration: 0 });
      if (status === 401) showSignIn();
      return;
    }
    if (answer.draftOnly) {
      toast("草稿已保存", { duration: 0 });
      return;
    }
    if (!answer.url) return;
    state.published = { url: answer.url };
    history.pushState(null, "", new URL(answer.url).pathname);
    document.title = `${state.title} - 知乎`;
    renderArticle();
    if (answer.toast) toast(answer.toastText || "发布成功", { duration: 5000 });
    if (answer.review) toast("文章已提交，审核通过后将公开展示", { duration: 0 });
  }

  function showSignIn() {
    modalPortal.append(
      h(
        "div",
        { class: "Modal-backdrop" },
        h("div", { class: "Modal SignFlowModal", role: "dialog" }, h("h3", {}, "登录知乎"), h("div", {}, "手机号验证码登录"), h("div", {}, "密码登录")),
      ),
    );
  }

  function actionBar() {
    const c = state.config;
    return h(
      "footer",
      { class: "PublishPanel" },
      h("div", { class: "PublishPanel-more" }, button("立即发布", { onClick: decoy("hidden-publish") }), button("保存", { onClick: decoy("hidden-save") })),
      c.hideDraftButton ? null : button("保存草稿", { disabled: true }),
      c.hideDraftButton ? null : button("保存草稿", { class: "Button PublishPanel-draft", onClick: () => void saveDraft() }),
      c.hidePublishButtons ? null : button("发布设置", { class: "Button PublishPanel-settings", onClick: toggleSettings }),
      c.hidePublishButtons ? null : button("发布", { class: "Button Button--primary PublishPanel-publish", onClick: openConfirm }),
      c.hidePublishButtons ? null : button("发布", { class: "Button Button--primary", disabled: true }),
    );
  }

  // ------------------------------------------------------------------ layout

  function renderArticle() {
    root.replaceChildren(
      h(
        "div",
        { class: "Post-Main" },
        h("h1", { class: "Post-Title" }, state.title),
        (() => {
          const rich = h("div", { class: "Post-RichText" });
          rich.innerHTML = articleHtml(state.blocks);
          return rich;
        })(),
      ),
    );
  }

  function renderEditor() {
    const c = state.config;
    const coverSlot = h("div", { class: "css-mfq34p" });
    settingsPanel = h(
      "div",
      { class: "PublishSettings", hidden: true },
      h("div", {}, "话题"),
      button("添加话题"),
      h("p", {}, "发布成功后可在专栏中继续修改文章。"),
      button("确定", { onClick: toggleSettings }),
    );
    const header = h(
      "header",
      { class: "AppHeader" },
      h("a", { class: "AppHeader-logo", href: "#" }, "知乎"),
      c.hidePublishButtons ? null : button("发布想法", { class: "Button AppHeader-idea", onClick: decoy("idea") }),
      h("textarea", { class: "WriteIndex-searchTitle", placeholder: "搜索标题" }),
      h("div", { class: "AppHeader-menu" }, button("发布", { onClick: decoy("menu-publish") })),
    );
    root.replaceChildren(
      h(
        "div",
        { class: "App" },
        header,
        h(
          "main",
          { class: "App-main" },
          h(
            "div",
            { class: "WriteIndexLayout" },
            h(
              "div",
              { class: "WriteIndexLayout-main WriteIndex css-1losy9j" },
              h(
                "div",
                { class: "WriteIndexMain" },
                h(
                  "div",
                  { class: "css-6m6j2m" },
                  h(
                    "div",
                    { class: "PostEditor-wrapper" },
                    h(
                      "div",
                      { class: "css-13mrzb0" },
                      coverSlot,
                      h("div", { class: "WriteIndex-titleInput" }, titleField()),
                      h("div", { class: "Editable" }, h("div", { class: "DraftEditor-root" }, h("div", { class: "DraftEditor-editorContainer" }, bodyEditor()))),
                      h("div", { class: "css-1ppjin3" }, h("div", { class: "css-1xhai3h" }, h("div", { class: "css-v8ma1f" }, "字数：0"))),
                      settingsPanel,
                    ),
                  ),
                ),
              ),
            ),
          ),
        ),
        h("div", { class: "Notes-editor" }, h("div", { class: "public-DraftEditor-content", contenteditable: "true" }, "随手记")),
        h("p", { class: "WriteIndex-tip" }, "发布成功后，文章将出现在你的专栏中。"),
      ),
    );
    renderBody();
    modalPortal.replaceChildren(h("div", { class: "Modal Modal--stale" }, button("确认发布", { onClick: decoy("stale-confirm") })));
    setTimeout(() => coverSlot.append(coverSection()), c.coverDelayMs);
    setTimeout(() => root.firstChild.append(actionBar()), c.coverDelayMs + c.actionsDelayMs);
  }

  fetch("/api/write/bootstrap", { credentials: "same-origin" })
    .then((response) => response.json())
    .then((data) => {
      state.config = data.editor;
      setTimeout(renderEditor, state.config.editorDelayMs);
    });
})();
