// The publish panel's rules: category paths in the Baijiahao tree, the checks before a
// publish request, and the request itself.
import { collapseWhiteSpace, TITLE_LIMIT, type EditorCoverImage } from "./editor-rules";
import { isPublishingPlatform } from "./platform-catalog";
import type { BaijiahaoCategoryNode, ConnectedAccount, CoverLayout, PublishContentPayload } from "./types";

export type LeafOption = { label: string; value: string };

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** A node's name: its value, else its label; an empty name hides the node and its subtree. */
export function nodeName(node: BaijiahaoCategoryNode): string {
  const value = text(node?.value);
  return collapseWhiteSpace(value ? value : text(node?.label));
}

const childrenOf = (node: BaijiahaoCategoryNode): BaijiahaoCategoryNode[] | null =>
  Array.isArray(node?.children) ? node.children : null;

export function leafOptions(node: BaijiahaoCategoryNode): LeafOption[] {
  const options: LeafOption[] = [];
  const visit = (parent: BaijiahaoCategoryNode, path: string[]) => {
    for (const child of childrenOf(parent) ?? []) {
      const name = nodeName(child);
      if (!name) continue;
      const here = [...path, name];
      const below = childrenOf(child);
      if (!below || below.length === 0) options.push({ label: here.join(" / "), value: here.join("/") });
      else visit(child, here);
    }
  };
  visit(node, []);
  return options;
}

export function parseCategory(value: string): string[] {
  return collapseWhiteSpace(value)
    .split(/[/>｜|]/)
    .map((part) => part.trim())
    .filter(Boolean);
}

export function joinCategory(first: string, rest: string): string {
  return [...parseCategory(first), ...parseCategory(rest)].join("/");
}

export function namedTopNodes(tree: readonly BaijiahaoCategoryNode[]): { name: string; node: BaijiahaoCategoryNode }[] {
  return (Array.isArray(tree) ? tree : []).map((node) => ({ name: nodeName(node), node })).filter((entry) => entry.name);
}

export function findTopNode(tree: readonly BaijiahaoCategoryNode[], name: string): BaijiahaoCategoryNode | null {
  return namedTopNodes(tree).find((entry) => entry.name === name)?.node ?? null;
}

export function defaultCategory(tree: readonly BaijiahaoCategoryNode[]): string {
  const first = namedTopNodes(tree)[0];
  if (!first) return "";
  const leaf = leafOptions(first.node)[0];
  return leaf ? joinCategory(first.name, leaf.value) : first.name;
}

/** The category chosen by picking a first-level name: the name with its first leaf. */
export function categoryForFirstLevel(tree: readonly BaijiahaoCategoryNode[], name: string): string {
  const node = findTopNode(tree, name);
  const leaf = node ? leafOptions(node)[0] : undefined;
  return leaf ? joinCategory(name, leaf.value) : joinCategory(name, "");
}

export function isValidCategory(value: string, tree: readonly BaijiahaoCategoryNode[]): boolean {
  const [first, ...rest] = parseCategory(value);
  if (!first) return false;
  const node = findTopNode(tree, first);
  if (!node) return false;
  if (rest.length === 0) return (childrenOf(node)?.length ?? 0) === 0;
  const wanted = rest.join("/");
  return leafOptions(node).some((option) => option.value === wanted);
}

/** What the category should become once the tree is there, or null to keep the value as it is. */
export function correctedCategory(value: string, tree: readonly BaijiahaoCategoryNode[]): string | null {
  if (!Array.isArray(tree) || tree.length === 0) return null;
  const collapsed = collapseWhiteSpace(value);
  const next = collapsed && isValidCategory(collapsed, tree) ? collapsed : defaultCategory(tree);
  return next === value ? null : next;
}

export function publishingAccounts(accounts: readonly ConnectedAccount[]): ConnectedAccount[] {
  return accounts.filter((account) => isPublishingPlatform(account.platformKey));
}

/**
 * The selection kept after the account list changed. An empty one gets the only connected account,
 * unless it was restored: a saved article is published only where it was meant to go, and the only
 * account left may be one it has reached already.
 */
export function prunedSelection(selection: readonly string[], accounts: readonly ConnectedAccount[], { restored = false } = {}): string[] {
  const connected = publishingAccounts(accounts).filter((account) => account.status === "connected");
  const ids = new Set(connected.map((account) => account.id));
  const kept = selection.filter((id) => ids.has(id));
  if (!restored && kept.length === 0 && connected.length === 1) return [connected[0].id];
  return kept;
}

