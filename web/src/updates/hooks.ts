import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { getClient } from "../lib/client";
import { connectionQuery } from "../lib/queries/account";
import { appStatusQuery, updateInfoQuery } from "../lib/queries/app-status";
import { billingBlockedReason, isUsageLimitError, sendBlock, type Sentence } from "../lib/contracts/billing";
import { billingSummaryQuery } from "../lib/queries/billing";
import { isSessionRunning } from "../lib/contracts/session";
import { sessionListQuery } from "../lib/queries/session";
import { isUpdateRequiredError } from "../lib/errors";
import { showError } from "../lib/notify";
import { onEveryFailure, queryKeys } from "../lib/query";
import { useComposerStore } from "../lib/stores/composer-store";
import { useUiStore } from "../lib/stores/ui-store";
import { useUpdateStore } from "../lib/stores/update-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { decideAction, updateView, type UpdateView } from "./view";

const CHECK_AGAIN_MS = 300_000;
const BILLING_POLL_MS = 60_000;

// A refused request of any screen means this version is too old: the update flow takes over,
// whatever the last status check said.
export function watchUpdateRequired(client: QueryClient): void {
  onEveryFailure((error) => {
    if (!isUpdateRequiredError(error)) return;
    useUpdateStore.getState().force("minimum_version");
    void client.invalidateQueries({ queryKey: queryKeys.updateStatus });
  });
}

// A run is active while signed in and a session runs, by the page's own flags or the list's.
export function useRunActive(): boolean {
  const signedIn = useWorkspaceStore((s) => s.account !== null);
  const running = useWorkspaceStore((s) => s.runningSessions);
  // Only what the list already holds: this reader never asks for it itself.
  const sessions = useQuery({ ...sessionListQuery, enabled: false });
  if (!signedIn) return false;
  return Object.keys(running).length > 0 || (sessions.data ?? []).some((s) => isSessionRunning(s, running));
}

export function useUpdateInfo() {
  return useQuery(updateInfoQuery);
}

export function useAppStatus() {
  const info = useUpdateInfo();
  const markChecked = useUpdateStore((s) => s.markChecked);
  return useQuery(appStatusQuery(info.data?.enabled === true, () => markChecked()));
}

export function useUpdateView(): UpdateView {
  const info = useUpdateInfo();
  const status = useAppStatus();
  const phase = useUpdateStore((s) => s.phase);
  const forced = useUpdateStore((s) => s.forced);
  const runActive = useRunActive();
  return updateView({ info: info.data ?? null, status: status.data ?? null, phase, forced, runActive });
}

export const downloadUpdate = () =>
  getClient()
    .updates.download()
    .catch((error: unknown) => console.warn("update download refused", error));

export async function installUpdate(client: QueryClient): Promise<void> {
  const store = useUpdateStore.getState();
  store.setAfterRun(false);
  try {
    await getClient().updates.install();
    // The program restarts first as a rule; when it did not, the page starts over from here.
    await client.refetchQueries({ queryKey: ["app-update"] });
    store.restarted(await getClient().updates.phase());
  } catch (error) {
    console.warn("update install failed", error);
  }
}

export function useUpdateActions() {
  const client = useQueryClient();
  return {
    download: () => void downloadUpdate(),
    install: () => void installUpdate(client),
    checkNow: () => void client.refetchQueries({ queryKey: queryKeys.updateStatus }),
    quit: () => void getClient().updates.quit(),
  };
}

