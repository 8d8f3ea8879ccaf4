import { expect, it } from "vitest";
import { FIRST_SIDE, frameSizer } from "./frame-size";

// Each case: the full side, the times of the frames drawn in turn (in budgets), and the outcome.
// A full side of 64 is drawn at 8, 16, 32 and 64.
it.each<[string, number, number[], string]>([
  ["a cheap model is drawn at full size", 64, [0.1, 0.1, 0.1, 0.2], "chosen 64"],
  ["a frame over the budget twice keeps the size before it", 64, [0.1, 0.2, 1.5, 1.2], "chosen 16"],
  ["one slow frame is timed again", 64, [0.1, 1.5, 0.1, 0.1, 0.1], "chosen 64"],
  ["a view smaller than the first frame is drawn whole", 5, [0.1], "chosen 5"],
  ["a smallest frame over the budget twice is the failure", 64, [1.5, 1.2], "failed"],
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
