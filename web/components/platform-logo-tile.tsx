"use client";
/* eslint-disable @next/next/no-img-element */
import { useState } from "react";
import { cn } from "@/lib/cn";
import { getPlatformMeta } from "@/lib/platform-catalog";

/** A platform's small tile: its logo when the catalogue has one, else its letters. */
export function PlatformLogoTile({ platformKey, round = false, className }: { platformKey: string; round?: boolean; className?: string }) {
  const meta = getPlatformMeta(platformKey);
  // The logos live on the platforms' hosts; without a network the letters stand in.
  const [failed, setFailed] = useState(false);
  return (
    <span
      className={cn(
        "inline-flex h-9 w-9 shrink-0 items-center justify-center text-xs font-bold",
        round ? "rounded-full" : "rounded-xl",
        meta.colorClassName,
        className,
      )}
    >
      {meta.logoUrl && !failed ? (
        <img
          src={meta.logoUrl}
          alt={`${meta.label} 徽标`}
          width={20}
          height={20}
          referrerPolicy="no-referrer"
          onError={() => setFailed(true)}
          className="h-5 w-5"
        />
      ) : (
        meta.icon
      )}
    </span>
  );
}
