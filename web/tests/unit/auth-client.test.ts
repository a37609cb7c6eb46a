import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeFetch } from "./helpers";

// The client keeps the fetch it found when it was made, so each test makes a new one.
async function freshWaitForSession() {
  vi.resetModules();
  return (await import("@/lib/auth-client")).waitForSession;
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("waitForSession", () => {
  it("asks 8 times, 250 ms apart, before giving up", async () => {
    vi.useFakeTimers();
    const { requests } = fakeFetch(() => ({ raw: "null" }));
    const waitForSession = await freshWaitForSession();
    const result = waitForSession();
    await vi.advanceTimersByTimeAsync(7 * 250 - 1);
    expect(requests).toHaveLength(7);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBeNull();
    expect(requests).toHaveLength(8);
    expect(new URL(requests[0].path, "http://page.invalid").pathname).toBe("/api/auth/get-session");
  });

  it("returns the first session found", async () => {
    const session = { user: { id: "u1", name: "Ada", email: "ada@example.com" }, session: { id: "s1" } };
    const { requests } = fakeFetch((_r, i) => ({ body: i === 0 ? null : session }));
    const waitForSession = await freshWaitForSession();
    await expect(waitForSession(5, 1)).resolves.toMatchObject({ user: session.user });
    expect(requests).toHaveLength(2);
  });
});
