import type { ReactNode } from "react";

// A titled group of settings rows.
export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6">
      <h3 className="mb-2 text-xs font-semibold tracking-wide text-ink-muted uppercase">{title}</h3>
      <div className="divide-y divide-line rounded-lg border border-line bg-surface">{children}</div>
    </section>
  );
}

// One setting: its label and description at the start, its control at the end, and what
// belongs to it across the whole width (a progress bar) below.
export function Row({
  label,
  description,
  children,
  below,
  testId,
}: {
  label: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  below?: ReactNode;
  testId?: string;
}) {
  return (
    <div className="px-4 py-3" data-testid={testId}>
      <div className="flex items-center justify-between gap-6">
        <div className="min-w-0">
          <div className="text-sm font-medium text-ink">{label}</div>
          {description && <div className="mt-0.5 text-xs text-ink-muted">{description}</div>}
        </div>
        {children && <div className="shrink-0">{children}</div>}
      </div>
      {below && <div className="mt-3">{below}</div>}
    </div>
  );
}

export const smallButton =
  "h-8 rounded-md border border-line px-3 text-sm font-medium text-ink hover:bg-surface-hover disabled:opacity-50";
