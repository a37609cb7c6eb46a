"use client";
import { X } from "lucide-react";
import { TAG_SUGGESTIONS } from "@/lib/editor-rules";

type Props = {
  tags: readonly string[];
  input: string;
  onInput: (text: string) => void;
  onAdd: (text: string) => void;
  onRemove: (tag: string) => void;
};

export function TagSection({ tags, input, onInput, onAdd, onRemove }: Props) {
  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm">
      <h2 className="text-sm font-semibold text-slate-900">标签</h2>
      <div className="mt-3 flex flex-wrap items-center gap-2 rounded-2xl border border-slate-200 bg-slate-50 p-2">
        {tags.map((tag) => (
          <span key={tag} className="inline-flex items-center gap-1 rounded-full bg-emerald-50 px-2.5 py-1 text-xs font-medium text-[var(--primary)]">
            {tag}
            <button type="button" onClick={() => onRemove(tag)} aria-label={`删除标签 ${tag}`} className="rounded-full text-emerald-700/60 hover:text-rose-600">
              <X size={12} aria-hidden />
            </button>
          </span>
        ))}
        <input
          value={input}
          onChange={(event) => onInput(event.target.value)}
          onKeyDown={(event) => {
            // While an input method composes, Enter confirms the composition, not a tag.
            if (event.nativeEvent.isComposing || event.keyCode === 229) return;
            if (event.key === "Enter" || event.key === ",") {
              event.preventDefault();
              onAdd(input);
            }
          }}
          placeholder="输入标签后回车"
          aria-label="标签"
          className="min-w-[8rem] flex-1 bg-transparent px-1.5 py-1 text-sm outline-none placeholder:text-slate-400"
        />
      </div>
      <div className="mt-3 flex flex-wrap gap-1.5">
        {TAG_SUGGESTIONS.map((word) => (
          <button
            key={word}
            type="button"
            onClick={() => onAdd(word)}
            className="rounded-full border border-slate-200 px-2.5 py-1 text-xs text-slate-600 hover:border-emerald-300 hover:text-[var(--primary)]"
          >
            + {word}
          </button>
        ))}
      </div>
    </section>
  );
}
