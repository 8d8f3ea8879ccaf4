import { errorText, KorimelApiError } from "../lib/errors";

// The translation key of the sign-in screen's error line, or null to show `errorText` itself.
export function errorLineKey(error: unknown): string | null {
  if (error instanceof KorimelApiError) {
    if (error.kind === "network") return "ko.auth.errors.network";
    if (error.kind === "unauthorized") return "ko.auth.errors.credentials";
    if (error.kind === "rate_limited") return "ko.auth.errors.rateLimited";
  }
  const message = error instanceof Error ? error.message.toLowerCase() : "";
  if (message.includes("expired") || message.includes("too many")) return "ko.auth.errors.codeExpired";
  if (error instanceof KorimelApiError && error.kind === "not_found") return "ko.auth.errors.codeInvalid";
  return null;
}

export function errorLine(error: unknown, t: (key: string) => string): string {
  const key = errorLineKey(error);
  return key ? t(key) : errorText(error);
}
