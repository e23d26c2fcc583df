import { Eye, EyeOff } from "lucide-react";
import { useState } from "react";
import { cn } from "@/lib/utils";

export interface AuthPillFieldProps {
  id: string;
  label: string;
  labelSrOnly?: boolean;
  type?: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  autoComplete?: string;
  disabled?: boolean;
  invalid?: boolean;
  error?: string;
  className?: string;
  showPasswordLabel?: string;
  hidePasswordLabel?: string;
}

export function AuthPillField({
  id,
  label,
  labelSrOnly = false,
  type = "text",
  value,
  onChange,
  placeholder,
  autoComplete,
  disabled = false,
  invalid = false,
  error,
  className,
  showPasswordLabel = "Mostrar senha",
  hidePasswordLabel = "Ocultar senha",
}: AuthPillFieldProps) {
  const [revealed, setRevealed] = useState(false);
  const isPassword = type === "password";
  const errorId = `${id}-error`;
  return (
    <div className={cn("flex flex-col gap-1.5", className)}>
      <label htmlFor={id} className={labelSrOnly ? "sr-only" : "text-sm font-medium text-white/90"}>
        {label}
      </label>
      <div className="relative">
        <input
          id={id}
          name={id}
          type={isPassword && revealed ? "text" : type}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          placeholder={placeholder}
          autoComplete={autoComplete}
          disabled={disabled}
          aria-invalid={invalid || undefined}
          aria-describedby={error ? errorId : undefined}
          className={cn(
            "h-11 w-full rounded-xl bg-white px-4 text-[15px] text-neutral-900 placeholder:text-neutral-400",
            "outline-none ring-offset-0 transition-shadow focus-visible:ring-2 focus-visible:ring-violet-500",
            "disabled:cursor-not-allowed disabled:opacity-60",
            invalid && "ring-2 ring-red-500 focus-visible:ring-red-500",
            isPassword && "pr-12",
          )}
        />
        {isPassword && (
          <button
            type="button"
            onClick={() => setRevealed((shown) => !shown)}
            disabled={disabled}
            aria-label={revealed ? hidePasswordLabel : showPasswordLabel}
            className={cn(
              "absolute right-0 top-0 flex size-11 items-center justify-center rounded-xl text-neutral-500 hover:text-neutral-800",
              "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-violet-500 disabled:cursor-not-allowed disabled:opacity-60",
            )}
          >
            {revealed ? <EyeOff className="size-5" aria-hidden /> : <Eye className="size-5" aria-hidden />}
          </button>
        )}
      </div>
      {error && (
        <p id={errorId} className="px-1 text-sm text-red-400">
          {error}
        </p>
      )}
    </div>
  );
}
