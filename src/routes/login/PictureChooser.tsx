import { UserRound } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";

/** Previews a chosen picture through a local object address; the picture never leaves the page. */
export function PictureChooser({ disabled = false }: { disabled?: boolean }) {
  const input = useRef<HTMLInputElement>(null);
  const [preview, setPreview] = useState<string | null>(null);

  useEffect(() => (preview ? () => URL.revokeObjectURL(preview) : undefined), [preview]);

  function choose(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    if (file) setPreview(URL.createObjectURL(file));
    event.target.value = "";
  }

  return (
    <div className="flex flex-col items-center gap-3">
      <button
        type="button"
        aria-label="Enviar uma imagem"
        onClick={() => input.current?.click()}
        disabled={disabled}
        className="flex size-28 items-center justify-center overflow-hidden rounded-full border border-white/15 bg-white/5 text-white/60 hover:bg-white/10 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-violet-500"
      >
        {preview ? (
          <img src={preview} alt="" className="size-full object-cover" />
        ) : (
          <UserRound className="size-12" aria-hidden />
        )}
      </button>
      <span className="text-sm text-white/70">Enviar uma imagem.</span>
      <input ref={input} type="file" accept="image/*" className="hidden" tabIndex={-1} aria-hidden onChange={choose} />
    </div>
  );
}
