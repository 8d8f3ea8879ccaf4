import { expect, it } from "vitest";
import { FIRST_SIDE, frameSizer } from "./frame-size";

// Each case: the full side, the times of the frames drawn in turn (in budgets), and the outcome.
// A full side of 16 is drawn at 2, 4, 8 and 16.
it.each<[string, number, number[], string]>([
  ["a cheap model is drawn at full size", 16, [0.1, 0.1, 0.1, 0.2], "chosen 16"],
  ["a frame over the budget twice keeps the size before it", 16, [0.1, 0.2, 1.5, 1.2], "chosen 4"],
  ["one slow frame is timed again", 16, [0.1, 1.5, 0.1, 0.1, 0.1], "chosen 16"],
  ["a frame far over the budget counts at once", 16, [0.1, 0.2, 5], "chosen 4"],
  ["a view smaller than the first frame is drawn whole", 1, [0.1], "chosen 1"],
  ["a smallest frame over the budget twice is the failure", 16, [1.5, 1.2], "failed"],
  ["a smallest frame far over the budget is timed again too", 16, [5, 0.1, 0.1, 0.1, 0.1], "chosen 16"],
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
