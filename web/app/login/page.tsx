import { RouteShell } from "@/components/route-shell";

export default function LoginPage() {
  return <RouteShell title="登录" />;
}
