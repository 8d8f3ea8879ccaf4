// The desktop tests' runner: what a test file started and left behind, its file ended at its limit
// before its after hooks ran, is named, ended, and fails the run; a process that left the run's
// process group for a session of its own too.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { hangLimitMs } from "./hang-limit.js";
import { bounded, commandOf, end, ended, endAll, start } from "./processes.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const withoutTestContext = ({ NODE_TEST_CONTEXT, ...env }) => env;

test("a stand-in left running by a file ended at its limit is named and ended, and the run fails", async (t) => {
  const work = mkdtempSync(path.join(tmpdir(), "korimel-e2e-run-test-"));
  const pidFile = path.join(work, "standin.pid");
  // The stand-in's pid and the one of the process in a session of its own.
  const startedPids = () => (existsSync(pidFile) ? readFileSync(pidFile, "utf8").split("\n").filter(Boolean).map(Number) : []);
  // The file limit only has to be past the stand-in's start; the overall one is never reached.
  const run = start(process.execPath, [path.join(here, "run.js"), String(hangLimitMs / 1000), path.join(here, "fixtures/left-behind.js")], {
    // Without the mark of the test process it runs in, which would keep node's runner from running files.
    env: { ...withoutTestContext(process.env), KORIMEL_E2E_FILE_LIMIT: "10", KORIMEL_FIXTURE_PID_FILE: pidFile },
    stdio: ["ignore", "pipe", "pipe"],
  });
  t.after(async () => {
    await end(run);
    // Whatever the runner did not end, this test does.
    const [standin, apart] = startedPids();
    const ours = [[standin, "korimel-standin-service"], [apart, "sleep 100000"]];
    await endAll(ours.filter(([pid, command]) => pid && !ended(pid) && commandOf(pid).includes(command)).map(([pid]) => pid));
    rmSync(work, { recursive: true, force: true });
  });
  let said = "";
  run.stdout.on("data", (d) => { said += d; });
  run.stderr.on("data", (d) => { said += d; });
  const code = await bounded(new Promise((resolve) => run.on("exit", (c, s) => resolve(s ?? c))), hangLimitMs, "the run's end");

  const [standin, apart] = startedPids();
  assert.ok(apart, `the fixture did not start its processes within its file limit: ${said}`);
  assert.equal(code, 1, said);
  const named = said.slice(said.indexOf("processes left behind by the desktop tests:"));
  assert.match(named, new RegExp(`\\n#\\s+${standin} \\S*korimel-standin-service`));
  assert.match(named, new RegExp(`\\n#\\s+${apart} sleep 100000`));
  for (const pid of [standin, apart]) assert.ok(ended(pid), `${pid} still runs after the run ended: ${commandOf(pid)}`);
});
