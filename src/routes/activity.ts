import { useEffect } from "react";
import { isDesktopHost } from "@/services/desktop";
import { ensureNotificationPermission } from "@/services/desktop-integration";

/**
 * What a user gesture prepares: audio playback, the ring and chime sounds, the message ping and, inside the
 * desktop host, the notification permission. Browsers allow these only after a gesture, so they wait for one.
 */
export interface ActivityActions {
  unlockAudio(): void;
  primeRingAudio(): void;
  prepareChimes(): void;
  resumeMessagePing(): void;
  requestNotificationPermission(): void;
  retrySilentRing(): void;
  stopIncomingRing(): void;
}

/** The sound and notification modules plug their operations in here as they arrive; until then a gesture prepares nothing. */
export const activityActions: ActivityActions = {
  unlockAudio() {},
  primeRingAudio() {},
  prepareChimes() {},
  resumeMessagePing() {},
  requestNotificationPermission() {
    void ensureNotificationPermission();
  },
  retrySilentRing() {},
  stopIncomingRing() {},
};

export const ACTIVITY_THROTTLE_MS = 2000;

/** Answers true at most once per interval; a new throttle always lets its first call through. */
export function createThrottle(intervalMs: number, now: () => number = Date.now): () => boolean {
  let last: number | null = null;
  return () => {
    const time = now();
    if (last !== null && time - last < intervalMs) return false;
    last = time;
    return true;
  };
}

function runGroup(actions: ActivityActions): void {
  actions.unlockAudio();
  actions.primeRingAudio();
  actions.prepareChimes();
  actions.resumeMessagePing();
  if (isDesktopHost()) actions.requestNotificationPermission();
}

function swallow(run: () => void): void {
  try {
    run();
  } catch {
    // Audio and permission preparation is best effort; a failure must not break the gesture itself.
  }
}

/** Listens to user gestures: audio unlock always, the throttled preparation group while signed in. */
export function useActivityListeners(path: string, signedIn: boolean, actions: ActivityActions = activityActions): void {
  useEffect(() => {
    const unlock = () => swallow(() => actions.unlockAudio());
    window.addEventListener("pointerdown", unlock, { passive: true });
    window.addEventListener("keydown", unlock);
    return () => {
      window.removeEventListener("pointerdown", unlock);
      window.removeEventListener("keydown", unlock);
    };
  }, [actions]);

  // Re-armed at every change of path (and of the session), with a fresh throttle each time.
  useEffect(() => {
    if (!signedIn) return;
    const allowed = createThrottle(ACTIVITY_THROTTLE_MS);
    const onActivity = () => {
      if (allowed()) swallow(() => runGroup(actions));
      swallow(() => actions.retrySilentRing());
    };
    window.addEventListener("pointerdown", onActivity, { passive: true });
    window.addEventListener("keydown", onActivity);
    window.addEventListener("touchstart", onActivity, { passive: true });
    return () => {
      window.removeEventListener("pointerdown", onActivity);
      window.removeEventListener("keydown", onActivity);
      window.removeEventListener("touchstart", onActivity);
    };
  }, [path, signedIn, actions]);

  useEffect(() => {
    const pathname = path.split(/[?#]/)[0];
    if (!signedIn || pathname === "/login" || pathname === "/cadastro") swallow(() => actions.stopIncomingRing());
  }, [path, signedIn, actions]);
}

/** Inside the desktop host F5 and Ctrl/Cmd+R would reload the whole app and drop the session in memory. */
export function isReloadKey(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">): boolean {
  return event.key === "F5" || (event.key.toLowerCase() === "r" && (event.ctrlKey || event.metaKey));
}

export function useReloadKeySuppression(): void {
  useEffect(() => {
    if (!isDesktopHost()) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isReloadKey(event)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKeyDown, { capture: true });
    return () => window.removeEventListener("keydown", onKeyDown, { capture: true });
  }, []);
}
