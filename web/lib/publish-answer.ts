"use client";
// The publish answer travels with the user from the editor to the sync-log page: it may name
// platforms that started nothing, which the log has no entry to show for. Session storage holds
// it across the desktop's own scheme, where each navigation loads a new document.
export const PUBLISH_ANSWER_KEY = "marvento:publish-answer";

export function handOverPublishAnswer(message: string): void {
  try {
    if (message) window.sessionStorage.setItem(PUBLISH_ANSWER_KEY, message);
    else window.sessionStorage.removeItem(PUBLISH_ANSWER_KEY);
  } catch {
    // Without storage the page shows the log alone, as it would anyway.
  }
}

/** The answer handed over, once: a later visit of the page shows none. */
export function takePublishAnswer(): string | null {
  try {
    const message = window.sessionStorage.getItem(PUBLISH_ANSWER_KEY);
    if (message !== null) window.sessionStorage.removeItem(PUBLISH_ANSWER_KEY);
    return message || null;
  } catch {
    return null;
  }
}
