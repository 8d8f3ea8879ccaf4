// Runs the desktop tests under an overall limit: past it, the tests still running are named and
// the runner is ended with everything the run started. After a run, a process it started that is
// left behind is named, ended and fails the run. What the run started is what is below the runner
// or in its process group, and whatever carries the run's mark in its environment: a process
// whose parent was ended (a test file ended at its limit runs no after hook) or that took a
// group or session of its own is found by that. The tests' temporary files (the programs' homes,
// the browser's profile) go in the run's own folder, removed when it ends however it ends, so a
// program or browser ended from outside leaves nothing in /tmp.
//   node run.js <limit in seconds> <test file or folder>...
// KORIMEL_E2E_FILE_LIMIT (whole seconds, default 600) is the limit of each test file.
// KORIMEL_E2E_FAILURES, a file's path: what failed each failing test is added to it, so that a
// long log can repeat it at its end.
import { spawn } from "node:child_process";
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { commandOf, endAll, marked, tree } from "./processes.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const [limit, ...targets] = process.argv.slice(2);
const limitMs = Number(limit) * 1000;
if (!(limitMs > 0) || targets.length === 0) {
  console.error("usage: node run.js <limit in seconds> <test file or folder>...");
  process.exit(2);
}

const fileLimit = /^[1-9][0-9]*$/.test(process.env.KORIMEL_E2E_FILE_LIMIT ?? "") ? process.env.KORIMEL_E2E_FILE_LIMIT : "600";
const work = mkdtempSync(path.join(tmpdir(), "korimel-e2e-run-"));
const progressFile = path.join(work, "progress.jsonl");
// A name of this run's own, so that a run inside a test of another run marks what it starts too.
const mark = `KORIMEL_E2E_RUN_${path.basename(work).replace(/[^A-Za-z0-9]/g, "_")}=1`;
// NOTE: node's runner applies its timeout to each test file as a whole too, and a file it ends on
// that timeout runs no after hook: the bound is one a file never reaches, and what such a file
// left is found below.
const runner = spawn(process.execPath, [
  "--test", "--test-concurrency=1", `--test-timeout=${fileLimit * 1000}`,
  "--test-reporter=spec", "--test-reporter-destination=stdout",
  `--test-reporter=${path.join(here, "progress.js")}`, `--test-reporter-destination=${progressFile}`,
  ...targets,
], {
  stdio: ["ignore", "inherit", "inherit"],
  detached: true,
  env: { ...process.env, TMPDIR: work, [mark.split("=")[0]]: "1" },
});

// Every live process the run started, the runner itself included while it runs.
const started = () =>
  [...new Set([...tree(runner.pid, { group: true }), ...marked(mark)])].filter((p) => p !== process.pid);
// NOTE: not `end(runner)`: once the runner was reaped, that ends nothing, and what the run left
// would outlive it.
const endRun = () => endAll(started(), { group: runner.pid });

const events = () => readFileSync(progressFile, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));

// The tests started and not yet ended, outermost first.
function running() {
  const started = [];
  for (const event of events()) {
    if (event.type === "test:dequeue") started.push(event);
    else {
      const at = started.findLastIndex((t) => t.name === event.name && t.file === event.file);
      if (at >= 0) started.splice(at, 1);
    }
  }
  return started;
}

// Ended from outside (an outer time limit, Ctrl+C): the tests end with it.
for (const sig of ["SIGTERM", "SIGINT"])
  process.once(sig, async () => {
    await endRun();
    rmSync(work, { recursive: true, force: true });
    process.exit(sig === "SIGINT" ? 130 : 143);
  });

const exited = new Promise((resolve) => runner.once("exit", (code, signal) => resolve(signal ?? code)));
let timer;
const overran = new Promise((resolve) => { timer = setTimeout(() => resolve("overran"), limitMs); });
const outcome = await Promise.race([exited, overran]);
clearTimeout(timer);

// A test as the log names it: its file, and its name unless it is the file's own.
function testName({ name, file }) {
  const where = path.relative(process.cwd(), file ?? "?");
  return name === file ? where : `${where}: ${name}`;
}

// What failed each failing test, in the order they ended, printed and added to the failures file.
function reportFailures() {
  const lines = [];
  for (const event of events().filter((e) => e.type === "test:complete" && e.failure)) {
    const { failure } = event;
    lines.push(`# ✖ ${testName(event)}`);
    lines.push(...`${failure.kind ? `(${failure.kind}) ` : ""}${failure.message}`.trimEnd().split("\n").map((l) => (l ? `#     ${l}` : "#")));
    if (failure.at) lines.push(`#     ${failure.at}`);
  }
  if (!lines.length) return;
  const text = `${lines.join("\n")}\n`;
  console.error(`# what failed:\n${text}`);
  if (process.env.KORIMEL_E2E_FAILURES) appendFileSync(process.env.KORIMEL_E2E_FAILURES, text);
}

if (outcome === "overran") {
  reportFailures();
  const names = running().map(testName);
  console.error(`# the desktop tests overran their limit of ${limit} s; still running:`);
  for (const name of names.length ? names : ["(no test: a test file that did not end)"]) console.error(`#   ${name}`);
  await endRun();
  rmSync(work, { recursive: true, force: true });
  process.exit(124);
}

reportFailures();
// Each file's wall time, the slowest first: what the step's time limit is spent on.
const files = events().filter((e) => e.type === "test:complete" && e.name === e.file);
if (files.length) {
  console.log("# wall time per test file:");
  for (const { file, ms } of files.sort((a, b) => b.ms - a.ms))
    console.log(`#   ${(ms / 1000).toFixed(1).padStart(6)} s  ${path.relative(process.cwd(), file)}`);
}

const left = started().filter((p) => p !== runner.pid);
if (left.length) {
  console.error("# processes left behind by the desktop tests:");
  for (const pid of left) console.error(`#   ${pid} ${commandOf(pid)}`);
  await endAll(left, { group: runner.pid });
  rmSync(work, { recursive: true, force: true });
  process.exit(1);
}
rmSync(work, { recursive: true, force: true });
process.exit(outcome === 0 ? 0 : 1);
