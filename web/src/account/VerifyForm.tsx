import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { retryUnclearOnce } from "./queries";
import { KorimelApiError } from "../lib/errors";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { Field, inputClass } from "../lib/ui/field";
import { AuthForm, linkClass, type Credentials } from "./auth-form";

const CODE_LENGTH = 6;
const digitsOf = (text: string) => text.replace(/\D/g, "").slice(0, CODE_LENGTH);
const isExpiredRegistration = (error: unknown) => error instanceof KorimelApiError && error.kind === "not_found";

interface VerifyFormProps {
  registrationId: string;
  // As registered: the address trimmed, the password as typed.
  credentials: Credentials;
  notice: string | null;
  onNotice(notice: string): void;
  onChangeEmail(): void;
  // The registration is gone on the service: register again.
  onExpired(): void;
  // Verified, but signing in with the same credentials failed: the sign-in form takes over.
  onVerifiedSignInFailed(): void;
}

// The code the service e-mailed: six digits verify as soon as they are typed, and a verified
// account signs in with the credentials it registered with.
export function VerifyForm({
  registrationId,
  credentials,
  notice,
  onNotice,
  onChangeEmail,
  onExpired,
  onVerifiedSignInFailed,
}: VerifyFormProps) {
  const { t } = useTranslation();
  const setAccount = useWorkspaceStore((s) => s.setAccount);
  const client = getClient();
  const [code, setCode] = useState("");
  // Null once verified: nothing verifies or resends twice.
  const [pending, setPending] = useState<string | null>(registrationId);

  const signIn = useMutation({
    retry: retryUnclearOnce,
    mutationFn: () => client.signIn(credentials.email, credentials.password),
    onSuccess: setAccount,
    onError: onVerifiedSignInFailed,
  });
  const verify = useMutation({
    retry: retryUnclearOnce,
    mutationFn: (v: { registrationId: string; code: string }) => client.verifyEmail(v.registrationId, v.code),
    onSuccess: () => {
      setPending(null);
      signIn.mutate();
    },
  });
  const resend = useMutation({
    retry: retryUnclearOnce,
    mutationFn: (id: string) => client.resendVerification(id),
    onSuccess: () => {
      setCode("");
      onNotice(t("ko.auth.codeResent", { email: credentials.email }));
    },
    onError: (error) => {
      if (isExpiredRegistration(error)) onExpired();
    },
  });

  const busy = verify.isPending || signIn.isPending;

  function verifyCode(digits: string) {
    if (!pending || digits.length !== CODE_LENGTH || busy) return;
    resend.reset();
    verify.mutate({ registrationId: pending, code: digits });
  }

  function typeCode(text: string) {
    const digits = digitsOf(text);
    setCode(digits);
    verify.reset();
    if (digits.length === CODE_LENGTH && digits !== code) verifyCode(digits);
  }

  function resendCode() {
    if (!pending) return;
    verify.reset();
    resend.mutate(pending);
  }

  const resendError = isExpiredRegistration(resend.error) ? null : resend.error;
  return (
    <AuthForm
      mode="verify"
      notice={notice}
      failure={verify.error ?? resendError ?? signIn.error}
      busy={busy}
      canSubmit={!busy && pending !== null && code.length === CODE_LENGTH}
      onSubmit={() => verifyCode(code)}
      switchLabel={t("ko.auth.changeEmail")}
      onSwitch={onChangeEmail}
    >
      <Field id="auth-code" label={t("ko.auth.verificationCode")} hint={t("ko.auth.verificationHint")}>
        {(control) => (
          <input
            {...control}
            // Focused as it is put in place, so no key typed as the form appears is lost.
            autoFocus
            name="code"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="000000"
            dir="ltr"
            className={`${inputClass} text-center font-mono text-lg tracking-[0.4em]`}
            value={code}
            onChange={(e) => typeCode(e.target.value)}
          />
        )}
      </Field>
      <button
        type="button"
        className={`${linkClass} mt-2`}
        disabled={!pending || resend.isPending}
        onClick={resendCode}
      >
        {t("ko.auth.resendCode")}
      </button>
    </AuthForm>
  );
}
