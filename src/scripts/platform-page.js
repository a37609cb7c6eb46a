(() => {
  // The platform's own page, told apart from the article the automation writes into it. An
  // outcome, a sign-in state or the choice of a form field is read from this alone: an article
  // may say anything, the platform's answers and labels included, and the page may show it again
  // outside its fields in any layout (a preview, a summary, a list of articles, the published
  // view). The program's builder splices this text into each publish script's own scope.
  //
  //   const page = platformPage.create(fields, title, html)
  //     fields()               the elements that hold the article now (its title field, its body
  //                            editor); nulls and elements no longer in the page are passed over
  //   page.isArticle(el[, only])  el is such an element, lies inside one or holds one (`only`: a
  //                            list of elements to judge by instead)
  //   page.outside(list[, only])  the elements of list that are not the article's
  //   page.content()           the page's rendered text without the article's fields and without
  //                            every element that shows the article again; the title is left in,
  //                            for marker() to pass over
  //   page.text(limit)         the same, the title cut out: what a report may quote, at most
  //                            limit characters
  //   page.title()             document.title, the article's title cut out
  //   page.messages(list[, read])  [{element, text, lines}] for the elements of list that are the
  //                            platform's: neither the article's fields nor inside something that
  //                            shows the article; text is read(element) (the element's rendered
  //                            text without the article by default) with its white space
  //                            collapsed, lines its non-empty lines; empty ones left out
  //   page.marker(text, markers)  the first of markers that text holds outside the article's
  //                            title, or ""
  //   page.says(markers)       marker(content(), markers)
  //
  // White space is ignored wherever the article is looked for: pages lay text out their own way.
  // An element shows the article when its text shares a run of RUN characters with the body, or,
  // for a body shorter than that, when nothing but the body (and the title) is in it.

  // Longer than any sentence of the platforms' own that an outcome or a sign-in is read from
  // (the longest, the AI declaration hint, has 23 characters without spaces), so an article
  // quoting one hides nothing; shorter than any way a page shows the article again (summaries and
  // list abstracts run to 50 or 100 characters, previews show whole paragraphs).
  const RUN = 24;
  // Shorter titles are left in a quoted text: cutting them would take the platform's own words
  // apart ("发布" out of "发布成功"), and none of them holds a sign-in phrase.
  const CUT_FLOOR = 4;
  // Stands for text that is not to be matched: a field's, or the title's where it is passed over.
  const HOLE = "\u0000";
  const LETTER = /[\p{L}\p{N}]/u;

  const asString = (value) => String(value === undefined || value === null ? "" : value);
  const squeeze = (value) => asString(value).replace(/\s+/g, "");
  const collapse = (value) => asString(value).replace(/\s+/g, " ").trim();

  // The body's text as its markup gives it, in an inert document: nothing of it runs or loads.
  function bodyTextOf(html) {
    try {
      const body = new DOMParser().parseFromString(asString(html), "text/html").body;
      if (!body) return "";
      for (const element of Array.from(body.querySelectorAll("script, style, template, noscript"))) element.remove();
      return squeeze(body.textContent);
    } catch (_) {
      return "";
    }
  }

  function gramsOf(text) {
    const grams = new Set();
    for (let i = 0; i + RUN <= text.length; i++) grams.add(text.slice(i, i + RUN));
    return grams;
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
    return typeof text === "string" ? text : asString(element.textContent);
  }

  // The first index of `sorted` whose value is at least `value`.
  function firstAtLeast(sorted, value) {
    let low = 0;
    let high = sorted.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (sorted[middle] < value) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  function create(fields, title, html) {
    const titleKey = squeeze(title);
    const bodyKey = bodyTextOf(html);
    const bodyGrams = gramsOf(bodyKey);
    const titleGrams = gramsOf(titleKey);
    const shortBody = bodyKey.length < RUN && bodyKey.length >= 2 && LETTER.test(bodyKey) ? bodyKey : "";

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

    // Where the title stands in a text without white space: its occurrences and, for a long
    // title, each run of RUN characters of it (a list cuts titles short).
    const titleSpans = (text) => {
      const spans = [];
      if (titleKey.length >= 2) {
        for (let at = text.indexOf(titleKey); at >= 0; at = text.indexOf(titleKey, at + 1)) spans.push([at, at + titleKey.length]);
      }
      if (titleGrams.size) {
        for (let i = 0; i + RUN <= text.length; i++) if (titleGrams.has(text.slice(i, i + RUN))) spans.push([i, i + RUN]);
      }
      return spans;
    };

    // A subtree read for the article: its text without white space (a field stands as one HOLE),
    // the title blanked out, the body's runs and a short body's occurrences found in it.
    const lengths = new Map();
    const squeezedLength = (node, list) => {
      if (lengths.has(node)) return lengths.get(node);
      let length;
      if (node.nodeType === 3) length = squeeze(node.data).length;
      else if (node.nodeType !== 1) length = 0;
      else if (within(node, list)) length = 1;
      else if (!holds(node, list)) length = squeeze(node.textContent).length;
      else length = Array.from(node.childNodes).reduce((sum, child) => sum + squeezedLength(child, list), 0);
      lengths.set(node, length);
      return length;
    };
    const squeezedText = (node, list) => {
      if (node.nodeType === 3) return squeeze(node.data);
      if (node.nodeType !== 1) return "";
      if (within(node, list)) return HOLE;
      if (!holds(node, list)) return squeeze(node.textContent);
      return Array.from(node.childNodes)
        .map((child) => squeezedText(child, list))
        .join("");
    };

    const analyse = (root, list) => {
      lengths.clear();
      let text = squeezedText(root, list);
      const chars = text.split("");
      for (const [from, to] of titleSpans(text)) for (let i = from; i < to; i++) chars[i] = HOLE;
      text = chars.join("");
      const runs = [];
      if (bodyGrams.size) for (let i = 0; i + RUN <= text.length; i++) if (bodyGrams.has(text.slice(i, i + RUN))) runs.push(i);
      const shown = [];
      // Letters not covered by a short body, counted up to each index.
      const loose = new Int32Array(text.length + 1);
      if (shortBody) {
        const covered = new Uint8Array(text.length);
        for (let at = text.indexOf(shortBody); at >= 0; at = text.indexOf(shortBody, at + 1)) {
          shown.push(at);
          covered.fill(1, at, at + shortBody.length);
        }
        for (let i = 0; i < text.length; i++) loose[i + 1] = loose[i] + (!covered[i] && LETTER.test(text[i]) ? 1 : 0);
      }
      return { runs, shown, loose, span: shortBody.length };
    };

    // The pieces of the article found in [from, to): as [start, end) pairs.
    const evidenceIn = (reading, from, to) => {
      const found = [];
      for (let i = firstAtLeast(reading.runs, from); i < reading.runs.length && reading.runs[i] + RUN <= to; i++) {
        found.push([reading.runs[i], reading.runs[i] + RUN]);
      }
      for (let i = firstAtLeast(reading.shown, from); i < reading.shown.length && reading.shown[i] + reading.span <= to; i++) {
        found.push([reading.shown[i], reading.shown[i] + reading.span]);
      }
      return found;
    };
    const touches = (reading, from, to) =>
      evidenceIn(reading, Math.max(0, from - RUN), to + RUN).some(([start, end]) => start < to && end > from);

    const childSpans = (element, from, list) => {
      const spans = [];
      let at = from;
      for (const child of Array.from(element.childNodes)) {
        const length = squeezedLength(child, list);
        spans.push({ child, from: at, to: at + length });
        at += length;
      }
      return spans;
    };

    // What to do with an element that holds no field: "plain" (nothing of the article in it),
    // "drop" (it shows the article), "descend" (the article is in some of its children only).
    const decide = (reading, element, from, to, list) => {
      const found = evidenceIn(reading, from, to);
      if (!found.length) return "plain";
      const short = Boolean(shortBody);
      if (short && reading.loose[to] - reading.loose[from] === 0) return "drop";
      const spans = childSpans(element, from, list);
      const inChild = found.every(([start, end]) =>
        spans.some((span) => span.child.nodeType === 1 && span.from <= start && end <= span.to),
      );
      if (inChild) return "descend";
      // A short body beside the platform's own words is the platform's sentence.
      return short ? "plain" : "drop";
    };

    // The rendered text of root, the fields and what shows the article left out: the engine
    // renders every part that holds neither, and only the way down to them is walked by hand.
    const render = (root, list) => {
      const reading = analyse(root, list);
      const total = squeezedLength(root, list);
      const first = holds(root, list) ? "descend" : decide(reading, root, 0, total, list);
      if (first === "plain") return { text: renderedText(root), reading };
      if (first === "drop") return { text: "", reading };
      const pieces = [];
      const visit = (element, from) => {
        const style = styleOf(element);
        const shown = !style || style.visibility === "visible";
        for (const { child, from: start, to } of childSpans(element, from, list)) {
          if (child.nodeType === 3) {
            if (shown && collapse(child.data) && !touches(reading, start, to)) pieces.push(child.data.replace(/\s+/g, " "));
            continue;
          }
          if (child.nodeType !== 1 || within(child, list)) continue;
          const childStyle = styleOf(child);
          if (!childStyle || childStyle.display === "none") continue;
          const verdict = holds(child, list) ? "descend" : decide(reading, child, start, to, list);
          if (verdict === "drop") continue;
          const inline = childStyle.display === "inline" || childStyle.display === "contents";
          if (!inline) pieces.push("\n");
          if (verdict === "descend") visit(child, start);
          else pieces.push(renderedText(child));
          if (!inline) pieces.push("\n");
        }
      };
      visit(root, 0);
      return { text: pieces.join(""), reading };
    };

    const content = () => {
      try {
        return document.body ? render(document.body, current()).text : "";
      } catch (_) {
        return "";
      }
    };

    // text with the title cut out where it stands, white space between its characters allowed.
    const cutTitle = (text) => {
      if (titleKey.length < CUT_FLOOR) return text;
      const source = asString(text);
      let squeezed = "";
      const places = [];
      for (let i = 0; i < source.length; i++) {
        if (/\s/.test(source[i])) continue;
        squeezed += source[i];
        places.push(i);
      }
      const cut = new Uint8Array(source.length);
      for (const [from, to] of titleSpans(squeezed)) cut.fill(1, places[from], places[to - 1] + 1);
      let out = "";
      for (let i = 0; i < source.length; i++) if (!cut[i]) out += source[i];
      return out;
    };

    const text = (limit) => {
      const kept = cutTitle(content());
      return typeof limit === "number" ? kept.slice(0, limit) : kept;
    };

    const pageTitle = () => {
      try {
        return collapse(cutTitle(document.title || ""));
      } catch (_) {
        return "";
      }
    };

    // An element inside something that shows the article is the article's, whatever its roles
    // and classes say: the nearest ancestors that hold no field are judged on their own.
    const shownWithArticle = (element, list) => {
      for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
        if (holds(node, list)) return false;
        const reading = analyse(node, list);
        if (decide(reading, node, 0, squeezedLength(node, list), list) === "drop") return true;
      }
      return false;
    };

    const messages = (elements, read) => {
      const list = current();
      const found = [];
      for (const element of outside(elements, list)) {
        try {
          if (shownWithArticle(element, list)) continue;
          const rendered = asString(read ? read(element) : render(element, list).text);
          const value = collapse(rendered);
          if (value) found.push({ element, text: value, lines: rendered.split("\n").map(collapse).filter(Boolean) });
        } catch (_) {
          // An element that went away while read says nothing.
        }
      }
      return found;
    };

    // A marker counts where it is not wholly part of the title: a message quoting the title is
    // judged by its own words. A text that is nothing but the title is no quote of it.
    const marker = (value, markers) => {
      const source = squeeze(value);
      if (!source) return "";
      let spans = titleSpans(source);
      if (spans.length) {
        const blank = source.split("");
        for (const [from, to] of spans) for (let i = from; i < to; i++) blank[i] = HOLE;
        if (!LETTER.test(blank.join(""))) spans = [];
      }
      for (const candidate of markers) {
        const wanted = squeeze(candidate);
        if (!wanted) continue;
        for (let at = source.indexOf(wanted); at >= 0; at = source.indexOf(wanted, at + 1)) {
          if (!spans.some(([from, to]) => from <= at && at + wanted.length <= to)) return candidate;
        }
      }
      return "";
    };

    const says = (markers) => marker(content(), markers);

    return Object.freeze({ isArticle, outside, content, text, title: pageTitle, messages, marker, says });
  }

  return Object.freeze({ create });
})()
