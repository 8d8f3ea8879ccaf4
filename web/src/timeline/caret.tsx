// The streaming caret that follows the answer's last word while a run writes it.
export const CARET_CLASS = "ms-0.5 inline-block h-3.5 w-1.5 animate-pulse bg-ink-muted align-[-2px]";

export function Caret() {
  return <span className={CARET_CLASS} aria-hidden data-testid="caret" />;
}
