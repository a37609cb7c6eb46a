import type { Metadata, Viewport } from "next";
import { LayoutWrapper } from "@/components/shell/layout-wrapper";
import "./globals.css";

export const metadata: Metadata = {
  title: "Marvento",
  description: "Marvento helps teams manage drafts, accounts, and sync flows across desktop and web.",
  applicationName: "Marvento",
  manifest: "/site.webmanifest",
  formatDetection: { telephone: false },
  appleWebApp: { capable: true, title: "Marvento", statusBarStyle: "default" },
  icons: {
    shortcut: "/favicon.ico",
    icon: [
      { url: "/favicon.ico", sizes: "any" },
      { url: "/marvento-logo.png", type: "image/png", sizes: "256x256" },
    ],
    apple: [{ url: "/apple-touch-icon.png", type: "image/png", sizes: "256x256" }],
  },
};

export const viewport: Viewport = { width: "device-width", initialScale: 1 };

export default function RootLayout({ children }: Readonly<{ children: React.ReactNode }>) {
  return (
    <html lang="en">
      <body className="min-h-screen bg-[var(--background)] text-[var(--foreground)]" suppressHydrationWarning>
        <LayoutWrapper>{children}</LayoutWrapper>
      </body>
    </html>
  );
}
