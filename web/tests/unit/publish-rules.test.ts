import { describe, expect, it } from "vitest";
import {
  buildPublishPayload,
  categoryForFirstLevel,
  correctedCategory,
  defaultCategory,
  isValidCategory,
  joinCategory,
  leafOptions,
  nodeName,
  parseCategory,
  prunedSelection,
  publishedNotice,
  publishingNotice,
  publishRefusal,
  restoredSelection,
  type PublishCheckInput,
} from "@/lib/publish-rules";
import type { BaijiahaoCategoryNode, ConnectedAccount } from "@/lib/types";

const node = (label: string, value: string, children: BaijiahaoCategoryNode[] = []): BaijiahaoCategoryNode => ({ label, value, children });

const TREE: BaijiahaoCategoryNode[] = [
  node("", "  "), // unnamed: ignored with its subtree
  node("科技", "", [node("数码", "数码"), node("", "", [node("藏起来", "藏起来")]), node("互联网", "互联网", [node("AI", "人工 智能"), node("云", "云")])]),
  node("情感", "情感"),
  node("科技", "科技", [node("重名", "重名")]),
];

describe("category tree helpers", () => {
  it("names nodes by value, else label, with white space collapsed", () => {
    expect(nodeName(node("标签", " 值  一 "))).toBe("值 一");
    expect(nodeName(node(" 标签 ", ""))).toBe("标签");
    expect(nodeName({ label: 3, value: null } as unknown as BaijiahaoCategoryNode)).toBe("");
  });

  it("lists leaves depth first through named nodes only", () => {
    expect(leafOptions(TREE[1])).toEqual([
      { label: "数码", value: "数码" },
      { label: "互联网 / 人工 智能", value: "互联网/人工 智能" },
      { label: "互联网 / 云", value: "互联网/云" },
    ]);
    expect(leafOptions(node("x", "x", "nope" as unknown as BaijiahaoCategoryNode[]))).toEqual([]);
  });

  it.each([
    { text: "  科技 > 数码 ", parts: ["科技", "数码"] },
    { text: "a｜b|c/d", parts: ["a", "b", "c", "d"] },
    { text: "//a// ", parts: ["a"] },
    { text: "", parts: [] },
  ])("parses $text", ({ text, parts }) => {
    expect(parseCategory(text)).toEqual(parts);
  });

  it("joins a first level with a rest", () => {
    expect(joinCategory("科技", "互联网/云")).toBe("科技/互联网/云");
    expect(joinCategory(" 情感 ", "")).toBe("情感");
  });

  it("defaults to the first named node and its first leaf", () => {
    expect(defaultCategory(TREE)).toBe("科技/数码");
    expect(defaultCategory([node("情感", "情感"), ...TREE])).toBe("情感");
    expect(defaultCategory([])).toBe("");
  });

  it("picking a first level takes its first leaf", () => {
    expect(categoryForFirstLevel(TREE, "科技")).toBe("科技/数码");
    expect(categoryForFirstLevel(TREE, "情感")).toBe("情感");
  });

  it.each([
    { value: "科技/数码", valid: true },
    { value: "科技/互联网/云", valid: true },
    { value: "科技 > 互联网 > 人工 智能", valid: true },
    { value: "科技/互联网", valid: false },
    { value: "科技", valid: false },
    { value: "情感", valid: true },
    { value: "情感/x", valid: false },
    // The first node of a name counts, not a later one of the same name.
    { value: "科技/重名", valid: false },
    { value: "科技/藏起来", valid: false },
    { value: "", valid: false },
    { value: "未知", valid: false },
  ])("$value is valid: $valid", ({ value, valid }) => {
    expect(isValidCategory(value, TREE)).toBe(valid);
  });

  it.each([
    { value: "科技/数码", tree: TREE, next: null },
    { value: "  科技 / 数码 ", tree: TREE, next: "科技 / 数码" },
    { value: "", tree: TREE, next: "科技/数码" },
    { value: "旧分类", tree: TREE, next: "科技/数码" },
    { value: "旧分类", tree: [], next: null },
  ])("correcting $value", ({ value, tree, next }) => {
    expect(correctedCategory(value, tree)).toBe(next);
  });
});

const acct = (id: string, platformKey: string, status = "connected") => ({ id, platformKey, status, displayName: id }) as ConnectedAccount;

describe("selection pruning", () => {
  const accounts = [acct("z1", "zhihu"), acct("t1", "toutiao", "expired"), acct("w1", "wechat"), acct("b1", "baijiahao")];
  it.each([
    { selection: ["b1", "t1", "z1", "w1", "gone"], expected: ["b1", "z1"] },
    { selection: [], expected: [] },
  ])("$selection", ({ selection, expected }) => {
    expect(prunedSelection(selection, accounts)).toEqual(expected);
  });
  it("selects the only connected account when nothing is left, unless the selection was restored", () => {
    expect(prunedSelection(["gone"], [acct("z1", "zhihu"), acct("t1", "toutiao", "expired")])).toEqual(["z1"]);
    expect(prunedSelection([], [acct("w1", "wechat"), acct("b1", "baijiahao")])).toEqual(["b1"]);
    expect(prunedSelection(["t1"], [acct("z1", "zhihu"), acct("t1", "toutiao", "expired")], { restored: true })).toEqual([]);
    expect(prunedSelection([], [acct("b1", "baijiahao")], { restored: true })).toEqual([]);
    expect(prunedSelection(["z1", "t1"], accounts, { restored: true })).toEqual(["z1"]);
  });
  it.each([
    { saved: ["z1", "t1"], kept: ["z1"], leftOut: 1 },
    { saved: ["t1", "gone", "t1"], kept: [], leftOut: 2 },
    { saved: ["b1", "z1"], kept: ["b1", "z1"], leftOut: 0 },
  ])("a restored selection $saved keeps what can be selected and counts the rest", ({ saved, kept, leftOut }) => {
    expect(restoredSelection(saved, accounts)).toEqual({ kept, leftOut });
  });
  it("puts no account in the place of those left out, even the only connected one", () => {
    expect(restoredSelection(["t1"], [acct("z1", "zhihu"), acct("t1", "toutiao", "expired")])).toEqual({ kept: [], leftOut: 1 });
    expect(restoredSelection([], [acct("z1", "zhihu")])).toEqual({ kept: [], leftOut: 0 });
  });
});

