import {
  queryOptions,
  useMutation,
  useMutationState,
  useQuery,
  useQueryClient,
  type QueryClient,
} from "@tanstack/react-query";
import { useEffect } from "react";
import type { AppCheck, SetupStatus } from "../bindings";
import { markChangeToApply, useAppsStore } from "../computer/apps-store";
import { reconnect, useExecutorStatus } from "../computer/hooks";
import { getClient } from "../lib/client";
import { setupStatusQuery } from "../lib/queries/setup";
import { sessionListQuery } from "../lib/queries/session";
import { currentPlatform } from "../lib/host";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { anyRunActive, applyStep } from "./apply";
import { appViews, searchedFolders } from "./model";

const APPS_FRESH_MS = 600_000;

export const appsQuery = queryOptions({
  queryKey: queryKeys.apps,
  queryFn: () => getClient().apps.list(),
  staleTime: APPS_FRESH_MS,
  refetchOnWindowFocus: false,
  retry: false,
});

// The applications as rows, with the state of their listing.
export function useApps() {
  const signedIn = useWorkspaceStore((s) => s.account !== null);
  const query = useQuery({ ...appsQuery, enabled: signedIn });
  const tests = useAppsStore((s) => s.tests);
  const digest = useExecutorStatus().data?.catalog_digest ?? null;
  const pending = query.data?.origin === "catalog_pending";
  const { refetch } = query;
  // An older helper lists the applications only from the executor's catalog: once the executor
  // has one (or a new one), the listing can be asked again.
  useEffect(() => {
    if (pending && digest !== null) void refetch();
  }, [pending, digest, refetch]);
  const apps = appViews(query.data, tests, currentPlatform());
  return {
    apps,
    loading: query.data === undefined && !query.isError,
    scanning: query.isFetching,
    searched: searchedFolders(apps),
    error: query.isError,
    refetch,
  };
}

export function useAppIcon(location: string | null) {
  return useQuery({
    queryKey: queryKeys.appIcon(location ?? ""),
    queryFn: () => getClient().apps.icon(location as string),
    enabled: location !== null,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
  });
}

// The row's changes. Each lists the applications again; locate shows the system's folder dialog,
// so it is never tried a second time by itself: a refused choice would open the dialog again.
export function useAppActions(id: string) {
  const client = useQueryClient();
  const relist = () => client.invalidateQueries({ queryKey: queryKeys.apps, exact: true });
  const locate = useMutation({
    mutationKey: locateKey(id),
    mutationFn: (): Promise<AppCheck | null> => getClient().apps.locate(id),
    retry: false,
    onSuccess: (check) => {
      if (check?.ok) markChangeToApply();
      return relist();
    },
    onError: showError,
  });
  const choose = useMutation({
    mutationFn: (executable: string | null) => getClient().apps.choose(id, executable),
    onSuccess: () => {
      markChangeToApply();
      return relist();
    },
    onError: showError,
  });
  const setEnabled = useMutation({
    mutationFn: (enabled: boolean) => getClient().apps.setEnabled(id, enabled),
    onSuccess: () => {
      markChangeToApply();
      return relist();
    },
    onError: showError,
  });
  return { locate, choose, setEnabled, pending: locate.isPending || choose.isPending || setEnabled.isPending };
}

const locateKey = (id: string) => [...queryKeys.apps, "locate", id] as const;

// The answer to the application's last locate, wherever it was started (its row, or a menu
// that lists every application); null before one has been answered.
export function useLastLocate(id: string): AppCheck | null {
  const answers = useMutationState({
    filters: { mutationKey: locateKey(id), exact: true, status: "success" },
    select: (mutation) => (mutation.state.data ?? null) as AppCheck | null,
  });
  return answers.at(-1) ?? null;
}

export function revealApp(location: string): void {
  getClient().apps.reveal(location).catch(showError);
}

// Tests an application, its stages and verdict kept in apps-store; one test per application.
export async function runAppTest(id: string): Promise<void> {
  const store = useAppsStore.getState();
  if (store.tests[id]?.status === "running") return;
  store.startTest(id);
  try {
    const result = await getClient().apps.test(id, (stage) => useAppsStore.getState().setTestStage(id, stage));
    useAppsStore.getState().finishTest(id, result);
  } catch (error) {
    useAppsStore
      .getState()
      .finishTest(id, { ok: false, id, version: null, seconds: null, preview: null, reason: "failed" });
    showError(error);
  }
}

// The running test then ends with its own answer (cancelled).
export function cancelAppTest(id: string): void {
  getClient().apps.cancelTest(id).catch(showError);
}

export function useSetupStatus() {
  const signedIn = useWorkspaceStore((s) => s.account !== null);
  return useQuery({ ...setupStatusQuery, enabled: signedIn });
}

export async function dismissNotice(client: QueryClient): Promise<void> {
  try {
    const status: SetupStatus = await getClient().setup.markSeen("notice");
    client.setQueryData(setupStatusQuery.queryKey, status);
  } catch {
    // The notice comes back next time; nothing to tell the artist.
  }
}

// Applies a change the executor must read: a restart at once, or when the current run ends.
export function useApplyChanges(): void {
  const client = useQueryClient();
  const signedIn = useWorkspaceStore((s) => s.account !== null);
  const running = useWorkspaceStore((s) => s.runningSessions);
  const list = useQuery({ ...sessionListQuery, enabled: signedIn }).data;
  const runActive = signedIn && anyRunActive(list, running);
  const state = useExecutorStatus().data?.state;
  const executorRunning = state !== undefined && state !== "stopped";
  const apply = useAppsStore((s) => s.apply);
  const reconnecting = useAppsStore((s) => s.reconnecting);
  useEffect(() => {
    const step = applyStep({ apply, reconnecting, runActive, executorRunning });
    if (step.apply !== apply) useAppsStore.getState().setApply(step.apply);
    if (step.restart) void reconnect(client);
  }, [apply, reconnecting, runActive, executorRunning, client]);
}
