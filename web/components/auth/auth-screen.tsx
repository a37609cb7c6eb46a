"use client";
// The sign-in and sign-up screens of the web service, with the diagnostics panel that helps
// when the desktop cannot confirm a session.
import { ArrowRight, Lock, Mail, User } from "lucide-react";
import { useRouter, useSearchParams } from "next/navigation";
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { authClient, useAuthSession, waitForSession } from "@/lib/auth-client";
import { authBaseUrl } from "@/lib/service-config";
import { cn } from "@/lib/cn";
import { getDesktopRuntimeDiagnostics, isDesktopApp, recordFrontendDiagnostic } from "@/lib/desktop-bridge";
import { authErrorFields, failureMessage, isUnreachable, SERVICE_UNREACHABLE, type AuthField } from "@/lib/errors";
import type { FontClasses } from "@/lib/fonts";
import { refreshRoute, replaceRoute } from "@/lib/navigation";
import { randomUsername } from "@/lib/random";
import { resolveNextPath } from "@/lib/routes";
import type { DesktopRuntimeDiagnostics, FrontendDiagnosticPayload } from "@/lib/types";

export type AuthMode = "login" | "register";
type AuthAction = "sign-in" | "sign-up";
type LastAuthAction = { action: AuthAction; status: "submitting" | "success" | "error"; detail: string; timestamp: number };

const TEXTS = {
  login: {
    title: "欢迎回来",
    description: "登录您的创作空间",
    submit: "登录",
    submitting: "登录中...",
    switchLead: "还没有账号？",
    switchLink: "立即注册",
    switchPath: "/register",
  },
  register: {
    title: "创建账号",
    description: "开启您的创作空间",
    submit: "注册",
    submitting: "注册中...",
    switchLead: "已有账号？",
    switchLink: "立即登录",
    switchPath: "/login",
  },
} as const;

const DESKTOP_ENVIRONMENT_LABEL = "Marvento Desktop App";
const UNCONFIRMED_SESSION = "登录接口已成功，但桌面端暂时未确认会话，请稍后重试。";

function record(level: FrontendDiagnosticPayload["level"], message: string, context: Record<string, unknown>) {
  recordFrontendDiagnostic({ category: "auth-screen", level, message, context }).catch(() => {});
}

function errorText(error: unknown): string {
  if (isUnreachable(error)) return SERVICE_UNREACHABLE;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return "";
}

function formatTime(timestamp: number): string {
  return new Date(timestamp).toLocaleTimeString("zh-CN", { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });
}

