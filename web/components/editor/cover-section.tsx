"use client";
/* eslint-disable @next/next/no-img-element */
import { Plus, X } from "lucide-react";
import { cn } from "@/lib/cn";
import type { EditorCoverImage } from "@/lib/editor-rules";
import type { CoverLayout } from "@/lib/types";

type Props = {
  layout: CoverLayout;
  covers: readonly (EditorCoverImage | null)[];
  onLayout: (layout: CoverLayout) => void;
  onChoose: (slot: number, file: File) => void;
  onRemove: (slot: number) => void;
};

const LAYOUTS: { value: CoverLayout; label: string }[] = [
  { value: "single", label: "单图" },
  { value: "triple", label: "三图" },
];

export function CoverSection({ layout, covers, onLayout, onChoose, onRemove }: Props) {
  const triple = layout === "triple";
  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm">
      <div className="flex items-center justify-between gap-3">
        <h2 className="text-sm font-semibold text-slate-900">图片封面上传</h2>
        <div role="radiogroup" aria-label="封面布局" className="inline-flex rounded-full bg-slate-100 p-1 text-xs font-medium">
          {LAYOUTS.map((option) => (
            <button
              key={option.value}
              type="button"
              role="radio"
              aria-checked={layout === option.value}
              onClick={() => onLayout(option.value)}
              className={cn(
                "rounded-full px-3 py-1 transition",
                layout === option.value ? "bg-white text-[var(--primary)] shadow-sm" : "text-slate-500 hover:text-slate-700",
              )}
            >
              {option.label}
            </button>
          ))}
        </div>
      </div>
      <div className={cn("mt-4 grid gap-3", triple ? "grid-cols-3" : "mx-auto max-w-[12rem] grid-cols-1")}>
        {covers.map((cover, slot) => (
          <CoverSlot
            key={slot}
            label={triple ? `封面 ${slot + 1}` : "上传封面"}
            aspect={triple ? "aspect-[3/4]" : "aspect-[4/5]"}
            cover={cover}
            onChoose={(file) => onChoose(slot, file)}
            onRemove={() => onRemove(slot)}
          />
        ))}
      </div>
    </section>
  );
}

function CoverSlot({
  label,
  aspect,
  cover,
  onChoose,
  onRemove,
}: {
  label: string;
  aspect: string;
  cover: EditorCoverImage | null;
  onChoose: (file: File) => void;
  onRemove: () => void;
}) {
  return (
    <div className={cn("group relative overflow-hidden rounded-2xl border border-dashed border-slate-300 bg-slate-50", aspect)}>
      <label className="absolute inset-0 flex cursor-pointer flex-col items-center justify-center gap-1.5 text-xs text-slate-500 hover:bg-slate-100">
        {cover ? (
          <>
            <img src={cover.previewUrl} alt={cover.name} className="absolute inset-0 h-full w-full object-cover" />
            <span className="absolute inset-x-0 bottom-0 truncate bg-slate-900/60 px-2 py-1 text-[11px] text-white">{cover.name}</span>
          </>
        ) : (
          <>
            <Plus size={20} aria-hidden />
            <span>{label}</span>
          </>
        )}
        <input
          type="file"
          accept=".jpg,.png"
          aria-label={label}
          className="sr-only"
          onChange={(event) => {
            const file = event.target.files?.[0];
            // Cleared at once, so that choosing the same file again fires a change.
            event.target.value = "";
            if (file) onChoose(file);
          }}
        />
      </label>
      {cover && (
        <button
          type="button"
          onClick={onRemove}
          aria-label={`移除${label}`}
          className="absolute right-1.5 top-1.5 rounded-full bg-white/90 p-1 text-slate-600 shadow hover:text-rose-600"
        >
          <X size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}
