import { RouteShell } from "@/components/route-shell";

export default function QuickFillPage() {
  return <RouteShell title="快速填写" />;
}
