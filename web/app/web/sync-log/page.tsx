import { SyncLogPage } from "@/components/sync-log/sync-log-page";

export default function Page() {
  return <SyncLogPage />;
}
