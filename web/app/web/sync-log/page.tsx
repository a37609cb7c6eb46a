import { RouteShell } from "@/components/route-shell";

export default function SyncLogPage() {
  return <RouteShell title="同步日志" />;
}
