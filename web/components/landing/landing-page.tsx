"use client";
import {
  ArrowRight,
  CircleCheck,
  CloudUpload,
  Download,
  ExternalLink,
  Globe,
  Layers,
  MonitorSmartphone,
  ShieldCheck,
  Sparkles,
  Workflow,
  type LucideIcon,
} from "lucide-react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { useAuthSession } from "@/lib/auth-client";
import { cn } from "@/lib/cn";
import { installerUrl } from "@/lib/downloads";
import type { FontClasses } from "@/lib/fonts";
import { LANDING_ANCHORS, LandingFooter, PRIMARY_BUTTON_CLASS } from "./landing-footer";
import { Reveal } from "./reveal";

const SIGNED_OUT = {
  primaryLabel: "免费体验",
  primaryHref: "/register?next=%2Fweb",
  secondaryLabel: "立即登录",
  secondaryHref: "/login?next=%2Fweb",
  navLabel: "登录",
};
const SIGNED_IN = {
  primaryLabel: "进入控制台",
  primaryHref: "/web",
  secondaryLabel: "查看工作区",
  secondaryHref: "/web",
  navLabel: "工作区",
};

const SCENARIOS = ["矩阵管理", "一键发布", "账号托管", "数据统计", "指纹浏览器"];

type Feature = { title: string; icon: LucideIcon; background: string; columns: string; text: string };
const FEATURES: Feature[] = [
  {
    title: "批量发布",
    icon: Layers,
    background: "bg-white",
    columns: "md:col-span-7",
    text: "支持视频、图文、文章多平台一键发布，覆盖单视频多账号、多视频多账号和公众号多账号发布场景。",
  },
  {
    title: "账号托管",
    icon: ShieldCheck,
    background: "bg-[#fdd1b4]",
    columns: "md:col-span-5",
    text: "支持多平台账号授权、免登录打开、账号分组管理和城市设置，帮助团队稳定维护矩阵账号。",
  },
  {
    title: "团队协作",
    icon: MonitorSmartphone,
    background: "bg-[#bcfef0]",
    columns: "md:col-span-4",
    text: "支持多团队、多成员和多管理员协同，可按成员、账号和运营人分配权限，降低沟通与交接成本。",
  },
  {
    title: "数据统计",
    icon: Workflow,
    background: "bg-[#acead3]",
    columns: "md:col-span-8",
    text: "支持账号数据、作品数据和汇总报表，配合素材库与海外平台矩阵能力，让运营复盘更直接。",
  },
];

const PAIN_POINTS = [
  { title: "账号管理难", text: "账号分布在不同手机和网页环境里，每次发布都要反复切换、重复登录，稳定性和效率都很差。" },
  { title: "团队协作难", text: "多人协同发布依赖人工沟通和转发，环节一多就容易漏发、发错号，交付链路难以复盘。" },
  { title: "流程管控难", text: "内容审核、账号权限和运营分工缺少统一规则，流程不可控，发布风险会随着账号数量一起放大。" },
  { title: "数据汇总难", text: "平台数据需要手动导出、手工汇总，统计口径不统一，运营复盘慢，分析结果也容易失真。" },
];

const QUESTIONS = [
  { question: "适合哪些团队使用？", answer: "适合品牌新媒体团队、代运营团队、MCN 机构以及需要同时维护多个平台账号的内容团队。" },
  {
    question: "支持哪些运营场景？",
    answer: "围绕矩阵管理、账号托管、批量发布、团队协作、数据统计和浏览器管理设计，覆盖日常运营的关键链路。",
  },
  {
    question: "是否覆盖海外平台矩阵？",
    answer: "营销文案已经纳入 TikTok、YouTube、X、Facebook、Instagram 等海外平台场景，便于统一表达出海运营能力。",
  },
];

