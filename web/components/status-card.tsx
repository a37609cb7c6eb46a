export function StatusCard({ text }: { text: string }) {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-100">
      <div role="status" className="rounded-2xl border border-slate-200 bg-white px-6 py-4 text-sm font-medium text-slate-500 shadow-sm">
        {text}
      </div>
    </main>
  );
}
