// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type { WorkspaceList } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { workspaceListQuery } from "../lib/executor";
import type * as Host from "../lib/host";
import { createQueryClient } from "../lib/query";
import { connectExecutorFor, useAutoStartExecutor } from "./hooks";

vi.mock("../lib/host", async (original) => ({
  ...(await original<typeof Host>()),
  computerName: async () => "Studio",
}));

afterEach(cleanup);

function AutoStart() {
  useAutoStartExecutor(true);
  return null;
}

// A session made in a new folder: the folder becomes the active one and the folder list is
// fetched again while the connection for it reads the session list. The automatic start sees a
// stopped executor and an active folder then; it must leave the start to the connection.
it("a connection for a folder just made is the only start of the executor", async () => {
  let folders = { workspaces: [], active_id: null } as unknown as WorkspaceList;
  let status = { state: "stopped", workspace_id: null as string | null, device_id: null, last_error: null };
  const listeners = new Set<(s: typeof status) => void>();
  let sessionsAnswer: () => void = () => {};
  // Like the program: a start answers "starting" and connects a little later.
  const start = vi.fn(async () => {
    const starting = { ...status, state: "starting", workspace_id: folders.active_id };
    status = starting;
    setTimeout(() => {
      if (status !== starting) return;
      status = { ...starting, state: "connected" };
      listeners.forEach((l) => l(status));
    }, 300);
    return starting;
  });
  configureClient(
    () =>
      ({
        mode: "live",
        listSessions: () => new Promise((resolve) => (sessionsAnswer = () => resolve([]))),
        executor: {
          status: async () => status,
          onStatus: (listener: (s: typeof status) => void) => {
            listeners.add(listener);
            return () => listeners.delete(listener);
          },
          listWorkspaces: async () => folders,
          selectWorkspace: async (id: string) => folders.workspaces.find((w) => w.id === id),
          start,
        },
      }) as unknown as KorimelClient,
  );
  const client = createQueryClient();
  render(
    <QueryClientProvider client={client}>
      <AutoStart />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(client.getQueryData(workspaceListQuery.queryKey)).toBeDefined());

  folders = {
    workspaces: [{ id: "f1", name: "Hero", path: "/p/hero", available: true }],
    active_id: "f1",
  } as unknown as WorkspaceList;
  void client.invalidateQueries({ queryKey: workspaceListQuery.queryKey, exact: true });
  const connected = connectExecutorFor("f1", client);
  await waitFor(() => expect(client.getQueryData(workspaceListQuery.queryKey)).toEqual(folders));
  // Time for the page to draw the new list (and, were it not told, to start there).
  await new Promise((resolve) => setTimeout(resolve, 100));
  sessionsAnswer();
  await expect(connected).resolves.toMatchObject({ state: "connected", workspace_id: "f1" });
  expect(start).toHaveBeenCalledTimes(1);
});
