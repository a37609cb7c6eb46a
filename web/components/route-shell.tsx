// The plain heading of a page whose screen is not built yet.
export function RouteShell({ title }: { title: string }) {
  return (
    <main className="mx-auto max-w-3xl px-6 py-16">
      <h1 className="text-2xl font-semibold">{title}</h1>
    </main>
  );
}
