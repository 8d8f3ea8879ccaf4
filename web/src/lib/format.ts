// Dates, money and durations in the interface language's own forms.

const UNITS: ReadonlyArray<[Intl.RelativeTimeFormatUnit, number]> = [
  ["year", 31_536_000],
  ["month", 2_592_000],
  ["week", 604_800],
  ["day", 86_400],
  ["hour", 3_600],
  ["minute", 60],
];

function readDate(value: string | number | Date): Date | null {
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// One formatter per language: building one costs far more than formatting, and every row of
// the session list formats its age on every draw.
const relativeFormats = new Map<string, Intl.RelativeTimeFormat>();

function relativeFormat(language: string): Intl.RelativeTimeFormat {
  let format = relativeFormats.get(language);
  if (!format) {
    format = new Intl.RelativeTimeFormat(language, { style: "short", numeric: "auto" });
    relativeFormats.set(language, format);
  }
  return format;
}

// The distance in the largest unit it reaches, truncated; under a minute it is "this minute".
export function formatRelativeTime(value: string | number | Date, language: string, now: number = Date.now()): string {
  const date = readDate(value);
  if (!date) return "";
  const seconds = (date.getTime() - now) / 1000;
  const distance = Math.abs(seconds);
  const format = relativeFormat(language);
  for (const [unit, size] of UNITS) {
    if (distance >= size) return format.format(Math.trunc(seconds / size), unit);
  }
  return format.format(0, "minute");
}

export function formatDate(value: string | number | Date, language: string): string {
  const date = readDate(value);
  return date
    ? new Intl.DateTimeFormat(language, { day: "numeric", month: "short", year: "numeric" }).format(date)
    : "";
}

export function formatDateTime(value: string | number | Date, language: string): string {
  const date = readDate(value);
  if (!date) return "";
  return new Intl.DateTimeFormat(language, {
    weekday: "short",
    day: "numeric",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}

export function formatEuros(amount: string, language: string): string {
  return new Intl.NumberFormat(language, { style: "currency", currency: "EUR" }).format(Number(amount));
}

export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function secondsUntil(value: string | number | Date, now: number = Date.now()): number {
  const date = readDate(value);
  if (!date) return 0;
  return Math.max(0, Math.ceil((date.getTime() - now) / 1000));
}

const SIZE_UNITS = ["KB", "MB", "GB", "TB"];

// A file size in the units people read: bytes below 1 KB, then KB up to TB.
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? Math.round(value) : value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}
