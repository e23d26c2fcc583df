export { SignInScreen } from "./SignInScreen";
export { SignUpScreen } from "./SignUpScreen";
export type { AuthScreenProps } from "./types";
