// The desktop tests' runner: a test file ended at its limit (its after hooks never run) ends what
// it started before the next file begins, however long that takes; a process that escaped it (its
// parent gone, in a session of its own) is named after the run, ended, and fails the run.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { hangLimitMs } from "./hang-limit.js";
import { bounded, commandOf, end, ended, endAll, start } from "./processes.js";
import { until } from "./services.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const withoutTestContext = ({ NODE_TEST_CONTEXT, KORIMEL_E2E_FAILURES, ...env }) => env;

// The stand-in as the tests start it, and one that takes 2 s to end once told to, as on a loaded
// machine: the file after must not begin while it still runs either.
const standins = [
  ["the stand-in", null],
  ["a stand-in slow to end", path.join(here, "fixtures/slow-to-end-standin.sh")],
];

const NEXT = path.join(here, "fixtures/next-file.js");
// Every live process whose command line names `file`.
const running = (file) =>
  readdirSync("/proc").filter((p) => /^\d+$/.test(p) && !ended(Number(p)) && commandOf(p).includes(file)).map(Number);

// run.js over the fixture left-behind.js and the file after it, with `env`, in a folder of its own;
// everything it or the fixtures started is ended, and the folder removed, once the test ends.
function runFixtures(t, env) {
  const work = mkdtempSync(path.join(tmpdir(), "korimel-e2e-run-test-"));
  const files = {
    pid: path.join(work, "standin.pid"),
    seen: path.join(work, "seen"),
    failures: path.join(work, "failures"),
  };
  // The stand-in's pid and the one of the process in a session of its own.
  const startedPids = () => (existsSync(files.pid) ? readFileSync(files.pid, "utf8").split("\n").filter(Boolean).map(Number) : []);
  // The overall limit is never reached.
  const run = start(process.execPath, [path.join(here, "run.js"), String(hangLimitMs / 1000), path.join(here, "fixtures/left-behind.js"), NEXT], {
    // Without the mark of the test process it runs in, which would keep node's runner from running files.
    env: { ...withoutTestContext(process.env), KORIMEL_FIXTURE_PID_FILE: files.pid, KORIMEL_FIXTURE_SEEN_FILE: files.seen, ...env(files) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  t.after(async () => {
    await end(run);
    // Whatever the runner did not end, this test does.
    const [standin, apart] = startedPids();
    const ours = [[standin, "standin"], [apart, "sleep 100000"]];
    await endAll([...ours.filter(([pid, command]) => pid && !ended(pid) && commandOf(pid).includes(command)).map(([pid]) => pid), ...running(NEXT)]);
    rmSync(work, { recursive: true, force: true });
  });
  const output = { said: "" };
  run.stdout.on("data", (d) => { output.said += d; });
  run.stderr.on("data", (d) => { output.said += d; });
  const exited = bounded(new Promise((resolve) => run.on("exit", (c, s) => resolve(s ?? c))), hangLimitMs, "the run's end");
  // Awaited by the test, unless it failed before: then its end is the after hook's.
  exited.catch(() => {});
  return { run, files, startedPids, output, exited };
}

for (const [which, program] of standins) {
  test(`a file ended at its limit leaves nothing to the next file, and what escaped it fails the run (${which})`, async (t) => {
    // The file limit only has to be past the stand-in's start.
    const { files, startedPids, output, exited } = runFixtures(t, ({ failures }) => ({
      KORIMEL_E2E_FILE_LIMIT: "10",
      KORIMEL_E2E_FAILURES: failures,
      ...(program && { KORIMEL_STANDIN_SERVICE: program }),
    }));
    const code = await exited;
    const { said } = output;

    const [standin, apart] = startedPids();
    assert.ok(apart, `the fixture did not start its processes within its file limit: ${said}`);
    assert.equal(code, 1, said);
    assert.equal(existsSync(files.seen) && readFileSync(files.seen, "utf8"), "ended", `the stand-in when the next file began; ${said}`);
    const named = said.slice(said.indexOf("processes left behind by the desktop tests:"));
    assert.match(named, new RegExp(`\\n#\\s+${apart} sleep 100000`), said);
    assert.doesNotMatch(named, new RegExp(`\\n#\\s+${standin} `), said);
    // The file ended at its limit is named among the failures, for the end of a long log.
    assert.match(existsSync(files.failures) ? readFileSync(files.failures, "utf8") : "", /^# ✖ .*left-behind\.js/m, said);
    for (const pid of [standin, apart]) assert.ok(ended(pid), `${pid} still runs after the run ended: ${commandOf(pid)}`);
  });
}

// Ended from outside while a file runs (the step's own limit, Ctrl+C): the run ends with what it
// started, and the file after it never begins, which nothing would end.
test("a run ended from outside begins no file after the one it ends", async (t) => {
  const { run, files, startedPids, output, exited } = runFixtures(t, () => ({}));
  await until("the first file's processes", () => startedPids().length === 2);
  run.kill("SIGTERM");
  assert.equal(await exited, 143, output.said);
  // Taken before the file is looked at: a file that began writes it and then ends.
  const nextRunning = running(NEXT);
  assert.deepEqual({ nextRunning, seen: existsSync(files.seen) }, { nextRunning: [], seen: false }, output.said);
  for (const pid of startedPids()) assert.ok(ended(pid), `${pid} still runs after the run ended: ${commandOf(pid)}`);
});
