// The program at rest with the composer focused, not a test: a session of ANSWERS (default 12)
// finished answers opened, the composer given the focus as it has after a session opens, then
// the web process's processor time (user and system, /proc/<pid>/stat) over ROUNDS (default 3)
// windows of WINDOW_S seconds (default 8) each, after SETTLE_MS; and, in the same run, the bare
// WebKitGTK program (BARE: the built bench/minimal_webkit.c) showing a page with a focused text
// area alone, measured the same way. Prints one JSON line per side. Run inside Xvfb and a session
// bus (bench/caret.sh).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { commandOf, tree } from "../tests/e2e/processes.js";
import { until } from "../tests/e2e/services.js";
import { withBare } from "./bare.mjs";
import { emit, reportFailure } from "./bounded.mjs";
import { signedIn } from "./signed_in.mjs";

const ANSWERS = Number(process.env.ANSWERS ?? 12);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const WINDOW_S = Number(process.env.WINDOW_S ?? 8);
const SETTLE_MS = 5000;
const TICKS_PER_S = 100;

function ticks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

// Cores the process spent in each window, one after the other.
async function cores(pid) {
  const out = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const before = ticks(pid);
    const started = Date.now();
    await new Promise((r) => setTimeout(r, WINDOW_S * 1000));
    out.push(Math.round(((ticks(pid) - before) / TICKS_PER_S / ((Date.now() - started) / 1000)) * 1000) / 1000);
  }
  return out;
}

const webProcess = (root) => tree(root).find((pid) => /WebKitWebProcess/.test(commandOf(pid)));

let page;
const folder = mkdtempSync(path.join(tmpdir(), "korimel-bench-caret-"));
try {
  page = await signedIn("caret", 60000);
  const { driver, hook, newSession } = page;
  const session = await newSession("At rest");
  await hook(`/_standin/sessions/${session.id}/history`, { runs: ANSWERS });
  await driver.executeScript("location.reload()");
  const row = `[data-testid=session-row][data-session-id="${session.id}"]`;
  await until("the session's row", () => driver.executeScript(`return document.querySelector('${row}') !== null`), 60000);
  await driver.executeScript(`document.querySelector('${row}').click()`);
  await until("the answers", () => driver.executeScript("return document.querySelector('[data-testid=assistant-item]') !== null"), 60000);
  await driver.executeScript("document.querySelector('[data-testid=composer] textarea').focus()");
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const focused = await driver.executeScript("return document.activeElement?.closest('[data-testid=composer]') !== null");
  const load = loadavg()[0];
  emit({ side: "program", answers: ANSWERS, focused, load: [load, loadavg()[0]], windowS: WINDOW_S, cores: await cores(webProcess(process.pid)) });
  await page.close();
  page = null;

  writeFileSync(path.join(folder, "index.html"), '<!doctype html><html><body><textarea autofocus rows="3" cols="60"></textarea></body></html>');
  process.env.SNAPSHOT = folder;
  const bareLoad = loadavg()[0];
  const bare = await withBare(SETTLE_MS, (root) => cores(webProcess(root)));
  emit({ side: "bare", load: [bareLoad, loadavg()[0]], windowS: WINDOW_S, cores: bare });
} catch (e) {
  reportFailure(e);
} finally {
  await page?.close();
  rmSync(folder, { recursive: true, force: true });
}
