import type { z } from "zod";
import type { ErrorKind, KorimelError } from "../bindings";
import type { CommandResult } from "./commands";
import { i18next } from "./i18n";

// The error every client member throws for a command's own failure: the service's or the
// native side's sentence with its kind, HTTP status, service code and details.
export class KorimelApiError extends Error {
  override name = "KorimelApiError";
  readonly kind: ErrorKind;
  readonly status: number | null;
  readonly code: string | null;
  readonly details: string[];

  constructor(
    message: string,
    kind: ErrorKind,
    status: number | null = null,
    code: string | null = null,
    details: string[] = [],
  ) {
    super(message);
    this.kind = kind;
    this.status = status;
    this.code = code;
    this.details = details;
  }

  static from(error: KorimelError): KorimelApiError {
    return new KorimelApiError(
      error.message,
      error.kind,
      error.status ?? null,
      error.code ?? null,
      error.details ?? [],
    );
  }
}

// A service payload that does not have the form the page relies on.
export class ApiContractError extends Error {
  override name = "ApiContractError";
}

export function unwrapResult<T>(result: CommandResult<T, KorimelError>): T {
  if (result.status === "ok") return result.data;
  throw KorimelApiError.from(result.error);
}

function issuePath(path: readonly PropertyKey[]): string {
  return path.length === 0 ? "(root)" : path.map(String).join(".");
}

export function parseContract<S extends z.ZodType>(schema: S, payload: unknown, what: string): z.output<S> {
  const parsed = schema.safeParse(payload);
  if (parsed.success) return parsed.data;
  const paths = parsed.error.issues.slice(0, 3).map((issue) => issuePath(issue.path));
  throw new ApiContractError(`The API returned an unexpected ${what} (${paths.join(", ")}).`);
}

// The sentence a failure shows. A failure without one (an empty service message included)
// shows the generic sentence.
export function errorText(error: unknown): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  return i18next.t("ko.errors.generic");
}

// The sentence of a failure box that stands in for what could not be loaded. The native side's
// sentences are English; for the failures every screen meets (no connection, an expired
// sign-in, a busy or failing service) the page says it in the artist's language.
export function errorBoxText(error: unknown): string {
  if (error instanceof KorimelApiError) {
    if (error.kind === "network" || error.kind === "session_expired" || error.kind === "rate_limited")
      return i18next.t(`ko.errors.kind.${error.kind}`);
    if (error.kind === "http" && (error.status ?? 0) >= 500) return i18next.t("ko.errors.kind.service");
  }
  return errorText(error);
}

export function isTransientError(error: unknown): boolean {
  return error instanceof KorimelApiError && (error.kind === "network" || [502, 503, 504].includes(error.status ?? 0));
}

export function isUpdateRequiredError(error: unknown): boolean {
  return error instanceof KorimelApiError && (error.status === 426 || error.code === "APP_UPDATE_REQUIRED");
}

// The service refused the request for the account's usage or plan.
export function isUsageRefusal(error: unknown): boolean {
  return (
    error instanceof KorimelApiError &&
    (error.status === 402 || error.code === "USAGE_LIMIT_REACHED" || error.code === "SUBSCRIPTION_REQUIRED")
  );
}
