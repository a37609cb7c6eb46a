// The macOS installer on the download host, a build setting (checked in next.config.ts).
export const INSTALLER_FILE = "Marvento_0.1.0_aarch64.dmg";

export function installerUrlFor(base: string | null | undefined): string {
  const text = base?.trim() || "/downloads/";
  return text.endsWith("/") ? `${text}${INSTALLER_FILE}` : `${text}/${INSTALLER_FILE}`;
}

export const installerUrl = installerUrlFor(process.env.NEXT_PUBLIC_MARVENTO_DOWNLOAD_BASE_URL);
