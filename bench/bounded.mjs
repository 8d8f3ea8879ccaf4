import { appendFileSync } from "node:fs";

// A benchmark ends: every step that waits on the program is bounded and named, so a run that
// stalls says where and exits non-zero after its clean-up instead of hanging without a word.
export async function step(name, ms, work) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${name}: no answer within ${ms / 1000} s`)), ms);
  });
  try {
    return await Promise.race([typeof work === "function" ? work() : work, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// The run's one JSON line. The program under test writes its log to the same terminal, so a
// line printed there can land in the middle of one of its lines and be lost to a reader that
// looks for lines starting with "{": with BENCH_OUT set, the line goes to that file alone.
export function emit(figures) {
  const line = `${JSON.stringify(figures)}\n`;
  if (process.env.BENCH_OUT) appendFileSync(process.env.BENCH_OUT, line);
  else process.stdout.write(line);
}

export function reportFailure(error) {
  emit({ error: error?.message ?? String(error) });
  process.exitCode = 1;
}
