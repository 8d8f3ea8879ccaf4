import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { retryUnclearOnce } from "./queries";
import { AuthForm, CredentialFields, MIN_PASSWORD_LENGTH, type Credentials } from "./auth-form";

interface RegisterFormProps {
  initial: Credentials;
  notice: string | null;
  onSignIn(draft: Credentials): void;
  // The service sent a code to the address (`credentials.email`, trimmed).
  onRegistered(registrationId: string, credentials: Credentials): void;
}

export function RegisterForm({ initial, notice, onSignIn, onRegistered }: RegisterFormProps) {
  const { t } = useTranslation();
  const [credentials, setCredentials] = useState(initial);
  const register = useMutation({
    retry: retryUnclearOnce,
    mutationFn: (v: Credentials) => getClient().register(v.email, v.password),
    onSuccess: ({ registrationId }, sent) => onRegistered(registrationId, sent),
  });
  const email = credentials.email.trim();
  return (
    <AuthForm
      mode="register"
      notice={notice}
      failure={register.error}
      busy={register.isPending}
      canSubmit={!register.isPending && email !== "" && credentials.password.length >= MIN_PASSWORD_LENGTH}
      onSubmit={() => register.mutate({ email, password: credentials.password })}
      switchLabel={t("ko.auth.toSignIn")}
      onSwitch={() => onSignIn(credentials)}
    >
      <CredentialFields value={credentials} onChange={setCredentials} newPassword />
    </AuthForm>
  );
}
