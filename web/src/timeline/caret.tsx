// The streaming caret that follows the answer's last word while a run writes it. It pulses only
// while the answer rests (inside an element marked `data-resting`): an animated element is drawn
// on a layer of its own, and the caret is made afresh with nearly every batch of words, so a
// pulse while the words arrive kept a software-drawn page compositing and laying out again for
// little to see (the arriving words already show the run at work).
export const CARET_CLASS = "ms-0.5 inline-block h-3.5 w-1.5 bg-ink-muted align-[-2px] in-data-resting:animate-pulse";

export function Caret() {
  return <span className={CARET_CLASS} aria-hidden data-testid="caret" />;
}
