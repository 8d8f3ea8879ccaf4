import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { PendingApproval } from "../bindings";
import { getClient } from "../lib/client";
import { sessionListQuery } from "../lib/queries/session";
import { useExecutorStatus } from "../lib/executor";
import { showError } from "../lib/notify";
import { applicationLabel } from "./activity";
import { ApprovalPrompt, type ApprovalAnswer } from "./ApprovalPrompt";
import { useOpenSessionFolder } from "./session-folder";
import type { ToolItem } from "./types";

// The card of an approval this computer's executor holds; `held` false when it no longer does
// (taken, or away from the service), so nothing can answer it; `note` says why when there is
// something to say.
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
  const answer = useMutation({
    mutationFn: ({ approved, forSession }: ApprovalAnswer) =>
      getClient().executor.resolveApproval(approval.request_id, approved, forSession),
    onError: showError,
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
