import { queryOptions, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import type { ExecutorSnapshot } from "../bindings";
import { getClient } from "./client";
import { deviceListQuery } from "./queries/device";
import { queryKeys } from "./query";

// The executor's status: asked once, then kept by the native side's events and the answers of
// starts; never fetched again by age.
export const executorStatusQuery = queryOptions({
  queryKey: queryKeys.executor,
  queryFn: () => getClient().executor.status(),
  staleTime: Infinity,
});

export const workspaceListQuery = queryOptions({
  queryKey: queryKeys.workspaces,
  queryFn: () => getClient().executor.listWorkspaces(),
});

// A status that turns to connected or reconnecting marks the computer list stale: a computer
// that connects appears online there. NOTE: Only the change does: while the service is away the
// executor repeats its reconnecting status, and each refetch would cancel the list's failing
// fetch before it fails, so the page would never learn that the service is unreachable.
export function takeStatus(client: QueryClient, snapshot: ExecutorSnapshot): void {
  const before = client.getQueryData(executorStatusQuery.queryKey)?.state;
  client.setQueryData(executorStatusQuery.queryKey, snapshot);
  if (snapshot.state !== before && (snapshot.state === "connected" || snapshot.state === "reconnecting")) {
    void client.invalidateQueries({ queryKey: deviceListQuery.queryKey, exact: true });
  }
}

// A start's answer is the new executor's first status, "starting". The native side sends every
// change of it as an event too, and the answer reaches the page on another way than the events:
// it may come after the executor's later ones, even after "connected", which it would then hide
// for good (nothing else follows a connected executor). Once an event of the same start (the
// same start time) has come, the answer is older than what the page holds and is dropped.
export function takeStartAnswer(client: QueryClient, snapshot: ExecutorSnapshot): void {
  const held = client.getQueryData(executorStatusQuery.queryKey);
  if (snapshot.started_at_ms !== null && held?.started_at_ms === snapshot.started_at_ms) return;
  takeStatus(client, snapshot);
}

export function useExecutorStatus() {
  const client = useQueryClient();
  useEffect(() => getClient().executor.onStatus((snapshot) => takeStatus(client, snapshot)), [client]);
  return useQuery(executorStatusQuery);
}

export function useWorkspaces() {
  return useQuery(workspaceListQuery);
}
