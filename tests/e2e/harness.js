// Starts WebKitWebDriver and a WebDriver session on the real program (started by the driver
// with --automation), in the Xvfb display and session bus the caller provides.
import { execFile, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder, Capabilities } from "selenium-webdriver";
import { hangLimitMs } from "./hang-limit.js";
import { bounded, commandOf, end, start, tree } from "./processes.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
export const binary = process.env.KORIMEL_BINARY ?? path.join(root, "build/bin/korimel-desktop");

// The program's own processes that a WebDriver started below this test process (with the
// automation flag: not its web processes nor the helpers it started).
export const programsBelow = () =>
  tree(process.pid).filter((p) => commandOf(p).startsWith(`${binary} `) && commandOf(p).includes("--automation"));

// The windows `xdotool search` finds with `args`, in its order (none: an empty list). Its walk of
// the X window tree fails with an X error when a window it reaches goes away under it (a menu,
// a dialog or a tooltip closing), and then it has written part of the list or none: the walk is
// made again, as many times as windows keep going (a few at most).
const X_ERROR = /X Error of failed request/;
function foundWindows(args, { status, stdout, stderr }) {
  if (X_ERROR.test(stderr)) return null;
  // 1: no window matched.
  if (status !== 0 && status !== 1) throw new Error(`xdotool search ${args.join(" ")}: ${status}: ${stderr}`);
  return stdout.trim().split("\n").filter(Boolean);
}
const SEARCH_ATTEMPTS = 20;
const searchFailed = (args) => new Error(`xdotool search ${args.join(" ")}: the window tree changed under ${SEARCH_ATTEMPTS} walks`);

export function findWindows(...args) {
  for (let attempt = 0; attempt < SEARCH_ATTEMPTS; attempt++) {
    const r = spawnSync("xdotool", ["search", ...args], { encoding: "utf8", timeout: hangLimitMs });
    if (r.error) throw r.error;
    const found = foundWindows(args, r);
    if (found) return found;
  }
  throw searchFailed(args);
}

// The same without holding this process's other work while it waits (a search with --sync
// waits for its window).
export async function findWindowsLater(...args) {
  for (let attempt = 0; attempt < SEARCH_ATTEMPTS; attempt++) {
    const r = await new Promise((resolve, reject) =>
      execFile("xdotool", ["search", ...args], { encoding: "utf8", timeout: hangLimitMs }, (error, stdout, stderr) => {
        if (error && typeof error.code !== "number") reject(error);
        else resolve({ status: error ? error.code : 0, stdout, stderr });
      }));
    const found = foundWindows(args, r);
    if (found) return found;
  }
  throw searchFailed(args);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function waitForPort(port, webdriver, ms = hangLimitMs) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (webdriver.exitCode !== null || webdriver.signalCode !== null) throw new Error(`WebKitWebDriver ended before it listened on ${port}`);
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.end();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// The program started by WebKitWebDriver, while it lives (its command line names the flag the
// driver starts it with).
const programRuns = (webdriver) => tree(webdriver.pid).some((p) => commandOf(p).includes("--automation"));

// Rejects once the program WebKitWebDriver started has gone again; `stop()` ends the watch.
function watchProgram(webdriver) {
  let timer;
  const gone = new Promise((_, reject) => {
    let seen = false;
    timer = setInterval(() => {
      if (programRuns(webdriver)) seen = true;
      else if (seen) reject(new Error("the program ended before it connected"));
    }, 250);
  });
  gone.catch(() => {});
  return { gone, stop: () => clearInterval(timer) };
}

// One WebKitWebDriver and the program it starts; on any failure both are ended before the error
// is passed on.
async function startOnce(env, capabilities) {
  const port = await freePort();
  const webdriver = start("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "inherit", "inherit"],
  });
  try {
    await waitForPort(port, webdriver);
    // NOTE: a program that dies before it connects leaves the session request unanswered for
    // ever; one that dies after it connected fails it with an empty message.
    const watch = watchProgram(webdriver);
    // Left unanswered when the program went: it fails once WebKitWebDriver is ended below.
    const session = Promise.resolve(new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build());
    session.catch(() => {});
    let driver;
    try {
      driver = await bounded(
        Promise.race([session, watch.gone]),
        hangLimitMs,
        "starting a WebDriver session",
      );
    } finally {
      watch.stop();
    }
    // A script the driver runs, an asynchronous one waiting for the page included, and a page it
    // loads take the one limit of every wait, not the driver's own (30 s for a script).
    await driver.manage().setTimeouts({ script: hangLimitMs, pageLoad: hangLimitMs });
    await driver.wait(
      () => driver.executeScript("return !!window.__KORIMEL_IPC__ && document.readyState === 'complete'"),
      hangLimitMs,
      "the page to load",
    );
    return { driver, webdriver };
  } catch (e) {
    const running = programRuns(webdriver);
    await end(webdriver);
    e.message = `${e.message || e.name} (the program was ${running ? "running" : "gone"})`;
    throw e;
  }
}

