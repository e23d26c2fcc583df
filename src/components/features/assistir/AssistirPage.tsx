export interface AssistirPageProps {
  inviteCode?: string;
  onNavigate: (path: string) => void;
}

/** The watch page: a broadcast code in, the broadcast on screen. */
export default function AssistirPage(_props: AssistirPageProps) {
  return <main className="h-full" data-screen="assistir" />;
}
