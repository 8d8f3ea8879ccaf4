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

// Prints the failure as the run's one JSON line (the scripts keep lines starting with "{").
export function reportFailure(error) {
  console.log(JSON.stringify({ error: error?.message ?? String(error) }));
  process.exitCode = 1;
}
