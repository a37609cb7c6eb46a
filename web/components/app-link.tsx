"use client";
import Link from "next/link";
import { useEffect, useState, type ComponentProps } from "react";
import { isStaticDesktopShell } from "@/lib/navigation";

type AppLinkProps = ComponentProps<typeof Link>;

/** The link of every page: a plain anchor in the embedded desktop pages, a client-side link elsewhere. */
export function AppLink({ href, prefetch, ...rest }: AppLinkProps) {
  // Decided after mounting, so the server-rendered markup and the first client render agree.
  const [staticShell, setStaticShell] = useState(false);
  useEffect(() => setStaticShell(isStaticDesktopShell()), []);
  if (staticShell && typeof href === "string" && href.startsWith("/")) {
    return <a href={href} {...(rest as ComponentProps<"a">)} />;
  }
  return <Link href={href} prefetch={prefetch} {...rest} />;
}
