import { useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import type { ExecutorSnapshot, WorkspaceList } from "../bindings";
import { getClient } from "../lib/client";
import { deviceListQuery } from "../lib/queries/device";
import { isSessionRunning } from "../lib/contracts/session";
import { sessionListQuery } from "../lib/queries/session";
import { KorimelApiError } from "../lib/errors";
import { executorStatusQuery, takeStartAnswer, useExecutorStatus, workspaceListQuery } from "../lib/executor";
import { computerName } from "../lib/host";
import { i18next } from "../lib/i18n";
import { showError } from "../lib/notify";
import { queryClient as sharedQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { useAppsStore } from "./apps-store";
import {
  CONNECT_LIMIT_MS,
  ensureExecutorConnected,
  reconnectExecutor,
  shouldAutoStart,
  type OtherRuns,
} from "./connect";

export { useExecutorStatus, useWorkspaces } from "../lib/executor";

const browserTimers = {
  setTimeout: (callback: () => void, ms: number) => window.setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => window.clearTimeout(handle as number),
};

export function useDevices(enabled = true) {
  return useQuery({ ...deviceListQuery, refetchInterval: 30_000, enabled });
}

export function activeFolder(list: WorkspaceList | undefined) {
  return list?.workspaces.find((w) => w.id === list.active_id) ?? null;
}

// Whether a session's run works through this computer's executor now.
export function runActiveOnThisComputer(client: QueryClient): boolean {
  const deviceId = client.getQueryData(executorStatusQuery.queryKey)?.device_id ?? null;
  const sessions = client.getQueryData(sessionListQuery.queryKey) ?? [];
  const running = useWorkspaceStore.getState().runningSessions;
  return sessions.some((s) => s.deviceId !== null && s.deviceId === deviceId && isSessionRunning(s, running));
}

// Runs of sessions on this computer other than the one being prepared: while one is active, the
// executor must not be switched to another folder.
function otherRunsOnThisComputer(client: QueryClient): OtherRuns {
  const active = () => runActiveOnThisComputer(client);
  return {
    active,
    ended: (signal) =>
      new Promise<void>((resolve) => {
        const stop = () => {
          stopStore();
          stopCache();
          signal.removeEventListener("abort", stop);
          resolve();
        };
        const check = () => {
          if (!active()) stop();
        };
        const stopStore = useWorkspaceStore.subscribe(check);
        const stopCache = client.getQueryCache().subscribe(check);
        signal.addEventListener("abort", stop);
        check();
      }),
    onWaiting: (waiting) => useAppsStore.getState().setWaitingForRun(waiting),
  };
}

// Selects the folder, starts the executor and waits for it to connect there (at most 120 s).
export async function connectExecutorFor(
  folderId: string,
  client: QueryClient = sharedQueryClient,
  signal?: AbortSignal,
): Promise<ExecutorSnapshot> {
  const executor = getClient().executor;
  // The folder this selects becomes the active one: the automatic start must not start the
  // executor a second time beside this connection (a restart once it connected). Told before
  // anything is awaited: a folder just made for this connection is already the active one, and
  // the folder list fetched again meanwhile would start the executor there first.
  useAppsStore.getState().setConnecting(true);
  // Whether a run works on this computer is read afresh: one started elsewhere (another window,
  // the service's own retry) is not in a list fetched before it.
  await client.fetchQuery({ ...sessionListQuery, staleTime: 0 }).catch(() => undefined);
  const snapshot = await ensureExecutorConnected(
    {
      status: () => executor.status(),
      onStatus: (listener) => executor.onStatus(listener),
      selectWorkspace: (id) => executor.selectWorkspace(id),
      start: async (name) => {
        const answer = await executor.start(name);
        takeStartAnswer(client, answer);
        return answer;
      },
      deviceName: () => computerName(),
      timers: browserTimers,
      t: (key, values) => i18next.t(key, values),
      executorError: (message) => new KorimelApiError(message, "executor"),
      otherRuns: otherRunsOnThisComputer(client),
    },
    folderId,
    CONNECT_LIMIT_MS,
    signal,
  ).finally(() => useAppsStore.getState().setConnecting(false));
  return snapshot as ExecutorSnapshot;
}

export function reconnect(client: QueryClient): Promise<void> {
  const executor = getClient().executor;
  return reconnectExecutor({
    start: (name) => executor.start(name),
    onStatus: (listener) => executor.onStatus(listener),
    deviceName: () => computerName(),
    timers: browserTimers,
    setReconnecting: (value) => useAppsStore.getState().setReconnecting(value),
    writeStatus: (snapshot) => takeStartAnswer(client, snapshot),
    invalidateDevices: () => void client.invalidateQueries({ queryKey: deviceListQuery.queryKey, exact: true }),
    showError,
  });
}

function useStartExecutor() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async () => getClient().executor.start(await computerName()),
    onSuccess: (snapshot) => takeStartAnswer(client, snapshot),
    onSettled: () => client.invalidateQueries({ queryKey: deviceListQuery.queryKey, exact: true }),
    onError: showError,
  });
}

// Starts the executor once per sign-in for the active folder when it is stopped.
export function useAutoStartExecutor(signedIn: boolean) {
  const status = useExecutorStatus();
  const folders = useQuery({ ...workspaceListQuery, enabled: signedIn });
  const { mutate: start } = useStartExecutor();
  const connecting = useAppsStore((s) => s.connecting);
  const started = useRef(false);
  const folder = activeFolder(folders.data);
  const state = status.data?.state ?? null;
  if (!signedIn) started.current = false;
  // A connection for a folder starts the executor itself: that is this sign-in's start, and a
  // later stop (the executor restarted, or started from elsewhere) is not for it to undo.
  if (connecting) started.current = true;
  useEffect(() => {
    if (
      !shouldAutoStart({
        signedIn,
        alreadyStarted: started.current,
        connecting,
        activeFolder: folder ? { available: folder.available !== false } : null,
        state,
      })
    )
      return;
    started.current = true;
    start();
  }, [signedIn, connecting, folder, state, start]);
}
