"use client";
import { useEffect } from "react";
import { preloadBaijiahaoCategories } from "@/lib/baijiahao-categories";
import { setPlatformMediaUser } from "@/lib/platform-media-store";

/** Keeps the store on the signed-in user and warms the category tree for the editor. */
export function ActiveUserSync({ userId }: { userId: string }) {
  useEffect(() => {
    setPlatformMediaUser(userId).catch(() => {});
  }, [userId]);
  useEffect(() => {
    const timer = setTimeout(() => preloadBaijiahaoCategories().catch(() => {}), 300);
    return () => clearTimeout(timer);
  }, []);
  return null;
}
