import { LoaderCircle } from "lucide-react";
import { Suspense } from "react";
import { ArticleEditor } from "@/components/editor/article-editor";

function EditorLoading() {
  return (
    <div className="flex min-h-screen items-center justify-center gap-2 text-sm text-slate-500">
      <LoaderCircle size={18} className="animate-spin" aria-hidden />
      正在加载编辑器…
    </div>
  );
}

// The editor reads the query string, which only the browser knows.
export default function EditorPage() {
  return (
    <Suspense fallback={<EditorLoading />}>
      <ArticleEditor />
    </Suspense>
  );
}
