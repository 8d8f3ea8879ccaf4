// The program at rest, not a test: signed in on the sessions screen with a few sessions and no
// run, left alone for WINDOW_S seconds (default 60). Counts the wake-ups of every thread of the
// program and its web process over the window (voluntary context switches, from
// /proc/<pid>/task/<tid>/status: each is one sleep of the thread and the wake-up that ended it;
// preemptions are not counted), and what the page did meanwhile: DOM mutations, running
// and the animations still running at its end.
// Prints one JSON line (two with DIRECT=1: the program again without automation or a WebDriver
// session). Run inside Xvfb and a session bus (bench/idle.sh); KORIMEL_BINARY runs another build
// of the program; BARE=<the built bench/minimal_webkit.c> measures that instead.
import { readFileSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { binary } from "../tests/e2e/harness.js";
import { startSignedIn } from "../tests/e2e/screens.js";
import { startServices } from "../tests/e2e/services.js";
import { commandOf, tree } from "../tests/e2e/processes.js";
import { saveSnapshot, withBare } from "./bare.mjs";
import { emit, reportFailure, step } from "./bounded.mjs";

const WINDOW_S = Number(process.env.WINDOW_S ?? 60);
const SETTLE_MS = 5000;
// The program started by hand is given this while to start before it settles (it cannot be asked).
const DIRECT_START_MS = 15000;
const loadAtStart = loadavg()[0];

function switches(pid) {
  const threads = {};
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return threads;
  }
  for (const tid of tasks) {
    try {
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
      const name = /^Name:\s*(.*)$/m.exec(status)[1];
      // Voluntary switches alone: the thread went to sleep and something woke it. An involuntary
      // one is the scheduler taking the core from a thread that was running anyway, which a
      // loaded machine adds to any program and which is no wake-up.
      const count = Number(/^voluntary_ctxt_switches:\s*(\d+)$/m.exec(status)[1]);
      threads[tid] = { name, count };
    } catch {
      // the thread ended meanwhile
    }
  }
  return threads;
}

// Wake-ups per thread name over the window, threads of one name summed.
function difference(before, after) {
  const byName = {};
  for (const [tid, { name, count }] of Object.entries(after)) {
    const d = count - (before[tid]?.count ?? 0);
    if (d > 0) byName[name] = (byName[name] ?? 0) + d;
  }
  return Object.fromEntries(Object.entries(byName).sort((a, b) => b[1] - a[1]));
}

const kindOf = (pid) => (/WebKitWebProcess/.test(commandOf(pid)) ? "web" : /WebKitNetworkProcess/.test(commandOf(pid)) ? "network" : "program");
// The program's processes below `root` (not the driver, the stand-ins or the helper).
const ourProcesses = (root) => tree(root).filter((pid) => /korimel-desktop|WebKitWebProcess|WebKitNetworkProcess/.test(commandOf(pid)));
const snapshot = (pids) => Object.fromEntries(pids.map((pid) => [pid, switches(pid)]));

// Each kind of process's wake-ups since `before` (a snapshot of the same processes).
function counted(pids, before) {
  const wakeups = {};
  for (const pid of pids) {
    const per = difference(before[pid], switches(pid));
    const key = kindOf(pid);
    wakeups[key] = { total: Object.values(per).reduce((a, b) => a + b, 0) + (wakeups[key]?.total ?? 0), threads: per };
  }
  return wakeups;
}

const overWindow = () => new Promise((r) => setTimeout(r, WINDOW_S * 1000));

