// What no count in a model's description shows is what one frame of it costs: a few triangles
// that each cover the view, drawn 100,000 times, are cheap to hold and cost minutes a frame. The
// view learns it by drawing: frames of growing size, each timed, each at most a few times the
// pixels of one already judged, so none holds the page for much more than a few budgets.
//
// A time alone says little: on a machine whose cores are busy every frame waits its turn, a few
// triangles cost tens of milliseconds at any size, and a walk judged by a fixed budget stops at
// a smear of a few pixels. So every size is timed beside a control taken at the same moment,
// the same model at the smallest size, which costs what every frame costs; what the size adds to
// it is what its pixels cost, and that is what is judged. Likewise the model's smallest frame is
// judged beside the view without the model, which costs what the machine makes any frame cost.

// What a size's pixels may add to a frame when that is more than the frame cost without them.
export const FRAME_BUDGET_MS = 50;
// What the model's smallest frame may add to the view's empty one, and what a size up to the
// floor may add to the smallest frame: past it a frame is no longer a view but a held page.
export const FAIL_MS = 4 * FRAME_BUDGET_MS;
// The control's longer side, in pixels: small enough that its pixels cost nothing.
export const FIRST_SIDE = 2;
// The drawing is kept at least this large (or the view's size, when smaller), whatever the
// budget says, unless the model's pixels themselves hold the page there: below it, no model is
// recognisable.
export const FLOOR_SIDE = 128;
// Rounds of the smallest frames over FAIL_MS before the model is the failure: a loaded machine
// holds the rasteriser's threads for a few hundred milliseconds now and then.
export const SMALLEST_ROUNDS = 3;
// The largest step from one size judged to the next, as a factor of its side.
const MAX_STEP = 8;

// A frame to time: the model drawn `side` pixels on its longer side, or (`empty`) the view
// without the model.
export type Timed = { side: number; empty: boolean };
export type Step = "next" | "chosen" | "failed";

// Each decision takes two rounds of two frames: a control and the frame judged. The faster of
// each kind counts: the first frame of a model also uploads it, and on a loaded machine a frame
// of a few milliseconds now and then takes a quarter of a second.
const ROUND = 4;

// What a frame of `side` pixels may add to the control it was timed beside (`controlMs`) in a view
// whose sizing floor is `floor`: the budget, or no more than what every frame costs anyway; at the
// floor or below, anything short of a held page.
function allowance(side: number, floor: number, controlMs: number, budgetMs: number, failMs: number) {
  const allowed = Math.max(budgetMs, controlMs);
  return side <= floor ? Math.max(allowed, failMs) : allowed;
}

// Walks the drawing's longer side from `from` up to `full`. `frame` says which frame to draw and
// time next; `took` is told how long it took and answers what follows: another frame, the size
// chosen (`side` then says which), or the failure. A walk from FIRST_SIDE first judges the
// smallest frame against the empty view (the failure); a walk from a larger side (growing back
// once frames got cheaper) only tries the sizes above it and never fails.
export function frameSizer(full: number, from = FIRST_SIDE, budgetMs = FRAME_BUDGET_MS, failMs = FAIL_MS) {
  const top = Math.max(1, full);
  const floor = Math.min(FLOOR_SIDE, top);
  let side = Math.min(from, top);
  // The size being judged; null while the smallest frame is judged against the empty view.
  let candidate: number | null = from <= FIRST_SIDE ? null : Math.min(top, side * 2);
  let rounds = 0;
  let times: number[] = [];
  let lastControl = 0;
  const smallest = Math.min(FIRST_SIDE, top);

  // The next size after `judged`, whose pixels added `extra`: as far as the same cost per pixel
  // stays within the budget, by MAX_STEP at most, by two at least.
  const after = (judged: number, extra: number) => {
    let step = 2;
    while (step < MAX_STEP && Math.max(extra, 0) * (2 * step) ** 2 <= budgetMs) step *= 2;
    return Math.min(top, judged * step);
  };

  return {
    get side() {
      return side;
    },
    // What the last control cost: what every frame costs at this moment, as far as it knows.
    get control() {
      return lastControl;
    },
    frame(): Timed {
      const control = times.length % 2 === 0;
      if (candidate === null) return { side: smallest, empty: control };
      return { side: control ? smallest : candidate, empty: false };
    },
    took(ms: number): Step {
      times.push(ms);
      if (times.length < ROUND) return "next";
      const control = Math.min(times[0], times[2]);
      const judged = Math.min(times[1], times[3]);
      times = [];
      const extra = judged - control;
      if (candidate === null) {
        lastControl = control;
        if (extra > failMs) {
          rounds += 1;
          return rounds < SMALLEST_ROUNDS ? "next" : "failed";
        }
        side = smallest;
        if (side === top) return "chosen";
        candidate = after(side, 0);
        return "next";
      }
      lastControl = control;
      if (extra > allowance(candidate, floor, control, budgetMs, failMs)) return "chosen";
      side = candidate;
      if (side === top) return "chosen";
      candidate = side < floor ? Math.min(floor, after(side, extra)) : after(side, extra);
      return "next";
    },
  };
}

// What the model shows depends on where it is seen from: a model drawn cheaply at its first side,
// turned, may show a side where every pixel costs a hundred times more. So the frames drawn for
// the artist are timed too (each to its end, as the sizing's), and judged as the sizing judges
// them, beside a control of the same moment (the model at the smallest size); the control is drawn
// only for a frame over what the last control allows, so a cheap frame costs no other.

// Whether a frame of `side` pixels drawn for the artist, in a view `full` pixels large, that took
// `ms` is over what it may cost beside a control of `controlMs`: asked first with the last control
// known (is a control wanted?), then with the control taken for it.
export function overBudget(side: number, full: number, ms: number, controlMs: number, budgetMs = FRAME_BUDGET_MS) {
  const floor = Math.min(FLOOR_SIDE, Math.max(1, full));
  return ms - controlMs > allowance(side, floor, controlMs, budgetMs, FAIL_MS);
}

// The side to draw at after a frame of `side` pixels that took `ms` beside a control of
// `controlMs` came over its budget: the largest whose pixels, at the cost per pixel that frame
// showed, stay within what the sizing would allow there; null when it was within after all, or
// no smaller side is left. Judged upward again later, as any drawing smaller than its view.
export function steppedDown(side: number, full: number, ms: number, controlMs: number, budgetMs = FRAME_BUDGET_MS) {
  if (!overBudget(side, full, ms, controlMs, budgetMs)) return null;
  const smallest = Math.min(FIRST_SIDE, Math.max(1, full));
  if (side <= smallest) return null;
  const floor = Math.min(FLOOR_SIDE, Math.max(1, full));
  const allowed = (at: number) => allowance(at, floor, controlMs, budgetMs, FAIL_MS);
  const perPixel = (ms - controlMs) / (side * side);
  const fits = (at: number) => Math.floor(Math.sqrt(allowed(at) / perPixel));
  const above = fits(floor + 1);
  const next = above > floor ? above : Math.min(floor, fits(floor));
  return Math.max(smallest, Math.min(side - 1, next));
}
