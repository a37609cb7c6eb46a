// The connected-accounts page's rules: search, status badges, avatars and platform links.
import { getPlatformMeta } from "./platform-catalog";
import type { ConnectedAccount } from "./types";

export function filterAccounts(accounts: readonly ConnectedAccount[], search: string): ConnectedAccount[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...accounts];
  return accounts.filter((account) =>
    [account.platform, getPlatformMeta(account.platformKey).label, account.displayName, account.status, account.statusMessage]
      .join(" ")
      .toLowerCase()
      .includes(needle),
  );
}

export function platformCount(accounts: readonly ConnectedAccount[]): number {
  return new Set(accounts.map((account) => account.platformKey)).size;
}

export type BadgeTone = "green" | "amber" | "mint" | "red";

export function accountStatusBadge(status: string): { text: string; tone: BadgeTone } {
  switch (status) {
    case "connected":
      return { text: "已连接", tone: "green" };
    case "verification_required":
      return { text: "需验证", tone: "amber" };
    case "checking":
      return { text: "校验中", tone: "mint" };
    case "expired":
      return { text: "已失效", tone: "red" };
    default:
      return { text: status, tone: "red" };
  }
}

/** The first two characters of a name without white space, upper-cased; empty when none are left. */
export function nameInitials(name: string): string {
  return (name ?? "").replace(/\s+/g, "").slice(0, 2).toUpperCase();
}

/** An address that may be a link on the page: http and https only. */
export function webLink(url: string | null | undefined): string | null {
  const text = (url ?? "").trim();
  if (!text) return null;
  try {
    const parsed = new URL(text);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}
