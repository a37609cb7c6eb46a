(() => {
  // The article's markup as the publish scripts hand it to a platform's editor. The program's
  // builder splices this text into each publish script's own scope, and DOMPurify into it in
  // place of its token, so the page can neither see nor replace the sanitiser.
  let DOMPurify = null;
  try {
    DOMPurify = (() => {
      // With these two in scope DOMPurify's build takes its CommonJS form and sets no global.
      const module = { exports: {} };
      const exports = module.exports;
      __MARVENTO_DOMPURIFY__
      return module.exports;
    })();
  } catch (_) {
    DOMPurify = null;
  }

  // Formatting, links and images as the editors take them. No SVG or MathML (no article needs
  // them, and mutation tricks live there); no style sheets, which would restyle the whole
  // page; no form controls or dialogs, which the automation could mistake for the page's own.
  const OPTIONS = Object.freeze({
    USE_PROFILES: { html: true },
    FORBID_TAGS: [
      "style", "template", "dialog", "form", "input", "button", "select", "option", "optgroup",
      "textarea", "datalist", "fieldset", "legend", "label", "output", "meter", "progress",
    ],
  });

  const sanitize = (html, asFragment) => {
    if (!DOMPurify || !DOMPurify.isSupported) throw new Error("正文无法安全处理，已停止写入。");
    const text = typeof html === "string" ? html : html === undefined || html === null ? "" : String(html);
    return DOMPurify.sanitize(text, { ...OPTIONS, RETURN_DOM_FRAGMENT: asFragment });
  };

  return Object.freeze({
    // For an editor that takes only a string: markup that parses back to what was kept.
    html: (html) => sanitize(html, false),
    // Nodes of `doc`, cleaned in an inert document and imported, so nothing is parsed again.
    fragment: (html, doc) => doc.importNode(sanitize(html, true), true),
  });
})()
