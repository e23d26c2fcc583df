import type { ReactNode } from "react";

/** The failure message at the top of the sign-in and sign-up forms. */
export function AuthBanner({ children }: { children: ReactNode }) {
  return (
    <div role="alert" className="rounded-xl bg-destructive px-4 py-3 text-sm font-medium text-destructive-foreground">
      {children}
    </div>
  );
}
