import type { AuthScreenProps } from "./index";

export function SignInScreen(_props: AuthScreenProps) {
  return <main data-screen="SignIn" />;
}