const SECONDARY_BUTTON_CLASS =
  "inline-flex items-center justify-center gap-2 rounded-full border border-[#296654]/25 bg-white/80 px-6 py-3 text-sm font-bold text-[#296654] transition hover:bg-white";

/** `fonts` comes from the server page, so that every subset of both families is in its stylesheet. */
export function LandingPage({ fonts }: { fonts: FontClasses }) {
  const { heading: headingFont, text: textFont } = fonts;
  // While the session is pending the visitor counts as signed out.
  const { data: session, isPending } = useAuthSession();
  const cta = session && !isPending ? SIGNED_IN : SIGNED_OUT;

  return (
    <div className={cn(textFont, "min-h-screen overflow-x-hidden text-[#00352f]")}>
      <header className={cn(headingFont, "fixed inset-x-0 top-0 z-50 rounded-b-3xl bg-[#d6fff5]/80 shadow-sm shadow-[#296654]/10 backdrop-blur-xl")}>
        <div className="mx-auto flex max-w-7xl items-center justify-between gap-6 px-6 py-3.5">
          <AppLink href="/" className="flex items-center gap-3">
            <BrandLogo size={44} priority className="rounded-full bg-white" />
            <span className="text-xl font-extrabold tracking-tight">Marvento</span>
          </AppLink>
          <nav className="hidden items-center gap-8 text-sm font-bold text-[#2b655b] md:flex">
            {LANDING_ANCHORS.map((link) => (
              <AppLink key={link.href} href={link.href} className="transition hover:text-[#00352f]">
                {link.label}
              </AppLink>
            ))}
          </nav>
          <div className="flex items-center gap-3">
            <AppLink href={cta.secondaryHref} className="hidden px-3 py-2 text-sm font-bold text-[#296654] hover:text-[#00352f] sm:inline-flex">
              {cta.navLabel}
            </AppLink>
            <AppLink href={cta.primaryHref} className={cn(PRIMARY_BUTTON_CLASS, "px-5 py-2.5")}>
              {cta.primaryLabel}
              <ArrowRight size={16} aria-hidden />
            </AppLink>
          </div>
        </div>
      </header>

      <main>
        <section className="mx-auto max-w-7xl px-6 pb-20 pt-36 text-center">
          <Reveal>
            <span className="inline-flex items-center gap-2 rounded-full bg-white/70 px-4 py-1.5 text-sm font-medium text-[#296654] ring-1 ring-[#296654]/10">
              <CloudUpload size={16} aria-hidden />
              让新媒体运营更轻松
            </span>
          </Reveal>
          <Reveal delay={0.06}>
            <h1 className={cn(headingFont, "mx-auto mt-6 max-w-5xl text-4xl font-extrabold leading-tight tracking-tight sm:text-5xl lg:text-[3.25rem]")}>
              矩阵管理、一键发布、
              <span className="mt-2 block text-[#296654]">数据统计与指纹浏览器，一套系统全搞定。</span>
            </h1>
          </Reveal>
          <Reveal delay={0.12}>
            <p className="mx-auto mt-6 max-w-3xl text-lg leading-8 text-[#2b655b]">
              Marvento 面向内容团队与代运营团队，把账号托管、批量发布、团队协作、素材管理和运营数据放进同一个工作台， 让多账号运营从重复切换变成标准流程。
            </p>
          </Reveal>
          <Reveal delay={0.18} className="mt-10 flex flex-wrap items-center justify-center gap-4">
            <AppLink href={cta.primaryHref} className={PRIMARY_BUTTON_CLASS}>
              {cta.primaryLabel}
              <ArrowRight size={18} aria-hidden />
            </AppLink>
            <a href={installerUrl} target="_blank" rel="noopener noreferrer" className={cn(headingFont, SECONDARY_BUTTON_CLASS)}>
              <Download size={18} aria-hidden />
              下载 macOS 版
            </a>
            <AppLink href={cta.secondaryHref} className={cn(headingFont, SECONDARY_BUTTON_CLASS)}>
              {cta.secondaryLabel}
              <ExternalLink size={18} aria-hidden />
            </AppLink>
          </Reveal>
          <Reveal delay={0.24} className="mt-16">
            <PreviewPanel headingFont={headingFont} />
          </Reveal>
        </section>

        <section className="rounded-t-[2.5rem] bg-[#ecfff9] px-6 py-12">
          <div className="mx-auto flex max-w-7xl flex-col items-center gap-6 md:flex-row md:justify-between">
            <Reveal>
              <p className={cn(headingFont, "text-lg font-bold")}>覆盖核心运营场景</p>
            </Reveal>
            <Reveal delay={0.08} className="flex flex-wrap justify-center gap-3">
              {SCENARIOS.map((chip) => (
                <span key={chip} className="rounded-full bg-white px-5 py-2 text-sm font-medium text-[#296654] ring-1 ring-[#296654]/10">
                  {chip}
                </span>
              ))}
            </Reveal>
          </div>
        </section>

        <section id="features" className="scroll-mt-28 bg-[#ecfff9] px-6 py-20">
          <div className="mx-auto max-w-7xl">
            <Reveal className="max-w-3xl">
              <p className="text-sm font-semibold uppercase tracking-widest text-[#488177]">核心功能</p>
              <h2 className={cn(headingFont, "mt-3 text-3xl font-extrabold leading-snug sm:text-4xl")}>
                围绕矩阵运营的关键链路，把发布、管理、协作和统计放在一起。
              </h2>
            </Reveal>
            <div className="mt-12 grid gap-6 md:grid-cols-12">
              {FEATURES.map((feature, index) => {
                const Icon = feature.icon;
                return (
                  <Reveal key={feature.title} delay={0.06 * index} className={cn(feature.columns, "h-full")}>
                    <article className={cn(feature.background, "h-full rounded-[2rem] p-8 shadow-sm ring-1 ring-[#296654]/10")}>
                      <span className="flex h-12 w-12 items-center justify-center rounded-full bg-[#00352f] text-[#bcfef0]">
                        <Icon size={22} aria-hidden />
                      </span>
                      <h3 className={cn(headingFont, "mt-6 text-xl font-bold")}>{feature.title}</h3>
                      <p className="mt-3 leading-7 text-[#2b655b]">{feature.text}</p>
                    </article>
                  </Reveal>
                );
              })}
            </div>
          </div>
        </section>

        <section id="pain-points" className="scroll-mt-28 px-6 py-20">
          <div className="mx-auto grid max-w-7xl gap-8 lg:grid-cols-[5fr_7fr]">
            <Reveal className="h-full">
              <div className="flex h-full flex-col justify-center rounded-[2rem] bg-[#00352f] p-10 text-[#d6fff5]">
                <p className="text-sm font-semibold uppercase tracking-widest text-[#acead3]">行业痛点</p>
                <h2 className={cn(headingFont, "mt-4 text-3xl font-extrabold leading-snug")}>新媒体发展越快，账号、流程和数据越容易失控。</h2>
                <p className="mt-5 leading-7 text-[#bcfef0]/85">
                  当内容规模快速增长后，账号分散、协作冗长、权限宽松和统计靠手工，都会直接拉低发布效率与团队稳定性。
                </p>
              </div>
            </Reveal>
            <div className="grid gap-5 sm:grid-cols-2">
              {PAIN_POINTS.map((point, index) => (
                <Reveal key={point.title} delay={0.08 * index} className="h-full">
                  <article className="h-full rounded-[1.75rem] bg-white/85 p-7 shadow-sm ring-1 ring-[#296654]/10">
                    <span className={cn(headingFont, "flex h-10 w-10 items-center justify-center rounded-full bg-[#bcfef0] font-extrabold text-[#296654]")}>
                      {index + 1}
                    </span>
                    <h3 className={cn(headingFont, "mt-5 text-lg font-bold")}>{point.title}</h3>
                    <p className="mt-3 text-sm leading-7 text-[#2b655b]">{point.text}</p>
                  </article>
                </Reveal>
              ))}
            </div>
          </div>
        </section>

        <section id="faq" className="scroll-mt-28 px-6 py-20">
          <div className="mx-auto max-w-7xl">
            <Reveal className="max-w-3xl">
              <p className="text-sm font-semibold uppercase tracking-widest text-[#488177]">常见问题</p>
              <h2 className={cn(headingFont, "mt-3 text-3xl font-extrabold leading-snug sm:text-4xl")}>用更直接的方式，把官网价值讲清楚。</h2>
            </Reveal>
            <div className="mt-12 grid gap-6 md:grid-cols-3">
              {QUESTIONS.map((item, index) => (
                <Reveal key={item.question} delay={0.06 * index} className="h-full">
                  <article className="h-full rounded-[1.75rem] bg-white p-8 shadow-sm ring-1 ring-[#296654]/10">
                    <h3 className={cn(headingFont, "text-lg font-bold")}>{item.question}</h3>
                    <p className="mt-4 text-sm leading-7 text-[#2b655b]">{item.answer}</p>
                  </article>
                </Reveal>
              ))}
            </div>
          </div>
        </section>

        <section className="px-6 pb-20">
          <Reveal className="mx-auto max-w-7xl">
            <div className="rounded-[2.5rem] bg-[#00352f] px-8 py-14 text-center text-[#d6fff5] sm:px-16">
              <p className="text-sm font-semibold uppercase tracking-widest text-[#acead3]">开始使用</p>
              <h2 className={cn(headingFont, "mx-auto mt-4 max-w-3xl text-3xl font-extrabold leading-snug sm:text-4xl")}>
                把多账号运营放进一套更顺手的工作台，让发布和复盘都更省力。
              </h2>
              <div className={cn(headingFont, "mt-10 flex flex-wrap justify-center gap-4")}>
                <AppLink
                  href={cta.primaryHref}
                  className="inline-flex items-center gap-2 rounded-full bg-white px-7 py-3.5 text-sm font-bold text-[#296654] shadow-lg transition hover:bg-[#ecfff9]"
                >
                  {cta.primaryLabel}
                  <ArrowRight size={18} aria-hidden />
                </AppLink>
                <AppLink
                  href={cta.secondaryHref}
                  className="inline-flex items-center gap-2 rounded-full border border-[#acead3]/60 px-7 py-3.5 text-sm font-bold text-[#d6fff5] transition hover:bg-white/10"
                >
                  {cta.secondaryLabel}
                  <ExternalLink size={18} aria-hidden />
                </AppLink>
              </div>
            </div>
          </Reveal>
        </section>
      </main>

      <LandingFooter
        headlineClassName={headingFont}
        primaryHref={cta.primaryHref}
        secondaryHref={cta.secondaryHref}
        primaryLabel={cta.primaryLabel}
        secondaryLabel={cta.secondaryLabel}
      />
    </div>
  );
}

