const SIZES = {
  xs: "h-2.5 w-2.5 border-[1.5px]",
  sm: "h-3 w-3 border-[1.5px]",
  md: "h-3.5 w-3.5 border-2",
  lg: "h-6 w-6 border-2",
} as const;

const TONES = {
  // On the page's own surfaces.
  accent: "border-line border-t-accent",
  // Inside a button or a coloured line: in the colour of its text, so it reads on an accent
  // button in either theme.
  current: "border-current border-t-transparent",
} as const;

interface SpinnerProps {
  size?: keyof typeof SIZES;
  tone?: keyof typeof TONES;
  // Said by assistive technology; without it the spinner is decoration beside a text that says
  // what is going on.
  label?: string;
  // In a 4:3 box standing for a picture that is still loading.
  boxed?: boolean;
  testId?: string;
}

// The one sign that something is under way.
export function Spinner({ size = "md", tone = "accent", label, boxed = false, testId }: SpinnerProps) {
  const ring = (
    <span
      className={`inline-block shrink-0 animate-spin rounded-full ${SIZES[size]} ${TONES[tone]}`}
      role={label && !boxed ? "status" : undefined}
      aria-label={boxed ? undefined : label}
      aria-hidden={boxed || !label ? true : undefined}
      data-testid={boxed ? undefined : testId}
    />
  );
  if (!boxed) return ring;
  return (
    <div
      className="flex aspect-[4/3] w-full items-center justify-center rounded-md bg-surface-muted"
      role="status"
      aria-label={label}
      data-testid={testId}
    >
      {ring}
    </div>
  );
}
