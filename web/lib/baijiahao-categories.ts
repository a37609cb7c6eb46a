"use client";
// The Baijiahao category tree for the editor's category picker, loaded once per page load.
import { useEffect, useSyncExternalStore } from "react";
import { isDesktopApp, listBaijiahaoCategories } from "./desktop-bridge";
import { failureMessage } from "./errors";
import { PLATFORM_HOSTS } from "./platform-catalog";
import type { BaijiahaoCategoryNode } from "./types";

export type BaijiahaoCategorySnapshot = {
  categoryTree: BaijiahaoCategoryNode[];
  ready: boolean;
  isLoading: boolean;
  error: string;
};

export const BAIJIAHAO_CATEGORY_ENDPOINT = `https://${PLATFORM_HOSTS.baijiahaoBackOffice}/pcui/article/cateusercms`;
export const BROWSER_CATEGORY_ERROR = "当前网页环境无法直接读取百家号分类接口，请在 Marvento 桌面版中使用。";

const INITIAL: BaijiahaoCategorySnapshot = { categoryTree: [], ready: false, isLoading: false, error: "" };

let snapshot = INITIAL;
let inFlight: Promise<BaijiahaoCategoryNode[]> | null = null;
// Names the load in flight; a load that a forced one replaced no longer sets the snapshot.
let loadToken: symbol | null = null;
const subscribers = new Set<() => void>();

function set(patch: Partial<BaijiahaoCategorySnapshot>) {
  snapshot = { ...snapshot, ...patch };
  for (const notify of subscribers) notify();
}

async function fetchCategoriesDirectly(): Promise<BaijiahaoCategoryNode[]> {
  const response = await fetch(BAIJIAHAO_CATEGORY_ENDPOINT);
  if (!response.ok) throw new Error(`百家号分类接口请求失败：HTTP ${response.status}。`);
  const envelope = (await response.json()) as { errno?: unknown; errmsg?: unknown; data?: unknown };
  if (envelope?.errno !== 0 || !Array.isArray(envelope.data)) {
    const errmsg = typeof envelope?.errmsg === "string" ? envelope.errmsg.trim() : "";
    throw new Error(errmsg ? `百家号分类接口返回异常：${errmsg}。` : "百家号分类接口返回异常。");
  }
  if (envelope.data.length === 0) throw new Error("百家号分类接口未返回任何分类。");
  return envelope.data as BaijiahaoCategoryNode[];
}

export function loadBaijiahaoCategories(force = false): Promise<BaijiahaoCategoryNode[]> {
  if (!force && snapshot.ready && !snapshot.error) return Promise.resolve(snapshot.categoryTree);
  if (!force && inFlight) return inFlight;
  set({ isLoading: true, error: "" });
  const desktop = isDesktopApp();
  const token = Symbol("load");
  loadToken = token;
  const load = (async () => {
    try {
      const tree = desktop ? await listBaijiahaoCategories() : await fetchCategoriesDirectly();
      if (loadToken === token) set({ categoryTree: tree, ready: true, isLoading: false, error: "" });
      return tree;
    } catch (failure) {
      if (loadToken === token) {
        const error = desktop ? failureMessage(failure) || "百家号分类加载失败。" : BROWSER_CATEGORY_ERROR;
        set({ categoryTree: [], ready: true, isLoading: false, error });
      }
      throw failure;
    } finally {
      if (loadToken === token) {
        inFlight = null;
        loadToken = null;
      }
    }
  })();
  inFlight = load;
  return load;
}

export function preloadBaijiahaoCategories(): Promise<BaijiahaoCategoryNode[]> {
  return loadBaijiahaoCategories(false);
}

function subscribe(notify: () => void) {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function useBaijiahaoCategories() {
  const current = useSyncExternalStore(subscribe, () => snapshot, () => INITIAL);
  useEffect(() => {
    if (!current.ready && !current.isLoading) loadBaijiahaoCategories(false).catch(() => {});
  }, [current.ready, current.isLoading]);
  return { ...current, reloadCategories: () => loadBaijiahaoCategories(true) };
}