/** A saved selection brought back into the editor: what stays selectable, and how many were left out. */
export function restoredSelection(saved: readonly string[], accounts: readonly ConnectedAccount[]): { kept: string[]; leftOut: number } {
  const kept = prunedSelection(saved, accounts, { restored: true });
  const unique = new Set(saved);
  return { kept, leftOut: [...unique].filter((id) => !kept.includes(id)).length };
}

export const leftOutNotice = (count: number) => `${count} 个账号当前不可发布，已取消勾选。`;

export function toggleSelection(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((item) => item !== id) : [...selection, id];
}

export function selectedPlatforms(selection: readonly string[], accounts: readonly ConnectedAccount[]): Set<string> {
  const byId = new Map(publishingAccounts(accounts).map((account) => [account.id, account.platformKey]));
  return new Set(selection.map((id) => byId.get(id)).filter((key): key is string => Boolean(key)));
}

export type PublishCheckInput = {
  desktopMode: boolean;
  title: string;
  bodyText: string;
  selection: readonly string[];
  accounts: readonly ConnectedAccount[];
  categoriesLoading: boolean;
  categoriesError: string;
  category: string;
  coverLayout: CoverLayout;
  covers: readonly (Pick<EditorCoverImage, "name" | "mimeType"> | null)[];
};

/** The first failed check before a publish request, or null when the article can go. */
export function publishRefusal(input: PublishCheckInput): string | null {
  if (!input.desktopMode) return "请在 Marvento 桌面版中执行媒体同步。";
  if (!input.title.trim()) return "发布前请先填写文章标题。";
  if (input.title.length > TITLE_LIMIT) return "标题不能超过 30 个字符。";
  if (!input.bodyText) return "正文是必填项，请先填写正文。";
  if (input.selection.length === 0) return "请在右侧勾选至少一个发布账号。";
  const platforms = selectedPlatforms(input.selection, input.accounts);
  if (!platforms.has("baijiahao") && !platforms.has("toutiao")) return null;
  if (input.categoriesLoading) return "百家号分类仍在加载中，请稍后再试。";
  if (input.categoriesError) return input.categoriesError;
  if (!input.category.trim()) return "百家号分类不能为空。";
  const slots = input.coverLayout === "triple" ? 3 : 1;
  const filled = input.covers.slice(0, slots);
  if (filled.length < slots || filled.some((cover) => cover == null)) {
    return input.coverLayout === "triple"
      ? "封面图片是必填项，三图封面需要上传 3 张图片。"
      : "封面图片是必填项，单图封面需要上传 1 张图片。";
  }
  const wrong = filled.find((cover) => !["image/jpeg", "image/png"].includes(cover!.mimeType.toLowerCase()));
  if (wrong) return `封面图片 ${wrong.name} 格式不支持，仅支持 JPG 和 PNG。`;
  return null;
}

export function publishingNotice(platforms: Set<string>): string {
  if (platforms.has("toutiao")) return "正在快速校验所选账号的登录状态，并准备头条号发布任务…";
  if (platforms.has("zhihu")) return "正在快速校验所选账号的登录状态，并准备知乎发布任务…";
  return "正在快速校验所选账号的登录状态…";
}

export function publishedNotice(message: string, platforms: Set<string>): string {
  return platforms.has("toutiao") || platforms.has("zhihu") ? `${message} 正在跳转到同步日志页面查看发布进度。` : message;
}

export function buildPublishPayload(input: {
  publishRequestId: string;
  selection: readonly string[];
  title: string;
  cleanedHtml: string;
  category: string;
  tags: readonly string[];
  coverLayout: CoverLayout;
  covers: readonly (EditorCoverImage | null)[];
}): PublishContentPayload {
  // The key order is the request's.
  return {
    publishRequestId: input.publishRequestId,
    accountIds: [...input.selection],
    title: input.title.trim(),
    htmlContent: input.cleanedHtml,
    mode: "publish",
    category: input.category,
    tags: [...input.tags],
    coverLayout: input.coverLayout,
    coverImages: input.covers
      .slice(0, input.coverLayout === "triple" ? 3 : 1)
      .filter((cover): cover is EditorCoverImage => cover != null)
      .map((cover) => ({ name: cover.name, mimeType: cover.mimeType, bytesBase64: cover.bytesBase64 })),
  };
}
