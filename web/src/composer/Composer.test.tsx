// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, configure, createEvent, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import type { SessionRecord } from "../lib/contracts/session";
import { KorimelApiError } from "../lib/errors";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { emptyTimeline } from "../timeline/reducer";
import { Composer } from "./Composer";
import { MAX_MESSAGE } from "./rules";
import { useComposerStore } from "../lib/stores/composer-store";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useComposerStore.setState({ drafts: {}, model: null, reasoning: null, updateRequired: false });
});

const session: SessionRecord = {
  id: "s1",
  title: "Hero",
  deviceId: null,
  workspaceId: "w-elsewhere",
  application: null,
  createdAt: "",
  updatedAt: "",
};

function setUp(overrides: Partial<KorimelClient>, activeRunId: string | null = null) {
  const client = {
    mode: "live",
    listSessions: async () => [session],
    getTimeline: async () => ({ ...emptyTimeline("s1"), activeRunId }),
    billingSummary: async () => null,
    agentModels: async () => Promise.reject(new Error("no models")),
    executor: {
      listWorkspaces: async () => ({ workspaces: [], active_id: null }),
      status: async () => ({ state: "stopped" }),
      onStatus: () => () => {},
    },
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
    expect(sendMessage).toHaveBeenCalledWith(
      "s1",
      "light the hero",
      { model: null, reasoning: null, assets: "ask" },
      [],
    );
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

  it("takes of a long paste only what a message holds and says so, in the field or from outside it", async () => {
    const warning = vi.spyOn(toast, "warning");
    setUp({});
    const field = (await screen.findByRole("textbox", { name: "Message" })) as HTMLTextAreaElement;
    const paste = (target: Element, text: string) => {
      const event = createEvent.paste(target, {
        clipboardData: {
          types: ["text/plain"],
          getData: (type: string) => (type === "text/plain" ? text : ""),
          files: [],
        },
      });
      fireEvent(target, event);
      return event;
    };

    // A paste that fits is the field's own: the composer leaves it alone.
    expect(paste(field, "short").defaultPrevented).toBe(false);
    expect(warning).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "ab" } });
    field.setSelectionRange(1, 1);
    expect(paste(field, "x".repeat(MAX_MESSAGE * 3)).defaultPrevented).toBe(true);
    expect(field.value).toBe(`a${"x".repeat(MAX_MESSAGE - 2)}b`);
    expect(field.selectionStart).toBe(MAX_MESSAGE - 1);
    expect(warning).toHaveBeenCalledOnce();
    expect(warning.mock.calls[0][0]).toMatch(/^A message holds at most 100,000 characters/);

    // Outside any field the text joins the end of the draft, as much as fits.
    fireEvent.change(field, { target: { value: "ab" } });
    field.blur();
    paste(document.body, "y".repeat(MAX_MESSAGE));
    expect(field.value).toBe(`ab${"y".repeat(MAX_MESSAGE - 2)}`);
    expect(warning).toHaveBeenCalledTimes(2);
    warning.mockRestore();
  });

  // The engine reads the whole system clipboard for every read, of any type: ten megabytes each
  // time. Plain text comes with no type listed, or with its own.
  it.each([[[]], [["text/plain"]]])("reads a long pasted text once (types %j)", async (types) => {
    setUp({});
    const field = (await screen.findByRole("textbox", { name: "Message" })) as HTMLTextAreaElement;
    const text = "z".repeat(MAX_MESSAGE * 2);
    const getData = vi.fn((type: string) => (type === "text/plain" ? text : ""));
    fireEvent(field, createEvent.paste(field, { clipboardData: { types, getData, files: [] } }));
    expect(field.value).toBe("z".repeat(MAX_MESSAGE));
    expect(getData.mock.calls).toEqual([["text/plain"]]);
  });
});
