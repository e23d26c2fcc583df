import type { MouseEvent } from "react";
import { cn } from "@/lib/utils";

export const TERMS_LABEL = "Afirmo estar ciente dos TERMOS DE USO.";

export interface TermsRowProps {
  accepted: boolean;
  onAcceptedChange: (accepted: boolean) => void;
  panelOpen: boolean;
  onTogglePanel: () => void;
  disabled?: boolean;
}

/** The acceptance checkbox; its "TERMOS DE USO." button opens the panel without ticking the box. */
export function TermsRow({ accepted, onAcceptedChange, panelOpen, onTogglePanel, disabled = false }: TermsRowProps) {
  function togglePanel(event: MouseEvent) {
    event.preventDefault();
    event.stopPropagation();
    onTogglePanel();
  }
  return (
    <label className="flex h-11 cursor-pointer select-none items-center gap-3 px-1 text-sm text-white/80">
      <input
        type="checkbox"
        aria-label={TERMS_LABEL}
        checked={accepted}
        onChange={(event) => onAcceptedChange(event.target.checked)}
        disabled={disabled}
        className={cn(
          "size-5 shrink-0 cursor-pointer appearance-none rounded-full border-2 border-white/40 bg-transparent transition-colors",
          "checked:border-violet-500 checked:bg-violet-500 checked:shadow-[inset_0_0_0_3px_#0a0a0a]",
          "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-violet-400 disabled:cursor-not-allowed disabled:opacity-50",
        )}
      />
      <span>
        Afirmo estar ciente dos{" "}
        <button
          type="button"
          onClick={togglePanel}
          aria-expanded={panelOpen}
          aria-controls="terms-of-use-panel"
          aria-label={panelOpen ? "Fechar termos de uso" : "Abrir termos de uso"}
          className="font-semibold text-violet-300 underline-offset-2 hover:text-violet-200 hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-violet-400"
        >
          TERMOS DE USO.
        </button>
      </span>
    </label>
  );
}
