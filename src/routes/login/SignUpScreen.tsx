import type { AuthScreenProps } from "./index";

export function SignUpScreen(_props: AuthScreenProps) {
  return <main data-screen="SignUp" />;
}
