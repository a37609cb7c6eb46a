// The article editor's rules that need no page: cleaning and counting the body, the title
// limit, tags, cover checks and the autosave record.
import DOMPurify from "dompurify";
import type { CoverLayout, PublishBinaryAsset } from "./types";

export const TITLE_LIMIT = 30;
export const MAX_TAGS = 8;
export const INITIAL_TAGS: readonly string[] = ["AI", "内容创作"];
export const TAG_SUGGESTIONS: readonly string[] = ["AI", "创作", "效率", "工具", "自媒体", "教程"];
export const COVER_MAX_BYTES = 5_242_880;
export const COVER_MAX_SIDE = 5000;
export const COVER_MIN_WIDTH = 372;
export const COVER_MIN_HEIGHT = 248;
export const AUTOSAVE_KEY = "marvento:editor-autosave";
export const AUTOSAVE_DELAY_MS = 250;
export const TOAST_DURATION_MS = 3200;

export const TEXTS = {
  initialNotice: "完善文章后可先预览效果，再执行一键发布；发布开始后可在同步日志页面查看实时状态。",
  titleTooLong: "标题不能超过 30 个字符。",
  restoredTitleCut: "恢复的标题已按 30 个字符截断，请检查后再发布。",
  restoredFromRetry: "已从失败记录恢复编辑内容，可以直接修改后再次发布。",
  restoredFromAutosave: "已自动恢复上一次未完成的编辑内容。",
  cleared: "当前文章内容已清空，可以重新编辑后预览或直接发布。",
  clearedToast: "已清空当前文章内容。",
  browserOnly: "媒体发布能力仅在 Marvento 桌面版中可用。",
  coverType: "图片格式不支持，仅支持 PNG 和 JPG。",
  coverSize: "封面图片大小不能超过 5MB。",
  coverDecode: "读取封面图片尺寸失败。",
  coverTooLarge: "封面图片尺寸不能大于 5000 × 5000。",
  coverTooSmall: "封面图片尺寸不能小于 372 × 248。",
  coverRead: "读取封面图片失败。",
  coverFallback: "封面图片校验失败。",
} as const;

/** One cover image in a slot. */
export type EditorCoverImage = {
  id: string;
  name: string;
  mimeType: string;
  bytesBase64: string;
  previewUrl: string;
  width?: number;
  height?: number;
  sizeBytes?: number;
};

export type EditorAutosave = {
  title: string;
  htmlContent: string;
  category: string;
  tags: string[];
  coverLayout: CoverLayout;
  selectedAccountIds: string[];
  savedAt: number;
};

export function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** The body as it is previewed, saved and sent: the browser's empty paragraphs dropped. */
export function cleanHtml(html: string): string {
  return html.replace(/<div><br><\/div>|<p><br><\/p>/gi, "").trim();
}

