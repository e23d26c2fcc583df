import { isDesktopHost } from "@/services/desktop";
import type { UpdateEvent } from "./update";

// Each host service has its own module, fetched on first use, so the page's first script carries none of them.
const loadNotification = () => import("./notification");
const loadLinkOpener = () => import("./link-opener");
const loadProcess = () => import("./process");
const loadUpdate = () => import("./update");

export type { UpdateEvent };

export interface DesktopUpdate {
  version: string;
  notes: string | null;
  install(onEvent: (event: UpdateEvent) => void): Promise<void>;
}

/** The update the host offers, or null: outside the host, with no update, and on any failure of the check. */
export async function checkForUpdate(): Promise<DesktopUpdate | null> {
  if (!isDesktopHost()) return null;
  try {
    const update = await (await loadUpdate()).check();
    if (!update) return null;
    return { version: update.version, notes: update.body, install: (onEvent) => update.downloadAndInstall(onEvent) };
  } catch {
    return null;
  }
}

/** Restarts the program; a failure is ignored (the user can still restart by hand). */
export async function relaunchApp(): Promise<void> {
  try {
    await (await loadProcess()).restart();
  } catch {
    // Nothing useful to tell the user: the update is installed and takes effect at the next start.
  }
}

/** 0 while the size is unknown; otherwise the share received, rounded, never above 100. */
export function downloadPercent(received: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((received * 100) / total));
}

/**
 * Downloads and installs the update, reporting the percentage, then relaunches.
 * A download or install failure is the caller's; a relaunch failure is not.
 */
export async function installUpdateAndRelaunch(update: DesktopUpdate, progress: (percent: number) => void): Promise<void> {
  let received = 0;
  let total = 0;
  await update.install((event) => {
    if (event.event === "Started") {
      total = event.data.contentLength ?? 0;
      received = 0;
      progress(0);
    } else if (event.event === "Progress") {
      received += event.data.chunkLength;
      progress(downloadPercent(received, total));
    } else {
      progress(100);
    }
  });
  await relaunchApp();
}

/** Inside the host, asks for the notification permission unless it is granted already; failures are ignored. */
export async function ensureNotificationPermission(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    const notifications = await loadNotification();
    if (!(await notifications.isNotificationPermissionGranted())) await notifications.requestNotificationPermission();
  } catch {
    // No permission simply means no desktop notifications.
  }
}

/** The notification operations, for the parts that show desktop notifications (loaded on first use). */
export { loadNotification as loadNotificationOperations };

/** Opens an address in the user's default program, through the host. Fails when the host call fails. */
export async function openExternalUrl(address: string): Promise<void> {
  await (await loadLinkOpener()).openUrl(address);
}
