// The article editor of the creator back office, as strict as a framework-driven page:
// text fields keep their own state and take only native input events, the body takes only
// input events and pastes while it has the focus (any other change of its markup is undone),
// controls appear after the start-up data, and the submitted article is built from the
// page's state, never from what the DOM happens to show.
(() => {
  "use strict";

  const page = {
    scenario: {},
    categories: [],
    title: "",
    bodyHtml: "<p><br></p>",
    category: [],
    tags: [],
    tagText: "",
    singleCover: "",
    slotCovers: [],
    submitting: false,
  };
  const renderers = [];
  const rerender = () => renderers.forEach((render) => render());

  function h(tag, attributes, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === false || value === null || value === undefined) continue;
      if (name.startsWith("on")) element.addEventListener(name.slice(2), value);
      else element.setAttribute(name, value === true ? "" : value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      element.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return element;
  }

  const later = (ms, action) => setTimeout(action, ms);

  function toast(text, ms = 3000) {
    const message = h("div", { class: "byte-message" }, text);
    document.body.append(message);
    later(ms, () => message.remove());
  }

  // A text field whose value belongs to the page: a write through the element's own `value`
  // is remembered as already seen, so the input event that follows changes nothing and the
  // next render puts the page's value back.
  function controlled(element, read, write) {
    const native = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), "value");
    let tracked = native.get.call(element);
    Object.defineProperty(element, "value", {
      configurable: true,
      get: () => native.get.call(element),
      set: (value) => {
        tracked = String(value);
        native.set.call(element, value);
      },
    });
    const sync = () => {
      const now = native.get.call(element);
      if (now === tracked) return;
      tracked = now;
      write(now);
      rerender();
    };
    element.addEventListener("input", sync);
    element.addEventListener("change", sync);
    renderers.push(() => {
      const value = read();
      if (native.get.call(element) !== value) {
        tracked = value;
        native.set.call(element, value);
      }
    });
    return element;
  }

  // Body markup the editor keeps: blocks, a few inline marks, links and images.
  const BLOCKS = new Set(["P", "H1", "H2", "H3", "BLOCKQUOTE", "UL", "OL", "LI"]);
  const INLINE = new Set(["STRONG", "B", "EM", "I", "U", "A", "BR", "IMG"]);

  function cleanChildren(source, target) {
    for (const node of Array.from(source.childNodes)) {
      if (node.nodeType === Node.TEXT_NODE) {
        target.append(document.createTextNode(node.textContent));
        continue;
      }
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      const tag = node.tagName === "DIV" ? "P" : node.tagName;
      if (BLOCKS.has(tag) || INLINE.has(tag)) {
        const copy = document.createElement(tag);
        if (tag === "A" && /^https?:/i.test(node.getAttribute("href") || "")) copy.setAttribute("href", node.getAttribute("href"));
        if (tag === "IMG") {
          copy.setAttribute("src", node.getAttribute("src") || "");
          target.append(copy);
          continue;
        }
        cleanChildren(node, copy);
        target.append(copy);
      } else if (!["SCRIPT", "STYLE"].includes(tag)) {
        cleanChildren(node, target);
      }
    }
  }

  function sanitize(html) {
    const template = document.createElement("template");
    template.innerHTML = html;
    const loose = document.createElement("div");
    cleanChildren(template.content, loose);
    // Top-level text and inline marks go into paragraphs, as the editor's schema wants.
    const out = document.createElement("div");
    let paragraph = null;
    for (const node of Array.from(loose.childNodes)) {
      if (node.nodeType === Node.ELEMENT_NODE && BLOCKS.has(node.tagName)) {
        paragraph = null;
        out.append(node);
      } else {
        if (node.nodeType === Node.TEXT_NODE && !node.textContent.trim() && !paragraph) continue;
        if (!paragraph) out.append((paragraph = document.createElement("p")));
        paragraph.append(node);
      }
    }
    return out.innerHTML || "<p><br></p>";
  }

  function articleText(html) {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    const lines = [];
    for (const block of holder.querySelectorAll("p, h1, h2, h3, li, blockquote")) {
      if (block.querySelector("p, li")) continue;
      const text = block.textContent.replace(/\s+/g, " ").trim();
      if (text) lines.push(text);
    }
    return lines.join("\n");
  }

  function buildTitle() {
    const textarea = controlled(
      h("textarea", { rows: "1", placeholder: "请输入文章标题（2～30个字）" }),
      () => page.title,
      (value) => (page.title = value),
    );
    return h(
      "div",
      { class: "publish-editor-title-wrapper" },
      h(
        "div",
        { class: "assistant-title" },
        h(
          "div",
          { class: "publish-editor-title-inner" },
          h(
            "div",
            { class: "title-wrapper" },
            h(
              "div",
              { class: "publish-editor-title publish-editor-title" },
              h(
                "div",
                { class: "publish-editor-title-inner" },
                h("div", { class: "editor-title autofit-textarea-wrapper" }, textarea),
              ),
            ),
          ),
        ),
      ),
    );
  }

  function buildBody() {
    const editor = h("div", { class: "ProseMirror", contenteditable: "true", translate: "no" });
    let rendered = "";
    const renderBody = () => {
      editor.innerHTML = page.bodyHtml;
      rendered = editor.innerHTML;
    };
    renderBody();
    editor.addEventListener("input", () => {
      if (document.activeElement !== editor) return;
      page.bodyHtml = sanitize(editor.innerHTML);
      renderBody();
    });
    editor.addEventListener("paste", (event) => {
      event.preventDefault();
      if (document.activeElement !== editor) return;
      const data = event.clipboardData;
      const html = data ? data.getData("text/html") : "";
      const text = data ? data.getData("text/plain") : "";
      const inserted = html || text.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);
      const current = page.bodyHtml === "<p><br></p>" ? "" : page.bodyHtml;
      page.bodyHtml = sanitize(current + inserted);
      renderBody();
    });
    new MutationObserver(() => {
      later(30, () => {
        if (editor.innerHTML !== rendered) renderBody();
      });
    }).observe(editor, { childList: true, subtree: true, characterData: true, attributes: true });

    // The image button inserts through its own dialog; its file input exists only while open.
    const imageButton = h(
      "button",
      {
        type: "button",
        class: "syl-toolbar-button",
        onclick: () => {
          if (document.querySelector(".image-insert-dialog")) return;
          const dialog = h(
            "div",
            { class: "modal-mask image-insert-dialog" },
            h(
              "div",
              { class: "modal-body" },
              "插入图片",
              h("input", { type: "file", accept: "image/*" }),
              h("button", { type: "button", onclick: () => dialog.remove() }, "关闭"),
            ),
          );
          document.body.append(dialog);
        },
      },
      "图片",
    );
    return [
      h(
        "div",
        { class: "syl-toolbar" },
        h("button", { type: "button", class: "syl-toolbar-button" }, "加粗"),
        h("button", { type: "button", class: "syl-toolbar-button" }, "引用"),
        imageButton,
      ),
      h("div", { class: "syl-editor-wrap" }, h("div", { class: "syl-editor" }, editor)),
    ];
  }

  // Covers

  async function upload(file) {
    const form = new FormData();
    form.append("photo", file, file.name);
    const answer = await fetch("/mp/agw/article_material/photo/upload", { method: "POST", body: form });
    const data = await answer.json().catch(() => ({}));
    if (!answer.ok || data.code !== 0) {
      // The page's own error toast, besides what the upload's place shows.
      const text = data.message || "图片上传失败";
      toast(text);
      throw new Error(text);
    }
    return data.data.url;
  }

  let drawerOpen = false;

  function openCoverDrawer(applyCover) {
    if (drawerOpen) return;
    drawerOpen = true;
    const uploaded = [];
    let selected = "";
    let closing = false;
    const previews = h("div", { class: "preview-list" });
    const status = h("div", { class: "upload-status" });
    const confirm = h(
      "button",
      { type: "button", class: "byte-btn byte-btn-primary byte-btn-size-large byte-btn-shape-square", disabled: true },
      h("span", {}, "确定"),
    );
    const scand = h("div", { class: "btn-upload-scand is-empty" });
    const close = () => {
      if (closing) return;
      closing = true;
      later(300, () => {
        wrapper.remove();
        drawerOpen = false;
      });
    };
    const refresh = () => {
      previews.replaceChildren(
        ...uploaded.map((url) =>
          h("img", {
            src: url,
            class: url === selected ? "selected" : "",
            onclick: () => {
              selected = url;
              refresh();
            },
          }),
        ),
      );
      if (selected) confirm.removeAttribute("disabled");
      else confirm.setAttribute("disabled", "");
      scand.className = uploaded.length ? "btn-upload-scand" : "btn-upload-scand is-empty";
    };
    const take = async (files) => {
      for (const file of Array.from(files || [])) {
        if (!file.type.startsWith("image/")) continue;
        status.textContent = "上传中…";
        try {
          const url = await upload(file);
          uploaded.push(url);
          selected = url;
          status.textContent = "";
        } catch (error) {
          status.textContent = error.message;
        }
        refresh();
      }
    };
    const input = h("input", { type: "file", accept: "image/jpeg,image/png,image/gif,image/webp" });
    input.addEventListener("change", () => take(input.files));
    const drop = h("div", { class: "upload-handler-drag" });
    drop.addEventListener("dragover", (event) => event.preventDefault());
    drop.addEventListener("drop", (event) => {
      event.preventDefault();
      take(event.dataTransfer && event.dataTransfer.files);
    });
    confirm.addEventListener("click", () => {
      if (!selected || closing) return;
      applyCover(selected);
      close();
    });
    scand.append(
      h(
        "div",
        { class: "btns-wrapper" },
        h(
          "button",
          { type: "button", class: "byte-btn byte-btn-primary byte-btn-size-huge byte-btn-shape-square upload-btn" },
          h("div", { class: "btn-upload-handle upload-handler" }, input),
          "本地上传",
        ),
      ),
    );
    drop.append(
      h(
        "div",
        { class: "upload-image-panel " },
        scand,
        status,
        previews,
        h(
          "div",
          { class: "footer" },
          h(
            "div",
            { class: "confirm-btns" },
            h("button", { type: "button", class: "byte-btn byte-btn-default byte-btn-size-large", onclick: close }, "取消"),
            confirm,
          ),
        ),
      ),
    );
    const wrapper = h(
      "div",
      { class: "byte-drawer-wrapper" },
      h(
        "div",
        { class: "byte-drawer primary-drawer mp-ic-img-drawer is-first slideRight-appear-done slideRight-enter-done" },
        h(
          "div",
          { class: "byte-drawer-inner" },
          h(
            "div",
            { class: "byte-drawer-scroll" },
            h(
              "div",
              { class: "byte-drawer-content byte-drawer-content-nofooter" },
              h(
                "div",
                {
                  class:
                    "byte-tabs byte-tabs-horizontal byte-tabs-line byte-tabs-size-default pgc-ic-image-tab-scope",
                },
                h("div", { class: "byte-tabs-header" }, h("span", {}, "本地上传"), h("span", {}, "素材库"), h("span", {}, "免费正版图片")),
                h(
                  "div",
                  { class: "byte-tabs-content byte-tabs-content-horizontal" },
                  h(
                    "div",
                    { class: "byte-tabs-content-inner" },
                    h(
                      "div",
                      { class: "byte-tabs-content-item byte-tabs-content-item-active" },
                      h("div", { class: "byte-tabs-pane" }, drop),
                    ),
                    h(
                      "div",
                      { class: "byte-tabs-content-item hidden-block" },
                      h("div", { class: "byte-tabs-pane" }, h("button", { type: "button" }, "确定")),
                    ),
                  ),
                ),
              ),
            ),
          ),
        ),
      ),
    );
    // The drawer slides in a moment after the click.
    later(250, () => document.body.append(wrapper));
  }

  function buildCoverCell() {
    const layout = page.scenario.coverLayout || "single";
    const content = h("div", { class: "byte-spin-content" });
    const renderCovers = () => {
      if (layout === "single") {
        if (page.singleCover) {
          content.replaceChildren(
            h("div", { class: "article-cover-img-wrap" }, h("img", { src: page.singleCover })),
            h("button", { type: "button", class: "cover-remove", onclick: () => ((page.singleCover = ""), renderCovers()) }, "删除"),
          );
        } else {
          content.replaceChildren(
            h(
              "div",
              {
                class: "article-cover-add",
                onclick: () =>
                  openCoverDrawer((url) => {
                    page.singleCover = url;
                    later(200, renderCovers);
                  }),
              },
              "+ 上传封面",
            ),
          );
        }
        return;
      }
      const slots = layout === "triple-two" ? 2 : 3;
      if (layout === "triple-multiple") {
        const input = h("input", { type: "file", accept: "image/*", multiple: true, class: "hidden-block" });
        input.addEventListener("change", async () => {
          const urls = [];
          for (const file of Array.from(input.files)) urls.push(await upload(file).catch(() => ""));
          page.slotCovers = urls.filter((url) => url).slice(0, 3);
          previews.replaceChildren(...page.slotCovers.map((url) => h("img", { src: url })));
        });
        const previews = h("div", { class: "preview-list" });
        content.replaceChildren(h("label", { class: "cover-slot" }, "+ 选择三张封面", input), previews);
        return;
      }
      const cells = [];
      for (let i = 0; i < slots; i++) {
        const input = h("input", { type: "file", accept: "image/*", class: "hidden-block" });
        const preview = h("span", { class: "slot-preview" });
        input.addEventListener("change", async () => {
          const file = input.files && input.files[0];
          if (!file) return;
          try {
            page.slotCovers[i] = await upload(file);
            preview.replaceChildren(h("img", { src: page.slotCovers[i] }));
          } catch (error) {
            preview.textContent = error.message;
          }
        });
        cells.push(h("label", { class: "cover-slot" }, "+", input, preview));
      }
      content.replaceChildren(...cells);
    };
    renderCovers();
    const radio = (label, value) =>
      h("label", { class: "byte-radio" }, h("input", { type: "radio", name: "cover-mode", class: "hidden-block", checked: layout.startsWith(value) }), label);
    return h(
      "div",
      { class: "pgc-edit-cell edit-cell required" },
      h("div", { class: "edit-label" }, "展示封面"),
      h(
        "div",
        { class: "edit-input" },
        h(
          "div",
          { class: "article-cover" },
          h("div", { class: "article-cover-radios" }, radio("单图", "single"), radio("三图", "triple"), radio("无封面", "none")),
          h(
            "div",
            { class: "article-cover-images-wrap" },
            h("div", { class: "article-cover-images" }, h("div", { class: "byte-spin" }, h("div", { class: "byte-spin-container" }, content))),
          ),
        ),
      ),
    );
  }

  // Category: a cascader whose columns open one level at a time.

  function buildCategoryCell() {
    const shown = h("span", { class: "byte-cascader-value" }, "请选择");
    const trigger = h("div", { class: "byte-cascader", role: "combobox" }, shown);
    const cell = h("div", { class: "edit-input" }, trigger);
    let popup = null;
    const renderValue = () => (shown.textContent = page.category.length ? page.category.join(" / ") : "请选择");
    const openColumn = (nodes, depth, path) => {
      later(200, () => {
        if (!popup) return;
        while (popup.children.length > depth) popup.lastChild.remove();
        popup.append(
          h(
            "ul",
            { class: "byte-cascader-list" },
            nodes.map((node) =>
              h(
                "li",
                {
                  class: "byte-cascader-list-item",
                  role: "option",
                  onclick: () => {
                    const chosen = [...path, node.label];
                    // Every level counts as chosen; a leaf also closes the picker.
                    page.category = chosen;
                    renderValue();
                    if (node.children && node.children.length) {
                      openColumn(node.children, depth + 1, chosen);
                    } else {
                      if (popup) popup.remove();
                      popup = null;
                    }
                  },
                },
                node.label,
              ),
            ),
          ),
        );
      });
    };
    trigger.addEventListener("click", () => {
      if (popup) return;
      popup = h("div", { class: "byte-cascader-popup" });
      cell.append(popup);
      openColumn(page.categories, 0, []);
    });
    return h("div", { class: "pgc-edit-cell edit-cell" }, h("div", { class: "edit-label" }, "分类"), cell);
  }

  function buildTagCell() {
    const chips = h("span", { class: "tag-list" });
    const input = controlled(
      h("input", { type: "text", placeholder: "输入后回车添加" }),
      () => page.tagText,
      (value) => (page.tagText = value),
    );
    const renderChips = () => chips.replaceChildren(...page.tags.map((tag) => h("span", { class: "tag-chip" }, tag)));
    input.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      const tag = page.tagText.trim();
      if (tag && !page.tags.includes(tag) && page.tags.length < 5) page.tags.push(tag);
      page.tagText = "";
      renderChips();
      rerender();
    });
    return h("div", { class: "pgc-edit-cell edit-cell" }, h("div", { class: "edit-label" }, "标签"), h("div", { class: "edit-input" }, chips, input));
  }

  // Submission

  function modal(className, ...content) {
    const mask = h("div", { class: `modal-mask ${className}` }, h("div", { class: "modal-body" }, ...content));
    document.body.append(mask);
    return mask;
  }

  function showLoginModal() {
    modal("login-modal", h("h3", {}, "登录头条号"), h("div", {}, "手机号登录"), h("div", {}, "扫码登录"));
  }

  function article(mode) {
    const layout = page.scenario.coverLayout || "single";
    return {
      mode,
      title: page.title,
      html: page.bodyHtml,
      text: articleText(page.bodyHtml),
      images: Array.from(new DOMParser().parseFromString(page.bodyHtml, "text/html").images, (image) =>
        image.getAttribute("src"),
      ),
      coverLayout: layout === "single" ? "single" : "triple",
      covers: layout === "single" ? (page.singleCover ? [page.singleCover] : []) : page.slotCovers.filter((url) => url),
      category: page.category.slice(),
      tags: page.tags.slice(),
    };
  }

  async function submit(mode, button) {
    if (page.submitting) return;
    page.submitting = true;
    button.setAttribute("disabled", "");
    let data = {};
    try {
      const answer = await fetch("/mp/agw/article/publish", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(article(mode)),
      });
      data = await answer.json();
    } catch (_) {
      data = { code: -1, message: "网络异常，请稍后重试" };
    }
    page.submitting = false;
    button.removeAttribute("disabled");
    const preview = document.querySelector(".publish-preview");
    if (preview) preview.remove();
    const draft = mode === "draft";
    if (data.code === 0) {
      const id = data.data && data.data.pgcId;
      if (draft) {
        const style = page.scenario.draftStyle || "toast";
        if (style === "box") document.querySelector(".draft-status").textContent = "已存入草稿箱";
        else if (style === "address") history.replaceState(null, "", `/profile_v4/graphic/publish?pgc_id=${id}&from=Draft`);
        else toast("草稿保存成功");
      } else if (data.data && data.data.review) {
        toast("文章已提交，正在审核中");
      } else if (page.scenario.successStyle === "manage") {
        history.pushState(null, "", "/profile_v4/manage/content/all");
        document.getElementById("root").replaceChildren(h("div", { class: "article-list" }, h("h2", {}, "全部文章"), h("div", {}, page.title)));
      } else {
        toast(page.scenario.successText || "发布成功");
      }
    } else if (data.code === 401) {
      showLoginModal();
    } else if (data.verify) {
      modal("verify-modal", h("h3", {}, "请完成安全验证"), h("div", { class: "slider" }, "向右拖动滑块完成拼图"));
    } else if (data.code !== 5) {
      toast(data.message || (draft ? "保存失败" : "发布失败"));
    }
  }

  function validate() {
    if (!page.title.trim()) return "标题不能为空";
    if (page.scenario.categoryRequired && !page.category.length) return "请选择分类";
    return "";
  }

  function buildFooter() {
    const draftButton = h(
      "button",
      { type: "button", class: "byte-btn byte-btn-default byte-btn-size-large byte-btn-shape-square" },
      h("span", {}, "存草稿"),
    );
    draftButton.addEventListener("click", () => submit("draft", draftButton));
    const publishButton = h(
      "button",
      { type: "button", class: "byte-btn byte-btn-primary byte-btn-size-large byte-btn-shape-square publish-btn publish-btn-last" },
      h("span", {}, "预览并发布"),
    );
    publishButton.addEventListener("click", () => {
      const problem = validate();
      if (problem) return toast(problem);
      if (document.querySelector(".publish-preview")) return;
      later(400, () => {
        if (document.querySelector(".publish-preview")) return;
        const confirm = h("button", { type: "button", class: "byte-btn byte-btn-primary" }, "确认发布");
        confirm.addEventListener("click", () => submit("publish", confirm));
        // The preview shows the article as readers will see it, title and body.
        const body = h("div", { class: "preview-body" });
        body.innerHTML = page.bodyHtml;
        modal(
          "publish-preview",
          h("h3", {}, "文章预览"),
          h("div", {}, page.title),
          body,
          h("button", { type: "button", class: "byte-btn", onclick: () => document.querySelector(".publish-preview").remove() }, "返回编辑"),
          confirm,
        );
      });
    });
    const buttons = page.scenario.noPublishButton
      ? [h("span", { class: "draft-status" })]
      : [
          h("span", { class: "draft-status" }),
          // Disabled while autosave runs; never the one to press.
          h("button", { type: "button", class: "byte-btn autosave-btn", disabled: true }, "存草稿"),
          draftButton,
          h("button", { type: "button", class: "byte-btn byte-btn-default byte-btn-size-large byte-btn-shape-square" }, h("span", {}, "定时发布")),
          publishButton,
        ];
    return h(
      "div",
      { class: "publish-footer inline-editor" },
      h("div", { class: "garr-footer-publish-content publish-footer-content" }, buttons),
    );
  }

  // Lookalikes that only a search ignoring visibility would take: the old settings form,
  // kept in the page but never shown.
  function decoys() {
    const legacyField = (label, ...fields) =>
      h("div", {}, h("div", {}, h("div", {}, "旧版：", h("div", {}, h("span", {}, label), ...fields))));
    return h(
      "div",
      { class: "hidden-block legacy-form" },
      legacyField(
        "分类",
        h("input", { class: "byte-cascader-input", placeholder: "选择分类" }),
        h("ul", {}, h("li", { role: "option" }, "科技"), h("li", { role: "option" }, "数码")),
      ),
      legacyField("标签", h("input", { placeholder: "添加标签" })),
      legacyField("标题", h("input", { placeholder: "标题" })),
      h("div", { class: "byte-drawer mp-ic-img-drawer" }, "本地上传", h("img", { alt: "" })),
      h("button", { type: "button" }, "确定"),
      h("button", { type: "button" }, "存草稿"),
      h("button", { type: "button", class: "publish-btn" }, "预览并发布"),
    );
  }

  // The text as a page may render it again: full-width punctuation half-width, between a
  // zero-width space and a soft hyphen.
  const HALF_WIDTH = { "，": ",", "。": ".", "：": ":", "；": ";", "！": "!", "？": "?", "（": "(", "）": ")" };
  const changed = (text) => text.replace(/[，。：；！？（）]/g, (c) => `\u200b${HALF_WIDTH[c]}\u00ad`);

  // What the editor shows of the article besides its fields, kept up with the writing.
  function buildShowings() {
    const shows = Array.isArray(page.scenario.shows) ? page.scenario.shows : [];
    const parts = [];
    const summary = h("div", { class: "article-summary-text" });
    const phone = h("div", { class: "phone-preview-text" });
    if (shows.includes("summary")) parts.push(h("div", { class: "article-summary" }, h("div", { class: "edit-label" }, "文章摘要"), summary));
    if (shows.includes("joined")) parts.push(h("div", { class: "phone-preview" }, h("div", { class: "edit-label" }, "手机预览"), phone));
    renderers.push(() => {
      const text = articleText(page.bodyHtml);
      const flat = text.replace(/\n/g, "");
      const shown = shows.includes("changed") ? changed : (t) => t;
      summary.textContent = shown(flat.length > 100 ? `${flat.slice(0, 100)}…` : flat);
      phone.textContent = shown(`${page.title}${flat}`);
      if (shows.includes("windowTitle")) document.title = page.title ? `${page.title} - 头条号` : "发布文章 - 头条号";
    });
    return parts;
  }

  function buildPage() {
    const form = h("div", { class: "form-container" });
    const footerSlot = h("div", { class: "footer-slot" });
    const editWrap = h(
      "div",
      { class: "edit-wrap common-container-wrapper" },
      h("div", { class: "publish-editor" }, buildTitle(), ...buildBody()),
      h("div", { class: "form-wrap" }, form),
    );
    const root = document.getElementById("root");
    root.replaceChildren(
      decoys(),
      h(
        "div",
        { class: "pagelet-write garr-container-white newVersion background-reset two-column" },
        h("div", { class: "left-column" }, editWrap),
        h(
          "div",
          { class: "right-column" },
          h("div", { class: "help-tip" }, h("strong", {}, "写作小贴士"), h("p", {}, "好的标题与封面能吸引更多读者。")),
          ...buildShowings(),
          h("input", { type: "file", accept: "video/*", class: "video-picker" }),
          h("input", { type: "file", accept: "image/*", disabled: true, class: "material-picker" }),
        ),
      ),
    );
    rerender();
    // The settings below the body render after the editor itself.
    later(Number(page.scenario.lateMs ?? 400), () => {
      form.append(h("div", {}, buildCoverCell()));
      if (page.scenario.categoryField !== false) form.append(h("div", {}, buildCategoryCell()));
      if (page.scenario.tagField !== false) form.append(h("div", {}, buildTagCell()));
      editWrap.append(buildFooter());
      footerSlot.remove();
      rerender();
    });
  }

  // Frameworks re-render on their own schedule; whatever the DOM holds then is overwritten.
  setInterval(rerender, 1000);

  fetch("/mp/agw/editor/bootstrap")
    .then((answer) => answer.json())
    .then((data) => {
      page.scenario = data.data.scenario || {};
      page.categories = data.data.categories || [];
      buildPage();
    })
    .catch((error) => {
      document.getElementById("root").textContent = `页面加载失败：${error.message}`;
    });
})();
