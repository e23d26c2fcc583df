export interface InviteLandingPageProps {
  inviteCode: string;
  onNavigate: (path: string) => void;
}

/** Where an invite link lands: shows the guild and joins it. */
export default function InviteLandingPage(_props: InviteLandingPageProps) {
  return <main className="h-full" data-screen="invite" />;
}
