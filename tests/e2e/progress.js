// A test reporter for the watchdog in run.js: one JSON line as each test begins to run and as it
// ends (with its duration, and what failed it), written as it happens (test:start and test:pass
// come only once a test reports).
export default async function* progress(source) {
  for await (const { type, data } of source)
    if (type === "test:dequeue" || type === "test:complete")
      yield `${JSON.stringify({ type, name: data.name, file: data.file ?? null, ms: data.details?.duration_ms ?? null, failure: failure(data.details) })}\n`;
}

// What failed a test: the error's message and the line of a test file it came from. A suite that
// failed because a test in it did says nothing of its own.
function failure(details) {
  const error = details?.passed === false ? details.error : null;
  if (!error || error.failureType === "subtestsFailed") return null;
  const cause = error.cause instanceof Error ? error.cause : error;
  // The line of the test itself where the stack has it, else the first of the tests' helpers.
  const lines = String(cause.stack ?? "").split("\n").filter((line) => /^\s+at .*\/tests\//.test(line) && !line.includes("node_modules"));
  const at = lines.find((line) => /\.test\.js:/.test(line)) ?? lines[0];
  return { kind: error.failureType ?? null, message: String(cause.message ?? cause).slice(0, 2000), at: at?.trim() ?? null };
}
