import type { ComponentProps, MouseEvent } from "react";
import { cn } from "@/lib/utils";

const CONTROLS = "button, input, select, textarea";

/** A double click selects no label text, except on a control inside the label. */
export function Label({ className, onMouseDown, ...props }: ComponentProps<"label">) {
  function handleMouseDown(event: MouseEvent<HTMLLabelElement>) {
    onMouseDown?.(event);
    if ((event.target as HTMLElement).closest(CONTROLS)) return;
    if (!event.defaultPrevented && event.detail > 1) event.preventDefault();
  }
  return (
    <label
      className={cn(
        "text-sm font-medium leading-none",
        "peer-disabled:cursor-not-allowed peer-disabled:opacity-70 has-[:disabled]:cursor-not-allowed has-[:disabled]:opacity-70",
        className,
      )}
      onMouseDown={handleMouseDown}
      {...props}
    />
  );
}
