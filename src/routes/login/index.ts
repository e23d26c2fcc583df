export { SignInScreen } from "./SignInScreen";
export { SignUpScreen } from "./SignUpScreen";
export interface AuthScreenProps {
  onSuccess: () => void;
  onNavigate: (path: string) => void;
}
