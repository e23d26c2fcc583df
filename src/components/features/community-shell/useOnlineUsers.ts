import { useSyncExternalStore } from "react";
import { getOnlineUsers, subscribeOnlineUsers } from "@/services/realtime";

/** The ids of the users present on the platform; re-renders when the set changes. */
export function useOnlineUsers(): ReadonlySet<string> {
  return useSyncExternalStore(subscribeOnlineUsers, getOnlineUsers);
}
