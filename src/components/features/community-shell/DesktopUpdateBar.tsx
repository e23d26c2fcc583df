import { RefreshCw } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { Button } from "@/components/ui/button";
import { motionFast } from "@/components/ui/motion";
import { cn } from "@/lib/utils";
import { updateBarText } from "./updateBarText";
import { useDesktopUpdate } from "./useDesktopUpdate";

/** A strip above the screen that offers a new version of the program once the host reports one. */
export function DesktopUpdateBar() {
  const update = useDesktopUpdate();
  const installing = update.status === "installing";
  const { message, action } = updateBarText(update);

  return (
    <AnimatePresence>
      {update.visible && (
        <motion.div
          key="desktop-update-bar"
          role="status"
          aria-live="polite"
          data-testid="desktop-update-bar"
          initial={{ opacity: 0, y: -8 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -8 }}
          transition={motionFast}
          className="flex w-full shrink-0 items-center gap-3 border-b border-primary bg-primary/10 px-4 py-2 text-sm"
        >
          <p className="min-w-0 flex-1 truncate">{message}</p>
          <Button
            size="sm"
            data-testid="desktop-update-button"
            disabled={installing}
            aria-busy={installing}
            onClick={() => void update.install()}
          >
            <RefreshCw aria-hidden className={cn(installing && "animate-spin")} />
            {action}
          </Button>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
