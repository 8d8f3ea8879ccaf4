import type { ReactNode } from "react";

// The frame and buttons shared by the cards that wait for the artist inside the timeline.
export function QuestionCard({
  children,
  testId,
  tone = "plain",
  inset = true,
}: {
  children: ReactNode;
  testId: string;
  tone?: "plain" | "warning";
  inset?: boolean;
}) {
  const border = tone === "warning" ? "border-amber-500/50" : "border-line";
  return (
    <section
      className={`${inset ? "mx-2 my-1.5" : ""} space-y-2.5 rounded-lg border ${border} bg-surface-raised px-3.5 py-3 text-[13px] shadow-sm`}
      data-testid={testId}
    >
      {children}
    </section>
  );
}

const buttonBase =
  "h-8 rounded-md px-3 text-[13px] font-medium focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus disabled:cursor-default disabled:opacity-50";
export const primaryButton = `${buttonBase} bg-accent text-accent-ink hover:brightness-110`;
export const secondaryButton = `${buttonBase} border border-line bg-surface text-ink hover:bg-surface-hover`;
