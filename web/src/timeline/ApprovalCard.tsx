import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PendingApproval } from "../bindings";
import { getClient } from "../lib/client";
import { sessionListQuery } from "../lib/queries/session";
import { useExecutorStatus } from "../lib/executor";
import { showError } from "../lib/notify";
import { applicationLabel } from "./activity";
import { approvalCountdown, scriptView } from "./approval";
import { primaryButton, QuestionCard, secondaryButton } from "./card-ui";
import { useOpenSessionFolder } from "./session-folder";
import type { ToolItem } from "./types";

function useSecondTicks(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

interface Answer {
  approved: boolean;
  forSession: boolean;
}

// `held` false: the executor no longer holds the approval (taken, or away from the service), so
// nothing can answer it; `note` says why when there is something to say.
function Pending({
  step,
  approval,
  held = true,
  note = null,
}: {
  step: ToolItem;
  approval: PendingApproval;
  held?: boolean;
  note?: string | null;
}) {
  const { t } = useTranslation();
  const countdown = approvalCountdown(approval.expires_at_ms, useSecondTicks());
  const answer = useMutation({
    mutationFn: ({ approved, forSession }: Answer) =>
      getClient().executor.resolveApproval(approval.request_id, approved, forSession),
    onError: showError,
  });
  const disabled = !held || countdown.expired || answer.isPending;
  const send = (value: Answer) => answer.mutate(value);
  return (
    <QuestionCard testId="approval-card" tone="warning">
      <div className="space-y-1">
        <h3 className="font-semibold text-ink">
          {t("ko.tool.approvalTitle", { app: applicationLabel(step.application ?? approval.application) })}
        </h3>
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
          disabled={disabled}
          onClick={() => send({ approved: true, forSession: false })}
          data-testid="approval-approve"
        >
          {t("ko.tool.approve")}
        </button>
        <button
          type="button"
          className={secondaryButton}
          disabled={disabled}
          onClick={() => send({ approved: true, forSession: true })}
          data-testid="approval-session"
        >
          {t("ko.tool.allowSession")}
        </button>
        <button
          type="button"
          className={secondaryButton}
          disabled={disabled}
          onClick={() => send({ approved: false, forSession: false })}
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

// Whether the open session works through this computer's executor: its folder is here, or it
// names this computer.
function useSessionWorksHere(deviceId: string | null): boolean {
  const { sessionId, folder } = useOpenSessionFolder();
  const sessions = useQuery(sessionListQuery);
  const session = sessions.data?.find((s) => s.id === sessionId);
  return folder !== null || (deviceId !== null && session?.deviceId === deviceId);
}

// The approval a step waits for: answered here when this computer's executor holds it, else
// the artist is sent to the computer the session works on. While this computer's executor is
// away from the service it holds no approval at all: the card it last showed stays (nothing
// can answer it meanwhile) with a word that the request comes back once Korimel is back.
export function ApprovalCard({ step }: { step: ToolItem }) {
  const { t } = useTranslation();
  const status = useExecutorStatus().data;
  const pending = status?.pending_approvals.find((a) => a.request_id === step.id) ?? null;
  const here = useSessionWorksHere(status?.device_id ?? null);
  const [seen, setSeen] = useState<PendingApproval | null>(null);
  if (pending !== null && pending !== seen) setSeen(pending);
  if (pending) return <Pending step={step} approval={pending} />;
  if (!here) {
    return (
      <p
        className="mx-2 my-1 rounded-md bg-warning-surface px-2.5 py-1.5 text-xs text-warning-ink"
        data-testid="approval-elsewhere"
      >
        {t("ko.tool.approvalElsewhere")}
      </p>
    );
  }
  const away = status?.state !== "connected";
  return seen ? (
    <Pending step={step} approval={seen} held={false} note={away ? t("ko.tool.approvalReconnecting") : null} />
  ) : away ? (
    <p
      className="mx-2 my-1 rounded-md bg-warning-surface px-2.5 py-1.5 text-xs text-warning-ink"
      role="status"
      data-testid="approval-reconnecting"
    >
      {t("ko.tool.approvalReconnecting")}
    </p>
  ) : null;
}
