/** The round "?" button of the sign-in and sign-up screens; it has no action yet. */
export function AuthHelpButton() {
  return (
    <button
      type="button"
      aria-label="Ajuda"
      className="flex size-10 items-center justify-center rounded-full border border-white/15 bg-white/5 text-base font-semibold text-white/80 hover:bg-white/10 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-violet-500"
    >
      ?
    </button>
  );
}
