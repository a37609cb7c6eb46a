import { redirect, RedirectType } from "next/navigation";

export default function RedirectQuickFillPage() {
  redirect("/web/quick-fill", RedirectType.replace);
}
