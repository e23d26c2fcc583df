import { isRealtimeConfigured, retainRealtimeAuth } from "./client";
import { openTopic, type TopicListener } from "./topic";

export const PLATFORM_PRESENCE_TOPIC = "presence:platform";

/** Every user id tracked in a presence state; several entries of one user (two windows) count once. */
export function onlineUsersFromPresence(state: Record<string, unknown[]>): Set<string> {
  const users = new Set<string>();
  for (const entries of Object.values(state)) {
    for (const entry of entries) {
      const userId = (entry as { user_id?: unknown } | null)?.user_id;
      if (typeof userId === "string" && userId !== "") users.add(userId);
    }
  }
  return users;
}

let online: ReadonlySet<string> = new Set();
const changeListeners = new Set<() => void>();

function setOnline(next: ReadonlySet<string>): void {
  if (next.size === online.size && [...next].every((id) => online.has(id))) return;
  online = next;
  for (const listener of [...changeListeners]) listener();
}

/** The ids of the users present on the platform right now. A new set object after every change. */
export function getOnlineUsers(): ReadonlySet<string> {
  return online;
}

export function subscribeOnlineUsers(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

/** Online when the live set lists the user, otherwise when the record's own flag is exactly true. */
export function isUserOnline(userId: string | null | undefined, onlineFlag?: unknown): boolean {
  return (typeof userId === "string" && online.has(userId)) || onlineFlag === true;
}

interface Presence {
  userId: string;
  listener: TopicListener;
  release: () => void;
}

let current: Presence | null = null;

function leavePresence(): void {
  const presence = current;
  if (!presence) return;
  current = null;
  // Emptied at once: the page must stop showing anyone online before the service confirms anything.
  setOnline(new Set());
  presence.listener.close({ untrack: true });
  presence.release();
}

/**
 * Makes the signed-in user present on the platform and keeps the online set until the returned stop is
 * called. Starting again for the same user keeps the existing presence; another user replaces it.
 */
export function startPlatformPresence(userId: string): () => void {
  if (!isRealtimeConfigured()) {
    leavePresence();
    return () => {};
  }
  if (current?.userId !== userId) {
    leavePresence();
    const release = retainRealtimeAuth(userId);
    const presence: Presence = {
      userId,
      release,
      listener: openTopic(PLATFORM_PRESENCE_TOPIC, {
        presenceKey: userId,
        onPresence: () => {
          if (current === presence) setOnline(onlineUsersFromPresence(presence.listener.presenceState()));
        },
        onStatus: (status) => {
          if (status !== "SUBSCRIBED" || current !== presence) return;
          presence.listener.track({ user_id: userId }).catch(() => {});
          setOnline(onlineUsersFromPresence(presence.listener.presenceState()));
        },
      }),
    };
    current = presence;
  }
  const presence = current!;
  return () => {
    if (current === presence) leavePresence();
  };
}
