import { useState, type FormEvent, type MouseEvent } from "react";
import { AuthHelpButton } from "@/components/auth/AuthHelpButton";
import { AuthPillField } from "@/components/auth/AuthPillField";
import { AuthScreenShell } from "@/components/auth/AuthScreenShell";
import { SolvaSubmitButton } from "@/components/auth/SolvaSubmitButton";
import { SolvaWordmark } from "@/components/auth/SolvaWordmark";
import { TermsOfUsePanel } from "@/components/auth/TermsOfUsePanel";
import { AuthError, signUp } from "@/services/session";
import { AuthBanner } from "./AuthBanner";
import { PictureChooser } from "./PictureChooser";
import { TermsRow } from "./TermsRow";
import type { AuthScreenProps } from "./types";
import { mapSignUpRejection, MESSAGES, type SignUpField } from "./validation";

export function SignUpScreen({ onSuccess, onNavigate }: AuthScreenProps) {
  const [email, setEmail] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirmPassword, setConfirmPassword] = useState("");
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [termsOpen, setTermsOpen] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Partial<Record<SignUpField, string>>>({});
  const [busy, setBusy] = useState(false);

  const clearFieldError = (field: SignUpField) =>
    setFieldErrors(({ [field]: _cleared, ...rest }) => rest);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBanner(null);
    setFieldErrors({});
    if (!termsAccepted) return;
    if (password !== confirmPassword) {
      setFieldErrors({ confirmPassword: MESSAGES.passwordsDiffer });
      return;
    }
    setBusy(true);
    try {
      await signUp({ email, username, display_name: username, password });
      onSuccess();
    } catch (error) {
      if (error instanceof AuthError && error.status === 422) {
        const failure = mapSignUpRejection(error);
        setFieldErrors(failure.fieldErrors);
        setBanner(failure.banner);
      } else {
        setBanner(MESSAGES.signUpFailed);
      }
    } finally {
      setBusy(false);
    }
  }

  function goToSignIn(event: MouseEvent) {
    event.preventDefault();
    onNavigate("/login");
  }

  const field = (id: SignUpField) => ({ invalid: fieldErrors[id] !== undefined, error: fieldErrors[id], disabled: busy });

  return (
    <AuthScreenShell
      brand={<SolvaWordmark variant="top-left" />}
      helpButton={<AuthHelpButton />}
      aside={<TermsOfUsePanel />}
      asideOpen={termsOpen}
    >
      <PictureChooser disabled={busy} />
      <form noValidate onSubmit={submit} className="flex flex-col gap-4">
        {banner && <AuthBanner>{banner}</AuthBanner>}
        <AuthPillField
          id="register-username"
          label="Username"
          labelSrOnly
          placeholder="Nome de usuário"
          autoComplete="username"
          value={username}
          onChange={setUsername}
          {...field("username")}
        />
        <AuthPillField
          id="register-email"
          label="E-mail"
          labelSrOnly
          type="email"
          placeholder="E-mail."
          autoComplete="email"
          value={email}
          onChange={setEmail}
          {...field("email")}
        />
        <AuthPillField
          id="register-password"
          label="Senha"
          labelSrOnly
          type="password"
          placeholder="Senha"
          autoComplete="new-password"
          value={password}
          onChange={(value) => {
            setPassword(value);
            clearFieldError("password");
          }}
          {...field("password")}
        />
        <AuthPillField
          id="register-confirm-password"
          label="Confirmar senha"
          labelSrOnly
          type="password"
          placeholder="Confirmar senha"
          autoComplete="new-password"
          showPasswordLabel="Mostrar confirmar senha"
          hidePasswordLabel="Ocultar confirmar senha"
          value={confirmPassword}
          onChange={(value) => {
            setConfirmPassword(value);
            clearFieldError("confirmPassword");
          }}
          {...field("confirmPassword")}
        />
        <TermsRow
          accepted={termsAccepted}
          onAcceptedChange={setTermsAccepted}
          panelOpen={termsOpen}
          onTogglePanel={() => setTermsOpen((open) => !open)}
          disabled={busy}
        />
        <SolvaSubmitButton ariaLabel="Criar conta" loading={busy} disabled={!termsAccepted} />
      </form>
      <a href="/login" onClick={goToSignIn} className="text-center text-sm text-violet-300 hover:text-violet-200 hover:underline">
        Já tenho conta
      </a>
    </AuthScreenShell>
  );
}
