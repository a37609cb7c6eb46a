import { act, cleanup, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { Dialog } from "@/components/dialog";

// The dialog opened by `open`; `dropFocus` lets the opener lose focus before the dialog mounts,
// as a menu item does that closes with its menu.
function Page({ dropFocus }: { dropFocus: boolean }) {
  const [open, setOpen] = useState(false);
  const fallback = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button ref={fallback}>fallback</button>
      <button
        onClick={(event) => {
          if (dropFocus) event.currentTarget.blur();
          setOpen(true);
        }}
      >
        open
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} label="详情" returnFocusTo={fallback}>
        <button onClick={() => setOpen(false)}>close</button>
      </Dialog>
    </>
  );
}

afterEach(cleanup);

describe("the dialog gives focus back as it closes", () => {
  it.each([
    { dropFocus: false, back: "open" },
    { dropFocus: true, back: "fallback" },
  ])("to its opener, or where it was told when the opener had already lost focus ($back)", async ({ dropFocus, back }) => {
    render(<Page dropFocus={dropFocus} />);
    const opener = screen.getByRole("button", { name: "open" });
    opener.focus();
    await act(async () => opener.click());
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
    await act(async () => screen.getByRole("button", { name: "close" }).click());
    expect(document.activeElement).toBe(screen.getByRole("button", { name: back }));
  });
});
