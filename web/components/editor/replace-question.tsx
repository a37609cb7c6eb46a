"use client";
import { CircleAlert } from "lucide-react";
import { Dialog } from "@/components/dialog";

export type ReplaceQuestion = {
  /** The title and plain-text length of what the editor holds now. */
  current: { title: string; length: number };
  /** The title the failed job's article brings. */
  incoming: string;
};

const shownTitle = (title: string) => (title.trim() ? `「${title.trim()}」` : "（未填写标题）");

/** Asks before a failed job's article takes the place of unsaved work; Escape keeps the work. */
export function ReplaceQuestionDialog({ question, onKeep, onReplace }: { question: ReplaceQuestion | null; onKeep: () => void; onReplace: () => void }) {
  return (
    <Dialog open={question !== null} onClose={onKeep} labelledBy="replace-question-title" className="w-full max-w-lg overflow-hidden rounded-3xl bg-white shadow-2xl">
      {question && (
        <>
          <div className="border-b border-slate-100 px-6 py-4">
            <p className="text-xs font-medium uppercase tracking-wider text-amber-600">继续编辑</p>
            <h2 id="replace-question-title" className="mt-0.5 text-lg font-bold text-slate-900">
              替换编辑器中的内容？
            </h2>
          </div>
          <div className="px-6 py-5">
            <div className="flex items-start gap-3 rounded-2xl border border-amber-200 bg-amber-50 px-4 py-3 text-sm leading-6 text-amber-900 wrap-anywhere">
              <CircleAlert size={18} className="mt-0.5 shrink-0" aria-hidden />
              <p data-testid="replace-question-text">
                编辑器中未发布的文章{shownTitle(question.current.title)}（{question.current.length} 字）将被失败记录中的{shownTitle(question.incoming)}替换，当前内容无法找回。
              </p>
            </div>
          </div>
          <div className="flex justify-end gap-2 border-t border-slate-100 px-6 py-4">
            <button type="button" onClick={onKeep} className="rounded-2xl border border-slate-200 px-4 py-2 text-sm font-medium text-slate-700 hover:bg-slate-50">
              保留当前内容
            </button>
            <button type="button" onClick={onReplace} className="rounded-2xl bg-amber-600 px-4 py-2 text-sm font-semibold text-white hover:bg-amber-700">
              替换
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
