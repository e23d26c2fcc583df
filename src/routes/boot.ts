import { useEffect, useState } from "react";
import { isDesktopHost } from "@/services/desktop";
import { REFRESH_TOKEN_KEY, refreshSession } from "@/services/session";

export const BOOT_TIMEOUT_MS = 8000;

/** Inside the host the vault may hold a token we cannot see yet; in a browser only session storage can. */
export function shouldShowBootScreen(): boolean {
  if (isDesktopHost()) return true;
  try {
    return window.sessionStorage.getItem(REFRESH_TOKEN_KEY) !== null;
  } catch {
    return false;
  }
}

/**
 * Restores the session once at mount. Booting ends when the refresh settles or after 8 s, whichever comes first;
 * a refresh that succeeds later still marks the session restored.
 */
export function useBoot(): { booting: boolean; restored: boolean } {
  const [booting, setBooting] = useState(shouldShowBootScreen);
  const [restored, setRestored] = useState(false);

  useEffect(() => {
    let mounted = true;
    const timer = setTimeout(() => setBooting(false), BOOT_TIMEOUT_MS);
    refreshSession()
      .then(
        (result) => {
          if (!mounted) return;
          setRestored(result);
          setBooting(false);
        },
        () => {
          if (mounted) setBooting(false);
        },
      )
      .finally(() => clearTimeout(timer));
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, []);

  return { booting, restored };
}
