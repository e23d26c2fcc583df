import { motion, useReducedMotion } from "motion/react";
import wordmark from "@/assets/solva-wordmark.svg";
import { cn } from "@/lib/utils";
import { authEase } from "./motion";

export interface SolvaWordmarkProps {
  variant?: "center" | "top-left" | "top-right";
  className?: string;
}

const placement = {
  center: "mx-auto block w-full max-w-[280px]",
  "top-left": "absolute left-14 top-14 z-10 w-full max-w-[160px]",
  "top-right": "fixed right-14 top-14 z-10 w-full max-w-[100px]",
};

export function SolvaWordmark({ variant = "center", className }: SolvaWordmarkProps) {
  const reduceMotion = useReducedMotion();
  const from = variant === "center" ? { opacity: 0, y: -12 } : { opacity: 0 };
  return (
    <motion.img
      src={wordmark}
      alt="SOLVA"
      role="img"
      draggable={false}
      className={cn(placement[variant], className)}
      initial={reduceMotion ? false : from}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.5, delay: variant === "center" ? 0.12 : 0.15, ease: authEase }}
    />
  );
}
