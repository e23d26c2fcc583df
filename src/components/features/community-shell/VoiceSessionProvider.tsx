import type { ReactNode } from "react";

/** Holds the one voice channel or call of the page, around every screen so it survives navigation. */
export function VoiceSessionProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
