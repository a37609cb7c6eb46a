import { LandingPage } from "@/components/landing/landing-page";
import { headingFont, textFont } from "@/lib/fonts";

export default function Page() {
  return <LandingPage fonts={{ heading: headingFont, text: textFont }} />;
}
