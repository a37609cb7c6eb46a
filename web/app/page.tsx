import { RouteShell } from "@/components/route-shell";

export default function LandingPage() {
  return <RouteShell title="Marvento" />;
}
