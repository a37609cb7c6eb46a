// The publishing platforms the pages know, with their names, badges and abilities.

// The platforms' hosts, in one place for every page.
export const PLATFORM_HOSTS = {
  baijiahaoBackOffice: "baijiahao.baidu.com",
  toutiaoMainSite: "www.toutiao.com",
  zhihuStaticContent: "static.zhihu.com",
} as const;

export type PlatformCatalogKey = "baijiahao" | "toutiao" | "zhihu" | "wechat" | "xiaohongshu";

export type PlatformMeta = {
  key: PlatformCatalogKey;
  label: string;
  description: string;
  icon: string;
  logoUrl?: string;
  colorClassName: string;
  enabled: boolean;
  supportsPublishing: boolean;
  accountHint: string;
};

export const PLATFORM_CATALOG: readonly PlatformMeta[] = [
  {
    key: "baijiahao",
    label: "百家号",
    description: "使用 Marvento APP 打开百家号登录窗口完成授权，并为每个账号创建独立的本地会话与 Cookie 目录。",
    icon: "BH",
    logoUrl: `https://${PLATFORM_HOSTS.baijiahaoBackOffice}/favicon.ico`,
    colorClassName: "bg-red-100 text-red-600",
    enabled: true,
    supportsPublishing: true,
    accountHint: "头像与昵称来自百家号当前登录态",
  },
  {
    key: "toutiao",
    label: "头条号",
    description: "使用 Marvento APP 打开头条号登录窗口完成授权，并为每个账号创建独立的本地会话与 Cookie 目录。",
    icon: "TT",
    logoUrl: `https://${PLATFORM_HOSTS.toutiaoMainSite}/favicon.ico`,
    colorClassName: "bg-amber-100 text-amber-700",
    enabled: true,
    supportsPublishing: true,
    accountHint: "头像与昵称来自头条号当前登录态",
  },
  {
    key: "zhihu",
    label: "知乎",
    description: "使用 Marvento APP 打开知乎专栏登录窗口完成授权，并为每个账号创建独立的本地会话与 Cookie 目录。",
    icon: "ZH",
    logoUrl: `https://${PLATFORM_HOSTS.zhihuStaticContent}/heifetz/favicon.ico`,
    colorClassName: "bg-sky-100 text-sky-700",
    enabled: true,
    supportsPublishing: true,
    accountHint: "头像与昵称来自知乎当前登录态",
  },
  {
    key: "wechat",
    label: "微信公众号",
    description: "后续可接入公众号发布链路。",
    icon: "WC",
    colorClassName: "bg-green-500 text-white",
    enabled: false,
    supportsPublishing: false,
    accountHint: "头像与昵称来自公众号当前登录态",
  },
  {
    key: "xiaohongshu",
    label: "小红书",
    description: "后续可接入小红书登录和发布链路。",
    icon: "XH",
    colorClassName: "bg-rose-500 text-white",
    enabled: false,
    supportsPublishing: false,
    accountHint: "头像与昵称来自小红书当前登录态",
  },
];

const FALLBACK_PLATFORM: PlatformMeta = {
  key: "wechat",
  label: "未识别平台",
  description: "",
  icon: "NA",
  colorClassName: "bg-slate-100 text-slate-500",
  enabled: false,
  supportsPublishing: false,
  accountHint: "头像与昵称来自当前登录态",
};

export function getPlatformMeta(key: string | null | undefined): PlatformMeta {
  return PLATFORM_CATALOG.find((entry) => entry.key === key) ?? FALLBACK_PLATFORM;
}

export function isEnabledPlatform(key: string | null | undefined): boolean {
  const text = key ?? "";
  return PLATFORM_CATALOG.some((entry) => entry.key === text && entry.enabled);
}

export function isPublishingPlatform(key: string | null | undefined): boolean {
  const text = key ?? "";
  return PLATFORM_CATALOG.some((entry) => entry.key === text && entry.enabled && entry.supportsPublishing);
}
