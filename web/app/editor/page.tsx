import { redirect, RedirectType } from "next/navigation";

export default function RedirectEditorPage() {
  redirect("/web/editor", RedirectType.replace);
}
