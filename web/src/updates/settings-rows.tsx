import { Switch } from "radix-ui";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  balanceRow,
  planStatus,
  portalOffered,
  USAGE_ATTENTION_PERCENT,
  type BillingSummary,
} from "../lib/contracts/billing";
import { formatEuros } from "../lib/format";
import { useUpdateStore } from "../lib/stores/update-store";
import { ProgressBar } from "../lib/ui/progress";
import { Row, Section, smallButton } from "../lib/ui/section";
import {
  useAppStatus,
  useBilling,
  useExtraUsage,
  usePortal,
  useUpdateActions,
  useUpdateInfo,
  useUpdateView,
} from "./hooks";
import { useSay } from "./parts";
import { aboutRow } from "./view";

const RELATIVE_REFRESH_MS = 30_000;

// Re-renders every 30 s so that "checked 2 minutes ago" stays true.
function useTick(): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((n) => n + 1), RELATIVE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
}

// The About pane's updates row, for a build that updates itself.
export function UpdatesRow() {
  const { t } = useTranslation();
  const say = useSay();
  const info = useUpdateInfo();
  const status = useAppStatus();
  const phase = useUpdateStore((s) => s.phase);
  const view = useUpdateView();
  const actions = useUpdateActions();
  useTick();
  if (info.data?.enabled !== true) return null;
  const row = aboutRow({
    phase,
    view,
    status: status.data ?? null,
    fetching: status.isFetching,
    failed: status.isError,
    checkedAt: status.dataUpdatedAt,
  });
  const press = { check: actions.checkNow, restart: actions.install, retry: actions.download };
  const label = { check: "ko.updates.check", restart: "ko.updates.restart", retry: "ko.common.retry" };
  return (
    <Row
      testId="updates-row"
      label={
        <span role="status" data-testid="updates-text">
          {say.line(row.text)}
        </span>
      }
      description={row.detail && <span data-testid="updates-detail">{say.line(row.detail)}</span>}
      below={
        row.progress && <ProgressBar value={view.progress} label={t("ko.updates.progress")} testId="update-progress" />
      }
    >
      {row.button && (
        <button
          type="button"
          className={smallButton}
          disabled={row.button.disabled}
          onClick={press[row.button.kind]}
          data-testid={`updates-${row.button.kind}`}
        >
          {t(label[row.button.kind])}
        </button>
      )}
    </Row>
  );
}

function UsageRow({ name, window }: { name: "session" | "week"; window: BillingSummary["usage"]["session"] }) {
  const { t } = useTranslation();
  const say = useSay();
  if (!window.limited)
    return (
      <Row label={t(`ko.billing.${name}`)} description={t(`ko.billing.noLimit.${name}`)} testId={`billing-${name}`} />
    );
  const description =
    window.state === "idle"
      ? t("ko.billing.startsNext")
      : window.state === "elapsed"
        ? t("ko.billing.resetsNext")
        : window.resetsAt
          ? say.sentence({ key: "ko.billing.resetsAt", time: window.resetsAt })
          : undefined;
  const ember = window.usedPercent >= USAGE_ATTENTION_PERCENT;
  return (
    <Row label={t(`ko.billing.${name}`)} description={description} testId={`billing-${name}`}>
      <span className="flex w-40 items-center gap-2">
        <span className="h-1.5 flex-1 overflow-hidden rounded-full bg-line" role="presentation">
          <span
            className={`block h-full rounded-full ${ember ? "bg-warning-ink" : "bg-accent"}`}
            style={{ width: `${window.usedPercent}%` }}
          />
        </span>
        <span className={`w-10 text-end text-xs tabular-nums ${ember ? "text-warning-ink" : "text-ink-muted"}`}>
          {t("ko.billing.percent", { percent: window.usedPercent })}
        </span>
      </span>
    </Row>
  );
}

// The Account pane's plan, usage, prepaid balance and extra usage.
export function BillingSection() {
  const { t, i18n } = useTranslation();
  const say = useSay();
  const billing = useBilling();
  const extraUsage = useExtraUsage();
  const portal = usePortal();
  if (billing.isError && !billing.data) {
    return (
      <Section title={t("ko.billing.title")}>
        <Row label={t("ko.billing.loadFailed")} testId="billing-load-failed">
          <button type="button" className={smallButton} onClick={() => void billing.refetch()}>
            {t("ko.common.retry")}
          </button>
        </Row>
      </Section>
    );
  }
  const summary = billing.data;
  if (!summary) return null;
  const offered = portalOffered(summary);
  const status = summary.plan && planStatus(summary.plan);
  const balance = balanceRow(summary);
  return (
    <Section title={t("ko.billing.title")}>
      <Row
        label={summary.plan?.name ?? t("ko.billing.noPlan")}
        description={offered ? t("ko.billing.portalHint") : undefined}
        testId="billing-plan"
      >
        <span className="flex items-center gap-3">
          {status && (
            <span className={`text-xs ${status.ember ? "font-medium text-warning-ink" : "text-ink-muted"}`}>
              {say.sentence(status)}
            </span>
          )}
          {offered && (
            <button
              type="button"
              className={smallButton}
              onClick={() => portal("billing")}
              data-testid="billing-manage"
            >
              {t(summary.hasSubscription ? "ko.billing.manage" : "ko.billing.choose")}
            </button>
          )}
        </span>
      </Row>
      {summary.unlimited ? (
        <Row label={t("ko.billing.usage")} testId="billing-usage">
          <span className="text-sm text-ink-muted">{t("ko.billing.unlimited")}</span>
        </Row>
      ) : (
        summary.plan && (
          <>
            <UsageRow name="session" window={summary.usage.session} />
            <UsageRow name="week" window={summary.usage.week} />
          </>
        )
      )}
      {balance && (
        <Row
          label={t("ko.billing.balance")}
          description={balance.description ? say.sentence(balance.description) : undefined}
          testId="billing-balance"
        >
          <span className="flex items-center gap-3">
            <span className="text-sm text-ink tabular-nums">
              {formatEuros(summary.extraUsage.balance, i18n.language)}
            </span>
            {balance.buy && (
              <button type="button" className={smallButton} onClick={() => portal("billing")}>
                {t("ko.billing.buy")}
              </button>
            )}
          </span>
        </Row>
      )}
      {!summary.unlimited && summary.plan && summary.plan.status !== "canceled" && (
        <Row
          label={t("ko.billing.extraUsage")}
          description={t("ko.billing.extraUsageDescription")}
          testId="billing-extra-usage"
        >
          <Switch.Root
            checked={summary.extraUsage.enabled}
            disabled={extraUsage.isPending}
            onCheckedChange={(on) => extraUsage.mutate(on)}
            aria-label={t("ko.billing.extraUsage")}
            className="relative h-5 w-9 rounded-full bg-line transition-colors disabled:opacity-50 data-[state=checked]:bg-accent"
            data-testid="billing-extra-usage-switch"
          >
            <Switch.Thumb className="block h-4 w-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px] rtl:-translate-x-0.5 rtl:data-[state=checked]:-translate-x-[18px]" />
          </Switch.Root>
        </Row>
      )}
    </Section>
  );
}
