export interface MeShellProps {
  onNavigate: (path: string) => void;
}

/** The friends and direct-messages shell. */
export default function MeShell(_props: MeShellProps) {
  return <main className="h-full" data-screen="friends" />;
}
