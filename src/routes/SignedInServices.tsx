import { useEffect } from "react";
import { startInbox, startPlatformPresence } from "@/services/realtime";
import { startHeartbeat } from "@/services/session";

export interface SignedInServicesProps {
  /** The signed-in user's id while an access token is held. */
  userId: string | null;
  /** Booting is over and an access token is held. */
  active: boolean;
}

/**
 * Everything that runs for the signed-in user beside the screens: the session heartbeat, the personal inbox and
 * platform presence over realtime (each a no-op when realtime is not configured); the message alerts and the
 * unread count in the window title join them as their modules arrive.
 */
export function SignedInServices({ userId, active }: SignedInServicesProps) {
  useEffect(() => (active ? startHeartbeat() : undefined), [active]);
  useEffect(() => (userId ? startInbox(userId) : undefined), [userId]);
  useEffect(() => (userId ? startPlatformPresence(userId) : undefined), [userId]);
  return null;
}
