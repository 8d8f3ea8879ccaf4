// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import type { SessionRecord } from "../lib/contracts/session";
import { KorimelApiError } from "../lib/errors";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { emptyTimeline } from "../timeline/reducer";
import { Composer } from "./Composer";
import { useComposerStore } from "../lib/stores/composer-store";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useComposerStore.setState({ drafts: {}, model: null, reasoning: null, updateRequired: false });
});

const session: SessionRecord = { id: "s1", title: "Hero", deviceId: null, workspaceId: "w-elsewhere", application: null, createdAt: "", updatedAt: "" };

function setUp(overrides: Partial<KorimelClient>, activeRunId: string | null = null) {
  const client = {
    mode: "live",
    listSessions: async () => [session],
    getTimeline: async () => ({ ...emptyTimeline("s1"), activeRunId }),
    billingSummary: async () => null,
    agentModels: async () => Promise.reject(new Error("no models")),
    executor: { listWorkspaces: async () => ({ workspaces: [], active_id: null }), status: async () => ({ state: "stopped" }), onStatus: () => () => {} },
    ...overrides,
  } as unknown as KorimelClient;
  configureClient(() => client);
  // The page's own query client: its default tries a failed change a second time.
  const queries = createQueryClient();
  render(
    <QueryClientProvider client={queries}>
      <Composer sessionId="s1" />
    </QueryClientProvider>,
  );
}

describe("the composer", () => {
  it("sends once, and a failure puts the text back in front of what was typed meanwhile", async () => {
    let fail: (error: Error) => void = () => {};
    const sendMessage = vi.fn(() => new Promise<{ runId: string }>((_resolve, reject) => (fail = reject)));
    setUp({ sendMessage });
    const field = await screen.findByRole("textbox", { name: "Message" });
    fireEvent.change(field, { target: { value: "  light the hero  " } });
    await waitFor(() => expect(screen.getByTestId("send")).toHaveProperty("disabled", false));
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(sendMessage).toHaveBeenCalledTimes(1));
    expect(sendMessage).toHaveBeenCalledWith("s1", "light the hero", { model: null, reasoning: null, assets: "ask" }, []);
    expect(field).toHaveProperty("value", "");

    fireEvent.change(field, { target: { value: "and the rim" } });
    fail(new KorimelApiError("The service is unreachable.", "network"));
    await waitFor(() => expect(field).toHaveProperty("value", "light the hero\n\nand the rim"));
    expect(sendMessage).toHaveBeenCalledTimes(1);
  });

  it("stops the active run after Escape's confirmation, asking a second time after a failure", async () => {
    const cancelRun = vi.fn(async () => Promise.reject(new KorimelApiError("busy", "http", 503)));
    setUp({ cancelRun }, "r1");
    await screen.findByTestId("stop");
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(await screen.findByTestId("stop-confirm"));
    await waitFor(() => expect(screen.getByTestId("stop")).toHaveProperty("disabled", false));
    expect(cancelRun).toHaveBeenCalledTimes(2);
    expect(cancelRun).toHaveBeenCalledWith("s1");
  });
});