describe("checks before a publish request, in their order", () => {
  const accounts = [acct("z1", "zhihu"), acct("t1", "toutiao"), acct("b1", "baijiahao")];
  const cover = (name: string, mimeType = "image/png") => ({ name, mimeType });
  const ready: PublishCheckInput = {
    desktopMode: true,
    title: "标题",
    bodyText: "正文",
    selection: ["b1"],
    accounts,
    categoriesLoading: false,
    categoriesError: "",
    category: "科技/数码",
    coverLayout: "single",
    covers: [cover("a.png")],
  };
  const cases: { name: string; change: Partial<PublishCheckInput>; message: string | null }[] = [
    { name: "everything in place", change: {}, message: null },
    { name: "outside the desktop, before anything else", change: { desktopMode: false, title: "" }, message: "请在 Marvento 桌面版中执行媒体同步。" },
    { name: "blank title", change: { title: "   ", bodyText: "" }, message: "发布前请先填写文章标题。" },
    { name: "long title", change: { title: "字".repeat(31) }, message: "标题不能超过 30 个字符。" },
    { name: "empty body", change: { bodyText: "", selection: [] }, message: "正文是必填项，请先填写正文。" },
    { name: "no account", change: { selection: [] }, message: "请在右侧勾选至少一个发布账号。" },
    { name: "categories loading", change: { categoriesLoading: true, categoriesError: "x" }, message: "百家号分类仍在加载中，请稍后再试。" },
    { name: "category store error", change: { categoriesError: "百家号分类接口未返回任何分类。", category: "" }, message: "百家号分类接口未返回任何分类。" },
    { name: "Toutiao without a category names Baijiahao", change: { selection: ["t1"], category: " " }, message: "百家号分类不能为空。" },
    { name: "single cover missing", change: { covers: [null] }, message: "封面图片是必填项，单图封面需要上传 1 张图片。" },
    {
      name: "triple with slot 2 empty",
      change: { coverLayout: "triple", covers: [cover("1.png"), null, cover("3.png")] },
      message: "封面图片是必填项，三图封面需要上传 3 张图片。",
    },
    {
      name: "a restored cover of another type",
      change: { coverLayout: "triple", covers: [cover("1.png"), cover("2.webp", "image/webp"), cover("3.gif", "image/gif")] },
      message: "封面图片 2.webp 格式不支持，仅支持 JPG 和 PNG。",
    },
    { name: "upper-case type is fine", change: { covers: [cover("a.jpg", "IMAGE/JPEG")] }, message: null },
    {
      name: "Zhihu alone skips category and covers",
      change: { selection: ["z1"], categoriesLoading: true, category: "", coverLayout: "triple", covers: [null, null, null] },
      message: null,
    },
  ];
  it.each(cases)("$name", ({ change, message }) => {
    expect(publishRefusal({ ...ready, ...change })).toBe(message);
  });
});

describe("publish notices", () => {
  it.each([
    { platforms: ["toutiao", "zhihu"], busy: "正在快速校验所选账号的登录状态，并准备头条号发布任务…", done: "已启动。 正在跳转到同步日志页面查看发布进度。" },
    { platforms: ["zhihu", "baijiahao"], busy: "正在快速校验所选账号的登录状态，并准备知乎发布任务…", done: "已启动。 正在跳转到同步日志页面查看发布进度。" },
    { platforms: ["baijiahao"], busy: "正在快速校验所选账号的登录状态…", done: "已启动。" },
  ])("$platforms", ({ platforms, busy, done }) => {
    expect(publishingNotice(new Set(platforms))).toBe(busy);
    expect(publishedNotice("已启动。", new Set(platforms))).toBe(done);
  });
});

describe("the publish request", () => {
  it("has the request's keys in order and only the filled covers in slot order", () => {
    const covers = [
      { id: "1", name: "1.png", mimeType: "image/png", bytesBase64: "AQ==", previewUrl: "blob:1", width: 400, height: 300, sizeBytes: 1 },
      null,
      { id: "3", name: "3.jpg", mimeType: "image/jpeg", bytesBase64: "Aw==", previewUrl: "blob:3" },
    ];
    const payload = buildPublishPayload({
      publishRequestId: "id",
      selection: ["z2", "z1"],
      title: " 标题 ",
      cleanedHtml: "<p>x</p>",
      category: "科技/数码",
      tags: ["AI"],
      coverLayout: "triple",
      covers,
    });
    expect(JSON.stringify(payload)).toBe(
      '{"publishRequestId":"id","accountIds":["z2","z1"],"title":"标题","htmlContent":"<p>x</p>","mode":"publish","category":"科技/数码","tags":["AI"],"coverLayout":"triple","coverImages":[{"name":"1.png","mimeType":"image/png","bytesBase64":"AQ=="},{"name":"3.jpg","mimeType":"image/jpeg","bytesBase64":"Aw=="}]}',
    );
  });
});