const probe = `
  const [windowMs, done] = arguments;
  const mutations = {};
  const describe = (node) => {
    const el = node.nodeType === 1 ? node : node.parentElement;
    if (!el) return '?';
    return (el.closest('[data-testid]')?.getAttribute('data-testid') ?? '') + ' ' + el.tagName.toLowerCase() + '.' + String(el.className?.baseVal ?? el.className).split(' ').slice(0, 3).join('.');
  };
  const observer = new MutationObserver((list) => {
    for (const m of list) {
      const key = m.type + ' ' + (m.attributeName ?? '') + ' ' + describe(m.target);
      mutations[key] = (mutations[key] ?? 0) + 1;
    }
  });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  // What the page sends out of itself while at rest: storage writes, loads, bridge messages.
  const calls = {};
  const count = (what) => { calls[what] = (calls[what] ?? 0) + 1; };
  const wrap = (owner, name, what) => {
    const original = owner[name];
    owner[name] = function (...args) { count(what(args)); return original.apply(this, args); };
    return () => { owner[name] = original; };
  };
  const unwrap = [
    wrap(Storage.prototype, "setItem", (a) => "storage " + a[0]),
    wrap(window, "fetch", (a) => "fetch " + String(a[0]).slice(0, 60)),
    ...Object.keys(window.webkit?.messageHandlers ?? {}).map((h) =>
      wrap(window.webkit.messageHandlers[h], "postMessage", (a) => "bridge " + (JSON.stringify(a[0])?.slice(0, 60) ?? ""))),
  ];
  setTimeout(() => {
    observer.disconnect();
    unwrap.forEach((u) => u());
    const animations = document.getAnimations().map((a) => ({
      name: a.animationName ?? a.constructor.name,
      state: a.playState,
      iterations: a.effect?.getComputedTiming?.().iterations ?? null,
      target: a.effect?.target ? describe(a.effect.target) : null,
    }));
    done({ mutations, animations, calls });
  }, windowMs);
`;

// The same screen in the bare WebKitGTK program (bench/bare.mjs), left to settle as long as the
// program started by hand is: a page measured sooner after its start is still settling.
async function bare() {
  const wakeups = await withBare(DIRECT_START_MS + SETTLE_MS, async (root) => {
    const ours = tree(root);
    const before = snapshot(ours);
    await overWindow();
    return counted(ours, before);
  });
  emit({ bare: true, pages: process.env.BARE_PAGES ?? "screen", load: [loadAtStart, loadavg()[0]], windowS: WINDOW_S, wakeups });
}

let services;
let program;
let direct;
if (process.env.BARE) {
  await bare().catch(reportFailure);
  process.exit();
}
try {
  services = await step("the stand-in service", 60000, startServices("bench-idle"));
  program = await step("the signed-in frame", 120000, startSignedIn(services));
  const { driver } = program;
  for (const title of ["Lighting pass", "Rig cleanup", "Shot 42 comp"])
    await step("a session", 30000, driver.executeAsyncScript(
      `const [title, done] = arguments; window.__KORIMEL_IPC__.invoke('api_request', { method: 'POST', path: '/v1/sessions', body: { title, device_id: null, workspace_id: null } }).then(done, (e) => done(String(e)));`,
      title));
  await driver.executeScript("location.reload()");
  await step("the sessions after a reload", 60000, async () => {
    for (;;) {
      if (await driver.executeScript("return document.querySelectorAll('[data-testid=session-row]').length >= 3")) return;
      await new Promise((r) => setTimeout(r, 200));
    }
  });
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const ours = ourProcesses(process.pid);
  await driver.manage().setTimeouts({ script: WINDOW_S * 1000 + 30000 });
  if (process.env.SNAPSHOT) await saveSnapshot(driver);
  // DRIVER_WINDOW=0 leaves out the window under the driver (the run by hand is the figure).
  if (process.env.DRIVER_WINDOW !== "0") {
    const before = snapshot(ours);
    const page = await step("the page's probe", WINDOW_S * 1000 + 60000, driver.executeAsyncScript(probe, WINDOW_S * 1000));
    emit({ load: [loadAtStart, loadavg()[0]], windowS: WINDOW_S, wakeups: counted(ours, before), ...page });
  }

  // DIRECT=1: the same program again without automation or a WebDriver session, started by
  // hand on the same home and keyring (it restores the sign-in and shows the same screen),
  // measured over the same window. Without a driver the page cannot be asked when it settled:
  // it is given a fixed while.
  if (process.env.DIRECT) {
    const env = program.env;
    await program.stop();
    program = null;
    const { spawn } = await import("node:child_process");
    direct = spawn(binary, [], { env, stdio: "ignore" });
    await new Promise((r) => setTimeout(r, DIRECT_START_MS + SETTLE_MS));
    const pids = ourProcesses(direct.pid);
    const first = snapshot(pids);
    const windowLoad = loadavg()[0];
    await overWindow();
    emit({ direct: true, load: [loadAtStart, loadavg()[0]], windowLoad: [windowLoad, loadavg()[0]], windowS: WINDOW_S, wakeups: counted(pids, first) });
  }
} catch (e) {
  reportFailure(e);
} finally {
  direct?.kill();
  await program?.stop();
  await services?.stop();
}
