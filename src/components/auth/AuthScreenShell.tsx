import { AnimatePresence, motion, useReducedMotion } from "motion/react";
import { useEffect, useState, type ReactNode } from "react";
import { cn } from "@/lib/utils";
import { authEase } from "./motion";

export interface AuthScreenShellProps {
  children: ReactNode;
  helpButton?: ReactNode;
  brand?: ReactNode;
  aside?: ReactNode;
  asideOpen?: boolean;
}

const GLOW = "radial-gradient(circle at 0% 0%, #12002E 0%, transparent 60%), radial-gradient(circle at 100% 100%, #090315 0%, transparent 60%)";

/**
 * The frame of the sign-in and sign-up screens. An open aside splits it into two equal columns; the split
 * outlives the aside's slide-out so the form does not jump back while the panel is still leaving.
 */
export function AuthScreenShell({ children, helpButton, brand, aside, asideOpen = false }: AuthScreenShellProps) {
  const reduceMotion = useReducedMotion();
  const [split, setSplit] = useState(asideOpen);
  useEffect(() => {
    if (asideOpen) setSplit(true);
  }, [asideOpen]);
  const showAside = asideOpen && aside != null;
  const slide = { duration: reduceMotion ? 0 : 0.45, ease: authEase };

  return (
    <div className="relative h-full min-h-screen w-full overflow-hidden bg-[#0a0a0a] text-white">
      <motion.div
        aria-hidden
        className="pointer-events-none absolute inset-0"
        style={{ backgroundImage: GLOW }}
        initial={reduceMotion ? false : { opacity: 0 }}
        animate={{ opacity: 1 }}
        transition={{ duration: 0.9, ease: authEase }}
      />
      {brand}
      <div className={cn("relative grid h-screen", split ? "grid-cols-2" : "grid-cols-1")}>
        <div className="flex h-screen min-h-0 items-center justify-center overflow-y-auto px-6 py-16">
          <motion.div
            className="flex w-full max-w-[448px] flex-col gap-6"
            initial={reduceMotion ? false : { opacity: 0, y: 24 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.55, delay: 0.08, ease: authEase }}
          >
            {children}
          </motion.div>
        </div>
        <AnimatePresence onExitComplete={() => setSplit(false)}>
          {showAside && (
            <motion.aside
              key="aside"
              aria-label="Termos de uso"
              className="h-screen overflow-y-auto bg-white text-neutral-900"
              initial={{ x: "100%" }}
              animate={{ x: 0 }}
              exit={{ x: "100%" }}
              transition={slide}
            >
              {aside}
            </motion.aside>
          )}
        </AnimatePresence>
      </div>
      {helpButton && (
        <motion.div
          className="fixed bottom-6 z-10"
          style={{ right: split ? "calc(50% + 24px)" : "24px" }}
          initial={reduceMotion ? false : { opacity: 0 }}
          animate={{ opacity: 1 }}
          transition={{ duration: 0.4, delay: 0.45, ease: authEase }}
        >
          {helpButton}
        </motion.div>
      )}
    </div>
  );
}