function PreviewPanel({ headingFont }: { headingFont: string }) {
  return (
    <div className="rounded-[2.5rem] bg-gradient-to-br from-[#bcfef0] via-[#d6fff5] to-[#acead3] p-5 text-left shadow-xl shadow-[#296654]/10 sm:p-8">
      <div className="grid gap-6 lg:grid-cols-[7fr_5fr]">
        <div className="relative rounded-[2rem] bg-white p-6 shadow-sm">
          <div className="flex items-start justify-between gap-4">
            <div>
              <p className={cn(headingFont, "text-lg font-bold")}>新媒体运营控制台</p>
              <p className="mt-1 text-sm text-[#488177]">账号、发布、数据与浏览器能力集中管理</p>
            </div>
            <div className="flex gap-1.5 pt-1.5" aria-hidden>
              <span className="h-3 w-3 rounded-full bg-[#fda8a3]" />
              <span className="h-3 w-3 rounded-full bg-[#fdd1b4]" />
              <span className="h-3 w-3 rounded-full bg-[#acead3]" />
            </div>
          </div>

          <div className="mt-6 grid gap-4 md:grid-cols-[3fr_2fr]">
            <div className="rounded-3xl bg-[#ecfff9] p-5">
              <div className="flex items-center justify-between">
                <p className="font-semibold">今日任务</p>
                <span className="rounded-full bg-white px-3 py-1 text-xs font-medium text-[#296654]">运营中心</span>
              </div>
              <div className="mt-4 space-y-3">
                {[
                  ["短视频矩阵批量发布", "发布队列 · 10:24 已更新"],
                  ["公众号选题与素材排期", "待复核 · 已同步协作成员"],
                ].map(([title, line]) => (
                  <div key={title} className="rounded-2xl bg-white px-4 py-3 shadow-sm">
                    <p className="text-sm font-semibold">{title}</p>
                    <p className="mt-1 text-xs text-[#488177]">{line}</p>
                  </div>
                ))}
              </div>
            </div>
            <div className="flex flex-col justify-between rounded-3xl bg-[#00352f] p-5 text-[#d6fff5]">
              <div className="flex items-center justify-between">
                <p className="font-semibold">矩阵账号</p>
                <Globe size={20} className="text-[#acead3]" aria-hidden />
              </div>
              <div>
                <p className={cn(headingFont, "mt-6 text-2xl font-extrabold")}>6 个平台在线</p>
                <p className="mt-2 text-xs leading-5 text-[#bcfef0]/80">抖音、快手、知乎、百家号、公众号、小红书</p>
              </div>
            </div>
          </div>

          <div className="mt-4 rounded-3xl border border-[#296654]/10 p-5">
            <p className="font-semibold">运营看板</p>
            <div className="mt-3 space-y-2.5 text-sm text-[#2b655b]">
              <p className="flex items-center gap-2">
                <CircleCheck size={16} className="text-[#296654]" aria-hidden />
                批量发布队列已就绪
              </p>
              <p className="flex items-center gap-2">
                <Workflow size={16} className="text-[#296654]" aria-hidden />
                账号与作品数据 2 分钟前更新
              </p>
            </div>
          </div>

          <span className="absolute -bottom-4 -right-4 flex h-14 w-14 items-center justify-center rounded-full bg-[#fda8a3] text-white shadow-lg" aria-hidden>
            <Sparkles size={22} />
          </span>
        </div>

        <div className="flex flex-col gap-5">
          <div className="rounded-[2rem] bg-[#bcfef0] p-7">
            <p className="text-sm font-semibold text-[#488177]">为什么内容团队更需要它</p>
            <h3 className={cn(headingFont, "mt-3 text-2xl font-extrabold leading-snug")}>从账号管理到发布复盘，把高频运营动作收进一屏。</h3>
            <p className="mt-4 text-sm leading-7 text-[#2b655b]">
              当账号越来越多、团队越来越大，真正拖慢效率的不是内容本身，而是切账号、对流程、查数据和协作交接这些重复动作。
            </p>
          </div>
          <div className="grid gap-5 sm:grid-cols-2">
            <div className="rounded-[1.75rem] bg-white p-6 shadow-sm">
              <p className={cn(headingFont, "font-bold")}>多平台协同</p>
              <p className="mt-2 text-sm leading-6 text-[#2b655b]">一个控制台串起账号、发布、数据、素材和浏览器场景，减少来回跳转。</p>
            </div>
            <div className="rounded-[1.75rem] bg-[#fdd1b4] p-6 shadow-sm">
              <p className={cn(headingFont, "font-bold")}>流程可控</p>
              <p className="mt-2 text-sm leading-6 text-[#644630]">权限、成员、账号和发布动作统一管理，让团队协作更稳定，也更容易复盘。</p>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
