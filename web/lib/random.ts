// Random values for ids and names. crypto.randomUUID exists only in secure contexts (the
// desktop's app:// pages are one, a plain-http page on a LAN address is not), so each falls
// back to what the page has.

type CryptoLike = { randomUUID?: () => string; getRandomValues?: <T extends Uint32Array | Uint8Array>(a: T) => T };

function pageCrypto(): CryptoLike | undefined {
  return (globalThis as { crypto?: CryptoLike }).crypto;
}

function randomBytes(count: number): Uint8Array {
  const bytes = new Uint8Array(count);
  const crypto = pageCrypto();
  if (typeof crypto?.getRandomValues === "function") return crypto.getRandomValues(bytes);
  for (let i = 0; i < count; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  return bytes;
}

export function randomUuid(): string {
  const crypto = pageCrypto();
  if (typeof crypto?.randomUUID === "function") {
    try {
      return crypto.randomUUID();
    } catch {
      // Present but refused outside a secure context: build one below.
    }
  }
  const b = randomBytes(16);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const USERNAME_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

export function randomUsername(length = 6): string {
  const values = new Uint32Array(length);
  const crypto = pageCrypto();
  if (typeof crypto?.getRandomValues === "function") {
    crypto.getRandomValues(values);
  } else {
    for (let i = 0; i < length; i += 1) values[i] = Math.floor(Math.random() * 0x1_0000_0000);
  }
  return Array.from(values, (n) => USERNAME_ALPHABET[n % USERNAME_ALPHABET.length]).join("");
}
