import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { getClient } from "../lib/client";
import { billingBlockedReason } from "../lib/contracts/billing";
import { showError } from "../lib/notify";
import { billingSummaryQuery } from "../lib/queries/billing";
import { useComposerStore } from "../lib/stores/composer-store";
import { toWire, type Pending } from "./rules";
import { liveSendDeps, sendFailed, sendOutgoing } from "./send";

export interface Outgoing {
  text: string;
  attachments: Pending[];
}

// Sends one message of the session; a failure puts its text back in the draft.
export function useSend(sessionId: string, workspaceId: string | null) {
  const { t } = useTranslation();
  const client = useQueryClient();
  return useMutation({
    // NOTE: Never retried: a message whose answer was lost may have started a run, and a second
    // one would run it twice.
    retry: false,
    mutationFn: (out: Outgoing) =>
      sendOutgoing(liveSendDeps(client), {
        sessionId,
        workspaceId,
        text: out.text,
        options: { model: useComposerStore.getState().model, reasoning: useComposerStore.getState().reasoning },
        attachments: out.attachments.map(toWire),
      }),
    onError: (error, out) =>
      sendFailed(
        {
          draft: () => useComposerStore.getState().drafts[sessionId] ?? "",
          setDraft: (text) => useComposerStore.getState().setDraft(sessionId, text),
          async refreshBillingBlocked() {
            await client.cancelQueries({ queryKey: billingSummaryQuery.queryKey });
            const summary = await client.fetchQuery({ ...billingSummaryQuery, staleTime: 0 });
            return billingBlockedReason(summary) !== null;
          },
          markUpdateRequired: () => useComposerStore.getState().setUpdateRequired(true),
          warnRefused: () => toast.warning(t("ko.billing.refused")),
          showError,
        },
        out.text,
        error,
      ),
  });
}

// Stops the session's active run.
export function useStopRun(sessionId: string) {
  return useMutation({
    mutationFn: () => getClient().cancelRun(sessionId),
    onError: showError,
  });
}
