import { useState } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { NO_CREDENTIALS, type Credentials } from "./auth-form";
import { useConnection } from "./queries";
import { RegisterForm } from "./RegisterForm";
import { SignInForm } from "./SignInForm";
import { VerifyForm } from "./VerifyForm";

// An address keeps its own left-to-right order inside a right-to-left sentence.
const isolated = (text: string) => `\u2068${text}\u2069`;

// Which form shows, what the last step says above it, and what the next form starts with.
type Step =
  | { mode: "sign-in" | "register"; draft: Credentials; notice: string | null }
  | { mode: "verify"; registrationId: string; credentials: Credentials; notice: string | null };

export function SignInScreen() {
  const { t } = useTranslation();
  const connection = useConnection();
  const client = getClient();
  const [step, setStep] = useState<Step>({ mode: "sign-in", draft: NO_CREDENTIALS, notice: null });

  const signIn = (draft: Credentials, notice: string | null = null) => setStep({ mode: "sign-in", draft, notice });
  const register = (draft: Credentials, notice: string | null = null) => setStep({ mode: "register", draft, notice });

  return (
    // NOTE: `m-auto` centres the column while it fits and lets it scroll from its top when it
    // does not (a centring flex container would push its top out of reach).
    <div className="flex h-full overflow-y-auto bg-surface px-6 py-6" data-testid="sign-in">
      <div className="m-auto w-full max-w-[340px]">
        <div className="mb-6 flex flex-col items-center text-center">
          <img src="/korimel.svg" alt="" className="mb-4 h-12 w-12" />
          <h1 className="text-2xl font-semibold tracking-tight text-ink">Korimel</h1>
          <p className="mt-1.5 text-sm text-ink-muted">{t("ko.auth.tagline")}</p>
        </div>

        {step.mode === "sign-in" && (
          <SignInForm initial={step.draft} notice={step.notice} onRegister={(draft) => register(draft)} />
        )}
        {step.mode === "register" && (
          <RegisterForm
            initial={step.draft}
            notice={step.notice}
            onSignIn={(draft) => signIn(draft)}
            onRegistered={(registrationId, credentials) =>
              setStep({
                mode: "verify",
                registrationId,
                credentials,
                notice: t("ko.auth.checkEmail", { email: credentials.email }),
              })
            }
          />
        )}
        {step.mode === "verify" && (
          <VerifyForm
            registrationId={step.registrationId}
            credentials={step.credentials}
            notice={step.notice}
            onNotice={(notice) => setStep({ ...step, notice })}
            onChangeEmail={() => register(step.credentials)}
            onExpired={() => register(step.credentials, t("ko.auth.registrationExpired"))}
            onVerifiedSignInFailed={() => signIn(step.credentials, t("ko.auth.verified"))}
          />
        )}

        <p className="mt-6 text-center text-xs text-ink-faint" data-testid="auth-footer">
          {client.mode === "demo"
            ? t("ko.auth.mockNotice")
            : t("ko.auth.server", { url: isolated(connection.data?.apiUrl ?? "…") })}
        </p>
      </div>
    </div>
  );
}
