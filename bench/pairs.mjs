// The summary of interleaved pairs (bench/against_bare.sh): for each figure, the program's side and
// each bare side as median (min–max), and the ratio program / bare of each pair (the program's run
// and the bare run that followed it) as median (min–max), with the load averages seen.
//   node bench/pairs.mjs memory|idle <file of JSON lines>
import { readFileSync } from "node:fs";

const [kind, file] = process.argv.slice(2);
const lines = readFileSync(file, "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));

const total = (w) => Object.values(w ?? {}).reduce((n, p) => n + (p?.total ?? 0), 0);
const FIGURES = {
  memory: {
    program: (l) => !l.bare && !l.error,
    figures: {
      "web process USS, MiB": (l) => l.web?.ussKiB / 1024,
      "web process PSS, MiB": (l) => l.web?.pssKiB / 1024,
      "main process USS, MiB": (l) => l.program?.ussKiB / 1024,
      "web + main USS, MiB": (l) => (l.web?.ussKiB + l.program?.ussKiB) / 1024,
    },
  },
  idle: {
    // With DIRECT=1 the program's side is its run by hand, without the driver.
    program: (l) => !l.bare && !l.error && (l.direct || !lines.some((m) => m.direct)),
    figures: {
      "main process": (l) => l.wakeups?.program?.total ?? 0,
      "network process": (l) => l.wakeups?.network?.total ?? 0,
      "web process": (l) => l.wakeups?.web?.total ?? 0,
      all: (l) => total(l.wakeups),
    },
  },
}[kind];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const digits = (x) => (Math.abs(x) >= 100 ? x.toFixed(0) : Math.abs(x) >= 10 ? x.toFixed(1) : x.toFixed(2));
const spread = (xs) => (xs.length ? `${digits(median(xs))} (${digits(Math.min(...xs))}–${digits(Math.max(...xs))})` : "—");

const errors = lines.filter((l) => l.error);
for (const e of errors) console.log(`failed run: ${e.error}`);

// Walks the lines in their order: a program line opens a round, the bare lines after it close it.
const rounds = [];
for (const l of lines) {
  if (FIGURES.program(l)) rounds.push({ program: l, bare: {} });
  else if (l.bare && !l.error && rounds.length) rounds.at(-1).bare[l.pages ?? "screen"] = l;
}
const kinds = [...new Set(rounds.flatMap((r) => Object.keys(r.bare)))];
const loads = lines.flatMap((l) => [...(l.load ?? []), ...(l.windowLoad ?? [])]).filter((x) => typeof x === "number");
console.log(`${kind}: ${rounds.length} rounds; load average (1 min) ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
for (const pages of kinds) {
  const pairs = rounds.filter((r) => r.bare[pages]);
  console.log(`\nagainst the bare program, ${pages} pages: ${pairs.length} pairs`);
  console.log("| figure | program | bare | program / bare, per pair |");
  console.log("|---|---|---|---|");
  for (const [name, of] of Object.entries(FIGURES.figures)) {
    const a = pairs.map((r) => of(r.program));
    const b = pairs.map((r) => of(r.bare[pages]));
    const ratios = a.map((x, i) => (b[i] > 0 ? x / b[i] : null)).filter((x) => x !== null);
    console.log(`| ${name} | ${spread(a)} | ${spread(b)} | ${spread(ratios)} |`);
  }
}
