import type { FormEvent, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { Field, inputClass } from "../lib/ui/field";
import { errorLine } from "./error-line";

export type AuthMode = "sign-in" | "register" | "verify";

// What the sign-in and register forms hand each other, so a switch keeps what was typed.
export interface Credentials {
  email: string;
  password: string;
}

export const NO_CREDENTIALS: Credentials = { email: "", password: "" };
export const MIN_PASSWORD_LENGTH = 8;

export const linkClass =
  "text-sm font-medium text-accent hover:underline disabled:cursor-default disabled:opacity-50 disabled:no-underline";

interface AuthFormProps {
  mode: AuthMode;
  notice: string | null;
  failure: unknown;
  busy: boolean;
  canSubmit: boolean;
  onSubmit(): void;
  switchLabel: string;
  onSwitch(): void;
  children: ReactNode;
}

// The card every mode shows: its heading, the notice the last step left, its fields, the
// failure line, the submit button and the link to the other mode.
export function AuthForm({
  mode,
  notice,
  failure,
  busy,
  canSubmit,
  onSubmit,
  switchLabel,
  onSwitch,
  children,
}: AuthFormProps) {
  const { t } = useTranslation();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (canSubmit) onSubmit();
  };
  return (
    <form
      onSubmit={submit}
      noValidate
      className="rounded-xl border border-line bg-surface-muted p-5 shadow-sm"
      aria-labelledby="auth-heading"
    >
      <h2 id="auth-heading" className="mb-4 text-base font-semibold text-ink">
        {t(`ko.auth.mode.${mode}`)}
      </h2>
      {notice && (
        <p className="mb-4 rounded-md bg-accent/10 px-3 py-2 text-sm text-ink" role="status" data-testid="auth-notice">
          {notice}
        </p>
      )}
      {children}
      {failure != null && (
        <p
          className="mt-4 rounded-md bg-danger-surface px-3 py-2 text-sm text-danger"
          role="alert"
          data-testid="auth-error"
        >
          {errorLine(failure, t)}
        </p>
      )}
      <button
        type="submit"
        disabled={!canSubmit}
        className="mt-5 flex h-9 w-full items-center justify-center gap-2 rounded-md bg-accent text-sm font-medium text-accent-ink transition hover:brightness-110 disabled:cursor-default disabled:opacity-50"
      >
        {busy && <Spinner tone="current" />}
        {t(`ko.auth.submit.${mode}`)}
      </button>
      <div className="mt-4 text-center">
        <button type="button" className={linkClass} onClick={onSwitch}>
          {switchLabel}
        </button>
      </div>
    </form>
  );
}

// The address and password of the sign-in and register forms.
export function CredentialFields({
  value,
  onChange,
  newPassword,
}: {
  value: Credentials;
  onChange(value: Credentials): void;
  newPassword: boolean;
}) {
  const { t } = useTranslation();
  return (
    <div className="space-y-4">
      <Field id="auth-email" label={t("ko.auth.email")}>
        {(control) => (
          <input
            {...control}
            name="email"
            type="email"
            autoComplete="email"
            placeholder="you@studio.com"
            dir="ltr"
            className={`${inputClass} rtl:text-right`}
            value={value.email}
            onChange={(e) => onChange({ ...value, email: e.target.value })}
            autoFocus
          />
        )}
      </Field>
      <Field
        id="auth-password"
        label={t("ko.auth.password")}
        hint={newPassword ? t("ko.auth.passwordHint", { count: MIN_PASSWORD_LENGTH }) : undefined}
      >
        {(control) => (
          <input
            {...control}
            name="password"
            type="password"
            autoComplete={newPassword ? "new-password" : "current-password"}
            dir="ltr"
            className={`${inputClass} rtl:text-right`}
            value={value.password}
            onChange={(e) => onChange({ ...value, password: e.target.value })}
          />
        )}
      </Field>
    </div>
  );
}
