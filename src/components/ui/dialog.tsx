import * as DialogPrimitive from "@radix-ui/react-dialog";
import { XIcon } from "lucide-react";
import { AnimatePresence, motion, useReducedMotion } from "motion/react";
import { createContext, useCallback, useContext, useState, type ComponentProps, type ReactNode } from "react";
import { cn } from "@/lib/utils";
import { motionFast, springDialog } from "./motion";

/**
 * Modal dialogs on Radix: it traps and returns focus, closes on Escape and on a press outside, hides the rest of
 * the page from assistive technology, blocks its pointer and its scrolling. The open state is shared with the
 * parts so the content can play its exit animation before it leaves the page.
 */
const DialogOpenContext = createContext(false);

export interface DialogProps {
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  children?: ReactNode;
}

export function Dialog({ open, defaultOpen = false, onOpenChange, children }: DialogProps) {
  const [ownOpen, setOwnOpen] = useState(defaultOpen);
  const controlled = open !== undefined;
  const isOpen = controlled ? open : ownOpen;
  const change = useCallback(
    (next: boolean) => {
      if (!controlled) setOwnOpen(next);
      onOpenChange?.(next);
    },
    [controlled, onOpenChange],
  );
  return (
    <DialogOpenContext.Provider value={isOpen}>
      <DialogPrimitive.Root open={isOpen} onOpenChange={change}>
        {children}
      </DialogPrimitive.Root>
    </DialogOpenContext.Provider>
  );
}

export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;
export const DialogPortal = DialogPrimitive.Portal;

export function DialogOverlay({ className, ...props }: ComponentProps<typeof motion.div>) {
  return (
    <DialogPrimitive.Overlay asChild forceMount>
      <motion.div
        className={cn("fixed inset-0 z-50 bg-black/80", className)}
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={motionFast}
        {...props}
      />
    </DialogPrimitive.Overlay>
  );
}

export type DialogContentProps = Omit<ComponentProps<typeof DialogPrimitive.Content>, "asChild" | "forceMount"> & {
  /** Hides the corner cross for dialogs that offer their own way out. */
  hideClose?: boolean;
};

export function DialogContent({ className, children, hideClose = false, ...props }: DialogContentProps) {
  const open = useContext(DialogOpenContext);
  const reduceMotion = useReducedMotion();
  const hiddenScale = reduceMotion ? 1 : 0.96;
  return (
    <AnimatePresence>
      {open && (
        <DialogPrimitive.Portal forceMount>
          <DialogOverlay />
          <DialogPrimitive.Content asChild forceMount {...props}>
            <motion.div
              className={cn(
                "fixed left-1/2 top-1/2 z-50 grid w-full max-w-lg -translate-x-1/2 -translate-y-1/2 gap-4",
                "border bg-card p-6 text-card-foreground shadow-lg sm:rounded-lg",
                className,
              )}
              initial={{ opacity: 0, scale: hiddenScale }}
              animate={{ opacity: 1, scale: 1, transition: springDialog }}
              exit={{ opacity: 0, scale: hiddenScale, transition: motionFast }}
            >
              {children}
              {!hideClose && (
                <DialogPrimitive.Close
                  className={cn(
                    "absolute right-4 top-4 rounded-sm opacity-70 transition-opacity hover:opacity-100",
                    "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
                  )}
                >
                  <XIcon className="size-4" aria-hidden />
                  <span className="sr-only">Close</span>
                </DialogPrimitive.Close>
              )}
            </motion.div>
          </DialogPrimitive.Content>
        </DialogPrimitive.Portal>
      )}
    </AnimatePresence>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("flex flex-col gap-1.5 text-center sm:text-left", className)} {...props} />;
}

export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)} {...props} />;
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title className={cn("text-lg font-semibold leading-none tracking-tight", className)} {...props} />;
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn("text-sm text-muted-foreground", className)} {...props} />;
}
