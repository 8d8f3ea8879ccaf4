// The live client's answer to an asset-library question: the requests the service receives, and
// what the session's timeline is told.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { JsonValue, KorimelError } from "../bindings";
import type { RunSource } from "./client";

type Answer = { status: "ok"; data: JsonValue } | { status: "error"; error: KorimelError };
const apiRequest = vi.fn<(method: string, path: string, body: JsonValue | null) => Promise<Answer>>();
vi.mock("./commands", () => ({
  commands: { apiRequest: (...args: [string, string, JsonValue | null]) => apiRequest(...args) },
}));
const { createLiveClient } = await import("./live-client");

const refusal = (kind: KorimelError["kind"], status: number | null): Answer => ({
  status: "error",
  error: { kind, message: `refused ${status}`, status, code: null, details: [] },
});

beforeEach(() => apiRequest.mockReset());

describe("answering an asset-library question", () => {
  it.each([
    ["taken", { status: "ok", data: null } as Answer, null, "search"],
    ["no connection", refusal("network", null), "refused null", null],
    ["a gateway's 503", refusal("http", 503), "refused 503", null],
    ["too many requests", refusal("rate_limited", 429), "refused 429", null],
    ["a question no longer waiting", refusal("conflict", 409), "refused 409", "ended"],
    ["an unknown run", refusal("not_found", 404), "refused 404", "ended"],
  ])("%s: sent once, never again", async (_what, answer, failure, applied) => {
    vi.useFakeTimers();
    try {
      apiRequest.mockResolvedValue(answer);
      const applyEvent = vi.fn();
      const client = createLiveClient({ applyEvent } as unknown as RunSource);
      const sent = client.library.answer("s1", "r 1", "q1", "search");
      const outcome = sent.then(
        () => null,
        (error: Error) => error.message,
      );
      // Long past any pause before another attempt.
      await vi.advanceTimersByTimeAsync(60_000);
      expect(await outcome).toBe(failure);
      expect(apiRequest.mock.calls).toEqual([
        ["POST", "/v1/runs/r%201/assets-permission", { request_id: "q1", decision: "search" }],
      ]);
      expect(applyEvent.mock.calls).toEqual(
        applied ? [["s1", { type: "assets.answered", runId: "r 1", requestId: "q1", decision: applied }]] : [],
      );
    } finally {
      vi.useRealTimers();
    }
  });
});
