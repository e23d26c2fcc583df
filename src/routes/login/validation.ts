import type { AuthError } from "@/services/session";

export const MESSAGES = {
  signInRefused: "e-mail ou senha incorretos",
  signInFailed: "Não foi possível conectar ao servidor. Tente novamente.",
  invalidEmail: "Informe um e-mail válido para continuar.",
  emailTaken: "Esta conta já existe.",
  usernameTaken: "Este username já está em uso.",
  passwordTooShort: "A senha deve ter pelo menos 8 caracteres.",
  passwordsDiffer: "As senhas não coincidem.",
  checkData: "Verifique os dados informados e tente novamente.",
  signUpFailed: "Não foi possível criar a conta. Tente novamente.",
  recoverySoon: "Recuperação de conta em breve.",
} as const;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The sign-in identifier must be an e-mail address once trimmed (the value sent stays as typed). */
export function isEmailAddress(identifier: string): boolean {
  return EMAIL.test(identifier.trim());
}

export type SignUpField = "email" | "username" | "password" | "confirmPassword";

export interface SignUpFailure {
  fieldErrors: Partial<Record<SignUpField, string>>;
  banner: string | null;
}

/** What a 422 from the register endpoint means on the sign-up form; first matching rule wins. */
export function mapSignUpRejection(error: Pick<AuthError, "apiMessage" | "details">): SignUpFailure {
  if (error.apiMessage === "Email already registered") return { fieldErrors: { email: MESSAGES.emailTaken }, banner: null };
  if (error.apiMessage === "Username already taken") return { fieldErrors: { username: MESSAGES.usernameTaken }, banner: null };
  const passwordDetails = error.details?.password;
  if (passwordDetails !== undefined || /password/i.test(error.apiMessage ?? "")) {
    const first = Array.isArray(passwordDetails) ? passwordDetails[0] : undefined;
    const text = typeof first === "string" && first !== "" && !/at least 8/i.test(first) ? first : MESSAGES.passwordTooShort;
    return { fieldErrors: { password: text }, banner: null };
  }
  return { fieldErrors: {}, banner: MESSAGES.checkData };
}
