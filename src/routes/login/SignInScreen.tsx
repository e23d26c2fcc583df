import { useState, type FormEvent, type MouseEvent } from "react";
import { AuthHelpButton } from "@/components/auth/AuthHelpButton";
import { AuthPillField } from "@/components/auth/AuthPillField";
import { AuthScreenShell } from "@/components/auth/AuthScreenShell";
import { SolvaSubmitButton } from "@/components/auth/SolvaSubmitButton";
import { SolvaWordmark } from "@/components/auth/SolvaWordmark";
import { AuthError, signIn } from "@/services/session";
import { AuthBanner } from "./AuthBanner";
import type { AuthScreenProps } from "./types";
import { isEmailAddress, MESSAGES } from "./validation";

export function SignInScreen({ onSuccess, onNavigate }: AuthScreenProps) {
  const [identifier, setIdentifier] = useState("");
  const [password, setPassword] = useState("");
  const [identifierError, setIdentifierError] = useState<string | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBanner(null);
    setIdentifierError(null);
    if (!isEmailAddress(identifier)) {
      setIdentifierError(MESSAGES.invalidEmail);
      return;
    }
    setBusy(true);
    try {
      await signIn(identifier, password);
      onSuccess();
    } catch (error) {
      setBanner(error instanceof AuthError && error.status === 401 ? MESSAGES.signInRefused : MESSAGES.signInFailed);
    } finally {
      setBusy(false);
    }
  }

  function goToSignUp(event: MouseEvent) {
    event.preventDefault();
    onNavigate("/cadastro");
  }

  function announceRecovery(event: MouseEvent) {
    event.preventDefault();
    window.alert(MESSAGES.recoverySoon);
  }

  return (
    <AuthScreenShell helpButton={<AuthHelpButton />}>
      <SolvaWordmark variant="center" />
      <form noValidate onSubmit={submit} className="flex flex-col gap-4">
        {banner && <AuthBanner>{banner}</AuthBanner>}
        <AuthPillField
          id="login-email"
          label="Nome de usuário ou e-mail"
          labelSrOnly
          placeholder="Nome de usuário ou e-mail"
          autoComplete="email"
          value={identifier}
          onChange={(value) => {
            setIdentifier(value);
            setIdentifierError(null);
          }}
          disabled={busy}
          invalid={identifierError !== null}
          error={identifierError ?? undefined}
        />
        <AuthPillField
          id="login-password"
          label="Senha"
          labelSrOnly
          placeholder="Senha"
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={setPassword}
          disabled={busy}
        />
        <div className="flex items-center justify-between px-1 text-sm">
          <a href="/cadastro" onClick={goToSignUp} className="text-violet-300 hover:text-violet-200 hover:underline">
            Criar conta
          </a>
          <a href="#" onClick={announceRecovery} className="text-white/60 hover:text-white/80 hover:underline">
            Recuperar conta
          </a>
        </div>
        <SolvaSubmitButton ariaLabel="Entrar" loading={busy} className="mt-2" />
      </form>
    </AuthScreenShell>
  );
}
