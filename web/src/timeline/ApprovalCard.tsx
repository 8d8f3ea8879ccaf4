import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import type { PendingApproval } from "../bindings";
import { getClient } from "../lib/client";
import { sessionListQuery } from "../lib/queries/session";
import { useExecutorStatus } from "../lib/executor";
import { showError } from "../lib/notify";
import { applicationLabel } from "./activity";
import { ApprovalPrompt, type ApprovalAnswer } from "./ApprovalPrompt";
import { entryState, useEntryState } from "./entry-state";
import { useOpenSessionFolder } from "./session-folder";
import type { ToolItem } from "../lib/runs/types";

// The card of an approval this computer's executor holds; `held` false when it no longer does
// (taken, or away from the service), so nothing can answer it; `note` says why when there is
// something to say.
function Pending({
  step,
  approval,
  held = true,
  note = null,
  onAnswered,
}: {
  step: ToolItem;
  approval: PendingApproval;
  held?: boolean;
  note?: string | null;
  onAnswered?: (answer: ApprovalAnswer | null) => void;
}) {
  // Said answered from the moment it goes out: the executor can let the approval go, and the
  // status say so, before this command's own answer arrives. A refusal takes it back.
  const answer = useMutation({
    mutationFn: ({ approved, forSession }: ApprovalAnswer) =>
      getClient().executor.resolveApproval(approval.request_id, approved, forSession),
    onMutate: (value) => onAnswered?.(value),
    onError: (error) => {
      onAnswered?.(null);
      showError(error);
    },
  });
  return (
    <ApprovalPrompt
      app={applicationLabel(step.application ?? approval.application)}
      approval={approval}
      disabled={!held || answer.isPending}
      note={note}
      onAnswer={(value) => answer.mutate(value)}
    />
  );
}

function Notice({ testId, tone, children }: { testId: string; tone: "warning" | "plain"; children: string }) {
  const colours = tone === "warning" ? "bg-warning-surface text-warning-ink" : "bg-surface-muted text-ink-muted";
  return (
    <p className={`mx-2 my-1 rounded-md px-2.5 py-1.5 text-xs ${colours}`} role="status" data-testid={testId}>
      {children}
    </p>
  );
}

const answeredKey = ({ approved, forSession }: ApprovalAnswer) =>
  !approved
    ? "ko.tool.approvalAnswered.deny"
    : forSession
      ? "ko.tool.approvalAnswered.session"
      : "ko.tool.approvalAnswered.approve";

// The approval last held for a step and the answer given to it, kept by the page with the step's
// request id (entry-state.ts): a card drawn again, after a scroll or after its session was left
// and opened again, still says what became of it.
const SEEN = entryState<PendingApproval | null>(null);
const ANSWERED = entryState<ApprovalAnswer | null>(null);

// Whether the open session works through this computer's executor: its folder is here, or it
// names this computer.
function useSessionWorksHere(deviceId: string | null): boolean {
  const { sessionId, folder } = useOpenSessionFolder();
  const sessions = useQuery(sessionListQuery);
  const session = sessions.data?.find((s) => s.id === sessionId);
  return folder !== null || (deviceId !== null && session?.deviceId === deviceId);
}

// The approval a step waits for: answered here while this computer's executor holds it. The step
// moves on only through its run's events, so until then the card says what became of it: the
// answer given here (which the executor took, whether or not the service has heard of it yet), a
// request that expired, or, when the executor does not hold it, that the OK is awaited on the
// computer the session works on. While this computer's executor is away from the service it holds
// no approval at all: the card it last showed stays (nothing can answer it meanwhile) with a word
// that the request comes back once Korimel is back.
export function ApprovalCard({ step }: { step: ToolItem }) {
  const { t } = useTranslation();
  const status = useExecutorStatus().data;
  const pending = status?.pending_approvals.find((a) => a.request_id === step.id) ?? null;
  const here = useSessionWorksHere(status?.device_id ?? null);
  const [seen, setSeen] = useEntryState(SEEN, step.id);
  const [answered, setAnswered] = useEntryState(ANSWERED, step.id);
  useEffect(() => {
    if (pending !== null) setSeen(pending);
  }, [pending, setSeen]);
  if (pending) return <Pending step={step} approval={pending} onAnswered={setAnswered} />;
  if (answered) {
    return (
      <Notice testId="approval-answered" tone="plain">
        {t(answeredKey(answered))}
      </Notice>
    );
  }
  if (here && status?.state !== "connected") {
    const note = t("ko.tool.approvalReconnecting");
    return seen ? (
      <Pending step={step} approval={seen} held={false} note={note} />
    ) : (
      <Notice testId="approval-reconnecting" tone="warning">
        {note}
      </Notice>
    );
  }
  // The executor lets an approval go once it expires; the card keeps saying so.
  if (seen && seen.expires_at_ms <= Date.now()) return <Pending step={step} approval={seen} held={false} />;
  return (
    <Notice testId="approval-elsewhere" tone="warning">
      {t("ko.tool.approvalElsewhere")}
    </Notice>
  );
}
