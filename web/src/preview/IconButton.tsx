import type { ReactNode } from "react";

// A small ghost button that shows only its icon; its label is its tooltip too.
export function IconButton({
  label,
  onClick,
  className = "",
  testId,
  children,
}: {
  label: string;
  onClick(): void;
  className?: string;
  testId: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      title={label}
      aria-label={label}
      className={`rounded-md p-1 text-ink-muted hover:bg-surface-hover hover:text-ink focus-visible:outline-2 focus-visible:outline-focus ${className}`}
      data-testid={testId}
    >
      {children}
    </button>
  );
}
