import { describe, expect, it } from "vitest";
import { isUnreachable } from "@/lib/errors";

describe("isUnreachable", () => {
  it.each([
    [new TypeError("Failed to fetch"), true],
    [{ message: "NetworkError when attempting to fetch resource.", status: 0 }, true],
    [{ status: 0, statusText: "" }, true],
    [new TypeError("Load failed"), true],
    ["fetch failed", true],
    [{ message: "邮箱或密码错误。", status: 401 }, false],
    [{ message: "Too many requests", status: 429 }, false],
    [null, false],
  ])("%j: %s", (failure, expected) => {
    expect(isUnreachable(failure)).toBe(expected);
  });
});
