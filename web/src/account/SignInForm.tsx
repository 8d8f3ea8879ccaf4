import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { retryUnclearOnce } from "./queries";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { AuthForm, CredentialFields, type Credentials } from "./auth-form";

export function SignInForm({
  initial,
  notice,
  onRegister,
}: {
  initial: Credentials;
  notice: string | null;
  onRegister(draft: Credentials): void;
}) {
  const { t } = useTranslation();
  const setAccount = useWorkspaceStore((s) => s.setAccount);
  const [credentials, setCredentials] = useState(initial);
  const signIn = useMutation({
    retry: retryUnclearOnce,
    mutationFn: (v: Credentials) => getClient().signIn(v.email, v.password),
    onSuccess: setAccount,
  });
  const email = credentials.email.trim();
  return (
    <AuthForm
      mode="sign-in"
      notice={notice}
      failure={signIn.error}
      busy={signIn.isPending}
      canSubmit={!signIn.isPending && email !== "" && credentials.password !== ""}
      onSubmit={() => signIn.mutate({ email, password: credentials.password })}
      switchLabel={t("ko.auth.toRegister")}
      onSwitch={() => onRegister(credentials)}
    >
      <CredentialFields value={credentials} onChange={setCredentials} newPassword={false} />
    </AuthForm>
  );
}
