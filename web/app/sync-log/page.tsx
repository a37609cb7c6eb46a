import { redirect, RedirectType } from "next/navigation";

export default function RedirectSyncLogPage() {
  redirect("/web/sync-log", RedirectType.replace);
}
