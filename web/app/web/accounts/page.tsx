import { RouteShell } from "@/components/route-shell";

export default function AccountsPage() {
  return <RouteShell title="账号" />;
}
