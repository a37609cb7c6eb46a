import { vi } from "vitest";
import { installDesktopBridgeStandIn } from "../support/desktop-bridge-stand-in.js";

export type StandIn = ReturnType<typeof installDesktopBridgeStandIn> & {
  calls: { command: string; args: Record<string, unknown> }[];
  state: { activeUser: string | null; diagnostics: { level: string; message: string; context: Record<string, unknown> }[] };
};

export function installDesktop(config: Record<string, unknown> = {}): StandIn {
  return installDesktopBridgeStandIn(window, config) as StandIn;
}

export function removeDesktop() {
  const w = window as unknown as Record<string, unknown>;
  delete w.__MARVENTO_INTERNALS__;
  delete w.__MARVENTO__;
  delete w.__MARVENTO_STAND_IN__;
}

export type MirrorRequest = { path: string; method: string; body: unknown; init: RequestInit };
type Reply = { status?: number; body?: unknown; raw?: string } | "network-error" | Promise<Reply>;

/** A fetch that records each request and answers with what `reply` gives for it. */
export function fakeFetch(reply: (request: MirrorRequest, index: number) => Reply) {
  const requests: MirrorRequest[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const request: MirrorRequest = {
      path: String(input),
      method: init.method ?? "GET",
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
      init,
    };
    requests.push(request);
    const answer = await reply(request, requests.length - 1);
    if (answer === "network-error") throw new TypeError("Failed to fetch");
    const text = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
    return new Response(text, { status: answer.status ?? 200 });
  });
  vi.stubGlobal("fetch", fn);
  return { fn, requests };
}

/** Lets pending promise callbacks run (fake timers do not advance for this). */
export async function settle(rounds = 5) {
  for (let i = 0; i < rounds; i += 1) {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((resolve) => setTimeout(resolve, 0));
  }
}
