// A test reporter for the watchdog in run.js: one JSON line as each test begins to run and as it
// ends (with its duration), written as it happens (test:start and test:pass come only once a test
// reports).
export default async function* progress(source) {
  for await (const { type, data } of source)
    if (type === "test:dequeue" || type === "test:complete")
      yield `${JSON.stringify({ type, name: data.name, file: data.file ?? null, ms: data.details?.duration_ms ?? null })}\n`;
}
