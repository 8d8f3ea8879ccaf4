// Starting and ending what the desktop tests run beside themselves. Each process starts as the
// leader of a group of its own, and is ended with that group and every descendant that left it
// (WebKitWebDriver starts the program, the program starts its web processes and helpers): a
// process left running keeps the test runner waiting for ever, and a program left running keeps
// the single-instance name and the quick-entry shortcut from the tests after it.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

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

// Every live process below `pid` and in its group, `pid` itself included.
export function tree(pid) {
  const table = allProcesses();
  const found = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table)
      if (!found.has(p.pid) && (found.has(p.ppid) || p.pgid === pid)) {
        found.add(p.pid);
        grew = true;
      }
  }
  return [...found].filter((p) => !ended(p));
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean).join(" ");
  } catch {
    return "?";
  }
}

function signal(pids, leader, sig) {
  for (const target of [-leader, ...pids])
    try {
      process.kill(target, sig);
    } catch {}
}

// `spawn` with the child leading a group of its own.
export function start(command, args, options = {}) {
  return spawn(command, args, { ...options, detached: true });
}

// Ends `child` (from `start`), its group and its descendants: SIGTERM first, so that a program
// takes its clean exit, then SIGKILL to what is left after `graceMs`. Resolves once the child is
// reaped, so that nothing keeps the test process waiting.
export async function end(child, graceMs = 10000) {
  if (!child?.pid) return;
  const reaped = child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve()
    : new Promise((resolve) => child.once("exit", resolve));
  // Taken before any signal: a descendant whose parent dies first is no longer found below it.
  const pids = tree(child.pid);
  signal(pids, child.pid, "SIGTERM");
  const deadline = Date.now() + graceMs;
  while (Date.now() < deadline && !pids.every(ended)) await sleep(50);
  signal(pids.filter((p) => !ended(p)), child.pid, "SIGKILL");
  await reaped;
}

// `promise`, or an error naming `what` once `ms` passed.
export function bounded(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}