/** `fonts` comes from the server page, so that every subset of both families is in its stylesheet. */
export function AuthScreen({ mode, fonts }: { mode: AuthMode; fonts: FontClasses }) {
  const { heading: headingFont, text: textFont } = fonts;
  const texts = TEXTS[mode];
  const router = useRouter();
  const searchParams = useSearchParams();
  const nextPath = resolveNextPath(searchParams.get("next"));
  const debug = searchParams.get("debug") === "1";
  const { data: session, isPending } = useAuthSession();

  const [submitting, setSubmitting] = useState(false);
  const [errorMessage, setErrorMessage] = useState("");
  // Only the fields the message is about are marked; a message about the service marks none.
  const [errorFields, setErrorFields] = useState<readonly AuthField[]>([]);
  const showMessage = (message: string, fields: readonly AuthField[] = []) => {
    setErrorMessage(message);
    setErrorFields(fields);
  };
  const [currentOrigin, setCurrentOrigin] = useState<string | null>(null);
  const [desktop, setDesktop] = useState(false);
  const [diagnosticsOpen, setDiagnosticsOpen] = useState(debug);
  const [runtime, setRuntime] = useState<DesktopRuntimeDiagnostics | null>(null);
  const [runtimeError, setRuntimeError] = useState("");
  const [lastAuthAction, setLastAuthAction] = useState<LastAuthAction | null>(null);
  const submittingRef = useRef(false);
  const ids = useId();

  useEffect(() => {
    setCurrentOrigin(window.location.origin);
    setDesktop(isDesktopApp());
  }, []);

  useEffect(() => {
    if (debug || errorMessage || desktop) setDiagnosticsOpen(true);
  }, [debug, errorMessage, desktop]);

  // A signed-in visitor does not stay on the screen.
  useEffect(() => {
    if (!isPending && session) replaceRoute(router, nextPath);
  }, [isPending, session, router, nextPath]);

  useEffect(() => {
    if (desktop) record("info", "Opened auth screen.", { mode, authBaseUrl, nextPath });
  }, [desktop, mode, nextPath]);

  useEffect(() => {
    if (!desktop) return;
    let left = false;
    getDesktopRuntimeDiagnostics().then(
      (value) => {
        if (left) return;
        setRuntime(value);
        setRuntimeError("");
      },
      (failure) => {
        if (left) return;
        const message = failureMessage(failure) || "无法读取桌面端诊断信息。";
        setRuntimeError(message);
        record("warn", "Failed to load desktop runtime diagnostics.", { authBaseUrl, error: message });
      },
    );
    return () => {
      left = true;
    };
  }, [desktop]);

  // The fields keep what is typed themselves: a controlled field that re-renders before React has
  // taken in a keystroke (a busy machine, right after the screen appears) puts the old text back.
  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (submittingRef.current) return;
    const fields = new FormData(event.currentTarget);
    const field = (key: string) => String(fields.get(key) ?? "");
    const cleanEmail = field("email").trim().toLowerCase();
    const cleanName = field("username").trim();
    const password = field("password");
    if (!cleanEmail || !password) {
      showMessage("请先填写完整的邮箱和密码。", [...(cleanEmail ? [] : ["email" as const]), ...(password ? [] : ["password" as const])]);
      return;
    }
    if (mode === "register" && password.length < 8) {
      showMessage("密码至少需要 8 位。", ["password"]);
      return;
    }

    submittingRef.current = true;
    setSubmitting(true);
    showMessage("");
    const action: AuthAction = mode === "register" ? "sign-up" : "sign-in";
    const requestUrl = `${authBaseUrl}/${action}/email`;
    setLastAuthAction({ action, status: "submitting", detail: `POST ${requestUrl}`, timestamp: Date.now() });
    record("info", "Submitting auth request.", { action, requestUrl, nextPath });

    try {
      const result =
        mode === "register"
          ? await authClient.signUp.email({ name: cleanName || randomUsername(), email: cleanEmail, password })
          : await authClient.signIn.email({ email: cleanEmail, password });
      if (result?.error) {
        const message =
          errorText(result.error) || (mode === "register" ? "注册失败，请稍后再试。" : "登录失败，请检查邮箱和密码。");
        console.warn(mode === "register" ? "Marvento auth sign-up failed." : "Marvento auth sign-in failed.", {
          authBaseUrl,
          error: result.error,
        });
        setLastAuthAction({ action, status: "error", detail: message, timestamp: Date.now() });
        record(
          "warn",
          mode === "register" ? "Auth request returned a handled sign-up error." : "Auth request returned a handled sign-in error.",
          { action, requestUrl, error: message },
        );
        showMessage(message, authErrorFields(result.error));
        return;
      }

      setLastAuthAction({ action, status: "success", detail: `Session accepted, redirecting to ${nextPath}.`, timestamp: Date.now() });
      record("info", "Auth request succeeded.", { action, requestUrl, nextPath });

      const confirmed = await waitForSession(8, 250);
      if (!confirmed) {
        showMessage(UNCONFIRMED_SESSION);
        setLastAuthAction({ action, status: "error", detail: UNCONFIRMED_SESSION, timestamp: Date.now() });
        record("warn", "Auth request succeeded, but the desktop client could not confirm the session before redirect.", {
          action,
          requestUrl,
          nextPath,
        });
        return;
      }
      replaceRoute(router, nextPath);
      refreshRoute(router);
    } catch (thrown) {
      const message = errorText(thrown) || (mode === "register" ? "注册失败，请稍后再试。" : "登录失败，请稍后再试。");
      console.error("Marvento auth request crashed.", { authBaseUrl, error: thrown });
      setLastAuthAction({ action, status: "error", detail: message, timestamp: Date.now() });
      record("error", "Auth request crashed before completion.", { action, requestUrl, error: message });
      showMessage(message, authErrorFields(thrown));
    } finally {
      submittingRef.current = false;
      setSubmitting(false);
    }
  }

  const hasMessage = errorMessage !== "";
  const sessionState = isPending ? "loading" : session ? "authenticated" : "anonymous";
  const showDiagnostics = desktop || debug || hasMessage;

  return (
    <main className={cn(textFont, "relative isolate flex min-h-screen items-center justify-center overflow-hidden bg-[#f8faf9] px-4 py-12 text-[#2a3434]")}>
      <div aria-hidden className="pointer-events-none absolute inset-0 -z-10">
        <div className="absolute -left-32 -top-32 h-[28rem] w-[28rem] rounded-full bg-[#c9f5e4]/70 blur-3xl" />
        <div className="absolute -bottom-40 -right-24 h-[30rem] w-[30rem] rounded-full bg-[#d9ece6]/80 blur-3xl" />
      </div>

      <div className="w-full max-w-[440px]">
        <section className="rounded-3xl bg-white px-8 py-10 shadow-[0_24px_60px_-28px_rgba(0,108,81,0.25)] ring-1 ring-[#2a3434]/5">
          <div className="flex items-center gap-2.5">
            <BrandLogo size={32} priority className="rounded-full" />
            <span className={cn(headingFont, "text-lg font-bold text-[#006c51]")}>Marvento</span>
          </div>
          <h1 className={cn(headingFont, "mt-8 text-3xl font-extrabold tracking-tight")}>{texts.title}</h1>
          <p className="mt-2 text-sm text-[#566262]">{texts.description}</p>

          <form className="mt-8 space-y-5" onSubmit={submit} noValidate>
            {mode === "register" && (
              <Field id={`${ids}-name`} label="用户名（选填）" icon={<User size={18} aria-hidden />}>
                <input
                  id={`${ids}-name`}
                  type="text"
                  name="username"
                  placeholder="留空则自动生成"
                  autoComplete="username"
                  className={INPUT_CLASS}
                />
              </Field>
            )}
            <Field id={`${ids}-email`} label="邮箱地址" icon={<Mail size={18} aria-hidden />}>
              <input
                id={`${ids}-email`}
                type="email"
                name="email"
                placeholder="name@example.com"
                autoComplete="email"
                aria-invalid={errorFields.includes("email")}
                className={INPUT_CLASS}
              />
            </Field>
            <Field id={`${ids}-password`} label="密码" icon={<Lock size={18} aria-hidden />}>
              <input
                id={`${ids}-password`}
                type="password"
                name="password"
                placeholder="••••••••"
                autoComplete={mode === "login" ? "current-password" : "new-password"}
                aria-invalid={errorFields.includes("password")}
                className={INPUT_CLASS}
              />
            </Field>

            <div aria-live="polite" role={hasMessage ? "alert" : undefined} className="min-h-12">
              <p
                className={cn(
                  "rounded-xl bg-red-50 px-4 py-3 text-sm text-red-800 ring-1 ring-red-100",
                  !hasMessage && "invisible",
                )}
              >
                {errorMessage}
              </p>
            </div>

            <button
              type="submit"
              disabled={submitting || isPending}
              className={cn(
                headingFont,
                "flex w-full items-center justify-center gap-2 rounded-full bg-[#006c51] px-6 py-3.5 text-base font-bold text-[#dfffef] shadow-lg shadow-[#006c51]/20 transition hover:bg-[#005c45] disabled:cursor-not-allowed disabled:opacity-60",
              )}
            >
              {submitting ? texts.submitting : texts.submit}
              <ArrowRight size={18} aria-hidden />
            </button>
          </form>

          <p className="mt-6 text-center text-sm text-[#566262]">
            {texts.switchLead}{" "}
            <AppLink href={`${texts.switchPath}?next=${encodeURIComponent(nextPath)}`} className="font-semibold text-[#006c51] hover:underline">
              {texts.switchLink}
            </AppLink>
          </p>
        </section>

        {showDiagnostics && (
          <section className="mt-4 rounded-2xl bg-white/80 px-6 py-4 text-xs ring-1 ring-[#2a3434]/5">
            <button
              type="button"
              onClick={() => setDiagnosticsOpen((open) => !open)}
              aria-expanded={diagnosticsOpen}
              className="font-semibold text-[#006c51] hover:underline"
            >
              {diagnosticsOpen ? "隐藏诊断信息" : "显示诊断信息"}
            </button>
            {diagnosticsOpen && (
              <dl className="mt-3 space-y-2.5">
                <Row caption="运行环境" value={desktop ? DESKTOP_ENVIRONMENT_LABEL : "Web Browser"} />
                <Row caption="Auth Base URL" value={authBaseUrl} />
                <Row caption="当前 Origin" value={currentOrigin ?? ""} />
                <Row caption="Session 状态" value={sessionState} />
                <Row caption="登录后跳转" value={nextPath} />
                {lastAuthAction && (
                  <Row
                    caption="最近一次认证动作"
                    value={`${lastAuthAction.action} · ${lastAuthAction.status} · ${formatTime(lastAuthAction.timestamp)}`}
                    detail={lastAuthAction.detail}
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

const INPUT_CLASS =
  "w-full rounded-xl border border-[#d5dedb] bg-[#f8faf9] py-3 pl-11 pr-4 text-sm text-[#2a3434] outline-none transition placeholder:text-[#9aa6a3] focus:border-[#006c51] focus:bg-white focus:ring-2 focus:ring-[#006c51]/15 aria-[invalid=true]:border-red-300";

function Field({ id, label, icon, children }: { id: string; label: string; icon: ReactNode; children: ReactNode }) {
  return (
    <div>
      <label htmlFor={id} className="mb-2 block text-sm font-medium">
        {label}
      </label>
      <div className="relative">
        <span className="pointer-events-none absolute left-4 top-1/2 -translate-y-1/2 text-[#7b8a87]">{icon}</span>
        {children}
      </div>
    </div>
  );
}

function Row({ caption, value, detail }: { caption: string; value: string; detail?: string }) {
  return (
    <div>
      <dt className="text-[#7b8a87]">{caption}</dt>
      <dd className="mt-0.5 break-all font-medium text-[#2a3434]">{value}</dd>
      {detail && <dd className="mt-0.5 break-all text-[#566262]">{detail}</dd>}
    </div>
  );
}
