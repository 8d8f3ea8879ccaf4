// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import type { ExecutorSnapshot } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { executorStatusQuery, takeStartAnswer, takeStatus } from "../lib/executor";
import type * as Host from "../lib/host";
import { createQueryClient } from "../lib/query";
import { connectExecutorFor, reconnect } from "./hooks";

vi.mock("../lib/host", async (original) => ({
  ...(await original<typeof Host>()),
  computerName: async () => "Studio",
}));

const snapshot = (state: ExecutorSnapshot["state"], startedAt: number | null) =>
  ({
    state,
    workspace_id: "f1",
    device_id: "dev_1",
    last_error: null,
    started_at_ms: startedAt,
  }) as unknown as ExecutorSnapshot;

// The executor as the program runs it: a start resets the status to "starting" and says so in an
// event, and the executor's later states follow as events. The start's answer travels apart from
// the events: here it comes only after all of them, the executor connected meanwhile.
function program(held: ExecutorSnapshot) {
  let status = held;
  const listeners = new Set<(s: ExecutorSnapshot) => void>();
  const emit = (s: ExecutorSnapshot) => {
    status = s;
    listeners.forEach((l) => l(s));
  };
  configureClient(
    () =>
      ({
        mode: "live",
        listSessions: async () => [],
        executor: {
          status: async () => status,
          onStatus: (listener: (s: ExecutorSnapshot) => void) => {
            listeners.add(listener);
            return () => listeners.delete(listener);
          },
          selectWorkspace: async () => null,
          start: async () => {
            const startedAt = (status.started_at_ms ?? 0) + 1000;
            const answer = snapshot("starting", startedAt);
            emit(answer);
            for (const state of ["loading_catalog", "connecting", "connected"] as const)
              emit(snapshot(state, startedAt));
            return answer;
          },
        },
      }) as unknown as KorimelClient,
  );
  const client = createQueryClient();
  client.setQueryData(executorStatusQuery.queryKey, held);
  // The page's own listener, as the status hook has it.
  const page = (s: ExecutorSnapshot) => takeStatus(client, s);
  listeners.add(page);
  return { client, unlisten: () => listeners.delete(page) };
}

describe("a start's answer that comes after the executor's events", () => {
  it.each([
    [
      "a session's connection for its folder",
      (client: ReturnType<typeof createQueryClient>) => connectExecutorFor("f1", client),
    ],
    ["the Reconnect action", (client: ReturnType<typeof createQueryClient>) => reconnect(client)],
  ])("%s leaves the page with the executor connected, not starting again", async (_name, startIt) => {
    // The executor stopped, and one that ran before and connected for another folder.
    for (const held of [snapshot("stopped", null), { ...snapshot("connected", 5000), workspace_id: "f0" }]) {
      const { client, unlisten } = program(held);
      try {
        await startIt(client);
        const status = client.getQueryData(executorStatusQuery.queryKey);
        expect([status?.state, status?.started_at_ms]).toEqual(["connected", (held.started_at_ms ?? 0) + 1000]);
      } finally {
        unlisten();
      }
    }
  });
});

it("a start's answer before any event of its start replaces what the page held", () => {
  const client = createQueryClient();
  for (const held of [undefined, snapshot("stopped", null), snapshot("connected", 5000), snapshot("error", 5000)]) {
    if (held) client.setQueryData(executorStatusQuery.queryKey, held);
    takeStartAnswer(client, snapshot("starting", 6000));
    expect(client.getQueryData(executorStatusQuery.queryKey)).toEqual(snapshot("starting", 6000));
  }
});
