import { invokeCommand } from "@/services/desktop";
import { HOST_CALLS } from "./calls";

// Inside the desktop host the page's Notification API is the host's: its page script forwards permission
// requests and notifications to the notification service.

/** The page's own permission decides once it is settled; before that the service is asked. */
export async function isNotificationPermissionGranted(): Promise<boolean> {
  const permission = Notification.permission;
  if (permission !== "default") return permission === "granted";
  return (await invokeCommand<boolean | null>(HOST_CALLS.notificationPermissionGranted)) === true;
}

export function requestNotificationPermission(): Promise<NotificationPermission> {
  return Notification.requestPermission();
}

export function sendDesktopNotification(title: string, body: string): void {
  new Notification(title, { body });
}
