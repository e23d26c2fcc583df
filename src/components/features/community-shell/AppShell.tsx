export interface AppShellProps {
  onNavigate: (path: string) => void;
}

/** The guild shell: server rail, channels, chat, voice and members. */
export default function AppShell(_props: AppShellProps) {
  return <main className="h-full" data-screen="shell" />;
}
