// A failed IPC command rejects with its error text as a plain string; everything else fails
// with an error object. Both count as the failure's message.
export function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure === "object" && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return "";
}

export const SERVICE_UNREACHABLE = "无法连接到 Marvento 服务，请检查网络后重试。";

// What the browser's fetch says when no answer came at all (chromium, firefox, webkit, node).
const NO_ANSWER = /failed to fetch|networkerror|load failed|network request failed|fetch failed/i;

/** Whether a request failed without reaching the service, so its text is the browser's own. */
export function isUnreachable(failure: unknown): boolean {
  if (failure && typeof failure === "object" && "status" in failure && (failure as { status: unknown }).status === 0) return true;
  return NO_ANSWER.test(failureMessage(failure));
}

export type AuthField = "email" | "password";

// The fields that an answer of the web service is about, by its error code. An answer about the
// service itself (a refused origin, too many attempts, a failure on its side) is about none.
const FIELDS_BY_CODE: Record<string, readonly AuthField[]> = {
  INVALID_EMAIL: ["email"],
  USER_ALREADY_EXISTS: ["email"],
  USER_ALREADY_EXISTS_USE_ANOTHER_EMAIL: ["email"],
  USER_NOT_FOUND: ["email"],
  EMAIL_NOT_VERIFIED: ["email"],
  PASSWORD_TOO_SHORT: ["password"],
  PASSWORD_TOO_LONG: ["password"],
  INVALID_PASSWORD: ["password"],
  INVALID_EMAIL_OR_PASSWORD: ["email", "password"],
};

/** Which sign-in fields a failed request is about; none when no answer came. */
export function authErrorFields(failure: unknown): readonly AuthField[] {
  if (isUnreachable(failure) || !failure || typeof failure !== "object" || !("code" in failure)) return [];
  const code = (failure as { code: unknown }).code;
  return typeof code === "string" && Object.hasOwn(FIELDS_BY_CODE, code) ? FIELDS_BY_CODE[code] : [];
}
