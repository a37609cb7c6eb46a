import {
  Bold,
  Calendar,
  ChevronDown,
  CircleQuestionMark,
  Code,
  FileText,
  Image as ImageIcon,
  Italic,
  List,
  Quote,
  Trash2,
  Type,
  Underline,
  type LucideIcon,
} from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "@/lib/cn";

// A form that shows which article fields can be filled once and marked for sending. It keeps
// nothing and sends nothing: the fields take input the browser's own way, the buttons are inert.

const TOOLBAR: (LucideIcon | "divider" | "paragraph")[] = [
  Bold,
  Italic,
  Underline,
  Code,
  Type,
  "divider",
  "paragraph",
  "divider",
  List,
  List,
  List,
  "divider",
  Code,
  Quote,
  "divider",
  ImageIcon,
  FileText,
  Type,
];

function Row({ label, className, children }: { label: string; className?: string; children: ReactNode }) {
  return (
    <div className={cn("flex items-start gap-3", className)}>
      <input type="checkbox" aria-label={label} className="mt-5 h-4 w-4 shrink-0 rounded border-slate-300 accent-indigo-600" />
      <div className="min-w-0 flex-1 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
        <p className="mb-3 text-xs font-medium text-slate-500">{label}</p>
        {children}
      </div>
    </div>
  );
}

function Note({ text }: { text: string }) {
  return (
    <p className="flex items-center text-sm text-slate-500">
      {text}
      <CircleQuestionMark size={14} className="text-slate-400" aria-hidden />
    </p>
  );
}

export default function QuickFillPage() {
  return (
    <div className="min-h-full bg-slate-50">
      <div className="mx-auto flex max-w-[56rem] flex-col gap-5 p-10">
        <header className="flex items-start justify-between gap-6">
          <div>
            <h1 className="text-2xl font-semibold text-slate-900">快速填写</h1>
            <p className="mt-2 text-sm text-slate-500">勾选左侧复选框选择需要同步的字段，配置完成后点击底部按钮同步到账号。</p>
          </div>
          <button
            type="button"
            className="inline-flex shrink-0 items-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm font-medium text-slate-600 shadow-sm transition hover:border-red-200 hover:text-red-600"
          >
            <Trash2 size={16} aria-hidden />
            清空
          </button>
        </header>

        <Row label="标题">
          <input
            type="text"
            placeholder="请输入标题"
            className="w-full rounded-xl border border-slate-200 px-4 py-2.5 text-sm outline-none transition focus:border-indigo-400 focus:ring-2 focus:ring-indigo-100"
          />
          <p className="mt-2 text-right text-xs text-slate-400">0</p>
        </Row>

        <Row label="正文">
          <div className="overflow-hidden rounded-xl border border-slate-200">
            <div className="flex flex-wrap items-center gap-1 border-b border-slate-200 bg-slate-50 px-2 py-1.5 text-slate-500">
              {TOOLBAR.map((item, index) => {
                if (item === "divider") return <span key={index} className="mx-1 h-5 w-px bg-slate-200" aria-hidden />;
                if (item === "paragraph") {
                  return (
                    <button key={index} type="button" className="inline-flex items-center gap-1 rounded-md px-2 py-1 text-sm transition hover:bg-slate-200/70">
                      段落
                      <ChevronDown size={14} aria-hidden />
                    </button>
                  );
                }
                const Icon = item;
                return (
                  <button key={index} type="button" className="rounded-md p-1.5 transition hover:bg-slate-200/70">
                    <Icon size={16} aria-hidden />
                  </button>
                );
              })}
            </div>
            <textarea placeholder="请输入正文" className="block h-40 w-full resize-none px-4 py-3 text-sm outline-none" />
          </div>
          <p className="mt-2 text-right text-xs text-slate-400">0</p>
        </Row>

        <Row label="封面">
          <button
            type="button"
            className="flex h-32 w-32 items-center justify-center rounded-xl border-2 border-dashed border-slate-300 text-4xl font-light text-slate-400 transition hover:border-indigo-300 hover:text-indigo-500"
          >
            +
          </button>
        </Row>

        <Row label="定时发布">
          <button
            type="button"
            className="flex w-full items-center gap-2 rounded-xl border border-slate-200 px-4 py-2.5 text-left text-sm text-slate-500 transition hover:border-slate-300"
          >
            <Calendar size={16} aria-hidden />
            <span className="flex-1">选择时间</span>
            <ChevronDown size={16} aria-hidden />
          </button>
        </Row>

        <div className="grid grid-cols-2 gap-5">
          <Row label="开启原创声明">
            <Note text="支持 哔哩哔哩、网易、AcFun 等 6 个平台 " />
          </Row>
          <Row label="包含AI生成内容">
            <Note text="支持 百家号、头条号、知乎 等 12 个平台 " />
          </Row>
        </div>

        <Row label="谁可以看">
          <div className="flex flex-wrap items-center gap-6 text-sm text-slate-700">
            <label className="inline-flex items-center gap-2">
              <input type="radio" name="visibility" className="accent-indigo-600" />
              公开
            </label>
            <label className="inline-flex items-center gap-2">
              <input type="radio" name="visibility" className="accent-indigo-600" />
              私密/草稿
            </label>
            <span className="text-slate-400">不支持: AcFun</span>
          </div>
        </Row>
      </div>
    </div>
  );
}
