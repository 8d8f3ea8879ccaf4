// The live client's send and stop against the kept timelines: the request as the service gets
// it, and what the timeline shows right after.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { JsonValue } from "../bindings";
import { RunFollowing, type FollowIo } from "./runs/follower";
import { keyTexts, RUN, T0 } from "./runs/test-frames";
import { WAIT } from "./test-wait";

const apiRequest =
  vi.fn<(method: string, path: string, body: JsonValue | null) => Promise<{ status: "ok"; data: JsonValue }>>();
vi.mock("./commands", () => ({
  commands: { apiRequest: (...args: [string, string, JsonValue | null]) => apiRequest(...args) },
}));
const { createLiveClient } = await import("./live-client");

const SESSION = "s1";
const runAnswer = (status: string) => ({
  status: "ok" as const,
  data: { id: RUN, session_id: SESSION, status, created_at: T0 },
});

function setUp() {
  const opened: string[] = [];
  const io: FollowIo = {
    openStream: (request) => {
      opened.push(request.runId);
      return new Promise(() => {});
    },
    cancelStream: () => {},
    getRun: async () => ({
      id: RUN,
      sessionId: SESSION,
      status: "running",
      outcome: null,
      createdAt: T0,
      finishedAt: null,
    }),
    getHistory: async () => [],
  };
  const following = new RunFollowing({ ...io, texts: keyTexts });
  return { following, opened, client: createLiveClient(following) };
}

beforeEach(() => apiRequest.mockReset());

describe("sending a message", () => {
  const attachment = {
    id: "a1",
    name: "plate.png",
    kind: "image",
    media_type: "image/png",
    bytes: 10,
    sha256: "ab",
    meta: { width: 4 },
  };

  it.each([
    ["the default model and thinking send neither", {}, [], { message: "hi" }],
    [
      "a chosen model, thinking and asset setting",
      { model: "m2", reasoning: "high" as const, assets: "never" as const },
      [],
      { message: "hi", model: "m2", reasoning: "high", assets: "never" },
    ],
    [
      "files go in their wire form",
      { model: null, reasoning: null },
      [attachment],
      { message: "hi", attachments: [attachment] },
    ],
  ])("%s", async (_name, options, attachments, body) => {
    const { client } = setUp();
    apiRequest.mockResolvedValueOnce(runAnswer("running"));
    await client.sendMessage(SESSION, "hi", options, attachments);
    expect(apiRequest).toHaveBeenCalledWith("POST", `/v1/sessions/${SESSION}/messages`, body);
  });

  it("shows the message at once and follows its run", async () => {
    const { client, following, opened } = setUp();
    apiRequest.mockResolvedValueOnce(runAnswer("running"));
    await expect(client.sendMessage(SESSION, "hi", {}, [attachment])).resolves.toEqual({ runId: RUN });
    const timeline = following.timeline(SESSION);
    expect(timeline.activeRunId).toBe(RUN);
    expect(timeline.items[0]).toMatchObject({
      kind: "user",
      text: "hi",
      attachments: [{ id: "a1", kind: "image", mediaType: "image/png", ordinal: null }],
    });
    await vi.waitFor(() => expect(opened).toEqual([RUN]), WAIT);
  });
});

describe("stopping", () => {
  it("cancels the active run this page never sent and closes it", async () => {
    const { client, following } = setUp();
    following.applyEvent(SESSION, { type: "run.started", runId: RUN, userText: "from another window", at: T0 });
    apiRequest.mockResolvedValueOnce(runAnswer("cancelled"));
    await client.cancelRun(SESSION);
    expect(apiRequest).toHaveBeenCalledWith("POST", `/v1/runs/${RUN}/cancel`, null);
    expect(following.timeline(SESSION).activeRunId).toBeNull();
  });

  it("keeps a run the service still reports running, and asks nothing without a run", async () => {
    const { client, following } = setUp();
    await client.cancelRun(SESSION);
    expect(apiRequest).not.toHaveBeenCalled();
    following.applyEvent(SESSION, { type: "run.started", runId: RUN, at: T0 });
    apiRequest.mockResolvedValueOnce(runAnswer("running"));
    await client.cancelRun(SESSION);
    expect(following.timeline(SESSION).activeRunId).toBe(RUN);
  });
});
