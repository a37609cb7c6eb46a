import { describe, expect, it } from "vitest";
import {
  addTag,
  buildAutosave,
  cleanHtml,
  coverDimensionRefusal,
  coverFileRefusal,
  coverMimeType,
  cutTitle,
  parseAutosave,
  parseRetryDraft,
  plainText,
  removeCoverAt,
  replacesWork,
  resizeSlots,
  restoredCovers,
  sanitizeHtml,
} from "@/lib/editor-rules";

describe("body cleaning and counting", () => {
  const cases = [
    { html: "", cleaned: "", text: "" },
    { html: "<p><br></p><P><BR></P><div><br></div>", cleaned: "", text: "" },
    { html: "  <div>你好</div><div><br></div>  ", cleaned: "<div>你好</div>", text: "你好" },
    { html: "<p>第一段</p><p>第二段</p>", cleaned: "<p>第一段</p><p>第二段</p>", text: "第一段 第二段" },
    { html: "a<br>b<br/>c<br  />d", cleaned: "a<br>b<br/>c<br  />d", text: "a b c d" },
    { html: "<h1>标题</h1><ul><li>一</li><li>二</li></ul><blockquote>引</blockquote>", cleaned: "<h1>标题</h1><ul><li>一</li><li>二</li></ul><blockquote>引</blockquote>", text: "标题 一 二 引" },
    { html: "<p>&nbsp;&NBSP;</p>", cleaned: "<p>&nbsp;&NBSP;</p>", text: "" },
    { html: "<p><b>粗</b>体&nbsp;x</p>", cleaned: "<p><b>粗</b>体&nbsp;x</p>", text: "粗 体 x" },
    { html: "<p><img src=\"x.png\"></p>", cleaned: "<p><img src=\"x.png\"></p>", text: "" },
    // A paragraph holding more than a line break is content.
    { html: "<p><br><br></p>", cleaned: "<p><br><br></p>", text: "" },
  ];
  it.each(cases)("$html", ({ html, cleaned, text }) => {
    expect(cleanHtml(html)).toBe(cleaned);
    expect(plainText(cleanHtml(html))).toBe(text);
  });

  it("counts UTF-16 units: a character outside the basic plane counts twice", () => {
    expect(plainText("<p>😀好</p>").length).toBe(3);
  });
});

describe("the title limit", () => {
  it.each([
    { input: "", title: "", cut: false },
    { input: "字".repeat(30), title: "字".repeat(30), cut: false },
    { input: "字".repeat(40), title: "字".repeat(30), cut: true },
    // 29 characters and one emoji make 31 units: the cut splits the pair.
    { input: "a".repeat(29) + "😀", title: "a".repeat(29) + "\ud83d", cut: true },
  ])("$input.length units", ({ input, title, cut }) => {
    expect(cutTitle(input)).toEqual({ title, cut });
  });
});

describe("tags", () => {
  it.each([
    { tags: ["AI"], text: " AI ", expected: ["AI"] },
    { tags: ["AI"], text: "ai", expected: ["AI", "ai"] },
    { tags: ["AI"], text: "   ", expected: ["AI"] },
    { tags: [], text: " 教程 ", expected: ["教程"] },
    { tags: ["1", "2", "3", "4", "5", "6", "7", "8"], text: "9", expected: ["1", "2", "3", "4", "5", "6", "7", "8"] },
    { tags: ["1", "2", "3", "4", "5", "6", "7"], text: "8", expected: ["1", "2", "3", "4", "5", "6", "7", "8"] },
  ])("adding $text to $tags", ({ tags, text, expected }) => {
    expect(addTag(tags, text)).toEqual(expected);
  });
});

describe("cover checks", () => {
  it.each([
    { name: "a.png", size: 10, type: "image/png", refusal: null },
    { name: "A.JPG", size: 10, type: "image/jpeg", refusal: null },
    { name: "a.jpeg", size: 10, type: null, refusal: "图片格式不支持，仅支持 PNG 和 JPG。" },
    { name: "a.webp", size: 10, type: null, refusal: "图片格式不支持，仅支持 PNG 和 JPG。" },
    { name: "png", size: 10, type: null, refusal: "图片格式不支持，仅支持 PNG 和 JPG。" },
    { name: "a.png", size: 5_242_880, type: "image/png", refusal: null },
    { name: "a.png", size: 5_242_881, type: "image/png", refusal: "封面图片大小不能超过 5MB。" },
    // The type is judged before the size.
    { name: "a.gif", size: 9_000_000, type: null, refusal: "图片格式不支持，仅支持 PNG 和 JPG。" },
  ])("$name of $size bytes", ({ name, size, type, refusal }) => {
    expect(coverMimeType(name)).toBe(type);
    expect(coverFileRefusal(name, size)).toBe(refusal);
  });

  const TOO_LARGE = "封面图片尺寸不能大于 5000 × 5000。";
  const TOO_SMALL = "封面图片尺寸不能小于 372 × 248。";
  it.each([
    { w: 372, h: 248, refusal: null },
    { w: 5000, h: 5000, refusal: null },
    { w: 5001, h: 300, refusal: TOO_LARGE },
    { w: 400, h: 5001, refusal: TOO_LARGE },
    { w: 6000, h: 100, refusal: TOO_LARGE },
    { w: 371, h: 300, refusal: TOO_SMALL },
    { w: 400, h: 247, refusal: TOO_SMALL },
  ])("$w × $h", ({ w, h, refusal }) => {
    expect(coverDimensionRefusal(w, h)).toBe(refusal);
  });
});

