import { Suspense } from "react";
import { AuthScreen } from "@/components/auth/auth-screen";
import { headingFont, textFont } from "@/lib/fonts";

export default function LoginPage() {
  return (
    <Suspense>
      <AuthScreen mode="login" fonts={{ heading: headingFont, text: textFont }} />
    </Suspense>
  );
}
