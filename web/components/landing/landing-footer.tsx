import { ArrowRight, ExternalLink } from "lucide-react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { cn } from "@/lib/cn";

export type LandingLink = { href: string; label: string };

export const LANDING_ANCHORS: readonly LandingLink[] = [
  { href: "#features", label: "核心功能" },
  { href: "#pain-points", label: "行业痛点" },
  { href: "#faq", label: "常见问题" },
];

export const PRIMARY_BUTTON_CLASS =
  "inline-flex items-center justify-center gap-2 rounded-full bg-[linear-gradient(135deg,#296654,#acead3)] px-6 py-3 text-sm font-bold text-[#c5ffe9] shadow-lg shadow-[#296654]/20 transition hover:brightness-105";

const FOOTER_CHIPS = ["矩阵管理", "批量发布", "团队协作", "数据统计"];

type LandingFooterProps = {
  headlineClassName: string;
  primaryHref: string;
  secondaryHref: string;
  primaryLabel: string;
  secondaryLabel: string;
  navLinks?: readonly LandingLink[];
};

export function LandingFooter({ headlineClassName, primaryHref, secondaryHref, primaryLabel, secondaryLabel, navLinks = LANDING_ANCHORS }: LandingFooterProps) {
  return (
    <footer className="px-6 pb-10">
      <div className="mx-auto grid max-w-7xl gap-10 rounded-[2.5rem] bg-white/70 p-10 shadow-sm ring-1 ring-white/80 backdrop-blur md:grid-cols-[2fr_1fr_1.4fr]">
        <div>
          <AppLink href="/" className="inline-flex items-center gap-3">
            <BrandLogo size={44} className="rounded-full bg-white" />
            <span className={cn(headlineClassName, "text-xl font-extrabold")}>Marvento</span>
          </AppLink>
          <p className="mt-5 max-w-md text-sm leading-7 text-[#2b655b]">
            面向内容团队的新媒体运营平台，把矩阵管理、一键发布、数据统计和浏览器场景整合进一个更顺手的工作台。
          </p>
          <div className="mt-5 flex flex-wrap gap-2">
            {FOOTER_CHIPS.map((chip) => (
              <span key={chip} className="rounded-full bg-[#ecfff9] px-3.5 py-1.5 text-xs font-medium text-[#296654]">
                {chip}
              </span>
            ))}
          </div>
        </div>
        <div>
          <p className={cn(headlineClassName, "font-bold")}>页面导航</p>
          <ul className="mt-4 space-y-3 text-sm text-[#2b655b]">
            {navLinks.map((link) => (
              <li key={link.href}>
                <AppLink href={link.href} className="transition hover:text-[#00352f]">
                  {link.label}
                </AppLink>
              </li>
            ))}
          </ul>
        </div>
        <div>
          <p className={cn(headlineClassName, "font-bold")}>立即开始</p>
          <p className="mt-4 text-sm leading-7 text-[#2b655b]">先了解产品，再进入工作区继续完成发布和复盘流程。</p>
          <div className={cn(headlineClassName, "mt-5 flex flex-col items-start gap-3")}>
            <AppLink href={primaryHref} className={PRIMARY_BUTTON_CLASS}>
              {primaryLabel}
              <ArrowRight size={16} aria-hidden />
            </AppLink>
            <AppLink
              href={secondaryHref}
              className="inline-flex items-center gap-2 rounded-full border border-[#296654]/25 px-6 py-3 text-sm font-bold text-[#296654] transition hover:bg-white"
            >
              {secondaryLabel}
              <ExternalLink size={16} aria-hidden />
            </AppLink>
          </div>
        </div>
      </div>
      <p className="mt-6 text-center text-sm text-[#488177]">为多账号内容运营提供更稳定的发布与协作体验。</p>
    </footer>
  );
}
