import { expect, it } from "vitest";
import { FIRST_SIDE, frameSizer } from "./frame-size";

// Each case: the full side, the times of the frames drawn in turn (in budgets, two a size), and
// the outcome. A full side of 16 is drawn at 2, 4, 8 and 16.
it.each<[string, number, number[], string]>([
  ["a cheap model is drawn at full size", 16, [0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2, 0.1], "chosen 16"],
  ["a size over the budget keeps the size before it", 16, [0.1, 0.1, 0.2, 0.3, 1.5, 1.2], "chosen 4"],
  ["one slow frame of a size does not count", 16, [0.1, 0.1, 5, 0.2, 0.1, 0.1, 0.1, 9], "chosen 16"],
  ["a view smaller than the first frame is drawn whole", 1, [0.1, 0.1], "chosen 1"],
  ["a smallest size over the budget is kept", 16, [1.5, 1.2], "chosen 2"],
  ["a smallest size over four budgets in three pairs is the failure", 16, [4.5, 4.2, 5, 6, 4.1, 9], "failed"],
  ["a smallest size over four budgets once, then within them, is kept", 16, [4.5, 4.2, 5, 3.9], "chosen 2"],
])("%s", (_name, full, frames, outcome) => {
  const sizer = frameSizer(full, 1, 4);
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
