// @vitest-environment jsdom
// The computer a session works on, as the composer's place line and the inspector show it from the
// page's first answers: the place line goes by the session's folder (this computer's state for a
// folder here, the device list's word for a device with no folder here); the inspector takes the
// session for this computer only once the executor's status names this computer's device.
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, configure, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { ExecutorSnapshot, WorkspaceList } from "../bindings";
import { Composer } from "../composer/Composer";
import { Inspector } from "../details/DetailsPane";
import { configureClient, type KorimelClient } from "../lib/client";
import type { Device } from "../lib/contracts/device";
import { parseSessionList } from "../lib/contracts/session";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { emptyTimeline } from "../lib/runs/reducer";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { WAIT } from "../lib/test-wait";

configure({ asyncUtilTimeout: WAIT.timeout });
vi.setConfig({ testTimeout: 60_000 });
beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ activeSessionId: null, view: "session", previewPath: null });
});

const T0 = "2026-12-14T10:00:00.000Z";
const HERE = "dev-here";
const devices: Device[] = [
  { id: HERE, name: "Studio PC", createdAt: T0, workspaceId: null, status: "offline" },
  { id: "dev-offline", name: "Render box", createdAt: T0, workspaceId: null, status: "offline" },
  { id: "dev-online", name: "Farm node", createdAt: T0, workspaceId: "w-farm", status: "online" },
];
// This computer's one project folder, active and there: the automatic start is due while the
// executor has not started.
const folders = {
  workspaces: [
    {
      id: "w-here",
      path: "/home/artist/Hero plate",
      name: "Hero plate",
      user_id: "u1",
      last_used_at: 0,
      approval_policy: "ask",
      available: true,
    },
  ],
  active_id: "w-here",
  application_paths: {},
} as WorkspaceList;
// As the program starts: the executor has not run yet, so its status names no device.
const notStarted = { state: "stopped", workspace_id: null, device_id: null, last_error: null };
const connected = { state: "connected", workspace_id: "w-here", device_id: HERE, last_error: null };

function show(
  session: { device_id: string | null; workspace_id: string },
  status: object,
  listWorkspaces = async () => folders,
) {
  const client = {
    mode: "live",
    listSessions: async () => parseSessionList([{ id: "s1", title: "Hero", created_at: T0, ...session }]),
    listDevices: async () => devices,
    getTimeline: async () => emptyTimeline("s1"),
    billingSummary: async () => null,
    agentModels: async () => Promise.reject(new Error("no models")),
    executor: {
      listWorkspaces,
      status: async () => status as ExecutorSnapshot,
      onStatus: () => () => {},
    },
    attachments: { list: async () => [], onDropped: () => () => {}, onDragging: () => () => {} },
  } as unknown as KorimelClient;
  configureClient(() => client);
  useWorkspaceStore.setState({ activeSessionId: "s1", view: "session" });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <Composer sessionId="s1" />
      <Inspector />
    </QueryClientProvider>,
  );
}

describe("the computer of a session", () => {
  const offline = "Render box is offline, so Korimel can't work in its apps right now.";
  it.each([
    {
      name: "this computer's folder, its id not known yet",
      session: { device_id: HERE, workspace_id: "w-here" },
      status: notStarted,
      place: "On this computer, in Hero plate",
      // Until the executor names this computer's device, the session reads as another computer.
      inspector: ["Studio PC", "Offline"],
    },
    {
      name: "this computer's folder, its id known",
      session: { device_id: HERE, workspace_id: "w-here" },
      status: connected,
      place: "On this computer, in Hero plate",
      inspector: ["This computer", "Ready"],
    },
    {
      name: "another device, offline, no folder here, this computer's id not known yet",
      session: { device_id: "dev-offline", workspace_id: "w-render" },
      status: notStarted,
      place: offline,
      inspector: ["Render box", "Offline"],
    },
    {
      name: "another device, offline, no folder here, this computer's id known",
      session: { device_id: "dev-offline", workspace_id: "w-render" },
      status: connected,
      place: offline,
      inspector: ["Render box", "Offline"],
    },
    {
      name: "another device, online, no folder here, this computer's id not known yet",
      session: { device_id: "dev-online", workspace_id: "w-farm" },
      status: notStarted,
      place: "On Farm node",
      inspector: ["Farm node", "Online"],
    },
    {
      name: "no device",
      session: { device_id: null, workspace_id: "w-demo" },
      status: notStarted,
      place: "No apps: plan and explain only",
      inspector: ["No apps", "Plan and explain only"],
    },
  ])("$name", async ({ session, status, place, inspector }) => {
    show(session, status);
    await vi.waitFor(() => {
      expect(screen.getByTestId("composer-place").textContent).toBe(place);
      expect(inspectorComputer()).toEqual(inspector);
    }, WAIT);
  });

  it("says nothing of the device in the place line until this computer's folders are known", async () => {
    show({ device_id: HERE, workspace_id: "w-here" }, notStarted, () => new Promise<never>(() => {}));
    // The device list has answered: it is this computer's device, listed offline, not another one.
    await vi.waitFor(() => expect(inspectorComputer()).toEqual(["Studio PC", "Offline"]), WAIT);
    expect(screen.getByTestId("composer-place").textContent).toBe("");
  });
});

const inspectorComputer = () => [
  screen.getByTestId("inspector-computer-title").textContent,
  screen.getByTestId("inspector-computer-state").textContent,
];
