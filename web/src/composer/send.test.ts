// @vitest-environment jsdom
import { QueryClient } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ExecutorSnapshot, Workspace } from "../bindings";
import { useAppsStore } from "../computer/apps-store";
import { configureClient, type KorimelClient } from "../lib/client";
import type { SessionRecord } from "../lib/contracts/session";
import { KorimelApiError } from "../lib/errors";
import { queryKeys } from "../lib/query";
import { liveSendDeps, sendFailed, sendOutgoing, type FailureDeps } from "./send";
import { WAIT } from "../lib/test-wait";

const folder = (id: string, assets?: Workspace["assets"]) =>
  ({ id, path: `/p/${id}`, name: id, user_id: "u", last_used_at: 0, approval_policy: "ask", assets }) as Workspace;
const session = (id: string, running: boolean): SessionRecord => ({
  id,
  title: id,
  deviceId: "dev1",
  workspaceId: id === "mine" ? "f1" : "old",
  application: null,
  createdAt: "",
  updatedAt: "",
  running,
});
const snapshot = (state: string, workspace: string) =>
  ({ state, workspace_id: workspace, device_id: "dev1", last_error: null }) as unknown as ExecutorSnapshot;

afterEach(() => configureClient(() => ({}) as KorimelClient));

describe("sending in a session whose folder is on this computer", () => {
  it("waits for another session's run before switching the executor's folder", async () => {
    const calls: string[] = [];
    let sessions = [session("mine", false), session("other", true)];
    const fake = {
      listSessions: async () => sessions,
      sendMessage: async (...args: unknown[]) => {
        calls.push(`send ${JSON.stringify(args)}`);
        return { runId: "r1" };
      },
      executor: {
        listWorkspaces: async () => ({
          workspaces: [folder("f1", "never"), folder("old")],
          active_id: "old",
          application_paths: {},
        }),
        status: async () => snapshot("connected", "old"),
        onStatus: () => () => {},
        selectWorkspace: async (id: string) => calls.push(`select ${id}`),
        start: async () => {
          calls.push("start");
          return snapshot("connected", "f1");
        },
      },
    };
    configureClient(() => fake as unknown as KorimelClient);
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.executor, snapshot("connected", "old"));

    const sent = sendOutgoing(liveSendDeps(client), {
      sessionId: "mine",
      workspaceId: "f1",
      text: "hi",
      options: { model: null, reasoning: null },
      attachments: [],
    });
    await vi.waitFor(() => expect(useAppsStore.getState().waitingForRun).toBe(true), WAIT);
    expect(calls).toEqual([]);

    sessions = [session("mine", false), session("other", false)];
    await client.refetchQueries({ queryKey: queryKeys.sessions });
    await expect(sent).resolves.toEqual({ runId: "r1" });
    expect(useAppsStore.getState().waitingForRun).toBe(false);
    expect(calls).toEqual([
      "select f1",
      "start",
      `send ${JSON.stringify(["mine", "hi", { model: null, reasoning: null, assets: "never" }, []])}`,
    ]);
  });

  it("sends with the asking setting and no connection when the folder is not here", async () => {
    const deps = {
      listWorkspaces: vi.fn(async () => ({ workspaces: [], active_id: null, application_paths: {} })),
      ensureExecutorConnected: vi.fn(),
      sendMessage: vi.fn(async () => ({ runId: "r" })),
    };
    await sendOutgoing(deps, { sessionId: "s", workspaceId: "elsewhere", text: "", options: {}, attachments: [] });
    expect(deps.ensureExecutorConnected).not.toHaveBeenCalled();
    expect(deps.sendMessage).toHaveBeenCalledWith("s", "", { assets: "ask" }, []);
  });
});

describe("a failed send", () => {
  function failure(typed: string, billingBlocked = false) {
    let draft = typed;
    const deps: FailureDeps & Record<string, unknown> = {
      draft: () => draft,
      setDraft: (text) => (draft = text),
      refreshBillingBlocked: vi.fn(async () => billingBlocked),
      markUpdateRequired: vi.fn(),
      warnRefused: vi.fn(),
      showError: vi.fn(),
    };
    return { deps, draft: () => draft };
  }

  it.each([
    [
      "a usage refusal warns when billing shows no block",
      new KorimelApiError("limit", "http", 402),
      false,
      { warnRefused: 1, showError: 0, markUpdateRequired: 0 },
    ],
    [
      "a usage refusal leaves it to the billing block",
      new KorimelApiError("limit", "http", 403, "USAGE_LIMIT_REACHED"),
      true,
      { warnRefused: 0, showError: 0, markUpdateRequired: 0 },
    ],
    [
      "a required update blocks further sends",
      new KorimelApiError("old", "http", 426),
      false,
      { warnRefused: 0, showError: 1, markUpdateRequired: 1 },
    ],
    [
      "anything else is shown",
      new Error("connection refused"),
      false,
      { warnRefused: 0, showError: 1, markUpdateRequired: 0 },
    ],
  ])("%s, and the text comes back before what was typed since", async (_name, error, blocked, counts) => {
    const { deps, draft } = failure("also the lamp", blocked);
    await sendFailed(deps, "move the camera", error);
    expect(draft()).toBe("move the camera\n\nalso the lamp");
    for (const [name, times] of Object.entries(counts)) expect(deps[name], name).toHaveBeenCalledTimes(times);
  });
});
