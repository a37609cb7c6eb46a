import { redirect, RedirectType } from "next/navigation";

export default function RedirectAccountsPage() {
  redirect("/web/accounts", RedirectType.replace);
}
