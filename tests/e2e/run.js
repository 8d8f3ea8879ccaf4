// Runs the desktop tests under an overall limit: past it, the tests still running are named and
// the runner is ended with everything the run started. The test files run one at a time, each in
// a runner of its own, and a file begins only once everything the file before it started has
// ended: a file ended at its limit (it runs no after hook) first ends what it started itself, and
// what is left once its process is gone escaped it: that is named, ended and awaited before the
// next file, and fails the run. What the run started is what is below the file's runner or in its
// process group, and whatever carries the run's mark in its environment: a process whose parent
// was ended or that took a group or session of its own is found by that. The tests' temporary
// files (the programs' homes, the browser's profile) go in the run's own folder, removed when it
// ends however it ends, so a program or browser ended from outside leaves nothing in /tmp.
//   node run.js <limit in seconds> <test file or folder>...
// A folder stands for the test files in it, as node's runner finds them.
// KORIMEL_E2E_FILE_LIMIT (whole seconds, default 600) is the limit of each test file.
// KORIMEL_E2E_FAILURES, a file's path: what failed each failing test is added to it, so that a
// long log can repeat it at its end.
import { spawn } from "node:child_process";
import { appendFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { hangLimitMs } from "./hang-limit.js";
import { commandOf, endAll, ended, marked, tree } from "./processes.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const [limit, ...targets] = process.argv.slice(2);
const limitMs = Number(limit) * 1000;
if (!(limitMs > 0) || targets.length === 0) {
  console.error("usage: node run.js <limit in seconds> <test file or folder>...");
  process.exit(2);
}

// The test files in a folder as node's runner finds them: every script below a folder named
// "test", and elsewhere the ones named test, test-*, *.test, *-test or *_test; none of
// node_modules.
function testFiles(target, inTestFolder = false) {
  if (!statSync(target).isDirectory()) return [path.resolve(target)];
  return readdirSync(target, { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .flatMap((entry) => {
      const at = path.join(target, entry.name);
      if (entry.isDirectory())
        return entry.name === "node_modules" ? [] : testFiles(at, inTestFolder || entry.name === "test");
      const script = entry.name.match(/^(.*)\.[cm]?js$/)?.[1];
      return script !== undefined && (inTestFolder || /^test$|^test-.|.[.\-_]test$/.test(script)) ? [path.resolve(at)] : [];
    });
}
const files = targets.flatMap((target) => testFiles(target));

const fileLimit = /^[1-9][0-9]*$/.test(process.env.KORIMEL_E2E_FILE_LIMIT ?? "") ? process.env.KORIMEL_E2E_FILE_LIMIT : "600";
const work = mkdtempSync(path.join(tmpdir(), "korimel-e2e-run-"));
// A name of this run's own, so that a run inside a test of another run marks what it starts too.
const mark = `KORIMEL_E2E_RUN_${path.basename(work).replace(/[^A-Za-z0-9]/g, "_")}=1`;
const progressFile = (index) => path.join(work, `progress-${index}.jsonl`);

// The file's runner running now, and what was found left behind after each file.
let runner = null;
const left = [];

// Every live process the run started, the current runner included while it runs.
// NOTE: the runner's group and the mark, not only `end(runner)`: once the runner was reaped, that
// ends nothing, and what the file left would outlive it.
const started = () =>
  [...new Set([...(runner ? tree(runner.pid, { group: true }) : []), ...marked(mark)])].filter((p) => p !== process.pid);
const endRun = () => endAll(started(), { group: runner?.pid ?? null });

const eventsOf = (index) =>
  existsSync(progressFile(index))
    ? readFileSync(progressFile(index), "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
    : [];
const events = () => files.flatMap((_, index) => eventsOf(index));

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

// Ended from outside (an outer time limit, Ctrl+C): the tests end with it, and no file begins
// after that (the file being ended would otherwise hand over to the next one, which nothing ends).
let ending = false;
for (const sig of ["SIGTERM", "SIGINT"])
  process.once(sig, async () => {
    ending = true;
    await endRun();
    rmSync(work, { recursive: true, force: true });
    process.exit(sig === "SIGINT" ? 130 : 143);
  });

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const OVERRAN = Symbol("overran");
let timer;
const overran = new Promise((resolve) => { timer = setTimeout(() => resolve(OVERRAN), limitMs); });

// `promise`, unless the overall limit comes first: then the tests still running are named, and the
// run ends with everything it started.
async function within(promise) {
  if ((await Promise.race([promise, overran])) !== OVERRAN) return;
  reportFailures();
  const names = running().map(testName);
  console.error(`# the desktop tests overran their limit of ${limit} s; still running:`);
  for (const name of names.length ? names : ["(no test: a test file that did not end)"]) console.error(`#   ${name}`);
  await endRun();
  rmSync(work, { recursive: true, force: true });
  process.exit(124);
}

// Runs one test file in a runner of its own; answers whether it passed.
async function runFile(file, index) {
  // NOTE: node's runner applies its timeout to each test file as a whole too, and a file it ends
  // on that timeout runs no after hook: the bound is one a file never reaches, and what such a
  // file left is found below.
  runner = spawn(process.execPath, [
    "--test", "--test-concurrency=1", `--test-timeout=${fileLimit * 1000}`,
    "--test-reporter=spec", "--test-reporter-destination=stdout",
    `--test-reporter=${path.join(here, "progress.js")}`, `--test-reporter-destination=${progressFile(index)}`,
    file,
  ], {
    stdio: ["ignore", "inherit", "inherit"],
    detached: true,
    env: { ...process.env, TMPDIR: work, [mark.split("=")[0]]: "1" },
  });
  const outcome = new Promise((resolve) => runner.once("exit", (code, signal) => resolve(signal ?? code)));
  await within(outcome);
  // The file's own process outlives its runner when the runner ended it at its limit: it is
  // still ending what it started, and the next file waits for that, however long it takes; only
  // one that does not end within the hang limit (it ignores SIGTERM) is ended below.
  // NOTE: by its command line (node's runner names the file last): whatever the file started
  // carries the run's mark and node's test context as the file's process does.
  const fileProcess = (pid) => commandOf(pid).endsWith(` ${file}`) && commandOf(pid).startsWith(process.execPath);
  await within((async () => {
    const own = started().filter(fileProcess);
    for (const deadline = Date.now() + hangLimitMs; !own.every(ended) && Date.now() < deadline; ) await sleep(50);
  })());
  const escaped = started();
  if (escaped.length) {
    for (const pid of escaped) left.push(`${pid} ${commandOf(pid)} (after ${path.relative(process.cwd(), file)})`);
    await within(endAll(escaped, { group: runner.pid }));
  }
  return (await outcome) === 0;
}

let passed = true;
for (const [index, file] of files.entries()) {
  // Ended from outside meanwhile: the handler ends the run.
  if (ending) await new Promise(() => {});
  passed = (await runFile(file, index)) && passed;
}
clearTimeout(timer);

reportFailures();
// Each file's wall time, the slowest first: what the step's time limit is spent on.
const times = events().filter((e) => e.type === "test:complete" && e.name === e.file);
if (times.length) {
  console.log("# wall time per test file:");
  for (const { file, ms } of times.sort((a, b) => b.ms - a.ms))
    console.log(`#   ${(ms / 1000).toFixed(1).padStart(6)} s  ${path.relative(process.cwd(), file)}`);
}
if (left.length) {
  console.error("# processes left behind by the desktop tests:");
  for (const line of left) console.error(`#   ${line}`);
}
rmSync(work, { recursive: true, force: true });
process.exit(passed && !left.length ? 0 : 1);
