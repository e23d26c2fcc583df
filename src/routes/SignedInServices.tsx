import { useEffect } from "react";
import { startHeartbeat } from "@/services/session";

export interface SignedInServicesProps {
  /** The signed-in user's id while an access token is held. */
  userId: string | null;
  /** Booting is over and an access token is held. */
  active: boolean;
}

/**
 * Everything that runs for the signed-in user beside the screens: the session heartbeat here; the personal inbox,
 * platform presence, message alerts and the unread count in the window title join it as their modules arrive.
 */
export function SignedInServices({ active }: SignedInServicesProps) {
  useEffect(() => (active ? startHeartbeat() : undefined), [active]);
  return null;
}
