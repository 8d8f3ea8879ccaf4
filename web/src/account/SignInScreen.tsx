import { useMutation } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import type { Account } from "../lib/contracts/account";
import { KorimelApiError } from "../lib/errors";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { errorLine } from "./error-line";
import { useConnection } from "./queries";

type Mode = "sign-in" | "register" | "verify";
const MIN_PASSWORD_LENGTH = 8;

// An address keeps its own left-to-right order inside a right-to-left sentence.
const isolated = (text: string) => `\u2068${text}\u2069`;

const digitsOf = (text: string) => text.replace(/\D/g, "").slice(0, 6);

export function SignInScreen() {
  const { t } = useTranslation();
  const setAccount = useWorkspaceStore((s) => s.setAccount);
  const connection = useConnection();
  const client = getClient();

  const [mode, setMode] = useState<Mode>("sign-in");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [registrationId, setRegistrationId] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const onSignedIn = (account: Account) => setAccount(account);
  const signIn = useMutation({ mutationFn: (v: { email: string; password: string }) => client.signIn(v.email, v.password), onSuccess: onSignedIn });
  const afterVerify = useMutation({
    mutationFn: (v: { email: string; password: string }) => client.signIn(v.email, v.password),
    onSuccess: onSignedIn,
    onError: () => {
      changeMode("sign-in");
      setNotice(t("ko.auth.verified"));
    },
  });
  const register = useMutation({ mutationFn: (v: { email: string; password: string }) => client.register(v.email, v.password) });
  const verify = useMutation({ mutationFn: (v: { registrationId: string; code: string }) => client.verifyEmail(v.registrationId, v.code) });
  const resend = useMutation({ mutationFn: (id: string) => client.resendVerification(id) });

  const trimmedEmail = email.trim();
  const busy =
    mode === "sign-in" ? signIn.isPending : mode === "register" ? register.isPending : verify.isPending || afterVerify.isPending;

  function changeMode(next: Mode) {
    for (const m of [signIn, register, verify, resend]) m.reset();
    setCode("");
    setNotice(null);
    setMode(next);
  }

  const canSubmit =
    !busy &&
    (mode === "sign-in"
      ? trimmedEmail !== "" && password !== ""
      : mode === "register"
        ? trimmedEmail !== "" && password.length >= MIN_PASSWORD_LENGTH
        : registrationId !== null && code.length === 6);

  function verifyCode(digits: string) {
    if (!registrationId || digits.length !== 6 || busy) return;
    resend.reset();
    const id = registrationId;
    verify.mutate(
      { registrationId: id, code: digits },
      {
        onSuccess: () => {
          setRegistrationId(null);
          afterVerify.mutate({ email: trimmedEmail, password });
        },
      },
    );
  }

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!canSubmit) return;
    if (mode === "sign-in") signIn.mutate({ email: trimmedEmail, password });
    else if (mode === "register") {
      register.mutate(
        { email: trimmedEmail, password },
        {
          onSuccess: ({ registrationId: id }) => {
            setRegistrationId(id);
            changeMode("verify");
            setNotice(t("ko.auth.checkEmail", { email: trimmedEmail }));
          },
        },
      );
    } else verifyCode(code);
  }

  function typeCode(text: string) {
    const digits = digitsOf(text);
    setCode(digits);
    verify.reset();
    if (digits.length === 6 && digits !== code) verifyCode(digits);
  }

  function resendCode() {
    if (!registrationId) return;
    verify.reset();
    resend.mutate(registrationId, {
      onSuccess: () => {
        setCode("");
        setNotice(t("ko.auth.codeResent", { email: trimmedEmail }));
      },
      onError: (error) => {
        if (error instanceof KorimelApiError && error.kind === "not_found") {
          setRegistrationId(null);
          changeMode("register");
          setNotice(t("ko.auth.registrationExpired"));
        }
      },
    });
  }

  const modeError = mode === "sign-in" ? signIn.error : mode === "register" ? register.error : verify.error;
  const resendError = resend.error instanceof KorimelApiError && resend.error.kind === "not_found" ? null : resend.error;
  const failure = modeError ?? resendError ?? (mode === "verify" ? afterVerify.error : null);

  const codeField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (mode === "verify") codeField.current?.focus();
  }, [mode]);

  const field = "h-9 w-full rounded-md border border-line bg-surface px-3 text-sm text-ink placeholder:text-ink-faint focus:border-accent focus:outline-none focus-visible:outline-none focus:ring-2 focus:ring-accent/30";
  const label = "mb-1.5 block text-xs font-medium text-ink-muted";
  const link = "text-sm font-medium text-accent hover:underline disabled:cursor-default disabled:opacity-50 disabled:no-underline";

  return (
    <div className="flex h-full items-center justify-center overflow-y-auto bg-surface px-6 py-10" data-testid="sign-in">
      <div className="w-full max-w-[340px]">
        <div className="mb-8 flex flex-col items-center text-center">
          <img src="/korimel.svg" alt="" className="mb-4 h-12 w-12" />
          <h1 className="text-2xl font-semibold tracking-tight text-ink">Korimel</h1>
          <p className="mt-1.5 text-sm text-ink-muted">{t("ko.auth.tagline")}</p>
        </div>

        <form onSubmit={submit} noValidate className="rounded-xl border border-line bg-surface-muted p-5 shadow-sm" aria-labelledby="auth-heading">
          <h2 id="auth-heading" className="mb-4 text-base font-semibold text-ink">
            {t(`ko.auth.mode.${mode}`)}
          </h2>
          {notice && (
            <p className="mb-4 rounded-md bg-accent/10 px-3 py-2 text-sm text-ink" role="status" data-testid="auth-notice">
              {notice}
            </p>
          )}

          {mode !== "verify" ? (
            <div className="space-y-4">
              <div>
                <label htmlFor="auth-email" className={label}>
                  {t("ko.auth.email")}
                </label>
                <input
                  id="auth-email"
                  name="email"
                  type="email"
                  autoComplete="email"
                  placeholder="you@studio.com"
                  dir="ltr"
                  className={`${field} rtl:text-right`}
                  value={email}
                  onChange={(e) => setEmail(e.target.value)}
                  autoFocus
                />
              </div>
              <div>
                <label htmlFor="auth-password" className={label}>
                  {t("ko.auth.password")}
                </label>
                <input
                  id="auth-password"
                  name="password"
                  type="password"
                  autoComplete={mode === "sign-in" ? "current-password" : "new-password"}
                  dir="ltr"
                  className={`${field} rtl:text-right`}
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
                {mode === "register" && <p className="mt-1.5 text-xs text-ink-muted">{t("ko.auth.passwordHint", { count: MIN_PASSWORD_LENGTH })}</p>}
              </div>
            </div>
          ) : (
            <div>
              <label htmlFor="auth-code" className={label}>
                {t("ko.auth.verificationCode")}
              </label>
              <input
                id="auth-code"
                ref={codeField}
                name="code"
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="000000"
                dir="ltr"
                className={`${field} text-center font-mono text-lg tracking-[0.4em]`}
                value={code}
                onChange={(e) => typeCode(e.target.value)}
              />
              <p className="mt-1.5 text-xs text-ink-muted">{t("ko.auth.verificationHint")}</p>
              <button type="button" className={`${link} mt-2`} disabled={!registrationId || resend.isPending} onClick={resendCode}>
                {t("ko.auth.resendCode")}
              </button>
            </div>
          )}

          {failure && (
            <p className="mt-4 rounded-md bg-danger-surface px-3 py-2 text-sm text-danger" role="alert" data-testid="auth-error">
              {errorLine(failure, t)}
            </p>
          )}

          <button
            type="submit"
            disabled={!canSubmit}
            className="mt-5 flex h-9 w-full items-center justify-center gap-2 rounded-md bg-accent text-sm font-medium text-accent-ink transition hover:brightness-110 disabled:cursor-default disabled:opacity-50"
          >
            {busy && <Loader2 className="h-4 w-4 animate-spin" aria-hidden />}
            {t(`ko.auth.submit.${mode}`)}
          </button>

          <div className="mt-4 text-center">
            {mode === "sign-in" && (
              <button type="button" className={link} onClick={() => changeMode("register")}>
                {t("ko.auth.toRegister")}
              </button>
            )}
            {mode === "register" && (
              <button type="button" className={link} onClick={() => changeMode("sign-in")}>
                {t("ko.auth.toSignIn")}
              </button>
            )}
            {mode === "verify" && (
              <button type="button" className={link} onClick={() => changeMode("register")}>
                {t("ko.auth.changeEmail")}
              </button>
            )}
          </div>
        </form>

        <p className="mt-6 text-center text-xs text-ink-faint" data-testid="auth-footer">
          {client.mode === "demo" ? t("ko.auth.mockNotice") : t("ko.auth.server", { url: isolated(connection.data?.apiUrl ?? "…") })}
        </p>
      </div>
    </div>
  );
}
