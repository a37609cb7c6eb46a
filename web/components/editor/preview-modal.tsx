"use client";
/* eslint-disable @next/next/no-img-element */
import { X } from "lucide-react";
import { Dialog } from "@/components/dialog";
import { cn } from "@/lib/cn";
import { sanitizeHtml, type EditorCoverImage } from "@/lib/editor-rules";
import type { CoverLayout } from "@/lib/types";

type Props = {
  open: boolean;
  onClose: () => void;
  title: string;
  category: string;
  tags: readonly string[];
  layout: CoverLayout;
  covers: readonly (EditorCoverImage | null)[];
  cleanedHtml: string;
};

// Typography for the article's own markup.
export const ARTICLE_CLASSES =
  "text-[15px] leading-7 text-slate-700 [&_p]:my-3 [&_h1]:mb-3 [&_h1]:mt-6 [&_h1]:text-2xl [&_h1]:font-bold [&_h1]:text-slate-900 [&_h2]:mb-2 [&_h2]:mt-5 [&_h2]:text-xl [&_h2]:font-bold [&_h2]:text-slate-900 [&_h3]:mb-2 [&_h3]:mt-4 [&_h3]:text-lg [&_h3]:font-semibold [&_h3]:text-slate-900 [&_ul]:my-3 [&_ul]:list-disc [&_ul]:pl-6 [&_ol]:my-3 [&_ol]:list-decimal [&_ol]:pl-6 [&_li]:my-1 [&_blockquote]:my-4 [&_blockquote]:border-l-4 [&_blockquote]:border-emerald-200 [&_blockquote]:bg-emerald-50/60 [&_blockquote]:px-4 [&_blockquote]:py-2 [&_blockquote]:text-slate-600 [&_img]:my-3 [&_img]:max-w-full [&_img]:rounded-xl [&_a]:text-[var(--primary)] [&_a]:underline";

export function PreviewModal({ open, onClose, title, category, tags, layout, covers, cleanedHtml }: Props) {
  const filled = covers.filter((cover): cover is EditorCoverImage => cover != null);
  const safeHtml = open ? sanitizeHtml(cleanedHtml) : "";

  return (
    <Dialog
      open={open}
      onClose={onClose}
      closeOnBackdrop
      labelledBy="article-preview-title"
      className="flex max-h-[88vh] w-full max-w-3xl flex-col overflow-hidden rounded-3xl bg-white shadow-2xl"
    >
      <header className="flex items-start justify-between border-b border-slate-100 px-6 py-4">
        <div>
          <p className="text-xs font-medium uppercase tracking-wider text-[var(--muted-foreground)]">实时预览</p>
          <h2 id="article-preview-title" className="mt-0.5 text-lg font-bold text-slate-900">
            文章预览
          </h2>
        </div>
        <button type="button" onClick={onClose} aria-label="关闭预览" className="rounded-full p-2 text-slate-400 hover:bg-slate-100 hover:text-slate-600">
          <X size={18} aria-hidden />
        </button>
      </header>
      <div className="overflow-y-auto px-8 py-6">
        <div className="flex flex-wrap gap-2">
          {category && <span className="rounded-full bg-emerald-50 px-3 py-1 text-xs font-medium text-[var(--primary)]">{category}</span>}
          {tags.length > 0 && <span className="rounded-full bg-slate-100 px-3 py-1 text-xs font-medium text-slate-600">{tags.join(" / ")}</span>}
        </div>
        <h1 className="mt-4 text-3xl font-bold leading-tight text-slate-900">{title.trim() ? title : "未填写标题"}</h1>
        {filled.length > 0 && (
          <div className={cn("mt-5 grid gap-3", layout === "triple" ? "grid-cols-3" : "max-w-xs grid-cols-1")}>
            {filled.slice(0, layout === "triple" ? 3 : 1).map((cover) => (
              <img
                key={cover.id}
                src={cover.previewUrl}
                alt={cover.name}
                className={cn("w-full rounded-2xl object-cover", layout === "triple" ? "aspect-[3/4]" : "aspect-[4/5]")}
              />
            ))}
          </div>
        )}
        {safeHtml ? (
          <div className={cn("mt-6", ARTICLE_CLASSES)} dangerouslySetInnerHTML={{ __html: safeHtml }} />
        ) : (
          <p className="mt-6 text-sm text-[var(--muted-foreground)]">正文预览为空，请先输入内容。</p>
        )}
      </div>
    </Dialog>
  );
}
