import { useTranslation } from "react-i18next";
import { formatDate, formatDateTime, formatRelativeTime } from "../lib/format";
import type { PlanStatus, Sentence } from "../lib/contracts/billing";
import type { Line } from "./view";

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
