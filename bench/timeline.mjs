// The timeline in the real web view, not a test: (1) a session whose history holds one run of
// 5,000 events, opened by the page (history request, the run's stream replayed through the
// native side, reduced and drawn), timed from the loading line to the last step drawn, once as
// the page starts and once from the sidebar of a settled page; (2) a
// live run of text deltas at 1,000 per second followed into the open session, with the longest
// gap of the page's main thread (a zero-delay timer chain) while it streams.
// Prints one JSON line. Run inside Xvfb and a session bus (bench/timeline.sh); KORIMEL_BINARY
// runs another build of the program (a before/after pair in one run).
import { loadavg } from "node:os";
import { readFileSync, readdirSync } from "node:fs";
import { commandOf, tree } from "../tests/e2e/processes.js";
import { until } from "../tests/e2e/services.js";
import { emit, reportFailure, step } from "./bounded.mjs";
import { signedIn } from "./signed_in.mjs";

const EVENTS = Number(process.env.HISTORY_EVENTS ?? 5000);
const DELTAS = Number(process.env.DELTAS ?? 10000);
// How many sessions are opened as the page starts (REPLAYS) and from the sidebar (OPENS).
const REPLAYS = Number(process.env.REPLAYS ?? 3);
const OPENS = Number(process.env.OPENS ?? 3);
// The page opens the session a second or two into the run and first takes the backlog at once;
// the live figures count from this long after the first streamed text on.
const SETTLED_MS = 2000;
// Every figure carries what else the machine runs: the load average is printed beside them.
const loadAtStart = loadavg()[0];
let page;
let driver;

