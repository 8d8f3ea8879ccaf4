// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { ExecutorSnapshot, Workspace } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { type SessionRecord } from "../lib/contracts/session";
import { sessionListQuery } from "../lib/queries/session";
import { executorStatusQuery } from "../lib/executor";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { ProjectSection } from "./ProjectSection";

vi.mock("../lib/notify", () => ({ showError: vi.fn() }));

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const active: Workspace = {
  id: "w1",
  path: "/home/ana/Korimel/Shot 10",
  name: "Shot 10",
  user_id: "u",
  last_used_at: 0,
  approval_policy: "ask",
};

function renderSection({
  sessions,
  running = {},
}: {
  sessions: Partial<SessionRecord>[];
  running?: Record<string, true>;
}) {
  const removeWorkspace = vi.fn(async () => null);
  configureClient(
    () =>
      ({
        mode: "live",
        executor: { listWorkspaces: async () => ({ workspaces: [active], active_id: active.id }), removeWorkspace },
      }) as unknown as KorimelClient,
  );
  useWorkspaceStore.setState({ runningSessions: running });
  const client = createQueryClient();
  client.setQueryData(executorStatusQuery.queryKey, {
    state: "connected",
    device_id: "dev_here",
  } as unknown as ExecutorSnapshot);
  client.setQueryData(
    sessionListQuery.queryKey,
    sessions.map((s) => ({ id: "s1", title: "Shot", deviceId: "dev_here", ...s }) as SessionRecord),
  );
  render(
    <QueryClientProvider client={client}>
      <ProjectSection />
    </QueryClientProvider>,
  );
  return removeWorkspace;
}

const forgetButton = () => screen.findByTestId("project-forget");

beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ runningSessions: {} });
});

describe("forgetting the project folder", () => {
  it.each<[string, Partial<SessionRecord>[], Record<string, true>]>([
    ["no session runs", [{ running: false }], {}],
    ["a run on another computer", [{ deviceId: "dev_elsewhere", running: true }], {}],
    ["a running session of no computer", [{ deviceId: null }], { s1: true }],
  ])("with %s, forgets at once", async (_name, sessions, running) => {
    const remove = renderSection({ sessions, running });
    fireEvent.click(await forgetButton());
    await waitFor(() => expect(remove).toHaveBeenCalledWith("w1"));
    expect(screen.queryByTestId("forget-folder-dialog")).toBeNull();
  });

  it.each<[string, Partial<SessionRecord>[], Record<string, true>]>([
    ["the session list marks it running", [{ running: true }], {}],
    ["only the page knows it runs", [{}], { s1: true }],
  ])("during a run here (%s), asks first; Cancel and Escape keep the folder", async (_name, sessions, running) => {
    const remove = renderSection({ sessions, running });
    const forget = await forgetButton();
    fireEvent.click(forget);
    const dialog = await screen.findByTestId("forget-folder-dialog");
    expect(dialog.textContent).toContain("Forget this folder during a run?");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByTestId("forget-folder-dialog")).toBeNull());

    fireEvent.click(forget);
    fireEvent.keyDown(await screen.findByTestId("forget-folder-dialog"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("forget-folder-dialog")).toBeNull());
    expect(remove).not.toHaveBeenCalled();

    fireEvent.click(forget);
    fireEvent.click(await screen.findByTestId("forget-folder-confirm"));
    await waitFor(() => expect(remove).toHaveBeenCalledTimes(1));
    expect(remove).toHaveBeenCalledWith("w1");
    expect(screen.queryByTestId("forget-folder-dialog")).toBeNull();
  });
});
