// Starting and ending what the desktop tests run beside themselves. A process is ended with every
// descendant (WebKitWebDriver starts the program, the program its web processes and helpers),
// and none of them holds the test runner's output pipes: a process left running on those keeps
// the runner waiting for ever, and a program left running keeps the single-instance name and
// the quick-entry shortcut from the tests after it. They stay in the runner's process group and
// keep the run's mark in their environment, so the watchdog in run.js still finds what a test
// process killed on its timeout left behind.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { hangLimitMs } from "./hang-limit.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// State, parent and group of a process; null once it is gone.
function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const [state, ppid, pgid] = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { state, ppid: Number(ppid), pgid: Number(pgid) };
  } catch {
    return null;
  }
}

// A process that is gone or only waits to be reaped.
export function ended(pid) {
  const s = stat(pid);
  return !s || s.state === "Z";
}

function allProcesses() {
  const table = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(name);
    if (s) table.push({ pid: Number(name), ...s });
  }
  return table;
}

// Every live process below `pid`, `pid` itself included; with `group`, also every process of the
// group that `pid` leads.
export function tree(pid, { group = false } = {}) {
  const table = allProcesses();
  const found = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table)
      if (!found.has(p.pid) && (found.has(p.ppid) || (group && p.pgid === pid))) {
        found.add(p.pid);
        grew = true;
      }
  }
  return [...found].filter((p) => !ended(p));
}

// The web processes the program `pid` started itself (a WebKitWebDriver's own are not below it).
export function webProcessesOf(pid) {
  return tree(pid).filter((p) => stat(p)?.ppid === pid && /(^|\/)WebKitWebProcess$/.test(commandOf(p).split(" ")[0]));
}

// Every live process whose environment holds `entry` (`NAME=value`), however it left the tree
// and the group it was started in: an environment is inherited by whatever a process starts.
export function marked(entry) {
  return allProcesses()
    .map((p) => p.pid)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(entry);
      } catch {
        return false;
      }
    })
    .filter((pid) => !ended(pid));
}

// What a process is doing, for a failure's message: its state, and the kernel call it waits in.
export function processState(pid) {
  const s = pid && stat(pid);
  if (!s) return "gone";
  let wchan = "";
  try {
    wchan = readFileSync(`/proc/${pid}/wchan`, "utf8");
  } catch {}
  return wchan && wchan !== "0" ? `${s.state} in ${wchan}` : s.state;
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean).join(" ");
  } catch {
    return "?";
  }
}

function signal(pids, group, sig) {
  for (const target of group ? [-group, ...pids] : pids)
    try {
      process.kill(target, sig);
    } catch {}
}

// `spawn`, with the output that would be inherited passed on through pipes of this process.
export function start(command, args, options = {}) {
  const given = options.stdio ?? "pipe";
  const stdio = typeof given === "string" ? [given, given, given] : [...given];
  const forwarded = [1, 2].filter((fd) => stdio[fd] === "inherit");
  for (const fd of forwarded) stdio[fd] = "pipe";
  const child = spawn(command, args, { ...options, stdio });
  for (const fd of forwarded) child.stdio[fd].pipe(fd === 1 ? process.stdout : process.stderr, { end: false });
  return child;
}

// Ends the processes `pids` (and with `group`, every process of that group): SIGTERM first, so
// that a program takes its clean exit, then SIGKILL to what is left after `graceMs`. Resolves once
// they are gone: a process is not gone when SIGKILL is sent, and one still there holds what the
// next test needs (a port, the single-instance name, a window).
export async function endAll(pids, { graceMs = 10000, group = null } = {}) {
  signal(pids, group, "SIGTERM");
  const deadline = Date.now() + graceMs;
  while (Date.now() < deadline && !pids.every(ended)) await sleep(50);
  signal(pids.filter((p) => !ended(p)), group, "SIGKILL");
  // NOTE: bounded only against a process stuck in the kernel, which no signal ends.
  const killed = Date.now() + hangLimitMs;
  while (Date.now() < killed && !pids.every(ended)) await sleep(50);
}

// Ends `child` and its descendants (with `group`, the group it leads too), as `endAll`. Resolves
// once the child is reaped, so that nothing keeps the test process waiting.
export async function end(child, { graceMs = 10000, group = false } = {}) {
  // A child already reaped may have handed its pid on to an unrelated process, and its own
  // children to init: nothing below that pid is ours any more.
  if (!child?.pid || child.exitCode !== null || child.signalCode !== null) return;
  const reaped = new Promise((resolve) => child.once("exit", resolve));
  // Taken before any signal: a descendant whose parent dies first is no longer found below it.
  await endAll(tree(child.pid, { group }), { graceMs, group: group ? child.pid : null });
  await reaped;
}

// A test file ended from outside (node's runner ends a file at its limit with SIGTERM, and then no
// after hook runs) first ends everything it started, so that a program, a stand-in or a window
// it left does not stand in the way of the files after it (the single-instance name, the
// quick-entry shortcut, a window on the display). Only in a test file's own process (node's
// runner marks it), not in run.js, which ends a run its own way.
if (process.env.NODE_TEST_CONTEXT)
  process.once("SIGTERM", async () => {
    await endAll(tree(process.pid).filter((p) => p !== process.pid), { graceMs: 5000 });
    process.exit(143);
  });

// `promise`, or an error naming `what` once `ms` passed.
export function bounded(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
