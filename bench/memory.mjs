// The web process's memory with a long session open, not a test: signed in, a session whose
// history holds one run of HISTORY_EVENTS events (default 20,000) opened and drawn, left to
// settle; then the web process's proportional set (PSS) and what is its own alone (USS: private
// clean and dirty), from /proc/<pid>/smaps_rollup, and the program's own process beside it.
// With SNAPSHOT=<folder> the program's run leaves its screen there; BARE=<the built
// bench/minimal_webkit.c> then measures that same screen in the bare WebKitGTK program instead
// (its web process, its own process; bench/bare.mjs).
// Prints one JSON line. Run inside Xvfb and a session bus (bench/memory.sh).
import { loadavg } from "node:os";
import { invokeOk } from "../tests/e2e/harness.js";
import { startSignedIn } from "../tests/e2e/screens.js";
import { startServices, until } from "../tests/e2e/services.js";
import { saveSnapshot, withBare } from "./bare.mjs";
import { emit, reportFailure, step } from "./bounded.mjs";
import { measured } from "./process_memory.mjs";

const EVENTS = Number(process.env.HISTORY_EVENTS ?? 20000);
const SETTLE_MS = 5000;
const loadAtStart = loadavg()[0];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function bare() {
  const figures = await withBare(SETTLE_MS, (pid) => measured(pid));
  emit({ bare: true, pages: process.env.BARE_PAGES ?? "screen", load: [loadAtStart, loadavg()[0]], historyEvents: EVENTS, ...figures });
}

if (process.env.BARE) {
  await bare().catch(reportFailure);
  process.exit();
}

let services;
let program;
try {
  services = await step("the stand-in service", 60000, startServices("bench-memory"));
  program = await step("the signed-in frame", 120000, startSignedIn(services));
  const { driver } = program;
  const session = await invokeOk(driver, "api_request", { method: "POST", path: "/v1/sessions", body: { title: "Long history", device_id: null, workspace_id: null } });
  await services.standin.request("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, events: EVENTS });
  await driver.executeScript(
    "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
    session.id,
  );
  await step("the drawn history", 150000, until("the drawn history", () =>
    driver.executeScript("return !document.querySelector('[data-testid=timeline-loading]') && document.querySelectorAll('[data-testid=timeline] [data-entry]').length > 0"), 140000));
  await sleep(SETTLE_MS);
  const entries = await driver.executeScript("return Number(document.querySelector('[data-testid=timeline]')?.dataset.messages ?? 0)");
  const figures = measured(process.pid);
  if (process.env.SNAPSHOT) await saveSnapshot(driver);
  emit({ load: [loadAtStart, loadavg()[0]], historyEvents: EVENTS, messages: entries, ...figures });
} catch (e) {
  reportFailure(e);
} finally {
  await program?.stop();
  await services?.stop();
}
