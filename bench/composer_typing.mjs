// Typing in the composer in the real web view, not a test: the time from a key press (the real
// X key event, typed by xdotool) to the frame that draws its character, with no run and while
// a run streams 1,000 text deltas a second into the open session. Measured in the page from the
// key event's time stamp to the second animation frame after its input (the frame that paints
// it), the X server's clock set against the page's. Prints one JSON line; on a failure, says
// which step failed and exits with 1.
// Run inside Xvfb and a session bus (bench/composer_typing.sh).
import { execFile } from "node:child_process";
import { loadavg } from "node:os";
import { promisify } from "node:util";
import { invoke, startProgram, switchToWindow } from "../tests/e2e/harness.js";
import { startServices, until } from "../tests/e2e/services.js";

const KEYS = Number(process.env.KEYS ?? 300);
const loadAtStart = loadavg()[0];
const xdotool = async (...args) => (await promisify(execFile)("xdotool", args, { timeout: 120000 })).stdout.trim();
let step = "starting the stand-in service";
let services = null;
let program = null;

async function ok(cmd, args = {}) {
  const r = await invoke(program.driver, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
  return r.value;
}

// The page notes, for every key, the key event's time stamp, when its handler ran and when the
// frame that draws its character came.
const watch = `
  const [count, done] = arguments;
  const field = document.querySelector('[data-testid=composer-input]');
  const keys = [];
  let last = null;
  const onKey = (e) => { last = { stamp: e.timeStamp, handled: performance.now() }; };
  const onInput = () => {
    const key = last;
    requestAnimationFrame(() => requestAnimationFrame((drawn) => {
      keys.push({ ...key, drawn });
      if (keys.length === count) {
        field.removeEventListener('keydown', onKey, true);
        field.removeEventListener('input', onInput);
        done(keys);
      }
    }));
  };
  field.addEventListener('keydown', onKey, true);
  field.addEventListener('input', onInput);
  window.__typingReady = true;`;

// Types KEYS letters into the focused composer and answers what the page noted.
async function typing() {
  const { driver } = program;
  await driver.manage().setTimeouts({ script: 600_000 });
  await driver.executeScript("window.__typingReady = false; document.querySelector('[data-testid=composer-input]').focus();");
  const noted = driver.executeAsyncScript(watch, KEYS);
  await until("the page watching", () => driver.executeScript("return window.__typingReady === true"));
  const id = (await xdotool("search", "--onlyvisible", "--name", "^Korimel$")).split("\n")[0];
  await xdotool("mousemove", "--window", id, "600", "600");
  await xdotool("windowfocus", "--sync", id);
  await xdotool("type", "--delay", "40", "a".repeat(KEYS));
  const keys = await noted;
  await driver.executeScript("document.querySelector('[data-testid=composer-input]').blur();");
  return keys;
}

// The key's time stamp is on the X server's clock. The two clocks are set against each other by
// the key handled soonest at rest (taken as handled at once), so each figure runs from the press
// to the drawn frame, the wait before the page took the key included.
function figures(keys, offset) {
  const times = keys.map((k) => k.drawn - k.stamp - offset).sort((a, b) => a - b);
  const at = (q) => Math.round(times[Math.min(times.length - 1, Math.floor(q * times.length))] * 10) / 10;
  return { n: times.length, p50: at(0.5), p99: at(0.99), max: at(1) };
}

async function openSession(id) {
  await program.driver.executeScript(
    "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
    id);
  await until("the composer", () => program.driver.executeScript("return !!document.querySelector('[data-testid=composer-input]')"), 60000);
}

try {
  services = await startServices("bench-typing");
  const { standin } = services;
  step = "starting the program";
  program = await startProgram({ HOME: services.home, KORIMEL_API_URL: standin.url, LANG: "en_US.UTF-8" });
  await switchToWindow(program.driver, "main");
  step = "signing in";
  await ok("auth_login", { email: "artist@korimel.test", password: "korimel-demo" });
  const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Typing", device_id: null, workspace_id: null } });
  step = "typing with no run";
  await openSession(session.id);
  const idleKeys = await typing();
  const offset = Math.min(...idleKeys.map((k) => k.handled - k.stamp));

  step = "starting a run of 1,000 deltas a second";
  const response = await fetch(`${standin.url}/_standin/sessions/${session.id}/runs`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ scenario: "deltas", deltas: 600000, perSecond: 1000 }),
  });
  if (!response.ok) throw new Error(`the stand-in answered ${response.status}`);
  await openSession(session.id);
  step = "waiting for the streamed text";
  await until("the streamed text", () => program.driver.executeScript("return !!document.querySelector('[data-streaming]')"), 60000);
  step = "typing while the run streams";
  const streamingKeys = await typing();
  const stillStreaming = await program.driver.executeScript("return !!document.querySelector('[data-streaming]')");
  if (!stillStreaming) throw new Error("the run ended before the typing did: its figures would be of a page at rest");
  console.log(JSON.stringify({ load: [loadAtStart, loadavg()[0]].map((l) => Math.round(l * 10) / 10), keys: KEYS, idle: figures(idleKeys, offset), streaming: figures(streamingKeys, offset) }));
} catch (error) {
  console.error(`composer typing benchmark failed while ${step}: ${error.message}`);
  process.exitCode = 1;
} finally {
  await program?.stop();
  await services?.stop();
}
