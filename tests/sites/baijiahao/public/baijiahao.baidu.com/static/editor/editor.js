// Stand-in for the Baijiahao news editor. Like the real one it keeps its own state: controls
// take native input events, not values written from outside, and everything shows up late.
(() => {
  "use strict";

  const BTN = "cheetah-public acss-qlkyg1 acss-1kjo6pu acss-1tjgk22 acss-yhl6pe acss-uv0qn4 acss-58e25w acss-1grxnxm acss-1izrri0 cheetah-btn-L";
  const DRAFT_BTN = `cheetah-btn css-fl992q cheetah-btn-default cheetah-btn-outlined ${BTN} cheetah-btn-third cheetah-btn-text-primary`;
  const PUBLISH_BTN = `cheetah-btn css-w10alf cheetah-btn-primary cheetah-btn-solid ${BTN} cheetah-btn-text-primary`;
  const CONFIRM_BTN = `cheetah-btn css-zneqgo cheetah-btn-primary cheetah-btn-solid e8c90bfac9d4eab4-confirmBtn ${BTN} cheetah-btn-text-primary`;
  const FORM_ITEM = "cheetah-form-item css-1o1cgpv";
  const ROW = "cheetah-row cheetah-form-item-row css-1o1cgpv";
  const CONTROL_COL = "cheetah-col cheetah-form-item-control cheetah-col-xs-24 cheetah-col-sm-20 css-1o1cgpv";
  const LABEL_COL = "cheetah-col cheetah-form-item-label cheetah-col-xs-24 cheetah-col-sm-4 css-1o1cgpv";
  const CHECKBOX_LABEL = "cheetah-checkbox-wrapper cheetah-checkbox-wrapper-in-form-item cheetah-public acss-oe6xzc acss-11q3mtt css-129sslz";
  const CHECKBOX_SPAN = "cheetah-checkbox cheetah-wave-target css-129sslz";

  const h = (tag, attrs, ...children) => {
    const element = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (value === false || value === null || value === undefined) continue;
      if (key === "class") element.className = value;
      else if (key.startsWith("on")) element.addEventListener(key.slice(2), value);
      else element.setAttribute(key, value === true ? "" : value);
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      element.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return element;
  };

  const state = {
    settings: null,
    categories: null,
    title: "",
    tags: [],
    tagDraft: "",
    category: null,
    layout: "one",
    covers: [null],
    ai: false,
    original: false,
    aiImages: false,
    tourOpen: false,
    coverDialogs: 0,
    busy: false,
  };

  const api = async (path, init) => {
    const response = await fetch(path, { credentials: "same-origin", ...init });
    return response.json();
  };

  // --- Messages ------------------------------------------------------------------------------

  const message = (text) => {
    let holder = document.querySelector(".cheetah-message");
    if (!holder) {
      holder = h("div", { class: "cheetah-message" });
      document.body.append(holder);
    }
    const notice = h("div", { class: "cheetah-message-notice", role: "alert" }, text);
    holder.append(notice);
    setTimeout(() => notice.remove(), 3000);
  };

  const modal = (className, content) => {
    const root = h("div", { class: "cheetah-modal-root" }, h("div", { class: "cheetah-modal-mask" }));
    const wrap = h("div", { class: "cheetah-modal-wrap", tabindex: "-1" });
    const dialog = h("div", { role: "dialog", class: `cheetah-modal ${className}` }, h("div", { class: "cheetah-modal-content" }, content));
    wrap.append(dialog);
    root.append(wrap);
    document.body.append(root);
    return { root, dialog, close: () => root.remove() };
  };

  // --- Controlled text input, the way React keeps one: a value written from outside is seen
  // as the page's own, so only the native setter plus an input event counts as typing. ------

  const controlledInput = (input, onChange) => {
    const proto = Object.getPrototypeOf(input);
    const native = Object.getOwnPropertyDescriptor(proto, "value");
    let tracked = native.get.call(input);
    Object.defineProperty(input, "value", {
      configurable: true,
      get() {
        return native.get.call(this);
      },
      set(value) {
        tracked = String(value);
        native.set.call(this, value);
      },
    });
    input.addEventListener("input", () => {
      const current = native.get.call(input);
      if (current !== tracked) {
        tracked = current;
        onChange(current);
      }
    });
    return (value) => {
      tracked = value;
      native.set.call(input, value);
    };
  };

  // --- Title: a rich-text field that owns its text and renders it itself --------------------

  const buildTitle = () => {
    const field = h("div", {
      contenteditable: "true",
      "data-lexical-editor": "true",
      role: "textbox",
      spellcheck: "false",
      class: "lexical-title",
    });
    const placeholder = h("div", { class: "title-placeholder" }, "请输入标题（5-64字）");
    let observer = null;
    const render = (caret) => {
      field.replaceChildren(h("p", { dir: "auto" }, state.title ? state.title : h("br")));
      placeholder.style.display = state.title ? "none" : "";
      if (caret !== undefined && document.activeElement === field) {
        const text = field.firstChild.firstChild;
        const range = document.createRange();
        if (text && text.nodeType === 3) range.setStart(text, Math.min(caret, text.length));
        else range.setStart(field.firstChild, 0);
        range.collapse(true);
        const selection = getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      }
      // Our own rendering is not an outside change.
      if (observer) observer.takeRecords();
    };
    const offsets = () => {
      const selection = getSelection();
      if (!selection.rangeCount || !field.contains(selection.anchorNode)) return { start: state.title.length, end: state.title.length };
      const range = selection.getRangeAt(0);
      const before = document.createRange();
      before.selectNodeContents(field);
      before.setEnd(range.startContainer, range.startOffset);
      const start = Math.min(before.toString().length, state.title.length);
      const end = Math.min(start + range.toString().length, state.title.length);
      return { start, end };
    };
    field.addEventListener("beforeinput", (event) => {
      event.preventDefault();
      if (state.tourOpen) return;
      const { start, end } = offsets();
      const type = event.inputType;
      let caret = start;
      if (type === "insertText" || type === "insertReplacementText" || type === "insertFromPaste") {
        const data = event.data ?? (event.dataTransfer ? event.dataTransfer.getData("text/plain") : "");
        const text = String(data || "").replace(/[\r\n]+/g, " ");
        state.title = state.title.slice(0, start) + text + state.title.slice(end);
        caret = start + text.length;
      } else if (type.startsWith("delete")) {
        if (start !== end) state.title = state.title.slice(0, start) + state.title.slice(end);
        else if (type.includes("Backward") && start > 0) {
          state.title = state.title.slice(0, start - 1) + state.title.slice(start);
          caret = start - 1;
        } else if (type.includes("Forward")) state.title = state.title.slice(0, start) + state.title.slice(start + 1);
      } else {
        return;
      }
      render(caret);
    });
    // Native editing that skipped beforeinput (execCommand in some engines) still counts: the
    // browser changed the text itself and said so with a trusted input event.
    field.addEventListener("input", (event) => {
      if (!event.isTrusted || state.tourOpen) return;
      state.title = (field.textContent || "").replace(/\u00a0/g, " ").replace(/[\r\n]+/g, " ");
      render(state.title.length);
    });
    // Whatever else changes the field's nodes is undone: the text lives in state.
    observer = new MutationObserver(() => render());
    observer.observe(field, { childList: true, subtree: true, characterData: true });
    render();
    return h("div", { id: "newsTextArea" }, field, placeholder);
  };

  // --- Body: the editor frame with its API ---------------------------------------------------

  let bodyModel = "";
  let bodyDoc = null;

  const buildBody = () => {
    const frame = h("iframe", { id: "ueditor_0", frameborder: "0" });
    const holder = h("div", { id: "edui1_iframeholder", class: "edui-editor-iframeholder" }, frame);
    const attach = () => {
      bodyDoc = frame.contentDocument;
      bodyDoc.open();
      bodyDoc.write('<!doctype html><html><head><style>body{font:16px/1.7 sans-serif;margin:12px;min-height:380px}img{max-width:100%}</style></head><body class="view" contenteditable="true" spellcheck="false"><p><br></p></body></html>');
      bodyDoc.close();
      // The frame's document is the editor's view; what counts is what its own input path saw.
      bodyDoc.addEventListener("input", () => {
        bodyModel = bodyDoc.body.innerHTML;
      });
      if (state.settings.api) {
        const editor = {
          setContent(html) {
            bodyModel = String(html);
            bodyDoc.body.innerHTML = bodyModel || "<p><br></p>";
          },
          getContent: () => bodyModel,
          insertHtml(html) {
            bodyModel += html;
            bodyDoc.body.innerHTML = bodyModel;
          },
        };
        window.UE_V2 = { instants: { ueditorInstant0: editor } };
      }
    };
    return { holder, attach };
  };

  const insertIntoBody = (html) => {
    bodyModel += html;
    if (bodyDoc) bodyDoc.body.innerHTML = bodyModel;
  };

  const uploadPicture = async (file, purpose) => {
    const form = new FormData();
    form.append("purpose", purpose);
    form.append("media", file, file.name || "image");
    const answer = await api("/pcui/picture/upload", { method: "POST", body: form });
    if (answer.errno !== 0) throw new Error(answer.errmsg || "上传失败");
    return answer.data.url;
  };

  const buildToolbar = (strip) => {
    const images = h("input", { type: "file", name: "upfile", accept: ".jpg,.jpeg,.png,.gif,.webp", multiple: true, style: "display:none" });
    images.addEventListener("change", async () => {
      for (const file of Array.from(images.files || [])) {
        try {
          const url = await uploadPicture(file, "body");
          strip.append(h("img", { class: "material-thumb", src: url, alt: "" }));
          insertIntoBody(`<p><img src="${url}"></p>`);
        } catch (error) {
          message(`图片上传失败：${error.message}`);
        }
      }
    });
    const videos = h("input", { type: "file", name: "video", accept: "video/*", style: "display:none" });
    return h(
      "div",
      { class: "edui-toolbar" },
      h("button", { type: "button", class: "edui-btn" }, "加粗"),
      h("button", { type: "button", class: "edui-btn", onclick: () => images.click() }, "图片"),
      images,
      h("button", { type: "button", class: "edui-btn", onclick: () => videos.click() }, "视频"),
      videos,
    );
  };

  // --- Cover ---------------------------------------------------------------------------------

  let coverSection = null;

  const renderCover = () => {
    const filled = state.covers.every(Boolean);
    const item = (index) => {
      const cover = state.covers[index];
      const content = h("div", { class: "_73a3a52aab7e3a36-content", onclick: () => openCoverDialog(index) }, cover ? "更换" : "选择封面");
      const parts = [];
      if (cover && cover !== "loading") {
        parts.push(
          h(
            "div",
            { class: "_73a3a52aab7e3a36-coverWrapper" },
            h("img", { class: "_73a3a52aab7e3a36-coverImg", src: cover, alt: "" }),
            h("div", { class: "_73a3a52aab7e3a36-hoverOverlay" }, "更换封面"),
          ),
        );
      }
      parts.push(content);
      const slot = h(
        "div",
        { class: "_93c3fe2a3121c388-item" },
        h(
          "div",
          { class: "cheetah-spin-nested-loading _73a3a52aab7e3a36-spin css-1o1cgpv" },
          h("div", { class: "cheetah-spin-container" }, h("div", { class: "_73a3a52aab7e3a36-default" }, parts)),
        ),
      );
      if (state.layout === "three" && !state.settings.tripleBatch) {
        const input = h("input", { type: "file", accept: "image/*", style: "display:none" });
        input.addEventListener("change", () => {
          const file = input.files && input.files[0];
          if (file) openCoverDialog(index, file);
        });
        slot.append(input);
      }
      return slot;
    };
    const radio = (value, label) => {
      const input = h("input", { type: "radio", name: "cover", value, class: "cheetah-radio-button-input" });
      input.checked = state.layout === value;
      input.addEventListener("change", () => {
        if (!input.checked || state.layout === value) return;
        state.layout = value;
        state.covers = value === "three" ? [null, null, null] : [null];
        renderCover();
      });
      return h("label", { class: "cheetah-radio-button-wrapper", role: "button" }, h("span", { class: "cheetah-radio-button" }, input), h("span", {}, label));
    };
    const content = [h("div", { class: "cover-type" }, radio("one", "单图"), radio("three", "三图"))];
    content.push(h("div", { class: "_93c3fe2a3121c388-list undefined" }, state.covers.map((_, index) => item(index))));
    if (state.layout === "three" && state.settings.tripleBatch) {
      const batch = h("input", { type: "file", accept: "image/*", multiple: true, style: "display:none" });
      batch.addEventListener("change", () => {
        // The files go up at once, as a browser sends the parts of one pick, and each shows in
        // its slot as its answer comes.
        const files = Array.from(batch.files || []).slice(0, 3);
        files.forEach(async (file, i) => {
          try {
            state.covers[i] = await uploadPicture(file, "cover");
          } catch (error) {
            message(`图片上传失败：${error.message}`);
            return;
          }
          renderCover();
        });
      });
      content.push(batch);
    }
    if (state.settings.coverVideoFirst) {
      const video = h("input", { type: "file", name: "videoCover", accept: "video/mp4,video/quicktime", style: "display:none" });
      video.addEventListener("change", () => {
        const error = modal("upload-error", [h("div", {}, "上传失败"), h("div", {}, "视频格式不正确，请上传 mp4 视频")]);
        error.dialog.append(h("button", { type: "button", onclick: () => error.close() }, "确定"));
      });
      content.push(video);
    }
    if (!filled) content.push(h("div", { class: "cover-tip" }, "请添加封面"));
    const formItem = h(
      "div",
      { class: filled ? `${FORM_ITEM} cheetah-form-item-has-success` : FORM_ITEM },
      h(
        "div",
        { class: ROW },
        h("div", { class: LABEL_COL }, h("label", {}, "封面")),
        h("div", { class: CONTROL_COL }, h("div", { class: "cheetah-form-item-control-input" }, h("div", { class: "cheetah-form-item-control-input-content" }, content))),
      ),
    );
    coverSection.replaceChildren(formItem);
  };

  // The crop dialog. A file given to a slot input opens it with that file already in place.
  const openCoverDialog = (index, presetFile) => {
    if (document.querySelector(".cover-modal")) return;
    state.coverDialogs += 1;
    const tabsId = `rc-tabs-${state.coverDialogs}`;
    let uploaded = null;
    const cropper = h("div", { class: "e8c90bfac9d4eab4-cropper e8c90bfac9d4eab4-empty" });
    const input = h("input", { type: "file", name: "media", accept: "image/*", style: "display:none" });
    const uploadSpan = h("span", { class: "cheetah-upload", role: "button", tabindex: "0" });
    uploadSpan.addEventListener("click", () => input.click());
    const lateInput = state.settings.coverVideoFirst && state.coverDialogs === 1;
    if (lateInput) setTimeout(() => uploadSpan.prepend(input), 6000);
    else uploadSpan.append(input);
    uploadSpan.append(h("div", { class: "_48bec92b4e533276-empty" }, "点击上传图片"));
    cropper.append(
      h("div", {}, h("span", { class: "cheetah-upload-wrapper cheetah-public acss-kpywmq css-me11i0" }, h("div", { class: "cheetah-upload cheetah-upload-select" }, uploadSpan))),
    );
    const preview = h("div", { class: "cover-preview-box" });
    const take = async (file) => {
      try {
        uploaded = await uploadPicture(file, "cover");
      } catch (error) {
        const failed = modal("upload-error", [h("div", {}, "上传失败"), h("div", {}, error.message)]);
        failed.dialog.append(h("button", { type: "button", onclick: () => failed.close() }, "确定"));
        return;
      }
      cropper.className = "e8c90bfac9d4eab4-cropper";
      cropper.replaceChildren(h("img", { class: "cropper-img", src: uploaded, alt: "" }));
      preview.replaceChildren(h("img", { src: uploaded, alt: "", style: "width:160px;height:90px" }));
      // The confirm button only comes with a picture to confirm.
      footer.append(confirm);
    };
    input.addEventListener("change", () => {
      const file = input.files && input.files[0];
      if (file) void take(file);
    });
    const confirm = h("button", { type: "button", class: CONFIRM_BTN }, "确定");
    const cancel = h("button", { type: "button", class: "cheetah-btn css-zneqgo cheetah-btn-default" }, "取消");
    const footer = h("div", { class: "e8c90bfac9d4eab4-footer" }, cancel);
    const panel = h(
      "div",
      { id: `${tabsId}-panel-local_main`, role: "tabpanel", class: "cheetah-tabs-tabpane cheetah-tabs-tabpane-active" },
      h(
        "div",
        {},
        h("div", { class: "e8c90bfac9d4eab4-content" }, h("div", { class: "e8c90bfac9d4eab4-left" }, cropper), h("div", { class: "e8c90bfac9d4eab4-right" }, h("div", {}, "封面预览"), preview)),
        footer,
      ),
    );
    const dialog = modal("cover-modal", [
      h("button", { type: "button", class: "cheetah-modal-close", "aria-label": "Close" }, "×"),
      h("div", { class: "cheetah-modal-title" }, "封面编辑"),
      h(
        "div",
        { class: "cheetah-tabs" },
        h(
          "div",
          { class: "cheetah-tabs-nav-list" },
          h("div", { role: "tab", id: `${tabsId}-tab-local_main`, class: "cheetah-tabs-tab-btn" }, "本地上传"),
          h("div", { role: "tab", class: "cheetah-tabs-tab-btn" }, "正文图片"),
        ),
        h("div", { class: "cheetah-tabs-content-holder" }, panel),
      ),
    ]);
    dialog.dialog.querySelector(".cheetah-modal-close").addEventListener("click", () => dialog.close());
    cancel.addEventListener("click", () => dialog.close());
    confirm.addEventListener("click", () => {
      if (!uploaded) return;
      dialog.close();
      state.covers[index] = "loading";
      renderCover();
      setTimeout(() => {
        state.covers[index] = uploaded;
        renderCover();
      }, 300);
    });
    if (presetFile) void take(presetFile);
  };

  // --- Category cascader ---------------------------------------------------------------------

  let dropdown = null;
  let categoryPath = [];
  let categoryView = null;

  const renderCategoryValue = () => {
    categoryView.replaceChildren(
      state.category
        ? h("span", { class: "cheetah-select-selection-item", title: state.category.join(" / ") }, state.category.join(" / "))
        : h("span", { class: "cheetah-select-selection-placeholder" }, "请选择"),
    );
  };

  const renderDropdown = () => {
    if (!dropdown) return;
    const menus = h("div", { class: "cheetah-cascader-menus" });
    if (!state.categories) {
      menus.append(h("div", { class: "cascader-empty" }, "暂无数据"));
    } else {
      let options = state.categories;
      for (let level = 0; options; level++) {
        const current = options;
        const menu = h("ul", { class: "cheetah-cascader-menu", role: "menu" });
        for (const option of current) {
          const active = categoryPath[level] === option.value;
          const li = h(
            "li",
            {
              class: `cheetah-cascader-menu-item${option.children ? " cheetah-cascader-menu-item-expand" : ""}${active ? " cheetah-cascader-menu-item-active" : ""}`,
              role: "menuitemcheckbox",
              title: option.label,
            },
            h("div", { class: "cheetah-cascader-menu-item-content" }, option.label),
            option.children ? h("div", { class: "cheetah-cascader-menu-item-expand-icon" }, "›") : null,
          );
          li.addEventListener("click", () => chooseCategory(level, option));
          menu.append(li);
        }
        menus.append(menu);
        const chosen = current.find((option) => option.value === categoryPath[level]);
        options = chosen && chosen.children;
      }
    }
    dropdown.firstChild.replaceChildren(menus);
  };

  const labelsOf = (values) => {
    const labels = [];
    let options = state.categories;
    for (const value of values) {
      const option = (options || []).find((o) => o.value === value);
      if (!option) break;
      labels.push(option.label);
      options = option.children;
    }
    return labels;
  };

  const chooseCategory = (level, option) => {
    categoryPath = [...categoryPath.slice(0, level), option.value];
    if (option.children) {
      renderDropdown();
      return;
    }
    state.category = labelsOf(categoryPath);
    renderCategoryValue();
    closeDropdown();
  };

  const openDropdown = (anchor) => {
    if (!dropdown) {
      dropdown = h("div", { class: "cheetah-select-dropdown cheetah-cascader-dropdown cheetah-select-dropdown-placement-bottomLeft" }, h("div", {}));
      document.body.append(dropdown);
    }
    if (!dropdown.classList.contains("cheetah-select-dropdown-hidden") && dropdown.dataset.open === "1") return;
    const rect = anchor.getBoundingClientRect();
    dropdown.style.left = `${rect.left + scrollX}px`;
    dropdown.style.top = `${rect.bottom + scrollY + 4}px`;
    dropdown.classList.remove("cheetah-select-dropdown-hidden");
    dropdown.dataset.open = "1";
    categoryPath = [];
    renderDropdown();
  };

  const closeDropdown = () => {
    if (!dropdown) return;
    dropdown.classList.add("cheetah-select-dropdown-hidden");
    dropdown.dataset.open = "0";
  };

  const buildCategory = () => {
    const input = h("input", {
      id: "rc_select_0",
      class: "cheetah-select-selection-search-input",
      role: "combobox",
      readonly: true,
      autocomplete: "off",
      "aria-expanded": "false",
    });
    categoryView = h("span", { class: "cheetah-select-selection-wrap" });
    const select = h(
      "div",
      { class: "cheetah-select cheetah-cascader cheetah-select-single" },
      h("div", { class: "cheetah-select-selector" }, h("span", { class: "cheetah-select-selection-search" }, input), categoryView),
    );
    // Opening is idempotent: however many times the box is pressed, it stays open.
    select.addEventListener("mousedown", () => openDropdown(select));
    select.addEventListener("click", () => openDropdown(select));
    input.addEventListener("keydown", (event) => {
      if (event.key === "ArrowDown") openDropdown(select);
      if (event.key === "Escape") closeDropdown();
    });
    document.addEventListener("mousedown", (event) => {
      if (dropdown && !select.contains(event.target) && !dropdown.contains(event.target)) closeDropdown();
    });
    renderCategoryValue();
    return select;
  };

  // A second select further down: the schedule time, with a closed dropdown of its own.
  const buildScheduleDecoy = () => {
    const hidden = h(
      "div",
      { class: "cheetah-select-dropdown cheetah-cascader-dropdown cheetah-select-dropdown-hidden" },
      h(
        "div",
        {},
        h(
          "div",
          { class: "cheetah-cascader-menus" },
          h("ul", { class: "cheetah-cascader-menu" }, ["科技园区", "财经大厦", "时政中心"].map((label) => h("li", { class: "cheetah-cascader-menu-item" }, h("div", { class: "cheetah-cascader-menu-item-content" }, label)))),
        ),
      ),
    );
    document.body.append(hidden);
    return h(
      "div",
      { class: "cheetah-select" },
      h("div", { class: "cheetah-select-selector" }, h("span", {}, h("input", { id: "rc_select_1", class: "cheetah-select-selection-search-input", role: "combobox", readonly: true })), h("span", { class: "cheetah-select-selection-placeholder" }, "发布时间")),
    );
  };

  // --- Tags ----------------------------------------------------------------------------------

  const buildTags = () => {
    const chips = h("span", { class: "tag-list" });
    const input = h("input", { class: "cheetah-input tag-input", placeholder: "请输入标签，回车确认" });
    const setValue = controlledInput(input, (value) => {
      state.tagDraft = value;
    });
    const render = () => {
      chips.replaceChildren(...state.tags.map((tag) => h("span", { class: "tag-chip" }, tag)));
      setValue(state.tagDraft);
    };
    input.addEventListener("keydown", (event) => {
      if (event.key !== "Enter") return;
      event.preventDefault();
      const tag = state.tagDraft.trim();
      if (tag && !state.tags.includes(tag)) state.tags.push(tag);
      state.tagDraft = "";
      render();
    });
    render();
    return h("div", { class: "tag-box" }, chips, input);
  };

  // --- Settings: original, AI pictures, AI creation declaration -----------------------------

  const checkbox = (key, text, hint) => {
    const input = h("input", { class: "cheetah-checkbox-input", type: "checkbox" });
    const span = h("span", { class: CHECKBOX_SPAN }, input, h("span", { class: "cheetah-checkbox-inner" }));
    const label = h("label", { class: CHECKBOX_LABEL }, span, h("span", {}, text));
    const sync = () => {
      input.checked = state[key];
      label.className = state[key] ? `${CHECKBOX_LABEL} cheetah-checkbox-wrapper-checked` : CHECKBOX_LABEL;
      span.className = state[key] ? `${CHECKBOX_SPAN} cheetah-checkbox-checked` : CHECKBOX_SPAN;
    };
    input.addEventListener("change", () => {
      state[key] = input.checked;
      sync();
    });
    sync();
    return h("div", { class: "setting-item" }, label, hint ? h("div", { class: "setting-desc" }, hint) : null);
  };

  const formItem = (label, ...content) =>
    h(
      "div",
      { class: FORM_ITEM },
      h("div", { class: ROW }, h("div", { class: LABEL_COL }, h("label", {}, label)), h("div", { class: CONTROL_COL }, h("div", { class: "cheetah-form-item-control-input" }, h("div", { class: "cheetah-form-item-control-input-content" }, content)))),
    );

  const buildSettings = () => {
    const inner = h(
      "div",
      { class: `${FORM_ITEM} cheetah-form-item-has-success` },
      h(
        "div",
        { class: ROW },
        h(
          "div",
          { class: "cheetah-col cheetah-col-24 cheetah-form-item-control css-1o1cgpv" },
          h(
            "div",
            { class: "cheetah-form-item-control-input" },
            h(
              "div",
              { class: "cheetah-form-item-control-input-content" },
              h(
                "div",
                { class: "_namespace" },
                checkbox("original", "原创声明"),
                checkbox("aiImages", "自动生成AI配图"),
                checkbox("ai", "AI创作声明", "如果当前内容中有使用AI生成的内容或图片等资源，请勾选此项"),
              ),
            ),
          ),
        ),
      ),
    );
    return h(
      "div",
      { id: "bjhEditWrapSet" },
      formItem("分类", buildCategory()),
      formItem("声明", inner),
      formItem("标签", buildTags()),
      formItem("定时", buildScheduleDecoy()),
    );
  };

  // --- Submitting ----------------------------------------------------------------------------

  const signInDialog = () => {
    modal("login-modal", [h("div", { class: "cheetah-modal-title" }, "登录百家号"), h("div", {}, "扫码登录"), h("div", {}, "账号密码登录")]);
  };

  const submit = async (operation) => {
    if (state.busy) return;
    if (!state.title.trim()) return message("请输入标题");
    if (operation === "publish") {
      if (!state.covers.every((c) => c && c !== "loading")) return message("请完善封面");
      if (!state.category) return message("请选择分类");
    }
    state.busy = true;
    const article = {
      title: state.title,
      content: bodyModel,
      category: state.category,
      tags: [...state.tags],
      coverLayout: state.layout,
      covers: state.covers.filter((c) => c && c !== "loading"),
      aiDeclaration: state.ai,
    };
    let answer;
    try {
      answer = await api(operation === "draft" ? "/pcui/article/save" : "/pcui/article/publish", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(article),
      });
    } finally {
      state.busy = false;
    }
    if (answer.errno === 0) {
      if (answer.data && answer.data.silent) return;
      if (operation === "draft") {
        message("保存成功");
        history.replaceState(null, "", `${location.pathname}?type=news&article_id=${answer.data.article_id}`);
      } else if (answer.data.review) {
        message("内容已提交，正在审核中");
      } else {
        message(state.settings.successText || "发布成功，内容已进入审核");
        setTimeout(() => location.assign("/builder/rc/content?type=news"), 2500);
      }
    } else if (answer.errno === 110) {
      signInDialog();
    } else if (answer.errno === 20040) {
      const notice = modal("verify-modal", [h("div", { class: "cheetah-modal-title" }, "发文提示"), h("div", {}, answer.errmsg)]);
      notice.dialog.append(h("button", { type: "button" }, "去验证"), h("button", { type: "button", onclick: () => notice.close() }, "取消"));
    } else {
      message(answer.errmsg);
    }
  };

  const askPublish = () => {
    if (!state.settings.confirm) return void submit("publish");
    const ask = modal("publish-confirm", [h("div", { class: "cheetah-modal-title" }, "发布确认"), h("div", {}, "文章发布后将推荐给读者，现在发布吗？")]);
    ask.dialog.append(
      h("button", { type: "button", class: "cheetah-btn cheetah-btn-default", onclick: () => ask.close() }, "取消"),
      h("button", { type: "button", class: "cheetah-btn cheetah-btn-primary", onclick: () => { ask.close(); void submit("publish"); } }, "确认发布"),
    );
  };

  const buildActions = () => {
    const publishHolder = h("div", { class: "op-btn-outter-content" }, h("button", { type: "button", class: PUBLISH_BTN, onclick: askPublish }, h("span", {}, "发布")));
    publishHolder.addEventListener("mouseenter", () => (publishHolder.className = "op-btn-outter-content cheetah-popover-open"));
    publishHolder.addEventListener("mouseleave", () => (publishHolder.className = "op-btn-outter-content"));
    return h(
      "div",
      { class: "_7d68672f1508bf4e-operatorWrapper" },
      h(
        "div",
        { class: "editor-component-operator editor-component-operator-wrapper" },
        h(
          "span",
          { class: "op-list op-list-wrap-news" },
          h("span", { class: "op-list-left" }, "自动保存已开启"),
          h(
            "span",
            { class: "op-list-right" },
            h("div", { class: "op-btn-outter-content" }, h("button", { type: "button", class: DRAFT_BTN, onclick: () => void submit("draft") }, h("span", {}, "存草稿"))),
            h("div", { class: "op-btn-outter-content" }, h("button", { type: "button", class: "cheetah-btn css-fl992q cheetah-btn-default" }, h("span", {}, "预览"))),
            h("div", { class: "op-btn-outter-content" }, h("button", { type: "button", class: "cheetah-btn css-fl992q cheetah-btn-default" }, h("span", {}, "定时发布"))),
            publishHolder,
          ),
        ),
      ),
    );
  };

  // --- Guide tour ----------------------------------------------------------------------------

  const showTour = () => {
    state.tourOpen = true;
    const mask = h("div", { class: "cheetah-tour-mask" });
    const close = () => {
      state.tourOpen = false;
      mask.remove();
      tour.remove();
    };
    const tour = h(
      "div",
      { class: "cheetah-tour" },
      h("div", {}, "新功能引导：标题、正文和封面都在这里"),
      h("button", { type: "button", onclick: close }, "跳过"),
      h("button", { type: "button", onclick: close }, "下一步"),
    );
    document.body.append(mask, tour);
  };

  // --- The back office around the editor: the signed-in author and the navigation -----------

  const buildHeader = () =>
    h(
      "div",
      { class: "bjh-header" },
      h("span", { class: "bjh-brand" }, "百家号"),
      h(
        "nav",
        { class: "bjh-nav" },
        ["作者中心", "内容管理", "我的收益", "账号设置"].map((label) => h("a", { href: "#" }, label)),
        h("a", { href: "/builder/rc/edit?type=news", class: "active" }, "发布内容"),
      ),
      h("span", { class: "user-info" }, h("span", { class: "user-name" }, (state.settings.user && state.settings.user.name) || "")),
      h("a", { class: "logout", href: "#logout" }, "退出登录"),
    );

  // The text as a page may render it again: full-width punctuation half-width, between a
  // zero-width space and a soft hyphen.
  const HALF_WIDTH = { "，": ",", "。": ".", "：": ":", "；": ";", "！": "!", "？": "?", "（": "(", "）": ")" };
  const changed = (text) => text.replace(/[，。：；！？（）]/g, (c) => `\u200b${HALF_WIDTH[c]}\u00ad`);

  // What the editor shows of the article besides its fields, kept up with the writing.
  const buildShowings = () => {
    const shows = Array.isArray(state.settings.shows) ? state.settings.shows : [];
    const summary = h("div", { class: "summary-auto" });
    const previewTitle = h("h2", { class: "preview-title" });
    const previewBody = h("div", { class: "preview-content" });
    let shown = "";
    const render = () => {
      const key = `${state.title}\u0000${bodyModel}`;
      if (key === shown) return;
      shown = key;
      const holder = document.createElement("div");
      holder.innerHTML = bodyModel;
      const flat = (holder.textContent || "").replace(/\s+/g, "");
      const cut = flat.length > 100 ? `${flat.slice(0, 100)}…` : flat;
      summary.textContent = shows.includes("changed") ? changed(cut) : cut;
      previewTitle.textContent = state.title;
      // The preview renders the body's own markup, as readers will see it.
      previewBody.innerHTML = bodyModel;
      if (shows.includes("windowTitle")) document.title = state.title ? `${state.title} - 百家号` : "百家号 - 发布图文";
    };
    setInterval(render, 500);
    return {
      summary: shows.includes("summary") ? h("div", { class: "summary-auto-box" }, h("span", {}, "自动摘要："), summary) : null,
      preview: shows.includes("preview") ? h("div", { class: "live-preview" }, h("div", { class: "live-preview-label" }, "预览"), previewTitle, previewBody) : null,
    };
  };

  // --- Page ----------------------------------------------------------------------------------

  const mount = () => {
    const strip = h("div", { class: "material-strip" });
    const body = buildBody();
    coverSection = h("div", { id: "bjhNewsCover" });
    const showings = buildShowings();
    const app = h(
      "div",
      { class: "css-1o1cgpv cheetah-app" },
      buildHeader(),
      h(
        "div",
        { class: "mp-container mp-container-edit mp-container-edit-news" },
        h(
          "div",
          { class: "edit-container bjh-level1-tabs-nav-wrap" },
          h(
            "div",
            { class: "scale-box" },
            h(
              "div",
              { class: "tab-wrap-base tab-wrap old-layout news-layout" },
              h("div", { class: "cheetah-tabs-nav" }, h("div", { role: "tab", class: "cheetah-tabs-tab-btn" }, "图文")),
              h(
                "div",
                { class: "cheetah-tabs-content" },
                h(
                  "div",
                  { class: "news-editor-main" },
                  buildTitle(),
                  buildToolbar(strip),
                  body.holder,
                  strip,
                  h("div", { class: "summary" }, h("textarea", { class: "cheetah-input", placeholder: "请输入摘要" }), showings.summary),
                  coverSection,
                  buildSettings(),
                ),
                showings.preview,
                buildActions(),
              ),
            ),
          ),
        ),
      ),
    );
    document.getElementById("root").replaceChildren(app);
    body.attach();
    renderCover();
    setTimeout(showTour, 300);
  };

  const start = async () => {
    const answer = await api("/pcui/editor/data");
    state.settings = answer.data;
    mount();
    const categories = await api("/pcui/editor/categories");
    state.categories = categories.data;
    renderDropdown();
  };

  void start();
})();
