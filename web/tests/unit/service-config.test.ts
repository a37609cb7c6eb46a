import { describe, expect, it } from "vitest";
import { resolveServiceConfig } from "@/lib/service-config";

describe("service origin and sign-in mode", () => {
  const cases = [
    { name: "the default wins", input: { defaultServiceOrigin: "https://app.example.com/path?q", authUrl: "https://auth.example.com" }, mode: "remote", origin: "https://app.example.com" },
    { name: "the auth URL decides when the default is missing", input: { authUrl: " https://auth.example.com:8443/api " }, mode: "remote", origin: "https://auth.example.com:8443" },
    { name: "an unparsable default is skipped", input: { defaultServiceOrigin: "not a url", authUrl: "https://auth.example.com" }, mode: "remote", origin: "https://auth.example.com" },
    { name: "localhost is skipped", input: { defaultServiceOrigin: "http://localhost:3000", authUrl: "https://auth.example.com" }, mode: "remote", origin: "https://auth.example.com" },
    { name: "127.0.0.1 is skipped", input: { defaultServiceOrigin: "http://127.0.0.1:8787" }, mode: "local", origin: null },
    { name: "[::1] is skipped", input: { defaultServiceOrigin: "http://[::1]:8787" }, mode: "local", origin: null },
    { name: "another loopback address serves remote mode", input: { defaultServiceOrigin: "http://127.0.0.2:8787" }, mode: "remote", origin: "http://127.0.0.2:8787" },
    { name: "blank candidates give local mode", input: { defaultServiceOrigin: "  ", authUrl: "" }, mode: "local", origin: null },
    { name: "mode local ignores a candidate", input: { defaultServiceOrigin: "https://app.example.com", authMode: " Same-Origin " }, mode: "local", origin: null },
    { name: "mode localhost means local", input: { defaultServiceOrigin: "https://app.example.com", authMode: "LOCALHOST" }, mode: "local", origin: null },
    { name: "mode hosted means remote", input: { defaultServiceOrigin: "https://app.example.com", authMode: "hosted" }, mode: "remote", origin: "https://app.example.com" },
    { name: "mode production means remote", input: { defaultServiceOrigin: "https://app.example.com", authMode: "production" }, mode: "remote", origin: "https://app.example.com" },
    { name: "an unknown mode follows the candidate", input: { defaultServiceOrigin: "https://app.example.com", authMode: "staging" }, mode: "remote", origin: "https://app.example.com" },
    // Remote without any origin to reach would have no sign-in address at all.
    { name: "remote without a candidate falls back to local", input: { authMode: "remote" }, mode: "local", origin: null },
  ];
  it.each(cases)("$name", ({ input, mode, origin }) => {
    const config = resolveServiceConfig(input);
    expect(config.authMode).toBe(mode);
    expect(config.serviceOrigin).toBe(origin);
    expect(config.authBaseUrl).toBe(origin ? `${origin}/api/auth` : "/api/auth");
  });
});
