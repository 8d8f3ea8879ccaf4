// A bar filled to `value` (0 to 1); without a value it runs as an indeterminate stripe. Named
// after what it measures, so a screen reader says what is progressing.
export function ProgressBar({
  value,
  label,
  className = "",
  testId,
}: {
  value: number | null;
  label: string;
  // Where the bar stands (margins); its look is the same everywhere.
  className?: string;
  testId?: string;
}) {
  const share = value === null ? null : Math.min(1, Math.max(0, value));
  return (
    <div
      className={`relative h-1.5 overflow-hidden rounded-full bg-line ${className}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={share === null ? undefined : Math.floor(share * 100)}
      data-testid={testId}
    >
      {share === null ? (
        <div className="absolute inset-y-0 start-0 w-1/3 animate-[ko-indeterminate_1.4s_ease-in-out_infinite] rounded-full bg-accent rtl:animate-[ko-indeterminate-rtl_1.4s_ease-in-out_infinite]" />
      ) : (
        <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${share * 100}%` }} />
      )}
    </div>
  );
}