describe("cover slots", () => {
  it("removing a cover moves the later ones forward", () => {
    expect(removeCoverAt(["a", "b", "c"], 0)).toEqual(["b", "c", null]);
    expect(removeCoverAt(["a", null, "c"], 0)).toEqual([null, "c", null]);
    expect(removeCoverAt(["a"], 0)).toEqual([null]);
  });

  it("a layout switch keeps the slots that still exist", () => {
    expect(resizeSlots([null, null, "c"], 1)).toEqual({ slots: [null], dropped: ["c"] });
    expect(resizeSlots(["a"], 3)).toEqual({ slots: ["a", null, null], dropped: [] });
  });

  it("restored covers are named by position and previewed from their bytes", () => {
    expect(restoredCovers([{ name: "c.png", mimeType: "image/png", bytesBase64: "AAAA" }])).toEqual([
      { id: "c.png-0", name: "c.png", mimeType: "image/png", bytesBase64: "AAAA", previewUrl: "data:image/png;base64,AAAA" },
    ]);
  });
});

describe("the autosave record", () => {
  it("keeps its keys in order with trimmed title and collapsed category", () => {
    const record = buildAutosave(
      { title: "  标题 ", cleanedHtml: "<p>x</p>", category: "  科技 /  数码 ", tags: ["AI"], coverLayout: "triple", selectedAccountIds: ["b", "a"] },
      1700000000123,
    );
    expect(JSON.stringify(record)).toBe(
      '{"title":"标题","htmlContent":"<p>x</p>","category":"科技 / 数码","tags":["AI"],"coverLayout":"triple","selectedAccountIds":["b","a"],"savedAt":1700000000123}',
    );
  });

  it.each([
    { text: null, ok: false },
    { text: "", ok: false },
    { text: "{", ok: false },
    { text: "[]", ok: false },
    { text: '"x"', ok: false },
    { text: '{"title":1,"htmlContent":""}', ok: false },
    { text: '{"title":"t"}', ok: false },
    { text: '{"title":"t","htmlContent":"<p>x</p>"}', ok: true },
  ])("reading $text", ({ text, ok }) => {
    expect(parseAutosave(text) !== null).toBe(ok);
  });

  it("fills what a record leaves out", () => {
    expect(parseAutosave('{"title":"t","htmlContent":"h","coverLayout":"weird","tags":[1]}')).toEqual({
      title: "t",
      htmlContent: "h",
      category: "",
      tags: [],
      coverLayout: "single",
      accountIds: [],
      coverImages: [],
    });
  });

  it("a retry draft brings its covers and accounts", () => {
    const draft = parseRetryDraft({
      publishRequestId: "r",
      accountIds: ["a"],
      title: "t",
      htmlContent: "h",
      mode: "publish",
      category: "c",
      tags: [],
      coverLayout: "triple",
      coverImages: [{ name: "x.png", mimeType: "image/png", bytesBase64: "QQ==" }],
    });
    expect(draft).toMatchObject({ accountIds: ["a"], coverLayout: "triple", coverImages: [{ name: "x.png" }] });
    expect(parseRetryDraft({ title: "t", htmlContent: "h", coverImages: [{ name: 1 }] })).toBeNull();
    expect(parseRetryDraft(null)).toBeNull();
  });
});

describe("whether a restore would replace typed work", () => {
  const draft = { title: "失败的文章标题", htmlContent: '<p>正文<img src="x" onerror="alert(1)"></p><p><br></p>' };
  it.each([
    { name: "no work at all", work: null, replaces: false },
    { name: "a blank title and empty paragraphs", work: { title: "  ", htmlContent: "<p><br></p><div><br></div>" }, replaces: false },
    { name: "the same article as the editor holds it", work: { title: " 失败的文章标题 ", htmlContent: '<p>正文<img src="x"></p>' }, replaces: false },
    { name: "another title", work: { title: "我的新草稿", htmlContent: '<p>正文<img src="x"></p>' }, replaces: true },
    { name: "the same title over another body", work: { title: "失败的文章标题", htmlContent: "<p>正文</p>" }, replaces: true },
    { name: "a body without a title", work: { title: "", htmlContent: "<p>刚写的一段</p>" }, replaces: true },
  ])("$name", ({ work, replaces }) => {
    expect(replacesWork(work, draft)).toBe(replaces);
  });
  it("compares with the title as the editor would cut it", () => {
    const long = "一".repeat(35);
    expect(replacesWork({ title: "一".repeat(30), htmlContent: "<p>x</p>" }, { title: long, htmlContent: "<p>x</p>" })).toBe(false);
  });
});

describe("article markup inserted into the page", () => {
  it.each([
    { html: '<p>ok<img src="x" onerror="alert(1)"></p>', expected: '<p>ok<img src="x"></p>' },
    { html: "<p>a</p><script>alert(1)</script>", expected: "<p>a</p>" },
    { html: '<a href="javascript:alert(1)">x</a>', expected: "<a>x</a>" },
    { html: "<h2>标题</h2><blockquote>引用</blockquote>", expected: "<h2>标题</h2><blockquote>引用</blockquote>" },
    { html: "", expected: "" },
  ])("$html", ({ html, expected }) => {
    expect(sanitizeHtml(html)).toBe(expected);
  });
});
