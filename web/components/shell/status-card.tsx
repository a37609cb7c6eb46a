// The full-height notice the shell shows while it connects, checks or redirects.
export function StatusCard({ message }: { message: string }) {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-100 px-6">
      <div role="status" className="rounded-2xl border border-slate-200 bg-white px-6 py-4 text-sm font-medium text-slate-500 shadow-sm">
        {message}
      </div>
    </main>
  );
}
