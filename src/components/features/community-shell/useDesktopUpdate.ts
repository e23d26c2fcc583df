import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, installUpdateAndRelaunch, type DesktopUpdate } from "@/services/desktop-integration";

/** The check waits a little so that it never delays the first screen. */
export const UPDATE_CHECK_DELAY_MS = 2000;
export const UPDATE_FAILED_TEXT = "Não foi possível atualizar. Tente de novo.";

export type UpdateStatus = "idle" | "available" | "installing" | "error";

export interface DesktopUpdateState {
  version: string;
  status: UpdateStatus;
  progress: number;
  error: string | null;
}

/** The update found by a single check after mount, and the install action behind the update bar. */
export function useDesktopUpdate() {
  const pending = useRef<DesktopUpdate | null>(null);
  const [state, setState] = useState<DesktopUpdateState>({ version: "", status: "idle", progress: 0, error: null });

  useEffect(() => {
    let gone = false;
    const timer = setTimeout(() => {
      void checkForUpdate().then((update) => {
        if (gone || !update) return;
        pending.current = update;
        setState((current) => ({ ...current, version: update.version, status: "available" }));
      });
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, []);

  const install = useCallback(async () => {
    const update = pending.current;
    if (!update) return;
    setState((current) => ({ ...current, status: "installing", error: null, progress: 0 }));
    try {
      await installUpdateAndRelaunch(update, (progress) => setState((current) => ({ ...current, progress })));
    } catch {
      setState((current) => ({ ...current, status: "error", error: UPDATE_FAILED_TEXT }));
    }
  }, []);

  return { ...state, visible: state.status !== "idle", install };
}
