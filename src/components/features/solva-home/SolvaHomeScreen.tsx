export interface SolvaHomeScreenProps {
  onNavigate: (path: string) => void;
}

/** The signed-in landing screen; broadcasting, watching and the plan fill it. */
export default function SolvaHomeScreen(_props: SolvaHomeScreenProps) {
  return <main className="h-full" data-screen="home" />;
}