/** The body's text as the user counts it; empty text means an empty body. */
export function plainText(cleanedHtml: string): string {
  return cleanedHtml
    .replace(/<br\s*\/?>/gi, " ")
    .replace(/<\/(div|p|li|h1|h2|h3|blockquote)>/gi, " ")
    .replace(/<[^>]*>/g, " ")
    .replace(/&nbsp;/gi, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/** Article markup from the editable area, storage or a failed job, made safe to insert. */
export function sanitizeHtml(html: string): string {
  if (!html || typeof window === "undefined") return "";
  return DOMPurify.sanitize(html);
}

export function cutTitle(input: string): { title: string; cut: boolean } {
  if (input.length <= TITLE_LIMIT) return { title: input, cut: false };
  return { title: input.slice(0, TITLE_LIMIT), cut: true };
}

/** What a restore would put in place of the editor's title and body. */
export type ArticleText = { title: string; htmlContent: string };

// Both sides as the editable area would hold them, so that markup the page itself rewrites
// (dropped attributes, empty paragraphs) does not count as another article.
const comparableBody = (html: string) => cleanHtml(sanitizeHtml(html));

/** Whether loading `article` would lose `work`: typed text that is not that article. */
export function replacesWork(work: ArticleText | null, article: ArticleText): boolean {
  if (!work) return false;
  const body = comparableBody(work.htmlContent);
  if (!work.title.trim() && !plainText(body)) return false;
  return work.title.trim() !== cutTitle(article.title).title.trim() || body !== comparableBody(article.htmlContent);
}

export function addTag(tags: readonly string[], text: string): string[] {
  const tag = text.trim();
  if (!tag || tags.includes(tag)) return [...tags];
  return [...tags, tag].slice(0, MAX_TAGS);
}

export function slotCount(layout: CoverLayout): number {
  return layout === "triple" ? 3 : 1;
}

/** The cover's type from its name, or null for a type the platforms do not take. */
export function coverMimeType(fileName: string): "image/png" | "image/jpeg" | null {
  const name = fileName.toLowerCase();
  if (name.endsWith(".png")) return "image/png";
  if (name.endsWith(".jpg")) return "image/jpeg";
  return null;
}

/** The refusal of a chosen file by its name and size, before it is decoded. */
export function coverFileRefusal(fileName: string, sizeBytes: number): string | null {
  if (!coverMimeType(fileName)) return TEXTS.coverType;
  if (sizeBytes > COVER_MAX_BYTES) return TEXTS.coverSize;
  return null;
}

export function coverDimensionRefusal(width: number, height: number): string | null {
  if (width > COVER_MAX_SIDE || height > COVER_MAX_SIDE) return TEXTS.coverTooLarge;
  if (width < COVER_MIN_WIDTH || height < COVER_MIN_HEIGHT) return TEXTS.coverTooSmall;
  return null;
}

export function chosenCoverId(file: { name: string; size: number; lastModified: number }): string {
  return `${file.name}-${file.size}-${file.lastModified}`;
}

export function restoredCovers(images: readonly PublishBinaryAsset[]): EditorCoverImage[] {
  return images.map((image, index) => ({
    id: `${image.name}-${index}`,
    name: image.name,
    mimeType: image.mimeType,
    bytesBase64: image.bytesBase64,
    previewUrl: `data:${image.mimeType};base64,${image.bytesBase64}`,
  }));
}

/** Removing a cover moves the covers of the later slots one slot forward. */
export function removeCoverAt<T>(slots: readonly (T | null)[], index: number): (T | null)[] {
  const rest = [...slots.slice(0, index), ...slots.slice(index + 1)];
  return [...rest, null];
}

export function resizeSlots<T>(slots: readonly (T | null)[], count: number): { slots: (T | null)[]; dropped: T[] } {
  const kept = Array.from({ length: count }, (_, i) => slots[i] ?? null);
  const dropped = slots.slice(count).filter((slot): slot is T => slot != null);
  return { slots: kept, dropped };
}

export function buildAutosave(
  state: {
    title: string;
    cleanedHtml: string;
    category: string;
    tags: readonly string[];
    coverLayout: CoverLayout;
    selectedAccountIds: readonly string[];
  },
  now: number,
): EditorAutosave {
  // The key order is the stored record's.
  return {
    title: state.title.trim(),
    htmlContent: state.cleanedHtml,
    category: collapseWhiteSpace(state.category),
    tags: [...state.tags],
    coverLayout: state.coverLayout,
    selectedAccountIds: [...state.selectedAccountIds],
    savedAt: now,
  };
}

const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === "string");

/** A saved article to bring back: what an autosave record or a retry draft holds. */
export type RestoredArticle = {
  title: string;
  htmlContent: string;
  category: string;
  tags: string[];
  coverLayout: CoverLayout;
  accountIds: string[];
  coverImages: PublishBinaryAsset[];
};

function objectOf(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function restoredFields(record: Record<string, unknown>, accountKey: "selectedAccountIds" | "accountIds") {
  if (typeof record.title !== "string" || typeof record.htmlContent !== "string") return null;
  return {
    title: record.title,
    htmlContent: record.htmlContent,
    category: typeof record.category === "string" ? record.category : "",
    tags: isTextList(record.tags) ? record.tags : [],
    coverLayout: (record.coverLayout === "triple" ? "triple" : "single") as CoverLayout,
    accountIds: isTextList(record[accountKey]) ? (record[accountKey] as string[]) : [],
  };
}

/** The autosave record's text, or null when it is missing or not a record. */
export function parseAutosave(text: string | null): RestoredArticle | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const record = objectOf(value);
  const fields = record && restoredFields(record, "selectedAccountIds");
  return fields ? { ...fields, coverImages: [] } : null;
}

/** A retry draft as read from storage, or null when it is not one. */
export function parseRetryDraft(value: unknown): RestoredArticle | null {
  const record = objectOf(value);
  const fields = record && restoredFields(record, "accountIds");
  if (!fields) return null;
  const images = Array.isArray(record!.coverImages) ? record!.coverImages : [];
  const coverImages: PublishBinaryAsset[] = [];
  for (const image of images) {
    const item = objectOf(image);
    if (!item || typeof item.name !== "string" || typeof item.mimeType !== "string" || typeof item.bytesBase64 !== "string") {
      return null;
    }
    coverImages.push({ name: item.name, mimeType: item.mimeType, bytesBase64: item.bytesBase64 });
  }
  return { ...fields, coverImages };
}
