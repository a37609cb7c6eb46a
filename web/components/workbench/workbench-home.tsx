"use client";
import { motion } from "motion/react";
import {
  Activity,
  ArrowRight,
  CircleAlert,
  CircleCheck,
  Clock,
  File,
  Globe,
  MonitorUp,
  Send,
  Sparkles,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import { AppLink } from "@/components/app-link";
import { useAuthSession } from "@/lib/auth-client";
import { cn } from "@/lib/cn";
import { usePlatformMedia } from "@/lib/platform-media-store";
import type { SyncLogEntry } from "@/lib/types";
import {
  CHART_TRENDS,
  CHART_WEEKS,
  SAMPLE_COUNTERS,
  chartSummary,
  counterDetails,
  greetingName,
  liveCounters,
  relativeTime,
  type ChartWeek,
} from "@/lib/workbench-home";

const rise = (delay: number) => ({
  initial: { opacity: 0, y: 18 },
  animate: { opacity: 1, y: 0 },
  transition: { duration: 0.45, delay },
});

const SHORTCUTS = [
  {
    title: "快速发布",
    description: "围绕新稿件、改稿与排版做快速切换，直接进入创作工作流。",
    badge: "稿件中心",
    action: "新建稿件",
    href: "/web/editor",
    icon: Send,
  },
  {
    title: "快速连接",
    description: "管理平台登录状态、同步桌面账号数据，并检查桥接链路是否在线。",
    badge: "桌面同步",
    action: "管理账号",
    href: "/web/accounts",
    icon: MonitorUp,
  },
];

type RecentItem = { key: string; title: string; line: string; chip: string; chipClass: string; icon: LucideIcon; iconClass: string };

const SAMPLE_RECENT: RecentItem[] = [
  { key: "s1", title: "多平台内容调度清单", line: "编辑台 · 2 分钟前", chip: "草稿中", chipClass: "bg-amber-50 text-amber-700", icon: File, iconClass: "bg-amber-50 text-amber-600" },
  { key: "s2", title: "季度增长复盘 2026", line: "系统回推 · 45 分钟前", chip: "已发布", chipClass: "bg-emerald-50 text-emerald-700", icon: CircleCheck, iconClass: "bg-emerald-50 text-emerald-600" },
  { key: "s3", title: "新建平台连接请求", line: "桌面桥接 · 2 小时前", chip: "待处理", chipClass: "bg-sky-50 text-sky-700", icon: Globe, iconClass: "bg-sky-50 text-sky-600" },
  { key: "s4", title: "工作流评审意见同步", line: "团队协作 · 5 小时前", chip: "待复核", chipClass: "bg-violet-50 text-violet-700", icon: Activity, iconClass: "bg-violet-50 text-violet-600" },
];

function liveItem(entry: SyncLogEntry, now: number): RecentItem {
  const base = { key: entry.id, title: entry.articleTitle, line: `${entry.accountDisplayName} · ${relativeTime(entry.updatedAt, now)}` };
  if (entry.status === "success") {
    return { ...base, chip: "已发布", chipClass: "bg-emerald-50 text-emerald-700", icon: CircleCheck, iconClass: "bg-emerald-50 text-emerald-600" };
  }
  if (entry.status === "failure") {
    return { ...base, chip: "失败", chipClass: "bg-red-50 text-red-700", icon: CircleAlert, iconClass: "bg-red-50 text-red-600" };
  }
  return { ...base, chip: "进行中", chipClass: "bg-blue-50 text-blue-700", icon: Clock, iconClass: "bg-blue-50 text-blue-600" };
}

export function WorkbenchHome() {
  const { data: session } = useAuthSession();
  const { desktopMode, accounts, syncLogs, accountsReady, syncLogsReady, accountsError, syncLogsError } = usePlatformMedia();
  const [week, setWeek] = useState<ChartWeek>("thisWeek");

  const live = desktopMode && accountsReady && syncLogsReady;
  const counters = live ? liveCounters(accounts, syncLogs) : SAMPLE_COUNTERS;
  const details = counterDetails(counters, live);
  const now = Date.now();
  const recent = live && syncLogs.length > 0 ? syncLogs.slice(0, 4).map((entry) => liveItem(entry, now)) : SAMPLE_RECENT;
  const error = accountsError || syncLogsError;
  const bars = CHART_WEEKS[week];
  const summary = chartSummary(bars);

  const counterCards = [
    { label: "累计同步内容", value: counters.entries, detail: details.entries, icon: File },
    { label: "累计成功发布", value: counters.successes, detail: details.successes, icon: Globe },
  ];

  return (
    <div className="mx-auto flex max-w-7xl flex-col gap-6 px-8 py-8">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <span className="inline-flex items-center gap-1.5 rounded-full bg-indigo-50 px-3 py-1 text-xs font-medium text-indigo-600">
            <Sparkles size={14} aria-hidden />
            工作台总览
          </span>
          <h1 className="mt-3 text-3xl font-bold tracking-tight text-slate-900">欢迎回来，{greetingName(session?.user)}</h1>
        </div>
        <span
          className={cn(
            "inline-flex items-center gap-2 rounded-full border px-3.5 py-1.5 text-sm font-medium",
            desktopMode ? "border-emerald-200 bg-emerald-50 text-emerald-700" : "border-slate-200 bg-white text-slate-500",
          )}
        >
          <span className={cn("h-2 w-2 rounded-full", desktopMode ? "bg-emerald-500" : "bg-slate-300")} aria-hidden />
          {desktopMode ? "桌面桥接已连接" : "网页预览模式"}
        </span>
      </header>

      {error && <div role="alert" className="rounded-2xl border border-red-200 bg-red-50 px-5 py-3 text-sm text-red-700">{error}</div>}

      <div className="grid gap-6 lg:grid-cols-2">
        {SHORTCUTS.map((card, index) => {
          const Icon = card.icon;
          return (
            <motion.section key={card.title} {...rise(0.06 * index)} className="rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
              <div className="flex items-start justify-between">
                <span className="flex h-12 w-12 items-center justify-center rounded-2xl bg-indigo-50 text-indigo-600">
                  <Icon size={22} aria-hidden />
                </span>
                <span className="rounded-full bg-slate-100 px-3 py-1 text-xs font-medium text-slate-600">{card.badge}</span>
              </div>
              <h2 className="mt-5 text-xl font-semibold text-slate-900">{card.title}</h2>
              <p className="mt-2 text-sm leading-6 text-slate-500">{card.description}</p>
              <div className="mt-6 flex items-center justify-between">
                <AppLink
                  href={card.href}
                  className="inline-flex items-center gap-2 rounded-xl bg-indigo-600 px-4 py-2 text-sm font-medium text-white transition hover:bg-indigo-500"
                >
                  {card.action}
                  <ArrowRight size={16} aria-hidden />
                </AppLink>
                <span className="text-[11px] font-semibold uppercase tracking-[0.2em] text-slate-300">Marvento</span>
              </div>
            </motion.section>
          );
        })}
      </div>

      <div className="grid gap-6 lg:grid-cols-[2fr_3fr]">
        <div className="flex flex-col gap-6">
          {counterCards.map((card, index) => {
            const Icon = card.icon;
            return (
              <motion.section key={card.label} {...rise(0.14 + 0.06 * index)} className="flex items-center justify-between rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
                <div>
                  <p className="text-sm text-slate-500">{card.label}</p>
                  <p className="mt-2 text-3xl font-bold tracking-tight text-slate-900" data-testid="counter-value">
                    {card.value.toLocaleString()}
                  </p>
                  <span className="mt-3 inline-flex rounded-full bg-slate-100 px-3 py-1 text-xs font-medium text-slate-600">{card.detail}</span>
                </div>
                <span className="flex h-12 w-12 items-center justify-center rounded-2xl bg-slate-100 text-slate-600">
                  <Icon size={22} aria-hidden />
                </span>
              </motion.section>
            );
          })}
        </div>

        <motion.section {...rise(0.24)} className="rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
          <div className="flex items-end justify-between">
            <div>
              <p className="text-xs font-medium text-slate-400">最近动态</p>
              <h2 className="mt-1 text-lg font-semibold text-slate-900">最近动态</h2>
            </div>
            <AppLink href="/web/sync-log" className="text-sm font-medium text-indigo-600 hover:text-indigo-500">
              查看全部
            </AppLink>
          </div>
          <ul className="mt-4 divide-y divide-slate-100">
            {recent.map((item, index) => {
              const Icon = item.icon;
              return (
                <motion.li
                  key={item.key}
                  initial={{ opacity: 0, x: 18 }}
                  animate={{ opacity: 1, x: 0 }}
                  transition={{ duration: 0.35, delay: 0.3 + 0.06 * index }}
                  className="flex items-center gap-3 py-3"
                >
                  <span className={cn("flex h-10 w-10 shrink-0 items-center justify-center rounded-xl", item.iconClass)}>
                    <Icon size={18} aria-hidden />
                  </span>
                  <div className="min-w-0 flex-1">
                    <p className="truncate text-sm font-medium text-slate-800">{item.title}</p>
                    <p className="mt-0.5 truncate text-xs text-slate-400">{item.line}</p>
                  </div>
                  <span className={cn("shrink-0 rounded-full px-2.5 py-1 text-xs font-medium", item.chipClass)}>{item.chip}</span>
                </motion.li>
              );
            })}
          </ul>
        </motion.section>
      </div>

      <motion.section {...rise(0.3)} className="rounded-3xl border border-slate-200 bg-white p-6 shadow-sm">
        <div className="flex flex-wrap items-start justify-between gap-4">
          <div>
            <h2 className="text-lg font-semibold text-slate-900">本周流量</h2>
            <p className="mt-1 text-sm text-slate-500">跨平台节点的互动数据，帮助你快速查看一周分发节奏。</p>
          </div>
          <div className="inline-flex rounded-xl bg-slate-100 p-1 text-sm">
            {(
              [
                ["thisWeek", "本周"],
                ["lastWeek", "上周"],
              ] as const
            ).map(([key, label]) => (
              <button
                key={key}
                type="button"
                aria-pressed={week === key}
                onClick={() => setWeek(key)}
                className={cn(
                  "rounded-lg px-4 py-1.5 font-medium transition",
                  week === key ? "bg-white text-slate-900 shadow-sm" : "text-slate-500 hover:text-slate-700",
                )}
              >
                {label}
              </button>
            ))}
          </div>
        </div>

        <div className="mt-8 flex h-[280px] items-end justify-between gap-4 px-2">
          {bars.map((bar, index) => (
            <div key={`${week}-${bar.day}`} className="flex flex-1 flex-col items-center justify-end gap-2">
              <motion.div
                data-testid="chart-bar"
                className={cn("w-full max-w-16 rounded-t-2xl", bar.emphasised ? "bg-emerald-700" : "bg-emerald-300")}
                initial={{ height: 0, opacity: 0.35 }}
                animate={{ height: summary.heights[index], opacity: 1 }}
                transition={{ type: "spring", stiffness: 110, damping: 18, delay: 0.34 + 0.06 * index }}
              />
              <span className="text-xs text-slate-500">{bar.day}</span>
              <span className="text-xs font-semibold text-slate-700">{bar.value}</span>
            </div>
          ))}
        </div>

        <div className="mt-6 grid gap-4 sm:grid-cols-3">
          {[
            ["本周总量", String(summary.total)],
            ["峰值节点", summary.peakDay],
            ["趋势说明", CHART_TRENDS[week]],
          ].map(([label, value]) => (
            <div key={label} className="rounded-2xl bg-slate-50 px-4 py-3">
              <p className="text-xs text-slate-400">{label}</p>
              <p className="mt-1 text-sm font-semibold text-slate-800">{value}</p>
            </div>
          ))}
        </div>
      </motion.section>
    </div>
  );
}
