import { expect, it } from "vitest";
import { FIRST_SIDE, frameSizer } from "./frame-size";

// Each case: the full side, the times of the frames drawn in turn (in budgets), and the outcome.
it.each<[string, number, number[], string]>([
  ["a cheap model is drawn at full size", 600, [0.1, 0.1, 0.1, 0.1, 0.1, 0.2], "chosen 600"],
  ["a frame over the budget keeps the size before it", 600, [0.1, 0.2, 0.5, 1.5], "chosen 128"],
  ["a view smaller than the first frame is drawn whole", 20, [0.1], "chosen 20"],
  ["one slow smallest frame is timed again", 600, [1.5, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1], "chosen 600"],
  ["a smallest frame over the budget twice is the failure", 600, [1.5, 1.2], "failed"],
])("%s", (_name, full, frames, outcome) => {
  const sizer = frameSizer(full, 1);
  expect(sizer.side).toBe(Math.min(FIRST_SIDE, full));
  for (const [i, ms] of frames.entries()) {
    const step = sizer.took(ms);
    if (step === "next") continue;
    expect(i).toBe(frames.length - 1);
    expect(step === "chosen" ? `chosen ${sizer.side}` : step).toBe(outcome);
    return;
  }
  throw new Error(`no outcome after ${frames.length} frames`);
});
