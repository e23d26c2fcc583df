import logo from "@/assets/solva-logo.svg";

/** The whole page while the stored session is being restored. */
export function BootScreen() {
  return (
    <div
      role="status"
      aria-busy="true"
      aria-label="Carregando"
      data-testid="boot-screen"
      className="flex h-screen w-full items-center justify-center bg-background"
    >
      <img src={logo} alt="Solva" className="w-full max-w-[200px]" />
    </div>
  );
}
