export interface AuthScreenProps {
  /** Called after the session is stored; the app then moves to the "next" destination. */
  onSuccess: () => void;
  onNavigate: (path: string) => void;
}