// Processor time of every thread of the program and its web process, in ms by process kind and
// thread name (from /proc/<pid>/task/<tid>/stat): where the opens from the sidebar spent it.
function threadTimes() {
  const times = {};
  for (const pid of tree(process.pid).filter((p) => /korimel-desktop|WebKitWebProcess/.test(commandOf(p)))) {
    const kind = /WebKitWebProcess/.test(commandOf(pid)) ? "web" : "program";
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const [utime, stime] = stat.slice(stat.lastIndexOf(")") + 2).split(" ").slice(11, 13).map(Number);
        times[`${pid}/${tid}`] = { key: `${kind} ${name}`, ms: (utime + stime) * 10 };
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return times;
}
function timesSince(before) {
  const byName = {};
  for (const [id, { key, ms }] of Object.entries(threadTimes())) {
    const d = ms - (before[id]?.ms ?? 0);
    if (d > 0) byName[key] = (byName[key] ?? 0) + d;
  }
  return Object.fromEntries(Object.entries(byName).sort((a, b) => b[1] - a[1]).slice(0, 12));
}

// Reloads the page into the session; `watch` runs in the new page as early as the driver can
// reach it and settles with its figures. The new page is told from the old by its time origin:
// a watch started in the old page, just before it unloads, never settles.
async function openAndWatch(sessionId, watch, ...args) {
  const origin = await driver.executeScript(
    "const origin = performance.timeOrigin; localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload(); return origin;",
    sessionId);
  await until("the new page", () => driver.executeScript("return performance.timeOrigin !== arguments[0] && document.readyState !== 'loading' && !!window.__KORIMEL_IPC__", origin));
  return step("the page's watch", 150000, driver.executeAsyncScript(watch, ...args));
}

const replayWatch = `
  const [steps, done] = arguments;
  let loading = null;
  const tick = () => {
    const now = performance.now();
    if (now > 120000) {
      done({ error: 'nothing drawn within 120 s', loadingSeen: loading, entries: document.querySelectorAll('[data-testid=timeline] [data-entry]').length });
      return;
    }
    if (loading === null && document.querySelector('[data-testid=timeline-loading]')) loading = now;
    const drawn = document.querySelectorAll('[data-testid=timeline] [data-entry]').length;
    if (drawn > 0 && !document.querySelector('[data-testid=timeline-loading]')) {
      // A page that drew before the watch could see its loading line gives no figure.
      done({ loadingSeen: loading, drawnAt: now, entries: drawn, ms: loading === null ? null : now - loading });
      return;
    }
    requestAnimationFrame(tick);
  };
  tick();`;

// Opens a session from its row in the sidebar of a page that has settled, as the artist does:
// from the click to its timeline drawn.
const clickWatch = `
  const [sessionId, done] = arguments;
  const row = document.querySelector('[data-testid=session-row][data-session-id="' + sessionId + '"]');
  if (!row) { done({ error: 'no row for the session' }); return; }
  const start = performance.now();
  let loading = false;
  row.click();
  const tick = () => {
    const now = performance.now();
    if (now - start > 120000) { done({ error: 'nothing drawn within 120 s', loading }); return; }
    if (document.querySelector('[data-testid=timeline-loading]')) loading = true;
    else if (loading && document.querySelector('[data-testid=timeline] [data-entry]')) {
      done({ ms: now - start, entries: document.querySelectorAll('[data-testid=timeline] [data-entry]').length });
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

const liveWatch = `
  const done = arguments[0];
  let last = performance.now(), maxGap = 0, over50 = 0, started = null, ticks = 0; const gaps = [];
  const chain = () => {
    const now = performance.now();
    const gap = now - last;
    last = now;
    const streaming = document.querySelector('[data-testid=assistant-item][data-streaming]');
    if (streaming && started === null) started = now;
    if (started !== null) {
      ticks++;
      if (gap > maxGap) maxGap = gap;
      if (gap > 50) { over50++; gaps.push([Math.round(now - started), Math.round(gap)]); }
    }
    if (now > 120000) {
      done({ error: started === null ? 'no streamed text within 120 s' : 'still streaming after 120 s', ticks });
      return;
    }
    if (started !== null && !streaming) {
      const text = document.querySelector('[data-testid=assistant-item]')?.textContent ?? '';
      done({ streamedMs: now - started, maxGapMs: maxGap, gapsOver50: over50, ticks, chars: text.length, gaps });
      return;
    }
    setTimeout(chain, 0);
  };
  chain();`;

try {
  page = await signedIn("timeline", 140000);
  driver = page.driver;
  const { ok, hook, newSession } = page;
  await hook("/_standin/timing", { speed: 0 });

  const replays = [];
  for (let i = 0; i < REPLAYS; i++) {
    const session = await newSession(`History ${i}`);
    await hook(`/_standin/sessions/${session.id}/history`, { runs: 1, events: EVENTS });
    const replay = await openAndWatch(session.id, replayWatch, EVENTS);
    if (replay.error) throw new Error(`replay ${i + 1}: ${replay.error} (${JSON.stringify(replay)})`);
    replays.push(replay);
  }

  // The same histories opened from the sidebar of a settled page, each for the first time there.
  const later = [];
  for (let i = 0; i < OPENS; i++) {
    const session = await newSession(`Later ${i}`);
    await hook(`/_standin/sessions/${session.id}/history`, { runs: 1, events: EVENTS });
    later.push(session.id);
  }
  await driver.executeScript("localStorage.removeItem('korimel-last-session'); location.reload();");
  await until("the sidebar's rows", () => driver.executeScript("return document.querySelectorAll('[data-testid=session-row]').length >= arguments[0]", REPLAYS + OPENS), 60000);
  const opened = [];
  let openedCpuMs = {};
  for (const id of later) {
    // Settled: none of the page's first requests still runs beside the replay.
    await new Promise((r) => setTimeout(r, 2000));
    const before = threadTimes();
    const watched = await step("opening from the sidebar", 150000, driver.executeAsyncScript(clickWatch, id));
    if (watched.error) throw new Error(`opening from the sidebar: ${watched.error}`);
    opened.push(Math.round(watched.ms));
    for (const [key, ms] of Object.entries(timesSince(before))) openedCpuMs[key] = (openedCpuMs[key] ?? 0) + ms;
  }

  // DELTAS=0 leaves the live run out (the replay figures alone).
  let streamed = null;
  let runStatus = null;
  if (DELTAS > 0) {
    const live = await newSession("Deltas");
    const run = await hook(`/_standin/sessions/${live.id}/runs`, { scenario: "deltas", message: "Stream", deltas: DELTAS, perSecond: 1000 });
    // A live run whose stream ended before the page could watch it gives no figure, but the
    // replays' figures stand.
    const watched = await openAndWatch(live.id, liveWatch);
    streamed = { error: watched.error };
    if (!watched.error) {
      const settled = watched.gaps.filter(([at]) => at - 0 >= SETTLED_MS);
      streamed = {
        streamedMs: Math.round(watched.streamedMs),
        chars: watched.chars,
        longestGapMs: Math.round(watched.maxGapMs),
        settledLongestGapMs: Math.max(0, ...settled.map(([at, gap]) => (at - gap >= SETTLED_MS ? gap : 0))),
        settledGapsOver50: settled.filter(([at, gap]) => at - gap >= SETTLED_MS).length,
        gapsOver50: watched.gapsOver50,
      };
    }
    runStatus = (await ok("api_request", { method: "GET", path: `/v1/runs/${run.id}`, body: null })).status;
  }
  emit({ load: [loadAtStart, loadavg()[0]].map((l) => Math.round(l * 10) / 10), historyEvents: EVENTS, replayMs: replays.map((r) => (r.ms === null ? null : Math.round(r.ms))), openedFromSidebarMs: opened, openedCpuMs: Object.fromEntries(Object.entries(openedCpuMs).sort((a, b) => b[1] - a[1]).slice(0, 12)), entries: replays[0]?.entries, deltas: DELTAS, live: streamed, runStatus });
} catch (e) {
  reportFailure(e);
} finally {
  await page?.close();
}
