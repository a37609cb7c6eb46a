"use client";
/* eslint-disable @next/next/no-img-element */
import { Ban, Check, LoaderCircle, Plus, ShieldCheck } from "lucide-react";
import { AppLink } from "@/components/app-link";
import { cn } from "@/lib/cn";
import { nameInitials } from "@/lib/accounts-rules";
import { getPlatformMeta } from "@/lib/platform-catalog";
import { findTopNode, leafOptions, namedTopNodes, parseCategory } from "@/lib/publish-rules";
import type { BaijiahaoCategoryNode, ConnectedAccount } from "@/lib/types";

export function AccountSection({
  desktopMode,
  loading,
  accounts,
  selection,
  onToggle,
}: {
  desktopMode: boolean;
  loading: boolean;
  accounts: readonly ConnectedAccount[];
  selection: readonly string[];
  onToggle: (id: string) => void;
}) {
  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm">
      <div className="flex items-center justify-between gap-3">
        <div>
          <h2 className="text-sm font-semibold text-slate-900">添加账号</h2>
          <p className="mt-0.5 text-xs text-slate-500">选择本次要发布的账号</p>
        </div>
        <AppLink
          href="/web/accounts"
          aria-label="去账号页添加账号"
          className="inline-flex h-9 w-9 items-center justify-center rounded-full bg-[var(--primary)] text-white shadow-sm hover:bg-[#1b5948]"
        >
          <Plus size={18} aria-hidden />
        </AppLink>
      </div>
      {!desktopMode && (
        <p className="mt-3 rounded-2xl border border-amber-200 bg-amber-50 px-3 py-2 text-xs leading-5 text-amber-800">
          当前网页环境无法直接发布，请在 Marvento 桌面版使用此区域。
        </p>
      )}
      {desktopMode && !loading && accounts.length === 0 && (
        <p className="mt-3 rounded-2xl border border-slate-200 bg-slate-50 px-3 py-2 text-xs leading-5 text-slate-600">还没有可用发布账号，先去账号页登录平台。</p>
      )}
      <div className="mt-3 flex flex-col gap-2">
        {accounts.map((account) => {
          const meta = getPlatformMeta(account.platformKey);
          const connected = account.status === "connected";
          const selected = selection.includes(account.id);
          // An account that cannot be chosen is dimmed, all but its reason.
          const dim = !connected && "opacity-50";
          return (
            <button
              key={account.id}
              type="button"
              disabled={!connected}
              aria-pressed={selected}
              onClick={() => onToggle(account.id)}
              className={cn(
                "flex items-center gap-3 rounded-2xl border px-3 py-2.5 text-left transition",
                selected ? "border-emerald-300 bg-emerald-50/70" : "border-slate-200 bg-white hover:border-emerald-200",
                !connected && "cursor-not-allowed hover:border-slate-200",
              )}
            >
              <span className={cn("flex h-9 w-9 shrink-0 items-center justify-center overflow-hidden rounded-full text-xs font-bold", meta.colorClassName, dim)}>
                {account.avatarUrl ? (
                  <img src={account.avatarUrl} alt={`${account.displayName} avatar`} referrerPolicy="no-referrer" className="h-full w-full object-cover" />
                ) : (
                  nameInitials(account.displayName) || "MV"
                )}
              </span>
              <span className="min-w-0 flex-1">
                <span className={cn("flex items-center gap-1.5", dim)}>
                  <span title={account.displayName} className="truncate text-sm font-medium text-slate-900">
                    {account.displayName}
                  </span>
                  {connected ? (
                    <ShieldCheck size={14} className="shrink-0 text-emerald-600" aria-label="已连接" />
                  ) : (
                    <Ban size={14} className="shrink-0 text-slate-400" aria-label="不可用" />
                  )}
                </span>
                <span className={cn("block text-[11px] uppercase tracking-wider text-slate-500 [font-variant:small-caps]", dim)}>{meta.label}</span>
                {/* Why it cannot be chosen, in the account's own words. */}
                {!connected && account.statusMessage && (
                  <span title={account.statusMessage} className="mt-0.5 line-clamp-2 text-[11px] leading-4 text-rose-700 wrap-anywhere">
                    {account.statusMessage}
                  </span>
                )}
              </span>
              <span
                className={cn(
                  "flex h-5 w-5 shrink-0 items-center justify-center rounded-md border",
                  dim,
                  selected ? "border-[var(--primary)] bg-[var(--primary)] text-white" : "border-slate-300 bg-white",
                )}
                aria-hidden
              >
                {selected && <Check size={13} />}
              </span>
            </button>
          );
        })}
      </div>
    </section>
  );
}

export function CategorySection({
  tree,
  loading,
  error,
  category,
  onChange,
}: {
  tree: readonly BaijiahaoCategoryNode[];
  loading: boolean;
  error: string;
  category: string;
  onChange: (category: string, kind: "first" | "second") => void;
}) {
  const tops = namedTopNodes(tree);
  const [first = "", ...rest] = parseCategory(category);
  const node = first ? findTopNode(tree, first) : null;
  const options = node ? leafOptions(node) : [];
  const second = rest.join("/");
  const firstDisabled = loading || Boolean(error) || tops.length === 0;
  const secondDisabled = loading || Boolean(error) || !node || options.length === 0;
  const secondPlaceholder = !node ? "先选择一级分类" : options.length === 0 ? "当前一级下无可选分类" : "请选择二级分类";
  const selectClass =
    "w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none focus:border-emerald-400 disabled:cursor-not-allowed disabled:bg-slate-50 disabled:text-slate-400";

  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm">
      <h2 className="flex items-center gap-2 text-sm font-semibold text-slate-900">
        文章分类
        {loading && <LoaderCircle size={14} className="animate-spin text-[var(--muted-foreground)]" aria-label="分类加载中" />}
      </h2>
      <div className="mt-3 grid grid-cols-2 gap-2">
        <select aria-label="一级分类" className={selectClass} disabled={firstDisabled} value={node ? first : ""} onChange={(event) => onChange(event.target.value, "first")}>
          <option value="" disabled>
            {loading ? "分类加载中…" : "请选择一级分类"}
          </option>
          {tops.map((top, index) => (
            <option key={`${top.name}-${index}`} value={top.name}>
              {top.name}
            </option>
          ))}
        </select>
        <select
          aria-label="二级分类"
          className={selectClass}
          disabled={secondDisabled}
          value={options.some((option) => option.value === second) ? second : ""}
          onChange={(event) => onChange(event.target.value, "second")}
        >
          <option value="" disabled>
            {secondPlaceholder}
          </option>
          {options.map((option, index) => (
            <option key={`${option.value}-${index}`} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </div>
      {error ? (
        <p className="mt-2 text-xs text-red-600">{error}</p>
      ) : (
        <p className="mt-2 text-xs text-slate-500">当前提交分类：{category || "等待选择"}。</p>
      )}
    </section>
  );
}
