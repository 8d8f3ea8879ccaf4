import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { createDeltaBatcher } from "./delta-batcher";
import { emptyTimeline } from "../lib/runs/reducer";
import type { RunEvent, Timeline } from "../lib/runs/types";

const delta: RunEvent = { type: "message.delta", runId: "r", at: "", delta: "x" };
const notice: RunEvent = { type: "notice", runId: "r", at: "", tone: "info", text: "n" };
const version = (n: number): Timeline => ({
  ...emptyTimeline("s"),
  usage: { modelCalls: n, inputTokens: 0, outputTokens: 0, toolCalls: 0 },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setUp() {
  const writes: [string, number | undefined][] = [];
  const batcher = createDeltaBatcher((session, t) => writes.push([session, t.usage?.modelCalls]), {
    setTimeout: (f, ms) => setTimeout(f, ms),
    clearTimeout: (h) => clearTimeout(h as number),
  });
  return { writes, batcher };
}

it("writes the newest delta timeline of each session once per 80 ms", () => {
  const { writes, batcher } = setUp();
  batcher.push("a", delta, version(1));
  batcher.push("a", delta, version(2));
  batcher.push("b", delta, version(3));
  vi.advanceTimersByTime(79);
  expect(writes).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(writes).toEqual([
    ["a", 2],
    ["b", 3],
  ]);
  batcher.push("a", delta, version(4));
  vi.advanceTimersByTime(80);
  expect(writes.at(-1)).toEqual(["a", 4]);
});

it("writes any other event at once, superseding the held delta of its session only", () => {
  const { writes, batcher } = setUp();
  batcher.push("a", delta, version(1));
  batcher.push("b", delta, version(2));
  batcher.push("a", notice, version(3));
  expect(writes).toEqual([["a", 3]]);
  vi.advanceTimersByTime(80);
  expect(writes).toEqual([
    ["a", 3],
    ["b", 2],
  ]);
});

it("flushes held writes when the subscription ends", () => {
  const { writes, batcher } = setUp();
  batcher.push("a", delta, version(1));
  batcher.flush();
  expect(writes).toEqual([["a", 1]]);
  vi.advanceTimersByTime(200);
  expect(writes).toHaveLength(1);
});
