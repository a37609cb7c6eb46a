import { RouteShell } from "@/components/route-shell";

export default function WorkbenchHomePage() {
  return <RouteShell title="工作台" />;
}
