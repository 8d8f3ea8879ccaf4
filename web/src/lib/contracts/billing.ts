import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { getClient } from "../client";
import { parseContract } from "../errors";
import { queryKeys } from "../query";

const BLOCKED_REASONS = ["subscription_required", "session_limit", "week_limit", "credits_exhausted", "payment_failed", "account_blocked", "unknown"] as const;
export type BlockedReason = (typeof BLOCKED_REASONS)[number];

const nonEmptyOrNull = z.string().min(1).nullish().transform((v) => v ?? null);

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
      .transform((v): BlockedReason | null => (v === null ? null : (BLOCKED_REASONS as readonly string[]).includes(v) ? (v as BlockedReason) : "unknown")),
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

const BILLING_FRESH_MS = 30_000;

// The account's billing summary; null for an account without billing.
export const billingSummaryQuery = queryOptions({
  queryKey: queryKeys.billing,
  queryFn: (): Promise<BillingSummary | null> => getClient().billingSummary(),
  staleTime: BILLING_FRESH_MS,
});

export const USAGE_ATTENTION_PERCENT = 80;

// Whether the account asks for the artist's eye: it cannot send requests, or a limited usage
// window is nearly used up. An unlimited account never does.
export function billingNeedsAttention(summary: BillingSummary | null): boolean {
  if (!summary || summary.unlimited) return false;
  if (summary.enforced && !summary.canRun) return true;
  return [summary.usage.session, summary.usage.week].some((w) => w.limited && w.usedPercent >= USAGE_ATTENTION_PERCENT);
}

// Why the account cannot send requests now; null while it can (or has no billing).
export function blockedReason(summary: BillingSummary | null): BlockedReason | null {
  if (!summary || summary.unlimited || !summary.enforced || summary.canRun) return null;
  return summary.blockedReason ?? "unknown";
}

// The sentence that blocks sending, shown by the composer and the billing banner alike.
export function blockedSentence(summary: BillingSummary | null, t: (key: string, values?: Record<string, unknown>) => string, formatDateTime: (iso: string) => string): string | null {
  const reason = blockedReason(summary);
  if (!reason || !summary) return null;
  const window = reason === "session_limit" ? summary.usage.session : reason === "week_limit" ? summary.usage.week : null;
  if (window?.resetsAt) return t(`ko.billing.blocked.${reason}_until`, { time: formatDateTime(window.resetsAt) });
  return t(`ko.billing.blocked.${reason}`);
}