// Keys the tests send through the X server (xdotool) do not repeat: on a loaded machine the
// process sending a key can be held up between its press and its release for longer than the
// server's repeat delay, and "session" arrives as "ssession". The display is shared by the files
// of a run, so every file turns the repeat off as it starts its first program; a test that needs
// it turns it on for itself and off again however it ends.
export function keyRepeat(on) {
  const r = spawnSync("xset", ["r", on ? "on" : "off"], { encoding: "utf8", timeout: hangLimitMs });
  if (r.status !== 0) throw new Error(`xset r ${on ? "on" : "off"}: ${r.error?.message ?? r.stderr}`);
}
let repeatOff = false;

// A window manager (openbox) on the display, once it has taken the display over: it names itself
// on the root window then, and a window mapped from that moment is its to move and maximise.
// Before then a window's requests go to no one (a maximise would wait for ever, and GTK moves a
// window itself). Under load one was seen to end at its start, saying nothing: it is started a
// second time, and one that fails twice fails the start.
export async function startWindowManager(env = process.env) {
  try {
    return await startWindowManagerOnce(env);
  } catch (e) {
    console.error(`# the window manager's first start failed, starting it again: ${e.message}`);
    return startWindowManagerOnce(env);
  }
}

async function startWindowManagerOnce(env) {
  const manager = start("openbox", ["--sm-disable"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  for (const stream of [manager.stdout, manager.stderr]) stream.on("data", (d) => { said = (said + d).slice(-2000); });
  const xprop = (...args) => spawnSync("xprop", args, { encoding: "utf8", timeout: hangLimitMs }).stdout ?? "";
  // The check window it names goes with it, so a name left on the root by an earlier one is not taken for it.
  const ready = () => {
    const id = /window id # (0x[0-9a-f]+)/.exec(xprop("-root", "_NET_SUPPORTING_WM_CHECK"))?.[1];
    return id !== undefined && /_NET_WM_NAME.*"Openbox"/.test(xprop("-id", id, "_NET_WM_NAME"));
  };
  const deadline = Date.now() + hangLimitMs;
  try {
    for (;;) {
      if (manager.exitCode !== null || manager.signalCode !== null)
        throw new Error(`the window manager ended (${manager.exitCode ?? manager.signalCode}) before it took the display over: ${said.trim()}`);
      if (ready()) return manager;
      if (Date.now() > deadline) throw new Error(`the window manager did not take the display over: ${said.trim()}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  } catch (e) {
    await end(manager);
    throw e;
  }
}

// A fresh program with its own data and log folders, `extraEnv` added to its environment;
// `options.binary` starts another copy of the program than the build's; `options.home` (the
// `home` of a program that has ended) starts it again on that program's data, as the artist's
// next start of the program would.
// Returns { driver, env, home, stop }.
export async function startProgram(extraEnv = {}, options = {}) {
  const home = options.home ?? mkdtempSync(path.join(tmpdir(), "korimel-e2e-"));
  const env = {
    ...process.env,
    ...extraEnv,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
  };
  if (!repeatOff) {
    keyRepeat(false);
    repeatOff = true;
  }
  const capabilities = new Capabilities();
  capabilities.set("browserName", "Korimel");
  capabilities.set("webkitgtk:browserOptions", {
    binary: options.binary ?? binary,
    args: ["--automation", "--test-hooks", ...(options.args ?? [])],
  });
  let started;
  try {
    started = await startOnce(env, capabilities);
  } catch (e) {
    // One more try, the failed one fully ended: a start that fails twice is a fault to see.
    console.error(`# the program's first start failed, starting it again: ${e.message}`);
    started = await startOnce(env, capabilities);
  }
  const { driver, webdriver } = started;
  return {
    driver,
    env,
    home,
    async stop() {
      try {
        await bounded(driver.quit(), hangLimitMs, "ending the WebDriver session");
      } finally {
        await end(webdriver);
      }
    },
  };
}

// What the program started by startProgram has written to its log folder so far (warnings and
// above are on disk as soon as they are logged).
export function programLog(program) {
  const dir = path.join(program.home, "state", "com.korimel.desktop", "logs");
  return readdirSync(dir).map((f) => readFileSync(path.join(dir, f), "utf8")).join("\n");
}

// Runs a command through the page's bridge and reports how it settled.
export async function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__KORIMEL_IPC__.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (error) => done(error instanceof Error
         ? { ok: false, error: true, message: error.message }
         : { ok: false, error: false, value: error,
             keys: error && typeof error === "object" ? Object.keys(error) : null }));`,
    cmd,
    args,
  );
}

// The command's value; anything else (its error value, a failure of the bridge) throws, naming
// the command and what it answered.
export async function invokeOk(driver, cmd, args = {}) {
  const r = await invoke(driver, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
  return r.value;
}

// Switches to the window whose page reports `label`; returns its handle.
export async function switchToWindow(driver, label) {
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    const current = await driver.executeScript("return window.__KORIMEL_IPC__ ? window.__KORIMEL_IPC__.window : null");
    if (current === label) return handle;
  }
  throw new Error(`no window ${label}`);
}
