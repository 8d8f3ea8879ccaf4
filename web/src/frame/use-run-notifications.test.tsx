// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { useRunNotifications } from "./use-run-notifications";
import { WAIT } from "../lib/test-wait";

const toast = vi.hoisted(() => ({ info: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

const listeners: ((sessionId: string, event: unknown, timeline: unknown) => void)[] = [];
vi.mock("../lib/client", () => ({
  getClient: () => ({
    subscribe: (listener: (typeof listeners)[number]) => {
      listeners.push(listener);
      return () => {};
    },
  }),
}));

afterEach(() => {
  cleanup();
  delete (globalThis as { __KORIMEL_IPC__?: unknown }).__KORIMEL_IPC__;
});

it("only logs a run notification that the system refused, with no toast", async () => {
  const sent: unknown[] = [];
  (globalThis as { __KORIMEL_IPC__?: unknown }).__KORIMEL_IPC__ = {
    window: "main",
    invoke: async (cmd: string, args: unknown) => {
      if (cmd !== "send_native_notification") throw new Error("not in this test");
      sent.push(args);
      throw "No notification service is running.";
    },
    listen: () => () => {},
    openChannel: () => 0,
    closeChannel: () => {},
  };
  vi.spyOn(document, "hasFocus").mockReturnValue(false);
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const client = new QueryClient();
  renderHook(() => useRunNotifications(), {
    wrapper: ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    ),
  });

  listeners.at(-1)!("s1", { type: "run.finished", runId: "r1", status: "completed" }, { items: [] });
  await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("Could not notify about a run", expect.anything()), WAIT);
  expect(sent).toHaveLength(1);
  expect(Object.values(toast).every((f) => f.mock.calls.length === 0)).toBe(true);
});
