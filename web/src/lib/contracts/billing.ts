import { z } from "zod";
import { KorimelApiError, parseContract } from "../errors";

const BLOCKED_REASONS = [
  "subscription_required",
  "session_limit",
  "week_limit",
  "credits_exhausted",
  "payment_failed",
  "account_blocked",
  "unknown",
] as const;
export type BlockedReason = (typeof BLOCKED_REASONS)[number];

const nonEmptyOrNull = z
  .string()
  .min(1)
  .nullish()
  .transform((v) => v ?? null);

const usageWindow = z
  .object({
    limited: z.boolean(),
    used_percent: z.number(),
    state: z.enum(["idle", "running", "elapsed"]),
    resets_at: nonEmptyOrNull,
  })
  .transform((u) => ({
    limited: u.limited,
    usedPercent: Math.min(100, Math.max(0, Math.round(u.used_percent))),
    state: u.state,
    resetsAt: u.resets_at,
  }));

const billingSchema = z
  .object({
    enforced: z.boolean(),
    can_run: z.boolean(),
    blocked_reason: z
      .string()
      .nullable()
      .transform((v): BlockedReason | null =>
        v === null ? null : (BLOCKED_REASONS as readonly string[]).includes(v) ? (v as BlockedReason) : "unknown",
      ),
    consent_required: z.boolean().default(false),
    plan: z
      .object({
        key: z.string(),
        name: z.string(),
        status: z.enum(["active", "past_due", "canceled"]),
        source: z.enum(["subscription", "admin"]).default("subscription"),
        renews_at: nonEmptyOrNull,
        cancel_at: nonEmptyOrNull,
      })
      .nullable(),
    usage: z.object({ session: usageWindow, week: usageWindow }),
    extra_usage: z.object({
      enabled: z.boolean(),
      balance: z.string().regex(/^-?\d+(\.\d+)?$/),
      expires_at: nonEmptyOrNull,
    }),
    starter_available: z.boolean(),
    unlimited: z.boolean().default(false),
    has_subscription: z.boolean().default(false),
  })
  .transform((b) => ({
    enforced: b.enforced,
    canRun: b.can_run,
    blockedReason: b.blocked_reason,
    consentRequired: b.consent_required,
    plan: b.plan && {
      key: b.plan.key,
      name: b.plan.name,
      status: b.plan.status,
      source: b.plan.source,
      renewsAt: b.plan.renews_at,
      cancelAt: b.plan.cancel_at,
    },
    usage: b.usage,
    extraUsage: { enabled: b.extra_usage.enabled, balance: b.extra_usage.balance, expiresAt: b.extra_usage.expires_at },
    starterAvailable: b.starter_available,
    unlimited: b.unlimited,
    hasSubscription: b.has_subscription,
  }));

export type BillingSummary = z.output<typeof billingSchema>;

export function parseBillingSummary(payload: unknown): BillingSummary {
  return parseContract(billingSchema, payload, "billing summary");
}

export const USAGE_ATTENTION_PERCENT = 80;

// Why the account cannot send requests now, or null while it can. A refusal the service does
// not name (or names in a way this version does not know) is "unknown".
export function billingBlockedReason(summary: BillingSummary | null): BlockedReason | null {
  if (!summary || summary.unlimited || !summary.enforced || summary.canRun) return null;
  return summary.blockedReason ?? "unknown";
}

export function hasPositiveBalance(summary: BillingSummary): boolean {
  return Number(summary.extraUsage.balance) > 0;
}

// Whether the account asks for the artist's eye: it cannot send requests, or a limited usage
// window is nearly used up. An unlimited account never does.
export function billingNeedsAttention(summary: BillingSummary | null): boolean {
  if (!summary || summary.unlimited) return false;
  if (billingBlockedReason(summary) !== null) return true;
  return [summary.usage.session, summary.usage.week].some((w) => w.limited && w.usedPercent >= USAGE_ATTENTION_PERCENT);
}

export interface Sentence {
  key: string;
  // A time to show with `formatDateTime` as {{time}}.
  time?: string;
}

// What a blocked account reads above the composer, and why its send button is disabled. A
// spent window says when it resets, when the service said so.
export function blockedSentence(summary: BillingSummary | null): Sentence | null {
  const reason = billingBlockedReason(summary);
  if (!summary || !reason) return null;
  if (reason === "session_limit" || reason === "week_limit") {
    const resetsAt = summary.usage[reason === "session_limit" ? "session" : "week"].resetsAt;
    if (resetsAt) return { key: `ko.billing.blocked.${reason}_until`, time: resetsAt };
  }
  return { key: `ko.billing.blocked.${reason}` };
}

// Why sending is refused: the account's block first, then a required update.
export function sendBlock(summary: BillingSummary | null, updateRequired: boolean): Sentence | null {
  return blockedSentence(summary) ?? (updateRequired ? { key: "ko.updates.sendBlocked" } : null);
}

export type BlockedAction = "useExtraUsage" | "buy" | "upgrade" | "choose" | "updatePayment" | "openBilling";

// The ways out the blocked banner offers, in order. Every one but turning on extra usage opens
// the billing page of the portal.
export function blockedActions(summary: BillingSummary | null): BlockedAction[] {
  const reason = billingBlockedReason(summary);
  if (!summary || !reason) return [];
  switch (reason) {
    case "session_limit":
    case "week_limit":
      return [hasPositiveBalance(summary) && !summary.extraUsage.enabled ? "useExtraUsage" : "buy", "upgrade"];
    case "subscription_required":
      return ["choose"];
    case "payment_failed":
      return ["updatePayment"];
    case "credits_exhausted":
      return ["buy"];
    case "account_blocked":
      return [];
    case "unknown":
      return ["openBilling"];
  }
}

export const isUsageLimitError = (error: unknown): boolean =>
  error instanceof KorimelApiError &&
  (error.status === 402 || error.code === "USAGE_LIMIT_REACHED" || error.code === "SUBSCRIPTION_REQUIRED");

// Plans and payments live in the portal; an unlimited account without a subscription has
// nothing to do there.
export const portalOffered = (summary: BillingSummary): boolean => summary.hasSubscription || !summary.unlimited;

export interface PlanStatus extends Sentence {
  date?: string;
  ember?: boolean;
}

export function planStatus(plan: NonNullable<BillingSummary["plan"]>): PlanStatus {
  if (plan.source === "admin")
    return plan.cancelAt ? { key: "ko.billing.givenUntil", date: plan.cancelAt } : { key: "ko.billing.given" };
  if (plan.status === "past_due") return { key: "ko.billing.status.past_due", ember: true };
  if (plan.status === "canceled") return { key: "ko.billing.status.canceled" };
  if (plan.cancelAt) return { key: "ko.billing.endsOn", date: plan.cancelAt };
  if (plan.renewsAt) return { key: "ko.billing.renewsOn", date: plan.renewsAt };
  return { key: "ko.billing.status.active" };
}

// The prepaid balance row: shown unless the account is unlimited with nothing left on it. Its
// description names the next expiry, or tells a planless account that requests use it.
export function balanceRow(summary: BillingSummary): { description: PlanStatus | null; buy: boolean } | null {
  if (summary.unlimited && !hasPositiveBalance(summary)) return null;
  const expiresAt = summary.extraUsage.expiresAt;
  const activePlan = summary.plan !== null && summary.plan.status !== "canceled";
  const description = expiresAt
    ? { key: "ko.billing.expires", date: expiresAt }
    : activePlan
      ? null
      : { key: "ko.billing.balanceOnly" };
  return { description, buy: !summary.unlimited };
}
