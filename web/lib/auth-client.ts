"use client";
// The web service's sign-in client and the session hook every page uses.
import { createAuthClient } from "better-auth/react";
import { useRef } from "react";
import { authMode, serviceOrigin } from "./service-config";

export const authClient = authMode === "remote" && serviceOrigin ? createAuthClient({ baseURL: serviceOrigin }) : createAuthClient();

type SessionResult = ReturnType<typeof authClient.useSession>;
export type AuthSession = NonNullable<SessionResult["data"]>;

const SIGNED_OUT = {
  data: null,
  error: null,
  isPending: false,
  isRefetching: false,
  refetch: async () => {},
} as unknown as SessionResult;

export function useAuthSession(): SessionResult {
  const reported = useRef(false);
  try {
    return authClient.useSession();
  } catch (error) {
    if (!reported.current) {
      reported.current = true;
      console.error("Failed to initialize Better Auth session state.", error);
    }
    return SIGNED_OUT;
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Asks for the session up to `attempts` times, `delayMs` apart; the first session found, or null. */
export async function waitForSession(attempts = 8, delayMs = 250): Promise<AuthSession | null> {
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    if (attempt > 0) await sleep(delayMs);
    const result = await authClient.getSession();
    const session = result?.data ?? null;
    if (session?.user) return session as AuthSession;
  }
  return null;
}
