import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PendingApproval } from "../bindings";
import { approvalCountdown, scriptView } from "./approval";
import { primaryButton, QuestionCard, secondaryButton } from "./card-ui";

// The clock, read again every second while `running`; it stands still otherwise.
function useSecondTicks(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

export interface ApprovalAnswer {
  approved: boolean;
  forSession: boolean;
}

// An approval as the artist answers it: title, warning, the scripts it would run, the three
// answers and the time left. What an answer does is the caller's: the timeline sends it to the
// executor, the first-run setup's example only says what it would have done. `disabled` adds the
// caller's reasons (an answer on its way, an approval no longer held) to the expiry's.
export function ApprovalPrompt({
  app,
  approval,
  onAnswer,
  disabled = false,
  note = null,
  inset = true,
  answered = false,
}: {
  app: string;
  approval: PendingApproval;
  onAnswer(answer: ApprovalAnswer): void;
  disabled?: boolean;
  note?: string | null;
  // Set off from the timeline's edges; false where the card sits in a column of its own.
  inset?: boolean;
  // An answer was given: the time left no longer matters, so it stops where it was.
  answered?: boolean;
}) {
  const { t } = useTranslation();
  const countdown = approvalCountdown(approval.expires_at_ms, useSecondTicks(!answered));
  const off = disabled || countdown.expired;
  return (
    <QuestionCard testId="approval-card" tone="warning" inset={inset}>
      <div className="space-y-1">
        <h3 className="font-semibold text-ink">{t("ko.tool.approvalTitle", { app })}</h3>
        <p className="text-ink-muted">{t("ko.tool.approvalPrompt")}</p>
        {note && (
          <p className="font-medium text-warning-ink" role="status" data-testid="approval-reconnecting">
            {note}
          </p>
        )}
      </div>
      {(approval.scripts ?? []).map((script) => {
        const view = scriptView(script);
        return (
          <figure key={script.script_id} className="space-y-1" data-testid="approval-script">
            <figcaption className="text-xs text-ink-muted">
              {t("ko.tool.approvalScript", { host: view.host, sha: view.sha })}
            </figcaption>
            <pre
              className="max-h-56 overflow-auto whitespace-pre-wrap break-words rounded-md bg-surface-muted p-2.5 font-mono text-[11.5px] leading-relaxed text-ink"
              dir="ltr"
              tabIndex={0}
              data-code-block
            >
              {view.body}
              {view.truncated && `\n${t("ko.tool.approvalScriptTruncated")}`}
            </pre>
          </figure>
        );
      })}
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          className={primaryButton}
          disabled={off}
          onClick={() => onAnswer({ approved: true, forSession: false })}
          data-testid="approval-approve"
        >
          {t("ko.tool.approve")}
        </button>
        <button
          type="button"
          className={secondaryButton}
          disabled={off}
          onClick={() => onAnswer({ approved: true, forSession: true })}
          data-testid="approval-session"
        >
          {t("ko.tool.allowSession")}
        </button>
        <button
          type="button"
          className={secondaryButton}
          disabled={off}
          onClick={() => onAnswer({ approved: false, forSession: false })}
          data-testid="approval-deny"
        >
          {t("ko.tool.deny")}
        </button>
        <span
          className={`ms-auto text-xs tabular-nums ${countdown.expired ? "text-red-600 dark:text-red-400" : countdown.warning ? "font-medium text-amber-700 dark:text-amber-400" : "text-ink-faint"}`}
          role={countdown.expired ? "status" : undefined}
          data-testid="approval-countdown"
          data-warning={!countdown.expired && countdown.warning ? "" : undefined}
        >
          {countdown.expired
            ? t("ko.tool.approvalExpired")
            : t("ko.tool.approvalExpires", { time: `\u2066${countdown.text}\u2069` })}
        </span>
      </div>
    </QuestionCard>
  );
}
