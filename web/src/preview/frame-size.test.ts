import { expect, it } from "vitest";
import { FAIL_MS, FIRST_SIDE, frameSizer, overBudget, steppedDown, type Timed } from "./frame-size";

// What a frame costs, in milliseconds: `wait` for every frame (what a busy machine adds, whatever
// is drawn), `model` more when the model is drawn, and `perPixel` for each pixel of the drawing.
// `spike` makes every `spike`-th frame a quarter of a second slower.
type Cost = { wait?: number; model?: number; perPixel?: number; spike?: number };

const costOf = (cost: Cost, side: number, empty = false, i = 1) =>
  (cost.wait ?? 0) +
  (empty ? 0 : (cost.model ?? 0) + (cost.perPixel ?? 0) * side * side) +
  (cost.spike && i % cost.spike === 0 ? 250 : 0);

function outcome(full: number, cost: Cost, from?: number, frames: number[] = []) {
  const sizer = frameSizer(full, from);
  for (let i = 0; i < 200; i++) {
    const { side, empty } = sizer.frame() as Timed;
    const ms = costOf(cost, side, empty, i);
    frames.push(ms);
    const step = sizer.took(ms);
    if (step === "chosen") return `drawn at ${sizer.side}`;
    if (step === "failed") return "failed";
  }
  return "no outcome";
}

const QUIET = { wait: 1 };
// Every frame waits its turn for the rasteriser's threads, and the pixels cost three times more.
const busy = (cost: Cost) => ({ ...cost, wait: 120, perPixel: 3 * (cost.perPixel ?? 0) });

it.each<[string, number, Cost, string]>([
  ["a cheap model is drawn at the view's size", 600, { ...QUIET, perPixel: 1e-5 }, "drawn at 600"],
  ["and so on a machine whose cores are busy", 600, busy({ perPixel: 1e-5 }), "drawn at 600"],
  [
    "and so when frames now and then take a quarter second more",
    600,
    { ...busy({ perPixel: 1e-5 }), spike: 3 },
    "drawn at 600",
  ],
  ["a model whose pixels cost stops where they pass the budget", 600, { ...QUIET, perPixel: 5e-4 }, "drawn at 256"],
  ["pixels past the budget below the floor keep the floor", 600, { ...QUIET, perPixel: 5e-3 }, "drawn at 128"],
  ["a model drawn at 128 on a quiet machine", 600, { ...QUIET, perPixel: 3e-3 }, "drawn at 128"],
  ["is drawn at 128 on a busy one", 600, busy({ perPixel: 3e-3 }), "drawn at 128"],
  ["pixels that hold the page go below the floor", 600, { ...QUIET, perPixel: 5e-2 }, "drawn at 32"],
  ["a costly model whose pixels cost little is drawn whole", 600, { ...QUIET, model: 150 }, "drawn at 600"],
  ["a view smaller than the control is drawn whole", 1, QUIET, "drawn at 1"],
  ["a machine that makes every frame wait never fails a model", 600, { wait: 400, perPixel: 1e-5 }, "drawn at 600"],
  ["a model whose every frame holds the page fails", 600, { ...QUIET, model: 300 }, "failed"],
])("%s", (_name, full, cost, expected) => {
  expect(outcome(full, cost)).toBe(expected);
});

it.each<[string, Cost, string]>([
  ["cheap frames grow back to the view's size", { ...QUIET, perPixel: 1e-5 }, "drawn at 600"],
  ["frames as costly as before keep the size", { ...QUIET, perPixel: 5e-3 }, "drawn at 128"],
  ["a model whose every frame holds the page keeps its size", { ...QUIET, model: 300, perPixel: 5e-3 }, "drawn at 128"],
])("judged again from 128: %s", (_name, cost, expected) => {
  expect(outcome(600, cost, 128)).toBe(expected);
});

// A model sized at `first`'s cost, then turned so that every frame costs `turned`: the frames
// drawn for the artist (a drag's, ten at a time), each judged beside a control of the smallest
// size when over the last control's allowance, and the drawing judged upward again after each
// ten while it is smaller than the view. Says every side it was drawn at, how many controls
// were drawn, and the longest frame after the first over its budget.
function turnedOutcome(full: number, first: Cost, turned: Cost) {
  const chosen = /drawn at (\d+)/.exec(outcome(full, first));
  if (!chosen) return "not drawn";
  let side = Number(chosen[1]);
  const sides = [side];
  let control = costOf(first, FIRST_SIDE);
  let controls = 0;
  let over = false;
  const after: number[] = [];
  for (let round = 0; round < 4; round++) {
    for (let i = 0; i < 10; i++) {
      const ms = costOf(turned, side);
      if (over) after.push(ms);
      if (!overBudget(side, full, ms, control)) continue;
      controls += 1;
      control = costOf(turned, FIRST_SIDE);
      const down = steppedDown(side, full, ms, control);
      if (down === null) continue;
      over = true;
      side = down;
      sides.push(side);
    }
    if (side < full) {
      const outcomeNow = outcome(full, turned, side, over ? after : []);
      const grown = /drawn at (\d+)/.exec(outcomeNow);
      if (grown && Number(grown[1]) !== side) sides.push((side = Number(grown[1])));
    }
  }
  return { sides: sides.join(" → "), controls, longestAfter: Math.max(0, ...after) };
}

// What a frame costs on its worst side, against what the sizing lets any of its frames cost.
it.each<[string, Cost, Cost, string, number]>([
  [
    "a cheap model whose frames stay cheap draws no control",
    { ...QUIET, perPixel: 1e-5 },
    { ...QUIET, perPixel: 1e-5 },
    "600",
    0,
  ],
  [
    "frames that all wait longer on a busy machine keep the size",
    { ...QUIET, perPixel: 1e-5 },
    { wait: 400, perPixel: 1e-5 },
    "600",
    1,
  ],
  [
    "a model turned to a side whose pixels cost steps down to where they fit the budget",
    { ...QUIET, perPixel: 1e-5 },
    { ...QUIET, perPixel: 5e-4 },
    "600 → 316",
    1,
  ],
  ["and so on a busy machine", busy({ perPixel: 1e-5 }), busy({ perPixel: 5e-4 }), "600 → 282", 1],
  [
    "a side that holds the page steps below the floor",
    { ...QUIET, perPixel: 1e-5 },
    { ...QUIET, perPixel: 5e-2 },
    "600 → 63",
    1,
  ],
  [
    "a side that costs little more than the budget steps down a little, and stays",
    { ...QUIET, perPixel: 1e-5 },
    { ...QUIET, perPixel: 2e-4 },
    "600 → 500",
    1,
  ],
])("turned: %s", (_name, first, turned, sides, controls) => {
  const seen = turnedOutcome(600, first, turned);
  expect(seen).toMatchObject({ sides, controls });
  // After the one frame that showed the cost, no frame holds the page longer than the sizing lets
  // any of its own: twice the side of one within what it allows, four times its pixels.
  const control = costOf(turned, FIRST_SIDE);
  if (typeof seen !== "string") expect(seen.longestAfter).toBeLessThanOrEqual(control + 4 * Math.max(FAIL_MS, control));
});

it("a model turned back to its cheap side grows back to the view's size", () => {
  // Drawn at 600, turned (a frame at 5e-4 a pixel), stepped down, then cheap again when judged.
  const side = steppedDown(600, 600, costOf({ ...QUIET, perPixel: 5e-4 }, 600), costOf(QUIET, FIRST_SIDE));
  expect(side).toBe(316);
  expect(outcome(600, { ...QUIET, perPixel: 1e-5 }, side ?? 0)).toBe("drawn at 600");
});
