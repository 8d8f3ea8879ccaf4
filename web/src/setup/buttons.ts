// The looks of the setup's buttons: the footer's and those in its steps.
export const primary =
  "flex h-9 items-center gap-2 rounded-md bg-accent px-4 text-sm font-medium text-accent-ink outline-none hover:opacity-90 focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-offset-2 disabled:opacity-50";
export const secondary =
  "flex h-9 items-center gap-2 rounded-md border border-line px-3 text-sm font-medium text-ink outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";
export const quiet =
  "h-9 rounded-md px-3 text-sm font-medium text-ink-muted outline-none hover:bg-surface-hover hover:text-ink focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50";
