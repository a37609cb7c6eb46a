(() => {
  // The platform's own page, told apart from the article the automation writes into it. An
  // outcome, a sign-in state or the choice of a form field is read from this alone: an article
  // may say anything, the platform's answers and labels included, and the page may show it again
  // outside its fields in any layout and any spelling (a preview, a summary, a list of articles,
  // the published view). The program's builder splices this text into each publish script's own
  // scope.
  //
  //   const page = platformPage.create(fields, title, html[, places])
  //     fields()               the elements that hold the article now (its title field, its body
  //                            editor); nulls and elements no longer in the page are passed over
  //     places                 a selector of the platform's own message, toast, notice and
  //                            dialog elements
  //   page.isArticle(el[, only])  el is such an element, lies inside one or holds one (`only`: a
  //                            list of elements to judge by instead)
  //   page.outside(list[, only])  the elements of list that are not the article's
  //   page.content()           the page's rendered text without the article's fields and without
  //                            whatever shows the article again; the title is left in, for
  //                            says() to pass over
  //   page.text(limit)         the same, the title cut out: what a report may quote, at most
  //                            limit characters
  //   page.title()             document.title, the article's title cut out
  //   page.messages(list[, read])  [{element, text, lines}] for the elements of list that are the
  //                            platform's; text is read(element) (by default the element's
  //                            rendered text without the article's words) with its white space
  //                            collapsed, lines its non-empty lines; empty ones left out
  //   page.marker(text, markers)  the first of markers that a message's text holds once the
  //                            article's title and words are taken out of it, or ""
  //   page.says(markers)       the first of markers that content() holds outside the title
  //
  // How the article is recognised. Page and article are compared in a normal form: compatibility
  // forms decomposed, marks, format characters, white space and punctuation dropped, letters in
  // lower case; what is left is letters and digits, however the page spelled or split them.
  // The article's runs of RUN such characters go into a set once; one pass over the page's text
  // nodes, in document order, marks each character of the page that lies in such a run. From
  // that each node is classed bottom-up:
  //   article  its characters are all marked, or its parts are article, pieces or numbers;
  //   piece    its text is one of the article's own short texts (a paragraph, a cell, the title)
  //            shorter than a run: the article's when it stands among article parts;
  //   number   digits only (a paragraph's number, a counter);
  //   own      nothing of the article: the platform's;
  //   mixed    some of each: read part by part, marked characters left out.
  //   A piece or a number beside the platform's own words stays (a line of its equal to a short
  //   line of the article); the page itself (body) is never the article's.
  // The platform's places (`places`, and the elements handed to messages()) count for nothing in
  // the class of what holds them: a preview stays the article's with the platform's toast inside
  // it, and the toast stays the platform's unless it lies in something that shows the article and
  // has no words of its own. Inside a place, what shows the article whole (a preview's body) is
  // left out, and in each of its lines a quote of the body (a summary, a first sentence; see
  // resolveLine()) is taken out; the title stays for marker() to pass over.
  // Cost: the article's runs go into a set once; each read of the page is one pass over its text
  // nodes and elements (each node classed from its children's classes and a running count of
  // marked characters), a text node's normal form and the runs inside it are kept while its text
  // stays, and the whole pass is kept until the page changes (a poll reads the page several
  // times). Nothing compares the article's parts with the page's parts one by one.

  // Short enough that any stretch of the article the page shows (a summary, a first sentence, a
  // paragraph split into pieces by elements) is marked whole, long enough that the platform's
  // own words (markers of 2 to 7 characters, labels) never are by chance.
  const RUN = 8;
  // What a platform place opens with, when it is the article's words, is the platform's sentence
  // that the article quotes up to this length (the longest known, the AI-declaration hint, has 23
  // letters; nothing bounds them at 24); beyond it, it is the page showing the article (summaries
  // run to 100 characters).
  const QUOTE_MAX = 48;
  // Shorter titles are left in a quoted text: cutting them would take the platform's own words
  // apart ("发布" out of "发布成功"), and none of them holds a sign-in phrase.
  const CUT_FLOOR = 4;
  // A title cut short and quoted in 《》 or quotes is taken out from this many characters on.
  const QUOTED_CUT_FLOOR = 2;
  // Stands for text that is not to be matched.
  const HOLE = "\u0000";
  const SKIPPED = new Set(["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT"]);
  const OPENING_QUOTES = new Set(["《", "「", "『", "“", "‘", '"', "'", "<", "〈", "【", "[", "("]);

  const ARTICLE = 1;
  const PIECE = 2;
  const NUMBER = 3;
  const OWN = 4;
  const MIXED = 5;
  const EMPTY = 0;

  const asString = (value) => String(value === undefined || value === null ? "" : value);
  const collapse = (value) => asString(value).replace(/\s+/g, " ").trim();

  // ----------------------------------------------------------------------- normal form

  const KEPT = /[\p{L}\p{N}]/u;
  const folds = new Map();
  function fold(character, code) {
    if (code < 0x80) {
      if ((code >= 48 && code <= 57) || (code >= 97 && code <= 122)) return character;
      if (code >= 65 && code <= 90) return String.fromCharCode(code + 32);
      return "";
    }
    if (code >= 0x4e00 && code <= 0x9fff) return character;
    let folded = folds.get(character);
    if (folded !== undefined) return folded;
    folded = "";
    for (const part of character.normalize("NFKD").toLowerCase().normalize("NFKD")) if (KEPT.test(part)) folded += part;
    if (folds.size < 65536) folds.set(character, folded);
    return folded;
  }

  // text in normal form: key, and for each of its characters the index in text it came from.
  function normalise(value) {
    const text = asString(value);
    const parts = [];
    const from = [];
    for (let i = 0; i < text.length; ) {
      const code = text.codePointAt(i);
      const width = code > 0xffff ? 2 : 1;
      const folded = fold(width === 1 ? text[i] : text.slice(i, i + 2), code);
      if (folded) {
        parts.push(folded);
        for (let k = 0; k < folded.length; k++) from.push(i);
      }
      i += width;
    }
    return { key: parts.join(""), from };
  }

  // The normal form alone, without the way back to the text.
  function keyOf(value) {
    const text = asString(value);
    let key = "";
    for (let i = 0; i < text.length; ) {
      const code = text.charCodeAt(i);
      if (code >= 0x4e00 && code <= 0x9fff) {
        key += text[i];
        i += 1;
        continue;
      }
      const point = text.codePointAt(i);
      const width = point > 0xffff ? 2 : 1;
      key += fold(width === 1 ? text[i] : text.slice(i, i + 2), point);
      i += width;
    }
    return key;
  }
  const isDigit = (character) => character >= "0" && character <= "9";

  function runsOf(key, into) {
    for (let i = 0; i + RUN <= key.length; i++) into.add(key.slice(i, i + RUN));
    return into;
  }

  // Which characters of key lie in a run of the set: one look-up per position.
  function marksOf(key, runs, starts) {
    const marked = new Uint8Array(key.length);
    if (!runs.size) return marked;
    let until = 0;
    for (let i = 0; i < key.length; i++) {
      if (i + RUN <= key.length && runs.has(key.slice(i, i + RUN))) {
        until = i + RUN;
        if (starts) starts[i] = 1;
      }
      if (i < until) marked[i] = 1;
    }
    return marked;
  }

  // The stretches of the article's body a message quotes, in [from, to) of a text in normal
  // form: each a chain of runs starting one after another (isStart(i): a run starts at i), cut to
  // the text, RUN characters or more. Left out: one running on into a letter of the text's own
  // (joined(at, step)), and the stretch the text opens with (at opening) up to QUOTE_MAX.
  function quotedStretches(isStart, from, to, joined, opening) {
    const found = [];
    const take = (first, last) => {
      const start = Math.max(from, first);
      const end = Math.min(to, last + RUN);
      if (end - start < RUN) return;
      if (start === opening && end - start <= QUOTE_MAX) return;
      if (joined(start, -1) || joined(end - 1, 1)) return;
      found.push([start, end]);
    };
    let first = -1;
    let last = -1;
    for (let i = Math.max(0, from - RUN + 1); i < to; i++) {
      if (!isStart(i)) continue;
      if (first >= 0 && i !== last + 1) {
        take(first, last);
        first = -1;
      }
      if (first < 0) first = i;
      last = i;
    }
    if (first >= 0) take(first, last);
    return found;
  }

  // The article's texts as its markup gives them, in an inert document: nothing of it runs or
  // loads.
  function articleOf(html) {
    const texts = [];
    try {
      const body = new DOMParser().parseFromString(asString(html), "text/html").body;
      if (!body) return { body: "", texts };
      for (const element of Array.from(body.querySelectorAll("script, style, template, noscript"))) element.remove();
      const walker = body.ownerDocument.createTreeWalker(body, 5);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        texts.push(node.nodeType === 3 ? node.data : node.textContent);
      }
      return { body: asString(body.textContent), texts };
    } catch (_) {
      return { body: "", texts };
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
    return typeof text === "string" ? text : asString(element.textContent);
  }

  // The failure function of key, for finding the title and its cut forms in one pass.
  function prefixTable(key) {
    const table = new Int32Array(key.length);
    for (let i = 1, k = 0; i < key.length; i++) {
      while (k > 0 && key[i] !== key[k]) k = table[k - 1];
      if (key[i] === key[k]) k += 1;
      table[i] = k;
    }
    return table;
  }

  function create(fields, title, html, places) {
    const titleKey = keyOf(title);
    const article = articleOf(html);
    const bodyKey = keyOf(article.body);
    const bodyRuns = runsOf(bodyKey, new Set());
    const allRuns = runsOf(titleKey, runsOf(bodyKey, new Set()));
    const pieces = new Set();
    for (const text of [...article.texts, asString(title)]) {
      const key = keyOf(text);
      if (key && key.length < RUN) pieces.add(key);
    }
    const titleTable = prefixTable(titleKey);
    const placeSelector = asString(places).trim();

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

    // ------------------------------------------------------------------- the page's reading

    const runAt = (run) => (bodyRuns.has(run) ? 1 : allRuns.has(run) ? 2 : 0);
    // A text node's normal form and the runs that start and end inside it, kept while its text
    // stays: a poll reads again only what changed.
    const texts = new WeakMap();
    const knownText = (node) => {
      const data = node.data;
      let known = texts.get(node);
      if (known && known.data === data) return known;
      const key = keyOf(data);
      const inner = new Uint8Array(key.length);
      if (allRuns.size) for (let i = 0; i + RUN <= key.length; i++) inner[i] = runAt(key.slice(i, i + RUN));
      known = { data, key, starts: inner };
      texts.set(node, known);
      return known;
    };

    // One pass over the page: the normal form of its text (fields and skipped elements left
    // out), the marked characters, and for each node its span and class.
    const read = (root, list, listed) => {
      const parts = [];
      let length = 0;
      const spans = new Map();
      const nodes = [];
      const fieldSet = new Set(list);
      let placed = new Set();
      try {
        if (placeSelector) placed = new Set(root.querySelectorAll(placeSelector));
      } catch (_) {
        placed = new Set();
      }
      // Pre-order, each node's span knowing its parent's; an element's end is set on the way back
      // up.
      const rootSpan = { start: 0, end: 0, place: placed.has(root) || listed.has(root), parent: null };
      spans.set(root, rootSpan);
      nodes.push(rootSpan);
      for (let node = root.firstChild, parent = rootSpan; node; ) {
        let entered = false;
        if (node.nodeType === 3) {
          const known = knownText(node);
          const span = { start: length, end: length + known.key.length, text: true, known, parent };
          spans.set(node, span);
          nodes.push(span);
          parts.push(known.key);
          length += known.key.length;
        } else if (node.nodeType === 1 && !fieldSet.has(node) && !SKIPPED.has(node.tagName)) {
          const span = { start: length, end: length, place: placed.has(node) || listed.has(node), parent };
          spans.set(node, span);
          nodes.push(span);
          if (node.firstChild) {
            parent = span;
            node = node.firstChild;
            entered = true;
          } else span.end = length;
        }
        if (entered) continue;
        while (node && !node.nextSibling && node !== root) {
          node = node.parentNode;
          if (node === root) break;
          const span = spans.get(node);
          span.end = length;
          parent = span.parent;
        }
        node = node && node !== root ? node.nextSibling : null;
      }
      rootSpan.end = length;
      // The way up from each field: what holds one is walked by hand, never rendered whole.
      for (const field of list) {
        for (let at = field.parentElement; at; at = at.parentElement) {
          const span = spans.get(at);
          if (!span || span.holdsField) break;
          span.holdsField = true;
        }
      }
      const key = parts.join("");
      // Where runs of the body (1) or of the title alone (2) start: those inside one text node
      // are kept with the node from poll to poll, those across nodes looked up again.
      const starts = new Uint8Array(key.length);
      if (allRuns.size) {
        let previousEnd = 0;
        for (const span of nodes) {
          if (!span.text || span.end === span.start) continue;
          for (let i = Math.max(0, previousEnd - RUN + 1); i < previousEnd && i + RUN <= key.length; i++) starts[i] = runAt(key.slice(i, i + RUN));
          starts.set(span.known.starts, span.start);
          previousEnd = span.end;
        }
      }
      const marked = new Uint8Array(key.length);
      const bodyStarts = new Uint8Array(key.length);
      const bodyMarked = new Uint8Array(key.length);
      for (let i = 0, until = 0, bodyUntil = 0; i < key.length; i++) {
        if (starts[i]) until = i + RUN;
        if (starts[i] === 1) {
          bodyStarts[i] = 1;
          bodyUntil = i + RUN;
        }
        if (i < until) marked[i] = 1;
        if (i < bodyUntil) bodyMarked[i] = 1;
      }
      const markedBefore = new Int32Array(key.length + 1);
      const lettersBefore = new Int32Array(key.length + 1);
      for (let i = 0; i < key.length; i++) {
        markedBefore[i + 1] = markedBefore[i] + marked[i];
        lettersBefore[i + 1] = lettersBefore[i] + (isDigit(key[i]) ? 0 : 1);
      }
      const markedIn = (span) => markedBefore[span.end] - markedBefore[span.start];
      const bodyBefore = new Int32Array(key.length + 1);
      for (let i = 0; i < key.length; i++) bodyBefore[i + 1] = bodyBefore[i] + bodyMarked[i];
      const bodyMarkedIn = (span) => bodyBefore[span.end] - bodyBefore[span.start];
      const classOwn = (span) => {
        const size = span.end - span.start;
        if (!size) return EMPTY;
        const hits = markedIn(span);
        if (hits === size) return ARTICLE;
        if (hits) return MIXED;
        if (size < RUN && pieces.has(key.slice(span.start, span.end))) return PIECE;
        if (lettersBefore[span.end] === lettersBefore[span.start]) return NUMBER;
        return OWN;
      };
      // Children before parents: the reverse of pre-order. Each node hands its class up.
      for (const span of nodes) {
        span.placed = 0;
        span.placedMarks = 0;
        span.flags = 0;
      }
      const ARTICLE_IN = 1;
      const PIECE_IN = 2;
      const OWN_IN = 4;
      const MIXED_IN = 8;
      for (let i = nodes.length - 1; i >= 0; i--) {
        const span = nodes[i];
        if (span.text) span.kind = classOwn(span);
        else {
          const flags = span.flags;
          const article = (flags & ARTICLE_IN) !== 0;
          const piece = (flags & PIECE_IN) !== 0;
          const own = (flags & OWN_IN) !== 0;
          const mixed = (flags & MIXED_IN) !== 0;
          const placed = span.placed;
          const placedMarks = span.placedMarks;
          span.hasArticle = article;
          span.hasOwn = own || mixed;
          const size = span.end - span.start - placed;
          if (size && markedIn(span) - placedMarks === size) span.kind = ARTICLE;
          else if (size && !placed && size < RUN && pieces.has(key.slice(span.start, span.end))) span.kind = PIECE;
          else if (mixed || (own && (article || piece))) span.kind = MIXED;
          else if (own) span.kind = OWN;
          else if (article) span.kind = ARTICLE;
          else if (piece) span.kind = PIECE;
          else span.kind = size ? NUMBER : EMPTY;
          // A place is the article's only where all it says is: the short words beside a quote
          // of the article in it are the platform's answer.
          if (span.place && span.kind === ARTICLE && markedIn(span) - placedMarks !== size) span.kind = MIXED;
        }
        const parent = span.parent;
        if (!parent) continue;
        // What the platform's places inside say is theirs: it is left out of the class of what
        // holds them.
        if (span.place) {
          parent.placed += span.end - span.start;
          parent.placedMarks += markedIn(span);
          continue;
        }
        parent.placed += span.placed;
        parent.placedMarks += span.placedMarks;
        if (span.kind === ARTICLE) parent.flags |= ARTICLE_IN;
        else if (span.kind === PIECE) parent.flags |= PIECE_IN;
        else if (span.kind === OWN) parent.flags |= OWN_IN;
        else if (span.kind === MIXED) parent.flags |= MIXED_IN;
      }
      return { key, spans, marked, markedIn, bodyMarked, bodyMarkedIn, bodyStarts };
    };

    // The pass is kept while nothing in the page changed: a poll reads the page several times.
    let kept = null;
    let watcher = null;
    let dirty = true;
    const reading = (list, listed) => {
      const root = document.body;
      if (!root) return null;
      let changed = true;
      try {
        if (!watcher && typeof MutationObserver === "function") {
          // Records handed to the callback are gone from takeRecords(): both are looked at.
          watcher = new MutationObserver(() => (dirty = true));
          watcher.observe(document.documentElement, { childList: true, subtree: true, characterData: true, attributes: true });
        }
        changed = !watcher || watcher.takeRecords().length > 0 || dirty;
      } catch (_) {
        changed = true;
      }
      const same =
        kept &&
        !changed &&
        kept.root === root &&
        kept.list.length === list.length &&
        kept.list.every((field, i) => field === list[i]) &&
        Array.from(listed).every((element) => !kept.spans.has(element) || kept.spans.get(element).place);
      if (!same) {
        const result = read(root, list, listed);
        kept = { ...result, root, list, listed: new Set(listed) };
      }
      dirty = false;
      return kept;
    };

    // Whether node lies in something that shows the article: an article element, or a piece
    // beside article parts. Memoised along each way up.
    const insideOf = (page, node) => {
      const memo = page.inside || (page.inside = new Map());
      const way = [];
      let answer = false;
      for (let at = node; at && at.nodeType === 1; at = at.parentElement) {
        if (memo.has(at)) {
          answer = memo.get(at);
          break;
        }
        way.push(at);
      }
      for (let i = way.length - 1; i >= 0; i--) {
        const element = way[i];
        const span = page.spans.get(element);
        const parent = element.parentElement ? page.spans.get(element.parentElement) : null;
        // The page itself is the platform's, whatever it shows.
        if (!answer && span && !span.place && element !== document.body) {
          answer = span.kind === ARTICLE || (span.kind === PIECE && Boolean(parent && parent.hasArticle && !parent.hasOwn));
        }
        memo.set(element, answer);
      }
      return answer;
    };

    // A text node's data with the characters cut that cut(i) names (i: the index in the
    // node's normal form), and what stands between two cut ones (punctuation, spaces).
    const cutText = (data, cut) => {
      const { from } = normalise(data);
      // For each character of data: 1 cut, 0 kept, -1 not in the normal form.
      const state = new Int8Array(data.length).fill(-1);
      for (let i = 0; i < from.length; i++) {
        const at = from[i];
        const width = data.codePointAt(at) > 0xffff ? 2 : 1;
        for (let k = 0; k < width; k++) state[at + k] = state[at + k] === 0 ? 0 : cut(i) ? 1 : 0;
      }
      let out = "";
      let gap = false;
      let previous = 0;
      for (let i = 0; i < data.length; i++) {
        if (state[i] === 1) {
          gap = true;
          previous = 1;
          continue;
        }
        if (state[i] === -1 && previous === 1) {
          let next = i;
          while (next < data.length && state[next] === -1) next += 1;
          if (next >= data.length || state[next] === 1) {
            i = next - 1;
            continue;
          }
        }
        if (state[i] === 0) previous = 0;
        if (gap && out) out += " ";
        gap = false;
        out += data[i];
      }
      return out;
    };

    // What a place opens with is the platform's sentence quoted by the article when it is short
    // and does not hold the title.
    const quoted = (page, span) =>
      span.end - span.start <= QUOTE_MAX && !(titleKey.length >= 2 && page.key.slice(span.start, span.end).includes(titleKey));

    // Nothing of the article in it: the engine renders it whole.
    const pure = (page, span) => !span.holdsField && !span.hasArticle && !page.markedIn(span);

    // Inside a place the article's words are what the page quotes of it (a summary, a first
    // sentence): stretches of the body of RUN characters or more within one line of the place,
    // standing apart from the words around them (at an edge of a text, or next to punctuation or
    // space). Not taken out: a shorter stretch, which is the platform's own words that the
    // article happens to continue across an element (a dialog's heading above a line the article
    // quotes); a stretch running on into the platform's letters ("内容" before "已提交，正在审核中"),
    // which is the platform's sentence partly quoted; and the stretch the place opens with, up to
    // QUOTE_MAX, which is the platform's answer quoted by the article (a message opens with its
    // answer, and what it carries of the article follows). The title stays, for marker() to pass
    // over.
    const resolveLine = (page, items, out) => {
      const cuts = [];
      const nodes = items.filter((item) => typeof item !== "string");
      // Each stretch of text nodes that follow one another in the page's normal form.
      for (let i = 0; i < nodes.length; ) {
        let j = i + 1;
        while (j < nodes.length && nodes[j].span.start === nodes[j - 1].span.end) j += 1;
        const group = nodes.slice(i, j);
        const from = group[0].span.start;
        const to = group[group.length - 1].span.end;
        // The item holding a position of the normal form: by halves, the group being in order.
        const owner = (at) => {
          let low = 0;
          let high = group.length - 1;
          while (low < high) {
            const middle = (low + high + 1) >> 1;
            if (group[middle].span.start <= at) low = middle;
            else high = middle - 1;
          }
          const item = group[low];
          return item.span.start <= at && at < item.span.end ? item : null;
        };
        const origins = new Map();
        const joined = (at, step) => {
          const item = owner(at);
          if (!item) return false;
          if (!origins.has(item)) origins.set(item, normalise(item.node.data).from);
          const origin = origins.get(item)[at - item.span.start];
          const data = item.node.data;
          const next = step < 0 ? origin - 1 : origin + (data.codePointAt(origin) > 0xffff ? 2 : 1);
          return next >= 0 && next < data.length && KEPT.test(data[next]);
        };
        const opening = group[0].leading ? from : -1;
        cuts.push(...quotedStretches((at) => page.bodyStarts[at] === 1, from, to, joined, opening));
        i = j;
      }
      // Both in order: one walk along the two.
      cuts.sort((a, b) => a[0] - b[0]);
      const marks = new Map();
      let first = 0;
      for (const item of nodes) {
        const { start: from, end: to } = item.span;
        while (first < cuts.length && cuts[first][1] <= from) first += 1;
        for (let c = first; c < cuts.length && cuts[c][0] < to; c++) {
          const [start, end] = cuts[c];
          if (end <= from) continue;
          if (!marks.has(item)) marks.set(item, new Uint8Array(to - from));
          marks.get(item).fill(1, Math.max(start, from) - from, Math.min(end, to) - from);
        }
      }
      for (const item of items) {
        if (typeof item === "string") out.push(item);
        else {
          const mark = marks.get(item);
          out.push((mark ? cutText(item.node.data, (i) => mark[i] === 1) : item.node.data).replace(/\s+/g, " "));
        }
      }
    };

    const renderPlace = (page, element, out) => {
      const span = page.spans.get(element);
      if (!span) return;
      if (span.kind === PIECE || pure(page, span)) {
        out.push(renderedText(element));
        return;
      }
      const items = [];
      visit(page, element, items, { leading: true });
      let line = [];
      for (const item of items) {
        if (item === "\n") {
          resolveLine(page, line, out);
          line = [];
          out.push(item);
        } else line.push(item);
      }
      resolveLine(page, line, out);
    };

    // The platform's places inside something the article's, each said once.
    const placesWithin = (page, element, out) => {
      if (!placeSelector && !page.listed.size) return;
      const found = [];
      try {
        if (placeSelector) found.push(...element.querySelectorAll(placeSelector));
      } catch (_) {}
      for (const listed of page.listed) if (element.contains(listed) && listed !== element) found.push(listed);
      const own = found.filter((place) => {
        const span = page.spans.get(place);
        return span && (span.kind === OWN || span.kind === MIXED);
      });
      for (const place of own) {
        if (own.some((other) => other !== place && other.contains(place))) continue;
        const style = styleOf(place);
        if (style && (style.display === "none" || style.visibility !== "visible")) continue;
        out.push("\n");
        renderPlace(page, place, out);
        out.push("\n");
      }
    };

    // The rendered text of element, which is not the article's: the engine renders every part
    // that holds nothing of the article, and only the way down to the rest is walked by hand.
    // Inside a place (inPlace), text nodes go out as items for resolveLine().
    function visit(page, element, out, inPlace) {
      const style = styleOf(element);
      const shown = !style || style.visibility === "visible";
      const here = page.spans.get(element);
      // A piece is the article's among the article's parts, not beside the platform's words.
      const amongArticle = Boolean(here && here.hasArticle && !here.hasOwn);
      for (const child of Array.from(element.childNodes)) {
        const span = page.spans.get(child);
        if (!span) continue;
        if (span.text) {
          if (!shown || !collapse(child.data)) continue;
          if (inPlace) {
            out.push({ node: child, span, leading: inPlace.leading });
            if (span.end > span.start) inPlace.leading = false;
            continue;
          }
          if (span.kind === ARTICLE || (span.kind === PIECE && amongArticle)) continue;
          const marked = page.marked;
          const data = span.kind === MIXED ? cutText(child.data, (i) => marked[span.start + i]) : child.data;
          out.push(data.replace(/\s+/g, " "));
          continue;
        }
        const childStyle = styleOf(child);
        if (!childStyle || childStyle.display === "none") continue;
        // A line break parts a place's answer from what it carries of the article.
        const inline = (childStyle.display === "inline" || childStyle.display === "contents") && child.tagName !== "BR";
        if (!inline) out.push("\n");
        const size = span.end - span.start;
        if (inPlace) {
          // A block that shows the article inside a place (a preview in a dialog) goes whole;
          // a short one is a line of the platform's that the article happens to continue.
          const opening = inPlace.leading && quoted(page, span);
          if (span.place) renderPlace(page, child, out);
          else if (!inline && size >= RUN && span.kind === ARTICLE && !opening) placesWithin(page, child, out);
          else if (pure(page, span)) out.push(renderedText(child));
          else visit(page, child, out, inPlace);
          if (size) inPlace.leading = false;
        } else if (span.place) renderPlace(page, child, out);
        else if (span.kind === ARTICLE || (span.kind === PIECE && amongArticle)) placesWithin(page, child, out);
        else if (pure(page, span)) out.push(renderedText(child));
        else visit(page, child, out, false);
        if (!inline) out.push("\n");
      }
    }

    const content = () => {
      try {
        const list = current();
        const page = reading(list, new Set());
        if (!page) return "";
        const out = [];
        const span = page.spans.get(document.body);
        if (pure(page, span)) out.push(renderedText(document.body));
        else visit(page, document.body, out);
        return out.join("");
      } catch (_) {
        return "";
      }
    };

    // ----------------------------------------------------------------------------- the title

    // The spans of key that are the title: whole, or its beginning cut short where the text
    // marks the cut ("…", "..."). One pass of the title's prefix automaton.
    const titleSpans = (text, normal, floor) => {
      const spans = [];
      if (titleKey.length < 2) return spans;
      const { key, from } = normal;
      const cuts = new Set();
      for (const found of text.matchAll(/…|\.\.\.|⋯/g)) cuts.add(found.index);
      for (let i = 0, k = 0; i < key.length; i++) {
        while (k > 0 && (k === titleKey.length || key[i] !== titleKey[k])) k = titleTable[k - 1];
        if (key[i] === titleKey[k]) k += 1;
        if (k === titleKey.length && k >= floor) {
          spans.push([i + 1 - k, i + 1]);
          continue;
        }
        if (!cuts.size || k < QUOTED_CUT_FLOOR) continue;
        // Cut here: only what lies between this character and the next is the mark.
        const end = i + 1 < key.length ? from[i + 1] : text.length;
        let mark = -1;
        for (let at = from[i] + 1; at < end && mark < 0; at++) if (cuts.has(at)) mark = at + (text[at] === "." ? 3 : 1);
        if (mark < 0) continue;
        const start = i + 1 - k;
        const before = from[start] > 0 ? text[from[start] - 1] : "";
        if (k >= CUT_FLOOR || OPENING_QUOTES.has(before)) spans.push([start, i + 1, mark]);
      }
      return spans;
    };

    // text with the title cut out where it stands.
    const cutTitle = (value) => {
      const text = asString(value);
      if (titleKey.length < CUT_FLOOR) return text;
      const normal = normalise(text);
      const cut = new Uint8Array(text.length);
      // The title's own characters go, and with a title cut short the mark of the cut; what
      // stands around it (quote marks, " - 知乎") stays.
      for (const [start, end, marked] of titleSpans(text, normal, CUT_FLOOR)) {
        const last = normal.from[end - 1];
        const to = marked === undefined ? last + (text.codePointAt(last) > 0xffff ? 2 : 1) : marked;
        cut.fill(1, normal.from[start], to);
      }
      let out = "";
      for (let i = 0; i < text.length; i++) if (!cut[i]) out += text[i];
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

    // ---------------------------------------------------------------------------- messages

    const messages = (elements, read) => {
      const list = current();
      const given = outside(elements, list);
      const found = [];
      let page = null;
      try {
        page = reading(list, new Set(given));
      } catch (_) {
        page = null;
      }
      for (const element of given) {
        try {
          let rendered;
          if (page && page.spans.has(element)) {
            const span = page.spans.get(element);
            const own = span.kind === OWN || span.kind === MIXED;
            // Inside something that shows the article, only a place with words of its own is
            // the platform's.
            if (!own && element.parentElement && insideOf(page, element.parentElement)) continue;
            if (read) rendered = asString(read(element));
            else {
              const out = [];
              renderPlace(page, element, out);
              rendered = out.join("");
            }
          } else {
            rendered = asString(read ? read(element) : renderedText(element));
          }
          const value = collapse(rendered);
          if (value) found.push({ element, text: value, lines: rendered.split("\n").map(collapse).filter(Boolean) });
        } catch (_) {
          // An element that went away while read says nothing.
        }
      }
      return found;
    };

    // The first of markers in value, compared in normal form, with the title (whole or cut) and,
    // for a message, the article's words taken out. A text that is nothing but the title is no
    // quote of it; a message that is nothing but the article's words is the article quoting it.
    const find = (value, markers, words) => {
      const text = asString(value);
      const normal = normalise(text);
      if (!normal.key) return "";
      const holes = new Uint8Array(normal.key.length);
      for (const [start, end] of titleSpans(text, normal, 2)) holes.fill(1, start, end);
      let rest = false;
      for (let i = 0; i < holes.length && !rest; i++) rest = !holes[i];
      if (!rest) holes.fill(0);
      const key = normal.key;
      if (words && bodyRuns.size) {
        // The article's words in a message, by the rule a place's lines follow.
        const masked = key.split("").map((character, i) => (holes[i] ? HOLE : character)).join("");
        const starts = new Uint8Array(masked.length);
        marksOf(masked, bodyRuns, starts);
        let first = 0;
        while (first < holes.length && holes[first]) first += 1;
        const joined = (at, step) => {
          const origin = normal.from[at];
          const next = step < 0 ? origin - 1 : origin + (text.codePointAt(origin) > 0xffff ? 2 : 1);
          return next >= 0 && next < text.length && KEPT.test(text[next]);
        };
        for (const [start, end] of quotedStretches((at) => starts[at] === 1, 0, masked.length, joined, first)) holes.fill(1, start, end);
      }
      const kept = key.split("").map((character, i) => (holes[i] ? HOLE : character)).join("");
      for (const candidate of markers) {
        const wanted = keyOf(candidate);
        if (wanted && kept.includes(wanted)) return candidate;
      }
      return "";
    };

    const marker = (value, markers) => find(value, markers, true);
    const says = (markers) => find(content(), markers, false);

    return Object.freeze({ isArticle, outside, content, text, title: pageTitle, messages, marker, says });
  }

  return Object.freeze({ create });
})()
