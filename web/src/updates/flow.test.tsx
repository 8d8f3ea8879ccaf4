// @vitest-environment jsdom
import { QueryClientProvider, useQuery } from "@tanstack/react-query";
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { UpdatePhase } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { parseBillingSummary } from "../lib/contracts/billing";
import { sessionListQuery } from "../lib/queries/session";
import { KorimelApiError } from "../lib/errors";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useComposerStore } from "../lib/stores/composer-store";
import { useUpdateStore } from "../lib/stores/update-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { watchUpdateRequired } from "./hooks";
import { ContinueButton } from "./ContinueButton";
import { RequiredUpdateDialog } from "./RequiredUpdateDialog";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

function fakeClient(enabled: boolean, phase: UpdatePhase, listSessions: () => Promise<unknown>) {
  const client = {
    mode: "live",
    connection: async () => ({ apiUrl: "https://api.test", portalUrl: "https://portal.test/", development: false }),
    listSessions,
    updates: {
      info: async () => ({ enabled, version: "1.0.0", platform: "linux-x86_64" }),
      status: async () => ({ latest_version: "1.0.0", update_available: false, update_required: false }),
      phase: async () => phase,
      download: vi.fn(async () => {}),
      install: vi.fn(async () => {}),
      onPhase: () => () => {},
      quit: vi.fn(async () => {}),
    },
    files: { openWeb: vi.fn(async () => {}) },
  };
  configureClient(() => client as unknown as KorimelClient);
  return client;
}

// A screen whose request the service refuses.
function Sessions() {
  useQuery({ ...sessionListQuery, retry: false });
  return null;
}

function renderFrame() {
  const queries = createQueryClient();
  watchUpdateRequired(queries);
  render(
    <QueryClientProvider client={queries}>
      <Sessions />
      <RequiredUpdateDialog />
    </QueryClientProvider>,
  );
}

beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useUpdateStore.setState({ phase: { phase: "idle" }, forced: null, afterRun: false, locked: false, lastCheckAt: 0 });
  useWorkspaceStore.setState({ account: null, runningSessions: {} });
  useComposerStore.setState({ model: null, reasoning: null });
});

describe("the required-update dialog", () => {
  it("opens on a 426 in a build that does not update itself, and sends the artist to the website", async () => {
    const client = fakeClient(false, { phase: "idle" }, async () =>
      Promise.reject(new KorimelApiError("Too old.", "http", 426)),
    );
    renderFrame();
    const dialog = await screen.findByTestId("required-update");
    expect(dialog.textContent).toContain("This version of Korimel is no longer supported.");
    expect(dialog.textContent).not.toContain("updates itself");
    expect(screen.queryByTestId("required-update-progress")).toBeNull();
    expect(screen.queryByTestId("required-update-retry")).toBeNull();
    expect(screen.queryByTestId("required-update-close")).toBeNull();
    fireEvent.click(screen.getByTestId("required-update-website"));
    await waitFor(() => expect(client.files.openWeb).toHaveBeenCalledWith("https://portal.test/download"));
    expect(useUpdateStore.getState().locked).toBe(true);
  });

  it("opens after a session that was running went away with the service, once the list no longer has it", async () => {
    const listSessions = vi.fn(async () => [
      { id: "ses_new", title: "Lantern", deviceId: null, workspaceId: null, createdAt: "2026-01-01T00:00:00Z" },
    ]);
    fakeClient(false, { phase: "idle" }, listSessions);
    useWorkspaceStore.setState({
      account: { id: "a1", email: "ana@studio.test", role: "artist", displayName: "ana" },
      runningSessions: { ses_gone: true },
    });
    useUpdateStore.getState().force("minimum_version");
    renderFrame();
    await screen.findByTestId("required-update");
    expect(listSessions).toHaveBeenCalled();
    expect(useWorkspaceStore.getState().runningSessions).toEqual({});
  });

  it("lets the artist close a catalog requirement once the download found no release", async () => {
    fakeClient(true, { phase: "idle" }, async () => []);
    useUpdateStore.getState().force("catalog");
    useUpdateStore.getState().setPhase({ phase: "failed", step: "download", reason: "unavailable" });
    renderFrame();
    fireEvent.click(await screen.findByTestId("required-update-close"));
    await waitFor(() => expect(screen.queryByTestId("required-update")).toBeNull());
    expect(useUpdateStore.getState()).toMatchObject({ forced: null, locked: false });
  });
});

describe("Continue after a usage limit", () => {
  const account = { id: "a1", email: "ana@studio.test", role: "artist", displayName: "ana" };
  const window = { limited: true, used_percent: 100, state: "running", resets_at: null };
  const summary = (canRun: boolean) =>
    parseBillingSummary({
      enforced: true,
      can_run: canRun,
      blocked_reason: canRun ? null : "session_limit",
      plan: null,
      usage: { session: window, week: window },
      extra_usage: { enabled: false, balance: "0", expires_at: null },
      starter_available: false,
    });

  it.each([
    ["a blocked account", false, false],
    ["an account that can run again", true, true],
  ])(
    "with %s: enabled %s, and sends the agreed message with the chosen model and thinking",
    async (_, canRun, enabled) => {
      useComposerStore.setState({ model: "studio-large", reasoning: "high" });
      const sendMessage = vi.fn(async () => ({ runId: "run_2" }));
      const billingSummary = vi.fn(async () => summary(canRun));
      configureClient(() => ({ mode: "live", billingSummary, sendMessage }) as unknown as KorimelClient);
      useWorkspaceStore.setState({ account });
      render(
        <QueryClientProvider client={createQueryClient()}>
          <ContinueButton sessionId="ses_1" />
        </QueryClientProvider>,
      );
      const button = screen.getByTestId("billing-continue") as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      await waitFor(() => expect(billingSummary).toHaveBeenCalled());
      await waitFor(() => expect(button.disabled).toBe(!enabled));
      fireEvent.click(button);
      if (enabled)
        await waitFor(() =>
          expect(sendMessage).toHaveBeenCalledWith(
            "ses_1",
            "Continue where you stopped.",
            { model: "studio-large", reasoning: "high" },
            [],
          ),
        );
      else expect(sendMessage).not.toHaveBeenCalled();
    },
  );
});
