import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getPlatformMeta, isEnabledPlatform, isPublishingPlatform, PLATFORM_CATALOG } from "@/lib/platform-catalog";
import { fakeFetch, installDesktop, removeDesktop, settle } from "./helpers";

type Categories = typeof import("@/lib/baijiahao-categories");
async function freshCategories(): Promise<Categories> {
  vi.resetModules();
  return import("@/lib/baijiahao-categories");
}

const TREE = [{ label: "科技", value: "tech", children: [{ label: "互联网", value: "internet", children: [] }] }];
const BROWSER_TEXT = "当前网页环境无法直接读取百家号分类接口，请在 Marvento 桌面版中使用。";

afterEach(() => {
  removeDesktop();
  vi.unstubAllGlobals();
});

describe("category store in the desktop", () => {
  it("two components mounting together start one request", async () => {
    const standIn = installDesktop({ categories: TREE });
    const categories = await freshCategories();
    function Picker({ name }: { name: string }) {
      const { categoryTree, ready } = categories.useBaijiahaoCategories();
      return <p>{`${name}:${ready ? categoryTree.map((n) => n.label).join(",") : "…"}`}</p>;
    }
    render(
      <>
        <Picker name="a" />
        <Picker name="b" />
      </>,
    );
    await act(() => settle());
    expect(screen.getByText("a:科技")).toBeTruthy();
    expect(screen.getByText("b:科技")).toBeTruthy();
    expect(standIn.calls.filter((c) => c.command === "list_baijiahao_categories")).toHaveLength(1);
    await categories.preloadBaijiahaoCategories();
    expect(standIn.calls.filter((c) => c.command === "list_baijiahao_categories")).toHaveLength(1);
  });

  it("shows the command's text after a failure and loads again only when asked", async () => {
    const standIn = installDesktop({ categories: TREE, failures: { list_baijiahao_categories: "Failed to fetch the Baijiahao categories: timeout" } });
    const categories = await freshCategories();
    function Picker() {
      const { error, ready } = categories.useBaijiahaoCategories();
      const { categoryTree } = categories.useBaijiahaoCategories();
      return <p>{ready ? `error:${error} tree:${categoryTree.length}` : "loading"}</p>;
    }
    render(<Picker />);
    await act(() => settle());
    expect(screen.getByText("error:Failed to fetch the Baijiahao categories: timeout tree:0")).toBeTruthy();
    await act(() => settle());
    expect(standIn.calls).toHaveLength(1);

    standIn.setFailure("list_baijiahao_categories", null);
    await act(() => categories.preloadBaijiahaoCategories());
    expect(screen.getByText("error: tree:1")).toBeTruthy();
    expect(standIn.calls).toHaveLength(2);
  });

  it("a forced reload keeps the old tree until the answer arrives", async () => {
    installDesktop({ categories: TREE, delays: { list_baijiahao_categories: 20 } });
    const categories = await freshCategories();
    let seen: unknown[] = [];
    function Picker() {
      const s = categories.useBaijiahaoCategories();
      seen.push({ tree: s.categoryTree.length, loading: s.isLoading, error: s.error });
      return null;
    }
    render(<Picker />);
    await act(() => new Promise((r) => setTimeout(r, 40)));
    seen = [];
    await act(async () => {
      const reload = categories.loadBaijiahaoCategories(true);
      await new Promise((r) => setTimeout(r, 5));
      expect(seen.at(-1)).toEqual({ tree: 1, loading: true, error: "" });
      await reload;
    });
    expect(seen.at(-1)).toEqual({ tree: 1, loading: false, error: "" });
  });

  it("an empty tree from the backend fails with its text", async () => {
    installDesktop({ categories: [] });
    const categories = await freshCategories();
    await expect(categories.loadBaijiahaoCategories()).rejects.toBe("百家号分类接口未返回任何分类。");
  });
});

describe("category store in a browser", () => {
  const cases = [
    { reply: { status: 500 }, thrown: "百家号分类接口请求失败：HTTP 500。" },
    { reply: { body: { errno: 1, errmsg: "  未登录  " } }, thrown: "百家号分类接口返回异常：未登录。" },
    { reply: { body: { errno: 1, errmsg: " " } }, thrown: "百家号分类接口返回异常。" },
    { reply: { body: { errno: 0, data: "x" } }, thrown: "百家号分类接口返回异常。" },
    { reply: { body: { errno: 0, data: [] } }, thrown: "百家号分类接口未返回任何分类。" },
  ];
  it.each(cases)("$thrown is shown as the browser text", async ({ reply, thrown }) => {
    const categories = await freshCategories();
    const { requests } = fakeFetch(() => reply);
    await expect(categories.loadBaijiahaoCategories()).rejects.toThrow(thrown);
    expect(requests[0].path).toBe("https://baijiahao.baidu.com/pcui/article/cateusercms");
    expect(requests[0].init).toEqual({});
  });

  it("uses the tree of a good answer", async () => {
    const categories = await freshCategories();
    fakeFetch(() => ({ body: { errno: 0, errmsg: "", data: TREE } }));
    await expect(categories.loadBaijiahaoCategories()).resolves.toEqual(TREE);
  });

  it("shows the fixed browser text for any failure", async () => {
    const categories = await freshCategories();
    fakeFetch(() => "network-error");
    function Picker() {
      const { error, ready } = categories.useBaijiahaoCategories();
      return <p>{ready ? error : "loading"}</p>;
    }
    render(<Picker />);
    await act(() => settle());
    expect(screen.getByText(BROWSER_TEXT)).toBeTruthy();
  });
});

describe("platform catalogue", () => {
  it("lists the platforms in order", () => {
    expect(PLATFORM_CATALOG.map((p) => [p.key, p.label, p.icon, p.enabled, p.supportsPublishing])).toEqual([
      ["baijiahao", "百家号", "BH", true, true],
      ["toutiao", "头条号", "TT", true, true],
      ["zhihu", "知乎", "ZH", true, true],
      ["wechat", "微信公众号", "WC", false, false],
      ["xiaohongshu", "小红书", "XH", false, false],
    ]);
    expect(PLATFORM_CATALOG.filter((p) => p.logoUrl).map((p) => new URL(p.logoUrl!).protocol)).toEqual(["https:", "https:", "https:"]);
  });

  it.each([["douyin"], [""], [undefined], [null]])("getPlatformMeta(%j) is the fallback", (key) => {
    const meta = getPlatformMeta(key as string);
    expect(meta).toMatchObject({ key: "wechat", label: "未识别平台", icon: "NA", enabled: false, supportsPublishing: false });
    expect(meta).not.toHaveProperty("logoUrl");
  });

  it.each([
    ["zhihu", true, true],
    ["baijiahao", true, true],
    ["toutiao", true, true],
    ["wechat", false, false],
    ["xiaohongshu", false, false],
    [undefined, false, false],
  ])("%s: enabled %s, publishing %s", (key, enabled, publishing) => {
    expect(isEnabledPlatform(key)).toBe(enabled);
    expect(isPublishingPlatform(key)).toBe(publishing);
  });
});
