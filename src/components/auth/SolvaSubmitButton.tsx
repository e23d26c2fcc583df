import { Loader2 } from "lucide-react";
import { motion, useReducedMotion } from "motion/react";
import chainO from "@/assets/solva-chain-o.svg";
import { cn } from "@/lib/utils";

export interface SolvaSubmitButtonProps {
  ariaLabel: string;
  disabled?: boolean;
  loading?: boolean;
  type?: "submit" | "button";
  className?: string;
}

const press = { type: "spring", stiffness: 420, damping: 28 } as const;

/** The white submit button of the sign-in and sign-up forms: the chain mark, or a spinner while waiting. */
export function SolvaSubmitButton({ ariaLabel, disabled = false, loading = false, type = "submit", className }: SolvaSubmitButtonProps) {
  const reduceMotion = useReducedMotion();
  const inactive = disabled || loading;
  const springy = !inactive && !reduceMotion;
  return (
    <motion.button
      type={type}
      aria-label={ariaLabel}
      disabled={inactive}
      aria-busy={loading || undefined}
      className={cn(
        "flex h-14 w-full items-center justify-center rounded-2xl bg-white shadow-lg shadow-black/30",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-violet-500 focus-visible:ring-offset-2 focus-visible:ring-offset-[#0a0a0a]",
        "disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      whileHover={springy ? { scale: 1.02 } : undefined}
      whileTap={springy ? { scale: 0.98 } : undefined}
      transition={press}
    >
      {loading ? (
        <Loader2 className="size-6 animate-spin text-violet-600" aria-hidden />
      ) : (
        <img src={chainO} alt="" aria-hidden className="h-6 w-auto" draggable={false} />
      )}
    </motion.button>
  );
}
