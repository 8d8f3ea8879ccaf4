import { useTranslation } from "react-i18next";
import { blockedActions, blockedSentence, type BlockedAction } from "../lib/contracts/billing";
import { useBilling, useExtraUsage, usePortal, useUpdateView } from "./hooks";
import { useSay } from "./parts";

const bannerClass =
  "flex shrink-0 flex-wrap items-center gap-x-3 gap-y-2 border-t border-line bg-warning-surface px-4 py-2.5 text-sm text-warning-ink";
const actionClass =
  "h-7 rounded-md border border-current/30 px-2.5 text-[13px] font-medium hover:bg-black/5 disabled:opacity-50 dark:hover:bg-white/10";

const ACTION_KEYS: Record<BlockedAction, string> = {
  useExtraUsage: "ko.billing.useExtraUsage",
  buy: "ko.billing.buy",
  upgrade: "ko.billing.upgrade",
  choose: "ko.billing.choose",
  updatePayment: "ko.billing.updatePayment",
  openBilling: "ko.billing.openBilling",
};

// Why the account cannot send, and its ways out.
export function BillingBanner() {
  const { t } = useTranslation();
  const say = useSay();
  const billing = useBilling();
  const extraUsage = useExtraUsage();
  const portal = usePortal();
  const summary = billing.data ?? null;
  const sentence = blockedSentence(summary);
  if (!sentence) return null;
  return (
    <div className={bannerClass} role="alert" data-testid="billing-banner">
      <span className="min-w-0 flex-1">{say.sentence(sentence)}</span>
      {blockedActions(summary).map((action) => (
        <button
          key={action}
          type="button"
          className={actionClass}
          disabled={action === "useExtraUsage" && extraUsage.isPending}
          onClick={() => (action === "useExtraUsage" ? extraUsage.mutate(true) : portal("billing"))}
          data-testid={`billing-${action}`}
        >
          {t(ACTION_KEYS[action])}
        </button>
      ))}
    </div>
  );
}

// A required update that waits for the run to end.
export function UpdateWaitingBanner() {
  const { t } = useTranslation();
  const view = useUpdateView();
  if (!view.waitingForRun) return null;
  return (
    <div className={bannerClass} role="status" data-testid="update-waiting">
      {t(view.manual ? `ko.updates.required.${view.reason}` : "ko.updates.waiting")}
    </div>
  );
}
