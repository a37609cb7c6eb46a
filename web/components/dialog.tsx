"use client";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { cn } from "@/lib/cn";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => el.getClientRects().length > 0);
}

type Props = {
  open: boolean;
  /** Escape (and the backdrop, when `closeOnBackdrop`) asks for this; without it nothing closes the dialog from outside. */
  onClose?: () => void;
  closeOnBackdrop?: boolean;
  labelledBy?: string;
  label?: string;
  /** Where focus goes back to when the opener itself is gone by then (a menu item that closed). */
  returnFocusTo?: RefObject<HTMLElement | null>;
  backdropClassName?: string;
  className?: string;
  children: ReactNode;
};

/**
 * The one modal dialog of the pages. It sits on the document body, so no ancestor with a
 * transform or a backdrop filter becomes the containing block of its fixed overlay; it takes
 * focus, keeps Tab inside, closes on Escape and gives focus back when it closes.
 */
export function Dialog({ open, onClose, closeOnBackdrop = false, labelledBy, label, returnFocusTo, backdropClassName, className, children }: Props) {
  const [mounted, setMounted] = useState(false);
  const panelRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => setMounted(true), []);

  useEffect(() => {
    if (!open || !mounted) return;
    // A menu item that opened the dialog may be gone before this runs (a slow machine): focus then
    // sits on the body, which is no opener to give it back to.
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    const panel = panelRef.current;
    if (panel && !panel.contains(document.activeElement)) (focusables(panel)[0] ?? panel).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      const current = panelRef.current;
      if (!current) return;
      if (event.key === "Escape") {
        if (!onCloseRef.current) return;
        event.preventDefault();
        event.stopPropagation();
        onCloseRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusables(current);
      if (items.length === 0) {
        event.preventDefault();
        current.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (event.shiftKey && (active === first || active === current || !current.contains(active))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !current.contains(active))) {
        event.preventDefault();
        first.focus();
      }
    };
    // Focus that lands behind the dialog (a click on the page under a toast, a script) is taken back.
    const onFocusIn = (event: FocusEvent) => {
      const current = panelRef.current;
      if (current && event.target instanceof Node && !current.contains(event.target)) (focusables(current)[0] ?? current).focus();
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      const target = opener?.isConnected ? opener : returnFocusTo?.current;
      target?.focus();
    };
  }, [open, mounted, returnFocusTo]);

  if (!mounted) return null;
  return createPortal(
    <AnimatePresence>
      {open && (
        <motion.div
          className={cn("fixed inset-0 z-50 flex items-center justify-center bg-slate-900/50 p-6", backdropClassName)}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          onClick={closeOnBackdrop ? () => onCloseRef.current?.() : undefined}
        >
          <motion.div
            ref={panelRef}
            role="dialog"
            aria-modal="true"
            aria-labelledby={labelledBy}
            aria-label={labelledBy ? undefined : label}
            tabIndex={-1}
            initial={{ opacity: 0, scale: 0.95 }}
            animate={{ opacity: 1, scale: 1 }}
            exit={{ opacity: 0, scale: 0.95 }}
            transition={{ duration: 0.18 }}
            onClick={(event) => event.stopPropagation()}
            className={cn("outline-none", className)}
          >
            {children}
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>,
    document.body,
  );
}
