// A page's web process that goes away (a crash, a kill from outside, the engine's memory limit)
// never leaves an empty window: the shell loads the page again, and it comes back signed in, on
// the session it showed, with the program (same process, same sign-in) as it was; a page whose
// process keeps ending is loaded again a bounded number of times. Only the web process of the
// program this test started is killed, by its pid.
//
// WebKitWebDriver ends its session when a page's process goes ("session deleted because of page
// crash or hang"); the test then attaches a second driver to the same program through the
// inspector address the first one started it with.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { Builder, Capabilities } from "selenium-webdriver";
import { findWindowsLater, freePort, invoke, programLog, programsBelow, switchToWindow } from "./harness.js";
import { bounded, end, ended, start, webProcessesOf } from "./processes.js";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, createSession, openSession, present, startSignedIn } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

const xdotool = async (...args) => (await promisify(execFile)("xdotool", args, { timeout: hangLimitMs })).stdout.trim();

let services;
let program;
let driver;
// The drivers attached after a page's process went, each with its WebKitWebDriver.
const attached = [];

before(async () => {
  services = await startServices("web-process");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  for (const { session, webdriver } of attached.reverse()) {
    await bounded(session.quit(), hangLimitMs, "ending an attached session").catch(() => {});
    await end(webdriver);
  }
  await program?.stop();
  await services?.stop();
});

// A new WebDriver session on the running program, once the one before it was ended.
async function reattach() {
  await until("the driver's session to end", async () => {
    try {
      await driver.getAllWindowHandles();
      return false;
    } catch (e) {
      return e.name === "NoSuchSessionError";
    }
  });
  const inspector = readFileSync(`/proc/${programPid()}/environ`, "utf8")
    .split("\0")
    .find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER="));
  assert.ok(inspector, "the program was started with an inspector address");
  const port = await freePort();
  const webdriver = start("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "inherit", "inherit"] });
  const entry = { session: null, webdriver };
  attached.push(entry);
  const capabilities = new Capabilities();
  capabilities.set("browserName", "Korimel");
  capabilities.set("webkitgtk:browserOptions", { targetAddress: inspector.split("=")[1] });
  entry.session = await until("a session on the running program", async () => {
    try {
      return await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    } catch {
      return null; // the driver is not listening yet
    }
  });
  driver = entry.session;
}

// The program this test started (below this test process): the first one seen, as long as it
// runs. A reattaching driver may start a program of its own for a moment; that one is not it.
let programSeen = null;
function programPid() {
  const found = programsBelow();
  if (programSeen === null) {
    assert.equal(found.length, 1, `one program below this test: ${found}`);
    programSeen = found[0];
  }
  assert.ok(found.includes(programSeen), `the program ${programSeen} still runs: ${found}`);
  return programSeen;
}

const signIns = async () =>
  (await services.standin.request("GET", "/_standin/received")).received.filter((r) => r.method === "POST" && r.target.includes("/auth/login")).length;

const logText = () => programLog(program);

// Marks both windows' pages, so that a page loaded again is told from the one before.
async function markPages() {
  for (const label of ["main", "quick-pane"]) {
    await switchToWindow(driver, label);
    await driver.executeScript("window.__beforeTheKill = true");
  }
}

// Whether the window's page was loaded again (it has no mark) and answers through the bridge.
async function isReloaded(label) {
  try {
    await switchToWindow(driver, label);
    if (!(await driver.executeScript("return !window.__beforeTheKill && !!window.__KORIMEL_IPC__ && document.readyState === 'complete'")))
      return false;
    return (await invoke(driver, "get_default_quick_pane_shortcut")).ok;
  } catch {
    return false; // the page is being loaded again
  }
}
const reloaded = (label) => until(`the ${label} page loaded again`, () => isReloaded(label));
const gaveUp = () => /its page is not loaded again/.test(logText());

// Kills the web process that shows `label`'s page (the two pages share one) and returns its pid.
async function killWebProcessOf(label) {
  await switchToWindow(driver, label);
  const pid = programPid();
  const processes = webProcessesOf(pid);
  assert.equal(processes.length, 1, `the pages share one web process: ${processes}`);
  await markPages();
  process.kill(processes[0], "SIGKILL");
  await until("the web process to end", () => ended(processes[0]));
  return processes[0];
}

// Kills it, then waits for `label`'s page loaded again, on a driver attached anew.
async function killAndReload(label) {
  const killed = await killWebProcessOf(label);
  await reattach();
  await reloaded(label);
  return killed;
}

test("the main page comes back signed in, on its session, when its web process is killed", async () => {
  await switchToWindow(driver, "main");
  const session = await createSession(driver, "Kept across a lost page");
  await driver.executeScript("location.reload()");
  await until("the signed-in frame", () => present(driver, byTestId("panels")));
  await openSession(driver, session.id);
  const before = programPid();
  const authRequests = await signIns();

  const killed = await killAndReload("main");
  assert.equal(programPid(), before, "the same program");
  assert.ok(!webProcessesOf(before).includes(killed));
  await until("the signed-in frame", () => present(driver, byTestId("panels")));
  assert.equal(await present(driver, byTestId("sign-in")), false);
  await until("the session it showed", () => present(driver, byTestId("session-view")));
  const shown = await driver.executeScript(
    "return JSON.parse(localStorage.getItem('korimel-last-session') ?? 'null')?.state?.activeSessionId ?? null");
  assert.equal(shown, session.id);
  assert.equal(await signIns(), authRequests, "no new sign-in");
  await reloaded("quick-pane");
  assert.match(logText(), /The web process of the main window crashed or was killed; loading its page again/);
});

test("the quick-entry page comes back when its web process is killed", async () => {
  const before = programPid();
  await killAndReload("quick-pane");
  assert.equal(programPid(), before, "the same program");
  const restored = await invoke(driver, "auth_restore");
  assert.equal(restored.ok, true, JSON.stringify(restored));
  assert.equal(restored.value?.email, ARTIST.email);
  // The main page shared its process: it is back and signed in too, and the two still share one.
  await reloaded("main");
  await until("the signed-in frame", () => present(driver, byTestId("panels")));
  assert.equal(webProcessesOf(before).length, 1);
});

test("a page whose process keeps ending is loaded again only a few times, then says so", async () => {
  const pid = programPid();
  let kills = 0;
  for (;;) {
    await killWebProcessOf("main");
    kills += 1;
    const outcome = await until("the page loaded again, or given up", () =>
      gaveUp() ? "given up" : webProcessesOf(pid).length > 0 ? "loaded again" : null);
    if (outcome === "given up") break;
    assert.ok(kills < 4, "given up by the fourth end in a row");
    await reattach();
    await reloaded("main");
  }
  assert.deepEqual(webProcessesOf(pid), [], "no page loaded after giving up");
  assert.equal(programPid(), pid, "the program goes on");

  // The window has no title bar and no page to draw one: its Quit button has the focus, and
  // Return there ends the program.
  const windows = await findWindowsLater("--onlyvisible", "--pid", String(pid));
  assert.equal(windows.length, 1, `one visible window: ${windows}`);
  await xdotool("windowfocus", "--sync", windows[0]);
  await xdotool("key", "--window", windows[0], "Return");
  await until("the program to end by its Quit button", () => ended(pid));
});
