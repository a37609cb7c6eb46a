import { CircleQuestionMark, House, SearchX } from "lucide-react";
import { AppLink } from "@/components/app-link";
import { BrandLogo } from "@/components/brand-logo";
import { cn } from "@/lib/cn";
import { headingFont, textFont } from "@/lib/fonts";

const FACTS = [
  ["错误代码", "ERR_NOT_FOUND"],
  ["位置", "Marvento Cloud"],
  ["状态", "待重新导航"],
] as const;

export default function NotFoundPage() {
  return (
    <main className={cn(textFont, "relative isolate flex min-h-screen items-center justify-center overflow-hidden px-6 py-16 text-[#00352f]")}>
      <div aria-hidden className="pointer-events-none absolute inset-0 -z-10">
        <div className="absolute inset-0 bg-gradient-to-br from-white via-[#ecfff9] to-[#d6fff5]" />
        <div className="absolute -left-24 -top-24 h-96 w-96 rounded-full bg-[#9ff5dc]/60 blur-3xl" />
        <div className="absolute -bottom-32 -right-24 h-[28rem] w-[28rem] rounded-full bg-[#fdd1b4]/60 blur-3xl" />
        <div className="absolute left-1/2 top-1/2 h-80 w-80 -translate-x-1/2 -translate-y-1/2 rounded-full bg-white/70 blur-3xl" />
      </div>

      <div className="flex w-full max-w-3xl flex-col items-center gap-8">
        <AppLink
          href="/"
          className="inline-flex items-center gap-3 rounded-full bg-white/70 px-4 py-2 shadow-sm ring-1 ring-white/80 backdrop-blur"
        >
          <BrandLogo size={36} priority className="rounded-full bg-white" />
          <span className={cn(headingFont, "text-lg font-bold")}>Marvento</span>
        </AppLink>

        <section className="relative w-full rounded-[2rem] bg-white/70 px-8 py-12 text-center shadow-xl shadow-[#296654]/10 ring-1 ring-white/80 backdrop-blur sm:px-12">
          <span className="absolute -right-4 -top-4 flex h-14 w-14 items-center justify-center rounded-full bg-[#8a4846] text-[#ffefee] shadow-lg">
            <SearchX size={26} aria-hidden />
          </span>

          <div className="relative inline-block">
            <span
              aria-hidden
              className={cn(
                headingFont,
                "absolute inset-0 translate-x-2 translate-y-3 select-none text-[108px] font-extrabold leading-none text-[#296654] opacity-15 blur-md sm:text-[132px] md:text-[160px]",
              )}
            >
              404
            </span>
            <p
              className={cn(
                headingFont,
                "relative text-[108px] font-extrabold leading-none tracking-tight text-[#296654] sm:text-[132px] md:text-[160px]",
              )}
            >
              404
            </p>
          </div>

          <h1 className={cn(headingFont, "mt-6 text-3xl font-bold")}>哎呀，页面迷路了！</h1>
          <p className="mx-auto mt-4 max-w-xl text-base leading-7 text-[#488177]">
            您访问的页面可能已被移动、重命名，或者暂时不存在。别担心，Marvento 的工作区和内容流程都还在，换个入口就能继续。
          </p>

          <div className="mt-8 flex flex-wrap items-center justify-center gap-4">
            <AppLink
              href="/"
              className="inline-flex items-center gap-2 rounded-full bg-gradient-to-r from-[#296654] to-[#1b5948] px-6 py-3 font-semibold text-[#c5ffe9] shadow-md transition hover:brightness-110"
            >
              <House size={18} aria-hidden />
              返回首页
            </AppLink>
            <AppLink
              href="/#faq"
              className="inline-flex items-center gap-2 rounded-full bg-[#fdd1b4] px-6 py-3 font-semibold text-[#644630] shadow-md transition hover:brightness-105"
            >
              <CircleQuestionMark size={18} aria-hidden />
              常见问题
            </AppLink>
          </div>

          <dl className="mt-10 grid grid-cols-3 gap-4 border-t border-[#296654]/15 pt-6 text-left sm:text-center">
            {FACTS.map(([caption, value]) => (
              <div key={caption}>
                <dt className="text-xs text-[#488177]">{caption}</dt>
                <dd className="mt-1 text-sm font-semibold">{value}</dd>
              </div>
            ))}
          </dl>
        </section>
      </div>
    </main>
  );
}
