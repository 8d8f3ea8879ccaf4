import { expect, it } from "vitest";
import { frameSizer, type Timed } from "./frame-size";

// What a frame costs, in milliseconds: `wait` for every frame (what a busy machine adds, whatever
// is drawn), `model` more when the model is drawn, and `perPixel` for each pixel of the drawing.
// `spike` makes every `spike`-th frame a quarter of a second slower.
type Cost = { wait?: number; model?: number; perPixel?: number; spike?: number };

function outcome(full: number, cost: Cost, from?: number) {
  const sizer = frameSizer(full, from);
  for (let i = 0; i < 200; i++) {
    const { side, empty } = sizer.frame() as Timed;
    const ms =
      (cost.wait ?? 0) +
      (empty ? 0 : (cost.model ?? 0) + (cost.perPixel ?? 0) * side * side) +
      (cost.spike && i % cost.spike === 0 ? 250 : 0);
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
