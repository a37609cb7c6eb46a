"use client";
// The sign-in and sign-up screens of the web service.
import { ArrowRight, Lock, Mail, User } from "lucide-react";
import { useRouter, useSearchParams } from "next/navigation";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { authClient, useAuthSession, waitForSession } from "@/lib/auth-client";
import { cn } from "@/lib/cn";
import { getDesktopRuntimeDiagnostics, isDesktopApp, recordFrontendDiagnostic } from "@/lib/desktop-bridge";
import { failureMessage } from "@/lib/errors";
import { headingFont, textFont } from "@/lib/fonts";
import { refreshRoute, replaceRoute } from "@/lib/navigation";
import { resolveNextPath } from "@/lib/next-path";
import { randomUsername } from "@/lib/random";
import { authBaseUrl } from "@/lib/service-config";
import type { DesktopRuntimeDiagnostics } from "@/lib/types";

export type AuthMode = "login" | "register";

const TEXTS = {
  login: {
    title: "欢迎回来",
    description: "登录您的创作空间",
    submit: "登录",
    submitting: "登录中...",
    switchLead: "还没有账号？",
    switchLink: "立即注册",
    switchTarget: "/register",
  },
  register: {
    title: "创建账号",
    description: "开启您的创作空间",
    submit: "注册",
    submitting: "注册中...",
    switchLead: "已有账号？",
    switchLink: "立即登录",
    switchTarget: "/login",
  },
} as const;

type LastAction = { action: "sign-in" | "sign-up"; status: "submitting" | "success" | "error"; detail: string; timestamp: number };

function record(level: "info" | "warn" | "error", message: string, context: Record<string, unknown>) {
  return recordFrontendDiagnostic({ category: "auth-screen", level, message, context }).catch(() => {});
}

