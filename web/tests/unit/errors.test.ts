import { describe, expect, it } from "vitest";
import { authErrorFields, isUnreachable } from "@/lib/errors";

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

describe("authErrorFields", () => {
  it.each([
    [{ code: "USER_ALREADY_EXISTS", message: "该邮箱已注册，请换一个邮箱。", status: 422 }, ["email"]],
    [{ code: "INVALID_EMAIL", message: "邮箱格式不正确。", status: 400 }, ["email"]],
    [{ code: "PASSWORD_TOO_SHORT", message: "密码太短。", status: 400 }, ["password"]],
    [{ code: "INVALID_EMAIL_OR_PASSWORD", message: "邮箱或密码错误。", status: 401 }, ["email", "password"]],
    // About the service, not about what was typed.
    [{ code: "TOO_MANY_REQUESTS", message: "尝试次数过多，请稍后再试。", status: 429 }, []],
    [{ code: "FAILED_TO_CREATE_USER", message: "创建用户失败，请稍后再试。", status: 500 }, []],
    [{ code: "INVALID_ORIGIN", message: "请求来源不被允许。", status: 403 }, []],
    [{ code: "USER_ALREADY_EXISTS", message: "Failed to fetch", status: 0 }, []],
    [new TypeError("Failed to fetch"), []],
    [{ code: "toString", message: "x" }, []],
    [{ message: "邮箱或密码错误。" }, []],
    [null, []],
  ])("%j: %j", (failure, expected) => {
    expect(authErrorFields(failure)).toEqual(expected);
  });
});
