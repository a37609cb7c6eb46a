"use client";
import { AnimatePresence, motion } from "motion/react";
import { CircleAlert, X } from "lucide-react";

export type EditorToast = { id: number; message: string };

export function EditorToastView({ toast, onClose }: { toast: EditorToast | null; onClose: () => void }) {
  return (
    <div className="pointer-events-none fixed inset-x-0 top-5 z-50 flex justify-center px-4">
      <AnimatePresence>
        {toast && (
          <motion.div
            key={toast.id}
            role="alert"
            aria-live="assertive"
            initial={{ opacity: 0, y: -24 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -24 }}
            transition={{ duration: 0.22 }}
            className="pointer-events-auto flex max-w-lg items-center gap-3 rounded-2xl border border-rose-200 bg-white px-4 py-3 text-sm text-slate-800 shadow-lg shadow-rose-900/10"
          >
            <CircleAlert size={18} className="shrink-0 text-rose-500" aria-hidden />
            <span>{toast.message}</span>
            <button type="button" onClick={onClose} aria-label="关闭提示" className="rounded-full p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-600">
              <X size={14} aria-hidden />
            </button>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
