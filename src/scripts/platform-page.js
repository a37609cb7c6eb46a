(() => {
  // The platform's own page, told apart from the article the automation writes into it. An
  // outcome, a sign-in state or the choice of a form field is read from this alone: an article
  // may say anything, the platform's answers and labels included. The program's builder splices
  // this text into each publish script's own scope.
  //
  //   const page = platformPage.create(fields, title, html)
  //     fields()               the elements that hold the article now (its title field, its body
  //                            editor); nulls and elements no longer in the page are passed over
  //   page.isArticle(el[, only])  el is such an element, lies inside one or holds one (`only`: a
  //                            list of elements to judge by instead)
  //   page.outside(list[, only])  the elements of list that are not the article's
  //   page.repeats(text)       text is the article's title or one of its lines, which the page may
  //                            show again outside the fields (a preview, a list of articles)
  //   page.text(limit)         the page's rendered text without the article, at most limit
  //                            characters
  //   page.texts(list, read)   the texts `read` gives for the elements of list outside the
  //                            article, empty ones and repeats of the article left out

  const collapse = (value) =>
    String(value === undefined || value === null ? "" : value)
      .replace(/\s+/g, " ")
      .trim();

  const BLOCKS = "p, div, li, dt, dd, h1, h2, h3, h4, h5, h6, blockquote, pre, figcaption, caption, tr, td, th, section, article";

  // The lines the article shows, the way a page lays its blocks out one under the other. An
  // inert document: nothing of the markup runs or loads.
  function linesOfHtml(html) {
    try {
      const body = new DOMParser().parseFromString(String(html === undefined || html === null ? "" : html), "text/html").body;
      if (!body) return [];
      for (const br of Array.from(body.querySelectorAll("br"))) br.replaceWith("\n");
      for (const block of Array.from(body.querySelectorAll(BLOCKS))) {
        block.prepend("\n");
        block.append("\n");
      }
      return String(body.textContent || "").split("\n");
    } catch (_) {
      return [];
    }
  }

  function styleOf(element) {
    try {
      return (element.ownerDocument.defaultView || window).getComputedStyle(element);
    } catch (_) {
      return null;
    }
  }

  function renderedText(element) {
    const text = element.innerText;
    return typeof text === "string" ? text : String(element.textContent || "");
  }

  function create(fields, title, html) {
    const repeated = new Set();
    for (const line of [String(title === undefined || title === null ? "" : title), ...linesOfHtml(html)]) {
      const text = collapse(line);
      if (text) repeated.add(text);
    }

    const current = () => {
      let listed = [];
      try {
        listed = fields() || [];
      } catch (_) {
        listed = [];
      }
      const found = [];
      for (const element of listed) {
        if (element && element.nodeType === 1 && element.isConnected && !found.includes(element)) found.push(element);
      }
      return found;
    };

    const within = (node, list) => list.some((field) => field === node || field.contains(node));
    const holds = (node, list) => list.some((field) => field !== node && node.contains(field));

    const isArticle = (element, only) => {
      if (!element || element.nodeType !== 1) return false;
      const list = only ? only.filter((field) => field && field.nodeType === 1) : current();
      return within(element, list) || holds(element, list);
    };

    const outside = (elements, only) => {
      const list = only ? only.filter((field) => field && field.nodeType === 1) : current();
      return Array.from(elements || []).filter((element) => !within(element, list) && !holds(element, list));
    };

    const repeats = (text) => repeated.has(collapse(text));

    // The page's text as innerText gives it, the fields left out: the engine renders every part
    // that holds no field, and only the way down to a field is walked by hand.
    const textWithout = (root, list) => {
      if (!list.some((field) => root.contains(field))) return renderedText(root);
      const pieces = [];
      const visit = (element) => {
        const style = styleOf(element);
        const shown = !style || style.visibility === "visible";
        for (const child of Array.from(element.childNodes)) {
          if (child.nodeType === 3) {
            if (shown && collapse(child.data)) pieces.push(child.data.replace(/\s+/g, " "));
            continue;
          }
          if (child.nodeType !== 1 || within(child, list)) continue;
          const childStyle = styleOf(child);
          if (!childStyle || childStyle.display === "none") continue;
          const inline = childStyle.display === "inline" || childStyle.display === "contents";
          if (!inline) pieces.push("\n");
          if (holds(child, list)) visit(child);
          else pieces.push(renderedText(child));
          if (!inline) pieces.push("\n");
        }
      };
      visit(root);
      return pieces.join("");
    };

    const text = (limit) => {
      try {
        const body = document.body;
        if (!body) return "";
        const lines = textWithout(body, current()).split("\n");
        const kept = lines.filter((line) => !repeats(line)).join("\n");
        return typeof limit === "number" ? kept.slice(0, limit) : kept;
      } catch (_) {
        return "";
      }
    };

    const texts = (elements, read) =>
      outside(elements)
        .map((element) => {
          try {
            return read(element);
          } catch (_) {
            return "";
          }
        })
        .filter((value) => value && !repeats(value));

    return Object.freeze({ isArticle, outside, repeats, text, texts });
  }

  return Object.freeze({ create });
})()
