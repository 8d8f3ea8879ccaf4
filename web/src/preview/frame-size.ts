// What no count in a model's description shows is what one frame of it costs: a few triangles
// that each cover the view, drawn 100,000 times, are cheap to hold and cost minutes a frame. The
// view learns it by drawing: a small frame first, timed, then larger ones while each stays within
// the budget; each is at most four times the pixels of one within it, so none holds the page for
// much more than a few budgets.

// A frame the orbiting view can live with, on software GL too.
export const FRAME_BUDGET_MS = 50;
// A frame at the smallest size that is no longer a view but a held page: the failure text instead.
// Four budgets: on a loaded machine the rasteriser's threads wait their turn, and a model of a few
// triangles takes tens of milliseconds a frame at any size.
export const FAIL_MS = 4 * FRAME_BUDGET_MS;
// The drawing's longer side in the first timed frame, in pixels: small enough that its pixels cost
// nothing, so that it times what every frame costs whatever its size (100,000 instances of a
// triangle take a third of a second in software GL at any size).
export const FIRST_SIDE = 2;

// Pairs of frames timed at the smallest size before it is the failure.
export const SMALLEST_PAIRS = 3;

export type Step = "next" | "chosen" | "failed";

// Walks the drawing's longer side from FIRST_SIDE up to `full`, doubling. `took` is told how long
// the frame at `side` took and answers what follows: another frame to time at `side` (the same
// again, or the next larger), the size chosen (`side` then says which), or the failure: even the
// smallest frame is over FAIL_MS, in SMALLEST_PAIRS pairs (between the two, the smallest is
// kept). Each size is timed twice and the faster frame counts: the first frame of a model also uploads it, and on a loaded
// machine a frame of a few milliseconds now and then takes a quarter of a second; neither may
// cost the model its detail, or the view.
export function frameSizer(full: number, budgetMs = FRAME_BUDGET_MS, failMs = FAIL_MS) {
  const sides: number[] = [];
  for (let side = FIRST_SIDE; side < full; side *= 2) sides.push(side);
  sides.push(Math.max(full, 1));
  let at = 0;
  let first: number | null = null;
  let pairs = 0;
  return {
    get side() {
      return sides[at];
    },
    took(ms: number): Step {
      if (first === null) {
        first = ms;
        return "next";
      }
      const faster = Math.min(first, ms);
      first = null;
      if (faster <= budgetMs) {
        if (at === sides.length - 1) return "chosen";
        at += 1;
        return "next";
      }
      if (at === 0) {
        if (faster <= failMs) return "chosen";
        // The failure takes more than one pair: a loaded machine holds the rasteriser's threads
        // for a few hundred milliseconds now and then, which must not cost an ordinary model its
        // view. Each frame is a task of its own, so the page answers between them.
        pairs += 1;
        return pairs < SMALLEST_PAIRS ? "next" : "failed";
      }
      at -= 1;
      return "chosen";
    },
  };
}
