import { RouteShell } from "@/components/route-shell";

export default function EditorPage() {
  return <RouteShell title="创作" />;
}