// The frame's update flow: checks when the window comes back after a while, follows the
// native phase, downloads what there is and installs when allowed.
export function useUpdateOrchestration(): void {
  const client = useQueryClient();
  const info = useUpdateInfo();
  const status = useAppStatus();
  const phase = useUpdateStore((s) => s.phase);
  const afterRun = useUpdateStore((s) => s.afterRun);
  const view = useUpdateView();
  const runActive = useRunActive();
  const enabled = info.data?.enabled === true;

  useEffect(() => {
    if (!enabled) return;
    const onFocus = () => {
      const last = useUpdateStore.getState().lastCheckAt;
      if (last === 0 || Date.now() - last >= CHECK_AGAIN_MS)
        void client.refetchQueries({ queryKey: queryKeys.updateStatus });
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [enabled, client]);

  useEffect(() => {
    if (!enabled) return;
    let heard = false;
    let live = true;
    const stop = getClient().updates.onPhase((next) => {
      heard = true;
      useUpdateStore.getState().setPhase(next);
    });
    getClient()
      .updates.phase()
      .then((fetched) => {
        if (live && !heard) useUpdateStore.getState().setPhase(fetched);
      })
      .catch(() => {});
    return () => {
      live = false;
      stop();
    };
  }, [enabled]);

  const action = decideAction(view, status.data ?? null, phase, runActive, afterRun);
  const last = useRef<typeof action>(null);
  useEffect(() => {
    if (action === last.current) return;
    last.current = action;
    if (action === "download") void downloadUpdate();
    if (action === "install") void installUpdate(client);
  }, [action, client]);
}

export function useBilling() {
  const signedIn = useWorkspaceStore((s) => s.account !== null);
  const runActive = useRunActive();
  return useQuery({
    ...billingSummaryQuery,
    enabled: signedIn,
    refetchInterval: (query) =>
      runActive || billingBlockedReason(query.state.data ?? null) !== null ? BILLING_POLL_MS : false,
  });
}

// The summary is asked again each time the artist comes back to the window.
export function useBillingRefreshOnFocus(): void {
  const client = useQueryClient();
  useEffect(() => {
    const onFocus = () => void client.invalidateQueries({ queryKey: billingSummaryQuery.queryKey });
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [client]);
}

export function useExtraUsage() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (enabled: boolean) => getClient().setExtraUsage(enabled),
    onSuccess: (summary) => client.setQueryData(billingSummaryQuery.queryKey, summary),
    onError: showError,
    // NOTE: Never retried: the switch shows the state the artist asked for; a second try after a
    // refusal would change a paid setting behind a shown error.
    retry: false,
  });
}

export type PortalPath = "billing" | "download";

// Opens a page of the web portal in the browser; nothing while its address is not known yet.
export function usePortal(): (path: PortalPath) => void {
  const connection = useQuery(connectionQuery);
  const base = connection.data?.portalUrl;
  return (path) => {
    if (!base) return;
    getClient()
      .files.openWeb(`${base.replace(/\/+$/, "")}/${path}`)
      .catch(showError);
  };
}

// Why sending is refused now, for the composer's disabled button.
export function useSendBlock(): Sentence | null {
  const billing = useBilling();
  const view = useUpdateView();
  return sendBlock(billing.data ?? null, view.required || view.manual);
}

// A send the service refused: a usage refusal asks the summary afresh, whose banner then
// explains; when the fresh summary shows no block, a warning says the message was not sent.
export function useSendFailure(): (error: unknown) => Promise<void> {
  const client = useQueryClient();
  const { t } = useTranslation();
  return async (error) => {
    if (!isUsageLimitError(error)) {
      showError(error);
      return;
    }
    await client.cancelQueries({ queryKey: billingSummaryQuery.queryKey });
    try {
      const fresh = await client.fetchQuery({ ...billingSummaryQuery, staleTime: 0 });
      if (billingBlockedReason(fresh) === null) toast.warning(t("ko.billing.refused"));
    } catch {
      // The banner stays as it was; the send button is there to try again.
    }
  };
}

// The required-update dialog keeps the other dialogs and the palette closed while it shows.
export function useUpdateLock(shown: boolean): void {
  const setLocked = useUpdateStore((s) => s.setLocked);
  useEffect(() => {
    if (!shown) return;
    setLocked(true);
    const ui = useUiStore.getState();
    ui.setCommandPaletteOpen(false);
    ui.setPreferencesOpen(false);
    ui.setNewSessionOpen(false);
    return () => setLocked(false);
  }, [shown, setLocked]);
}

// After a run stopped at a usage limit: sends the agreed follow-up once the summary, fetched
// afresh, shows the account can run again.
export function useContinueAfterLimit(sessionId: string) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const billing = useBilling();
  const failed = useSendFailure();
  const send = useMutation({
    // The follow-up goes out with the model and thinking the artist chose for the next message.
    mutationFn: () => {
      const { model, reasoning } = useComposerStore.getState();
      return getClient().sendMessage(sessionId, t("ko.billing.continueMessage"), { model, reasoning }, []);
    },
    onSuccess: () => {
      useWorkspaceStore.getState().setSessionRunning(sessionId, true);
      void client.invalidateQueries({ queryKey: queryKeys.timeline(sessionId) });
    },
    onError: (error) => void failed(error),
    // NOTE: Never retried: it sends a message, like the composer.
    retry: false,
  });
  const loaded = billing.isSuccess && !billing.isFetching;
  return {
    enabled: loaded && billingBlockedReason(billing.data) === null && !send.isPending,
    continue: () => send.mutate(),
  };
}
