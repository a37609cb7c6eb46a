import { Suspense } from "react";
import { AuthScreen } from "@/components/auth/auth-screen";
import { headingFont, textFont } from "@/lib/fonts";

export default function RegisterPage() {
  return (
    <Suspense>
      <AuthScreen mode="register" fonts={{ heading: headingFont, text: textFont }} />
    </Suspense>
  );
}
