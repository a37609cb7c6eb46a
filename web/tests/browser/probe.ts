// The foundation's modules as a page loads them, for browser tests that run before any
// screen uses them: the sign-in client, the mirror request and the store.
import { authClient, waitForSession } from "@/lib/auth-client";
import { authBaseUrl, serviceOrigin } from "@/lib/service-config";
import {
  getPlatformMediaSnapshot,
  platformMediaRequest,
  setPlatformMediaUser,
} from "@/lib/platform-media-store";

declare global {
  interface Window {
    marventoProbe: Record<string, unknown>;
  }
}

window.marventoProbe = {
  authClient,
  waitForSession,
  authBaseUrl,
  serviceOrigin,
  platformMediaRequest,
  setPlatformMediaUser,
  getPlatformMediaSnapshot,
};
