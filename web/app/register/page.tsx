import { RouteShell } from "@/components/route-shell";

export default function RegisterPage() {
  return <RouteShell title="注册" />;
}
