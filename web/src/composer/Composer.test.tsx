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
import { emptyTimeline } from "../lib/runs/reducer";
import { Composer } from "./Composer";
import { MAX_MESSAGE } from "./rules";
import { useComposerStore } from "../lib/stores/composer-store";
import type * as PlaceLineModule from "./use-place-line";

// How often the composer around the field was drawn: its place line is worked out once a draw.
const around = vi.hoisted(() => ({ draws: 0 }));
vi.mock("./use-place-line", async (importOriginal) => {
  const actual = await importOriginal<typeof PlaceLineModule>();
  return {
    usePlaceLine: (...args: Parameters<typeof actual.usePlaceLine>) => {
      around.draws += 1;
      return actual.usePlaceLine(...args);
    },
  };
});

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

  it("draws and measures only the field for a key that adds text, and the field once a frame", async () => {
    setUp({});
    const field = (await screen.findByRole("textbox", { name: "Message" })) as HTMLTextAreaElement;
    const send = screen.getByTestId("send");
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    fireEvent.change(field, { target: { value: "l" } });
    await waitFor(() => expect(send).toHaveProperty("disabled", false));
    await nextFrame();

    let measured = 0;
    const scrollHeight = vi.spyOn(field, "scrollHeight", "get").mockImplementation(() => {
      measured += 1;
      return 40;
    });
    around.draws = 0;
    const text = "light the hero";
    for (let i = 2; i <= text.length; i += 1) fireEvent.change(field, { target: { value: text.slice(0, i) } });
    expect(field.value).toBe(text);
    expect(around.draws).toBe(0);
    expect(measured).toBe(0);
    await nextFrame();
    await nextFrame();
    expect(field.style.height).toBe("40px");
    expect(measured).toBeLessThanOrEqual(3);
    scrollHeight.mockRestore();

    // Whether there is something to send is the composer's: it follows that, not the text.
    fireEvent.change(field, { target: { value: "  " } });
    expect(send).toHaveProperty("disabled", true);
    fireEvent.change(field, { target: { value: "  x" } });
    expect(send).toHaveProperty("disabled", false);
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
