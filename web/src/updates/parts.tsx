import { useTranslation } from "react-i18next";
import { formatDate, formatDateTime, formatRelativeTime } from "../lib/format";
import type { PlanStatus, Sentence } from "../lib/contracts/billing";
import type { Line } from "./view";

// A bar of the update's progress; without a share it runs as an indeterminate stripe.
export function ProgressBar({ value, label }: { value: number | null; label: string }) {
  return (
    <div
      className="relative h-1.5 overflow-hidden rounded-full bg-line"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value === null ? undefined : Math.floor(value * 100)}
      data-testid="update-progress"
    >
      {value === null ? (
        <div className="absolute inset-y-0 w-1/3 animate-[ko-indeterminate_1.4s_ease-in-out_infinite] rounded-full bg-accent" />
      ) : (
        <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${value * 100}%` }} />
      )}
    </div>
  );
}

// The text of a Line, a Sentence or a PlanStatus in the artist's language.
export function useSay() {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  return {
    line: (line: Line) =>
      line.literal
        ? line.key
        : t(line.key, {
            ...line.values,
            ...(line.when === undefined ? {} : { when: formatRelativeTime(line.when, language) }),
          }),
    sentence: (s: Sentence | PlanStatus) =>
      t(s.key, {
        ...(s.time ? { time: formatDateTime(s.time, language) } : {}),
        ...("date" in s && s.date ? { date: formatDate(s.date, language) } : {}),
      }),
  };
}