export function AuthScreen({ mode }: { mode: AuthMode }) {
  const texts = TEXTS[mode];
  const router = useRouter();
  const params = useSearchParams();
  const nextPath = resolveNextPath(params.get("next"));
  const debug = params.get("debug") === "1";
  const { data: session, isPending } = useAuthSession();

  const [email, setEmail] = useState("");
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [message, setMessage] = useState("");
  const [origin, setOrigin] = useState<string | null>(null);
  const [desktop, setDesktop] = useState(false);
  const [diagnosticsOpen, setDiagnosticsOpen] = useState(debug);
  const [runtime, setRuntime] = useState<DesktopRuntimeDiagnostics | null>(null);
  const [runtimeError, setRuntimeError] = useState("");
  const [lastAction, setLastAction] = useState<LastAction | null>(null);
  const submittingRef = useRef(false);

  useEffect(() => {
    setOrigin(window.location.origin);
    setDesktop(isDesktopApp());
  }, []);

  useEffect(() => {
    if (debug || message || desktop) setDiagnosticsOpen(true);
  }, [debug, message, desktop]);

  useEffect(() => {
    if (!isPending && session) replaceRoute(router, nextPath);
  }, [isPending, session, router, nextPath]);

  useEffect(() => {
    if (desktop) void record("info", "Opened auth screen.", { mode, authBaseUrl, nextPath });
  }, [desktop, mode, nextPath]);

  useEffect(() => {
    if (!desktop) return;
    let left = false;
    getDesktopRuntimeDiagnostics()
      .then((value) => {
        if (left) return;
        setRuntime(value);
        setRuntimeError("");
      })
      .catch((failure: unknown) => {
        if (left) return;
        const error = failureMessage(failure) || "无法读取桌面端诊断信息。";
        setRuntimeError(error);
        void record("warn", "Failed to load desktop runtime diagnostics.", { authBaseUrl, error });
      });
    return () => {
      left = true;
    };
  }, [desktop]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (submittingRef.current) return;
    const cleanEmail = email.trim().toLowerCase();
    const cleanName = name.trim();
    if (!cleanEmail || !password) {
      setMessage("请先填写完整的邮箱和密码。");
      return;
    }
    if (mode === "register" && password.length < 8) {
      setMessage("密码至少需要 8 位。");
      return;
    }
    submittingRef.current = true;
    setSubmitting(true);
    setMessage("");
    const action = mode === "register" ? "sign-up" : "sign-in";
    const requestUrl = `${authBaseUrl}/${action}/email`;
    setLastAction({ action, status: "submitting", detail: `POST ${requestUrl}`, timestamp: Date.now() });
    void record("info", "Submitting auth request.", { action, requestUrl, nextPath });
    try {
      const result =
        mode === "register"
          ? await authClient.signUp.email({ name: cleanName || randomUsername(), email: cleanEmail, password })
          : await authClient.signIn.email({ email: cleanEmail, password });
      if (result?.error) {
        const error = result.error as { message?: unknown };
        const shown =
          typeof error.message === "string" ? error.message : mode === "register" ? "注册失败，请稍后再试。" : "登录失败，请检查邮箱和密码。";
        console.error(mode === "register" ? "Marvento auth sign-up failed." : "Marvento auth sign-in failed.", { authBaseUrl, error: result.error });
        setLastAction({ action, status: "error", detail: shown, timestamp: Date.now() });
        void record("warn", mode === "register" ? "Auth request returned a handled sign-up error." : "Auth request returned a handled sign-in error.", {
          action,
          requestUrl,
          error: shown,
        });
        setMessage(shown);
        return;
      }
      setLastAction({ action, status: "success", detail: `Session accepted, redirecting to ${nextPath}.`, timestamp: Date.now() });
      void record("info", "Auth request succeeded.", { action, requestUrl, nextPath });
      const confirmed = await waitForSession(8, 250);
      if (!confirmed) {
        const text = "登录接口已成功，但桌面端暂时未确认会话，请稍后重试。";
        setMessage(text);
        setLastAction({ action, status: "error", detail: text, timestamp: Date.now() });
        void record("warn", "Auth request succeeded, but the desktop client could not confirm the session before redirect.", {
          action,
          requestUrl,
          nextPath,
        });
        return;
      }
      replaceRoute(router, nextPath);
      refreshRoute(router);
    } catch (thrown) {
      const shown = failureMessage(thrown) || (mode === "register" ? "注册失败，请稍后再试。" : "登录失败，请稍后再试。");
      console.error("Marvento auth request crashed.", { authBaseUrl, error: thrown });
      setLastAction({ action, status: "error", detail: shown, timestamp: Date.now() });
      void record("error", "Auth request crashed before completion.", { action, requestUrl, error: shown });
      setMessage(shown);
    } finally {
      submittingRef.current = false;
      setSubmitting(false);
    }
  }

  const invalid = message ? true : undefined;
  const sessionState = isPending ? "loading" : session ? "authenticated" : "anonymous";
  const showDiagnostics = desktop || debug || Boolean(message);
  const field =
    "w-full rounded-xl border border-[#2a3434]/10 bg-[#f8faf9] py-3 pl-11 pr-4 text-sm outline-none transition focus:border-[#006c51] focus:bg-white focus:ring-2 focus:ring-[#006c51]/15";

  return (
    <main className={cn(textFont, "relative flex min-h-screen items-center justify-center overflow-hidden bg-[#f8faf9] px-4 py-12 text-[#2a3434]")}>
      <div aria-hidden className="pointer-events-none absolute inset-0">
        <div className="absolute -left-32 -top-32 h-96 w-96 rounded-full bg-[#9ff5dc]/40 blur-3xl" />
        <div className="absolute -bottom-40 -right-32 h-[28rem] w-[28rem] rounded-full bg-[#c5e8ff]/40 blur-3xl" />
      </div>
      <div className="relative w-full max-w-[440px]">
        <section className="rounded-3xl bg-white p-8 shadow-xl shadow-[#2a3434]/5 ring-1 ring-[#2a3434]/5">
          <div className="flex items-center gap-2">
            <BrandLogo size={32} priority className="rounded-full" />
            <span className={cn(headingFont, "text-lg font-bold text-[#006c51]")}>Marvento</span>
          </div>
          <h1 className={cn(headingFont, "mt-6 text-3xl font-extrabold")}>{texts.title}</h1>
          <p className="mt-2 text-sm text-[#2a3434]/70">{texts.description}</p>

          <form className="mt-8 space-y-4" onSubmit={submit} noValidate>
            {mode === "register" && (
              <label className="block">
                <span className="text-sm font-medium">用户名（选填）</span>
                <span className="relative mt-1.5 block">
                  <User size={18} className="absolute left-4 top-1/2 -translate-y-1/2 text-[#2a3434]/40" aria-hidden />
                  <input type="text" value={name} onChange={(e) => setName(e.target.value)} placeholder="留空则自动生成" autoComplete="username" aria-invalid={invalid} className={field} />
                </span>
              </label>
            )}
            <label className="block">
              <span className="text-sm font-medium">邮箱地址</span>
              <span className="relative mt-1.5 block">
                <Mail size={18} className="absolute left-4 top-1/2 -translate-y-1/2 text-[#2a3434]/40" aria-hidden />
                <input type="email" value={email} onChange={(e) => setEmail(e.target.value)} placeholder="name@example.com" autoComplete="email" aria-invalid={invalid} className={field} />
              </span>
            </label>
            <label className="block">
              <span className="text-sm font-medium">密码</span>
              <span className="relative mt-1.5 block">
                <Lock size={18} className="absolute left-4 top-1/2 -translate-y-1/2 text-[#2a3434]/40" aria-hidden />
                <input
                  type="password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  placeholder="••••••••"
                  autoComplete={mode === "login" ? "current-password" : "new-password"}
                  aria-invalid={invalid}
                  className={field}
                />
              </span>
            </label>

            <div aria-live="polite" role={message ? "alert" : undefined} className="min-h-12">
              <p className={cn("rounded-xl px-4 py-3 text-sm", message ? "bg-red-50 text-red-800" : "invisible")}>{message || " "}</p>
            </div>

            <button
              type="submit"
              disabled={submitting || isPending}
              className="flex w-full items-center justify-center gap-2 rounded-full bg-[#006c51] px-6 py-3 text-sm font-semibold text-[#dfffef] transition hover:brightness-110 disabled:opacity-60"
            >
              {submitting ? texts.submitting : texts.submit}
              <ArrowRight size={18} aria-hidden />
            </button>
          </form>

          <p className="mt-6 text-center text-sm text-[#2a3434]/70">
            {texts.switchLead}{" "}
            <AppLink href={`${texts.switchTarget}?next=${encodeURIComponent(nextPath)}`} className="font-semibold text-[#006c51] hover:underline">
              {texts.switchLink}
            </AppLink>
          </p>
        </section>

        {showDiagnostics && (
          <section className="mt-4 rounded-2xl bg-white/80 p-4 text-xs ring-1 ring-[#2a3434]/5">
            <button type="button" onClick={() => setDiagnosticsOpen((open) => !open)} className="font-medium text-[#006c51]">
              {diagnosticsOpen ? "隐藏诊断信息" : "显示诊断信息"}
            </button>
            {diagnosticsOpen && (
              <dl className="mt-3 space-y-2 break-all">
                <Row caption="运行环境" value={desktop ? "Marvento Desktop App" : "Web Browser"} />
                <Row caption="Auth Base URL" value={authBaseUrl} />
                {origin && <Row caption="当前 Origin" value={origin} />}
                <Row caption="Session 状态" value={sessionState} />
                <Row caption="登录后跳转" value={nextPath} />
                {lastAction && (
                  <Row
                    caption="最近一次认证动作"
                    value={`${lastAction.action} · ${lastAction.status} · ${new Date(lastAction.timestamp).toLocaleTimeString("zh-CN", { hour12: false })}`}
                    detail={lastAction.detail}
                  />
                )}
                {runtime && (
                  <>
                    <Row caption="桌面构建模式" value={`${runtime.debug ? "debug" : "release"} · ${runtime.platform}`} />
                    <Row caption="桌面数据目录" value={runtime.appDataDir} />
                    <Row caption="桌面日志目录" value={runtime.appLogDir} />
                  </>
                )}
                {runtimeError && <Row caption="诊断读取失败" value={runtimeError} />}
              </dl>
            )}
          </section>
        )}
      </div>
    </main>
  );
}

function Row({ caption, value, detail }: { caption: string; value: string; detail?: string }) {
  return (
    <div>
      <dt className="text-[#2a3434]/50">{caption}</dt>
      <dd className="mt-0.5 font-medium text-[#2a3434]">{value}</dd>
      {detail && <dd className="mt-0.5 text-[#2a3434]/70">{detail}</dd>}
    </div>
  );
}
