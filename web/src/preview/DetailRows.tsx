import type { ReactNode } from "react";

export interface DetailRow {
  label: string;
  value: ReactNode | null | undefined;
  mono?: boolean;
  tone?: string;
}

// Label and value pairs; rows without a value are left out, and nothing shows without a row.
// A value breaks inside a word only where the word alone is wider than the column (a path).
export function DetailRows({ rows, className = "" }: { rows: DetailRow[]; className?: string }) {
  const kept = rows.filter((row) => row.value !== null && row.value !== undefined && row.value !== "");
  if (kept.length === 0) return null;
  return (
    <dl
      className={`grid grid-cols-[minmax(5.5rem,max-content)_1fr] gap-x-3 gap-y-1 text-xs ${className}`}
      data-testid="detail-rows"
    >
      {kept.map((row) => (
        <div key={row.label} className="contents">
          <dt className="text-ink-faint">{row.label}</dt>
          <dd
            className={`min-w-0 select-text [overflow-wrap:anywhere] ${row.mono ? "font-mono text-[11px]" : ""} ${row.tone ?? "text-ink"}`}
            dir={row.mono ? "ltr" : "auto"}
          >
            {row.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
