"use client";
import { useEffect } from "react";
import { preloadBaijiahaoCategories } from "@/lib/baijiahao-categories";
import { setPlatformMediaUser } from "@/lib/platform-media-store";

const CATEGORY_PRELOAD_DELAY_MS = 300;

/** Keeps the store (and so the backend's active desktop user) on the signed-in user. */
export function ActiveUserSync({ userId }: { userId: string }) {
  useEffect(() => {
    setPlatformMediaUser(userId).catch(() => {});
  }, [userId]);

  useEffect(() => {
    const timer = setTimeout(() => {
      preloadBaijiahaoCategories().catch(() => {});
    }, CATEGORY_PRELOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  return null;
}
