import { describe, expect, it } from "vitest";
import { accountStatusBadge, filterAccounts, nameInitials, platformCount, webLink } from "@/lib/accounts-rules";
import type { ConnectedAccount } from "@/lib/types";
import { account } from "../support/fixtures.js";

const acct = (overrides: Partial<ConnectedAccount>) => account(overrides) as ConnectedAccount;

describe("account search", () => {
  const accounts = [
    acct({ id: "z", platform: "Zhihu", platformKey: "zhihu", displayName: "知乎作者", status: "connected", statusMessage: "正常" }),
    acct({ id: "t", platform: "Toutiao", platformKey: "toutiao", displayName: "Writer", status: "expired", statusMessage: "登录已过期" }),
    acct({ id: "b", platform: "Baijiahao", platformKey: "baijiahao", displayName: "百家", status: "connected", statusMessage: "" }),
  ];
  it.each([
    { search: "", ids: ["z", "t", "b"] },
    { search: "  ", ids: ["z", "t", "b"] },
    { search: "expired", ids: ["t"] },
    { search: "已失效", ids: [] },
    { search: "知乎", ids: ["z"] },
    { search: " WRITER ", ids: ["t"] },
    { search: "baijiahao", ids: ["b"] },
  ])("'$search'", ({ search, ids }) => {
    const shown = filterAccounts(accounts, search);
    expect(shown.map((a) => a.id)).toEqual(ids);
  });

  it("counts the platforms of the shown accounts", () => {
    expect(platformCount([accounts[0], acct({ id: "z2" }), accounts[1]])).toBe(2);
    expect(platformCount([])).toBe(0);
  });
});

describe("status badges", () => {
  it.each([
    { status: "connected", text: "已连接", tone: "green" },
    { status: "verification_required", text: "需验证", tone: "amber" },
    { status: "checking", text: "校验中", tone: "mint" },
    { status: "expired", text: "已失效", tone: "red" },
    { status: "banned", text: "banned", tone: "red" },
  ])("$status", ({ status, text, tone }) => {
    expect(accountStatusBadge(status)).toEqual({ text, tone });
  });
});

describe("avatars and links", () => {
  it.each([
    { name: "ab cd", initials: "AB" },
    { name: " 知 乎作者", initials: "知乎" },
    { name: "   ", initials: "" },
    { name: "x", initials: "X" },
  ])("initials of '$name'", ({ name, initials }) => {
    expect(nameInitials(name)).toBe(initials);
  });

  it.each([
    { url: "https://www.zhihu.com/signin", link: "https://www.zhihu.com/signin" },
    { url: " http://mp.toutiao.com/ ", link: "http://mp.toutiao.com/" },
    { url: "javascript:alert(1)", link: null },
    { url: "JavaScript:alert(1)", link: null },
    { url: "data:text/html,x", link: null },
    { url: "file:///etc/passwd", link: null },
    { url: "/relative", link: null },
    { url: "", link: null },
  ])("$url", ({ url, link }) => {
    expect(webLink(url)).toBe(link);
  });
});
