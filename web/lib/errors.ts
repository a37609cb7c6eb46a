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
