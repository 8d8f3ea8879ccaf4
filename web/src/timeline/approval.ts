import type { ApprovalScript } from "../bindings";
import { formatClock, secondsUntil } from "../lib/format";

// The last half minute of an approval is drawn in amber.
export const APPROVAL_WARNING_SECONDS = 30;

export type Countdown = { expired: true } | { expired: false; text: string; warning: boolean };

// What the card says about an approval's time: whole seconds left (rounded up), counted down
// every second, as minutes and two-digit seconds.
export function approvalCountdown(expiresAtMs: number, nowMs: number): Countdown {
  const seconds = secondsUntil(expiresAtMs, nowMs);
  if (seconds <= 0) return { expired: true };
  return { expired: false, text: formatClock(seconds), warning: seconds <= APPROVAL_WARNING_SECONDS };
}

export interface ScriptView {
  host: string;
  sha: string;
  body: string;
  truncated: boolean;
}

// A registered script as the card shows it: the digest's first 12 characters, the source, else
// the reason it could not be read, else nothing.
export function scriptView(script: ApprovalScript): ScriptView {
  return {
    host: script.host ?? "",
    sha: (script.sha256 ?? "").slice(0, 12),
    body: script.source ?? script.error ?? "",
    truncated: script.truncated === true,
  };
}
