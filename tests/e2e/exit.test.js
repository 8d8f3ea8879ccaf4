// The program quitting right after its first screen, as automated starts do: its web process
// must not be left to run its exit handlers while it may still be drawing (with software GL its
// painting threads compile shaders through LLVM, and the exit handlers tear LLVM down under
// them: the web process then dies of SIGSEGV). The exit probe, preloaded into every process the
// program starts, tells which of them ran exit handlers. And the program reporting its first
// screen, as the run command has it do before its picture.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { hangLimitMs } from "./hang-limit.js";
import { binary, root, startProgram, switchToWindow } from "./harness.js";
import { bounded, end, ended, start } from "./processes.js";
import { startKeyring, startService, until } from "./services.js";

const probe = path.join(root, "build/lib/libkorimel_exit_probe.so");

let home;
let keyring;
let standin;

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), "korimel-e2e-exit-"));
  keyring = await startKeyring(home);
  standin = await startService(home);
});

after(async () => {
  await Promise.all([end(standin?.service), end(keyring)]);
  rmSync(home, { recursive: true, force: true });
});

// A program of its own data folders under `data`, on the stand-in service, with `extra`.
const programEnv = (data, extra) => ({
  ...process.env,
  XDG_DATA_HOME: path.join(data, "data"),
  XDG_STATE_HOME: path.join(data, "state"),
  XDG_CONFIG_HOME: path.join(data, "config"),
  XDG_CACHE_HOME: path.join(data, "cache"),
  KORIMEL_API_URL: standin.url,
  ...extra,
});

function probeRecords(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const [event, pid, name] = line.split(" ");
      return { event, pid: Number(pid), name };
    });
}

test("quitting once the sign-in screen is ready leaves no web process to run its exit handlers", async (t) => {
  const records = path.join(home, "probe.txt");
  const data = path.join(home, "program");
  const program = start(binary, ["--exit-when-focused", "#auth-email"], {
    env: programEnv(data, { LD_PRELOAD: probe, KORIMEL_EXIT_PROBE: records }),
    stdio: ["ignore", "ignore", "inherit"],
  });
  t.after(() => end(program));
  const code = await bounded(
    new Promise((resolve) => program.on("exit", (status, signal) => resolve(signal ?? status))),
    hangLimitMs,
    "the program's exit once the sign-in screen is shown",
  );
  assert.equal(code, 0);

  const webProcesses = probeRecords(records)
    .filter((r) => r.event === "start" && r.name === "WebKitWebProcess")
    .map((r) => r.pid);
  if (webProcesses.length === 0) return t.skip("the web process runs in a sandbox the probe does not reach");
  await until("the web processes to end", () => webProcesses.every(ended));
  const ranExitHandlers = probeRecords(records).filter((r) => r.event === "exit" && webProcesses.includes(r.pid));
  assert.deepEqual(ranExitHandlers, []);
});

test("the focus watch asks one question at a time, so a busy page finds no queue of them", async (t) => {
  // A selector nothing matches: the watch keeps asking and the program stays.
  const program = await startProgram({ KORIMEL_API_URL: standin.url }, { args: ["--exit-when-focused", "#never-focused"] });
  t.after(() => program.stop());
  const { driver } = program;
  await switchToWindow(driver, "main");
  // Every question reads document.activeElement: the page counts the reads.
  await driver.executeScript(`
    const read = Object.getOwnPropertyDescriptor(Document.prototype, "activeElement").get;
    window.__asked = 0;
    Object.defineProperty(document, "activeElement", { configurable: true, get() { window.__asked++; return read.call(this); } });`);
  await until("the watch's questions", () => driver.executeScript("return window.__asked > 0"));
  // The page's main thread held for a second, as a start holds it; then what reached it at once.
  const asked = await driver.executeAsyncScript(`
    const done = arguments[0];
    const start = performance.now();
    while (performance.now() - start < 1000);
    const before = window.__asked;
    setTimeout(() => done(window.__asked - before), 0);`);
  // Asked every 5 ms regardless, about 200 questions would wait; one at a time, one does (and
  // more may follow, 5 ms apart, before the timer here runs: a tenth of a second of them on a
  // machine loaded to five times its cores).
  assert.ok(asked < 100, `${asked} questions answered right after a busy second`);
});

// How many colours a picture of the whole display holds.
const displayColours = () =>
  Number(execFileSync("sh", ["-c", "import -window root png:- | identify -format %k -"], { encoding: "utf8" }));

// A picture of the display taken on the report shows the page, where one taken when the page had
// loaded showed a black display on a busy machine.
test("the first screen is reported once it is on the display", async (t) => {
  // The empty display, the control: one colour.
  assert.equal(displayColours(), 1);
  const data = path.join(home, "first-screen");
  const program = start(binary, ["--report-first-screen"], {
    // What a picture of the display needs of WebKit under Xvfb, as the run command sets it.
    env: programEnv(data, { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }),
    stdio: ["ignore", "ignore", "pipe"],
  });
  t.after(() => end(program));
  let said = "";
  const reported = new Promise((resolve, reject) => {
    program.stderr.on("data", (chunk) => {
      said += chunk;
      if (said.includes("first screen shown")) resolve();
    });
    program.on("exit", (code, signal) => reject(new Error(`the program ended (${signal ?? code}): ${said}`)));
  });
  await bounded(reported, hangLimitMs, "the first screen's report");
  assert.ok(displayColours() > 1, "the display was of one colour when the first screen was reported");
});

// The page's answer (its frame ended) may come after the view's last draw, and a page at rest
// draws nothing more: without compositing (as the run command has it) and with a caret that does
// not blink, nothing on the sign-in screen changes once it has the focus. The program still quits.
test("quitting once the sign-in screen is ready, with the page drawing nothing after its frame", async (t) => {
  const data = path.join(home, "at-rest");
  mkdirSync(path.join(data, "config/gtk-3.0"), { recursive: true });
  writeFileSync(path.join(data, "config/gtk-3.0/settings.ini"), "[Settings]\ngtk-cursor-blink=false\n");
  const program = start(binary, ["--exit-when-focused", "#auth-email"], {
    env: programEnv(data, { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }),
    stdio: ["ignore", "ignore", "pipe"],
  });
  t.after(() => end(program));
  let said = "";
  program.stderr.on("data", (chunk) => { said += chunk; });
  const code = await bounded(
    new Promise((resolve) => program.on("exit", (status, signal) => resolve(signal ?? status))),
    hangLimitMs,
    "the program's exit once the sign-in screen is shown, the page at rest",
  ).catch((e) => { throw new Error(`${e.message}; the program said: ${said}`); });
  assert.equal(code, 0);
  assert.match(said, /korimel: shown/);
});
