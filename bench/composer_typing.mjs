// Typing in the composer in the real web view, not a test: the time from a key press (a real X
// key event, pressed by bench/press_keys.c, its path in PRESS_KEYS) to the frame that draws its
// character, with no run and while a run streams 1,000 text deltas a second into the open
// session; and the same on its baseline, a bare page in the same engine (bench/minimal_webkit.c,
// its path in BARE) whose textarea is alone, then beside a div receiving the same 1,000 text
// appends a second (holding, when the typing starts, as many as the program's answer held). Both
// sides in one run, in the order FIRST names ("program" or "bare"), each program with a stand-in
// service of its own. Measured from the press to the frame that shows the key: the first draw of
// the web view in the window (the program's --draw-times, the bare program's BENCH_DRAW_TIMES)
// after the page's second animation frame after the key's input began (the frame that paints it
// ended in the page), on the wall clock; the page's own mark (that second frame) is kept beside
// it. Prints one JSON line; on a failure, says which step failed and exits with 1. Run inside Xvfb
// and a session bus (bench/composer_typing.sh).
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { invoke, startProgram, switchToWindow } from "../tests/e2e/harness.js";
import { commandOf, end, tree } from "../tests/e2e/processes.js";
import { startServices, until } from "../tests/e2e/services.js";

const KEYS = Number(process.env.KEYS ?? 100);
const KEY_DELAY_MS = Number(process.env.KEY_DELAY_MS ?? 40);
const xdotool = async (...args) =>
  (
    await promisify(execFile)("xdotool", args, { timeout: 120000 })
  ).stdout.trim();
let step = "starting";

// Installed in the page (the program's, through the driver; the bare one, in its own script).
// It listens on the document, not on the field: the page may draw the composer afresh mid-run,
// and a key that finds the field without focus puts it back (and is counted). For every key it
// notes when its handler ran and when the frame after the one that paints its character began,
// on the wall clock the key presser uses, then hands them to `report`.
function watchTyping(count, selector, report) {
  const keys = [];
  let last = null;
  let refocused = 0;
  const onKey = () => {
    const field = document.querySelector(selector);
    if (field && document.activeElement !== field) {
      field.focus();
      refocused += 1;
    }
    last = { handled: Date.now(), start: performance.now() };
  };
  const onInput = (e) => {
    const key = last;
    last = null;
    if (!key || !(e.target instanceof Element) || !e.target.matches(selector)) return;
    // The end of the task that handled the input (the page's own work for the key included).
    const after = new MessageChannel();
    after.port1.onmessage = () => {
      key.worked = performance.now() - key.start;
    };
    after.port2.postMessage(null);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        key.drawn = Date.now();
        keys.push(key);
        if (keys.length !== count) return;
        document.removeEventListener("keydown", onKey, true);
        document.removeEventListener("input", onInput, true);
        report({ keys, refocused });
      }),
    );
  };
  document.addEventListener("keydown", onKey, true);
  document.addEventListener("input", onInput, true);
}

// Resolves once the page drew 30 frames in a row with no gap of 40 ms or more between them: a
// page still loading is not a page at rest.
function settled(done) {
  let last = performance.now();
  let calm = 0;
  const tick = () => {
    const now = performance.now();
    calm = now - last < 40 ? calm + 1 : 0;
    last = now;
    if (calm >= 30) done();
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// Each figure runs from the press (the presser's wall-clock time before it handed the key to the
// X server) to the drawn frame, the wait before the page took the key included. Neither the
// key event's own time stamp nor the page's time origin is used: on this engine either may be
// off by a hundred milliseconds and more.
function figures({ keys, refocused }, pressed, draws) {
  if (keys.length !== pressed.length) throw new Error(`${pressed.length} keys pressed, ${keys.length} drawn`);
  const marked = keys.map((k, i) => k.drawn - pressed[i]);
  if (marked.some((t, i) => t < 0 || keys[i].handled < pressed[i] - 1))
    throw new Error("a key was handled or drawn before it was pressed: the keys and the presses do not pair up");
  // The first draw of the view at or after the page's mark shows the key.
  const shown = keys.map((k, i) => {
    const draw = draws.find((d) => d >= k.drawn);
    if (draw === undefined) throw new Error("the window drew nothing after a key's frame");
    return draw - pressed[i];
  });
  const round = (x) => Math.round(x * 10) / 10;
  const at = (times, q) => {
    const sorted = [...times].sort((a, b) => a - b);
    return round(sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]);
  };
  // The page's own work for a key, from its handler to the end of the task that took its input.
  const work = at(
    keys.map((k) => k.worked),
    0.5,
  );
  return {
    n: shown.length,
    p50: at(shown, 0.5),
    p99: at(shown, 0.99),
    max: at(shown, 1),
    mark: { p50: at(marked, 0.5), p99: at(marked, 0.99) },
    work,
    refocused,
  };
}

// The wall-clock times of the view's draws a side wrote, in order.
function drawTimes(file) {
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map(Number)
    .sort((a, b) => a - b);
}

// The draws once the window drew the frame of the last key typed: on a loaded machine it can come
// well after the page noted that frame. A window that draws nothing for a minute fails the pair.
async function drawsAfter(file, typed) {
  const last = Math.max(...typed.flatMap(({ notes }) => notes.keys.map((k) => k.drawn)));
  for (let waited = 0; waited < 60000; waited += 100) {
    const draws = drawTimes(file);
    if (draws.length > 0 && draws.at(-1) >= last) return draws;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the window drew nothing after the last key's frame");
}

// Presses KEYS keys in the focused window and answers the presses' times with what `noted` (a
// promise of the page's notes) brings; a page that draws fewer keys than were pressed fails
// within a bound, not never.
async function typeInto(windowId, noted) {
  await xdotool("mousemove", "--window", windowId, "600", "600");
  await xdotool("windowfocus", "--sync", windowId);
  const { stdout } = await promisify(execFile)(process.env.PRESS_KEYS, [String(KEYS), String(KEY_DELAY_MS)], {
    timeout: 120000,
  });
  const pressed = stdout.trim().split("\n").map(Number);
  let timer;
  const bound = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error("the page drew fewer keys than were pressed")), 180000);
  });
  try {
    return { notes: await Promise.race([noted, bound]), pressed };
  } finally {
    clearTimeout(timer);
  }
}

// ---- The program ----

// With PROFILE=<file>, the program's web processes are recorded by `perf record -g` into that file
// while the keys are pressed during the run (where the time goes; the figures are then not clean).
function profile() {
  if (!process.env.PROFILE) return null;
  const pids = tree(process.pid).filter((pid) => /WebKitWebProcess/.test(commandOf(pid) ?? ""));
  const child = spawn("perf", ["record", "-g", "-o", process.env.PROFILE, "-p", pids.join(",")], {
    stdio: "ignore",
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    stop: async () => {
      child.kill("SIGINT");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 30000))]);
      await end(child);
    },
  };
}

// Each program gets a stand-in service of its own: the run it leaves streaming goes on in the
// service until the service ends, and would load the next program's machine.
async function programSide(binary) {
  step = "starting the stand-in service";
  const services = await startServices("bench-typing");
  const draws = path.join(services.home, "draws.txt");
  const { standin } = services;
  let program = null;
  const ok = async (cmd, args = {}) => {
    const r = await invoke(program.driver, cmd, args);
    if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  };
  const openSession = async (id) => {
    await program.driver.executeScript(
      "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
      id,
    );
    await until(
      "the composer",
      () =>
        program.driver.executeScript(
          "return !!document.querySelector('[data-testid=composer-input]')",
        ),
      60000,
    );
  };
  // The page's notes are fetched only once the keys were typed: nothing from the driver runs in
  // the page while they are.
  const typing = async () => {
    const { driver } = program;
    await driver.executeScript(
      `window.__typing = null; (${watchTyping})(arguments[0], '[data-testid=composer-input]', (notes) => { window.__typing = notes; });
       document.querySelector('[data-testid=composer-input]').focus();`,
      KEYS,
    );
    const id = (
      await xdotool("search", "--onlyvisible", "--name", "^Korimel$")
    ).split("\n")[0];
    const noted = (async () => {
      for (;;) {
        const notes = await driver.executeScript("return window.__typing");
        if (notes) return notes;
        await new Promise((r) => setTimeout(r, 250));
      }
    })();
    const result = await typeInto(id, noted);
    await driver.executeScript(
      "document.querySelector('[data-testid=composer-input]').blur();",
    );
    return result;
  };
  try {
    step = "starting the program";
    program = await startProgram(
      { HOME: services.home, KORIMEL_API_URL: standin.url, LANG: "en_US.UTF-8" },
      { ...(binary ? { binary } : {}), args: ["--draw-times", draws] },
    );
    await switchToWindow(program.driver, "main");
    step = "signing in";
    await ok("auth_login", {
      email: "artist@korimel.test",
      password: "korimel-demo",
    });
    const session = await ok("api_request", {
      method: "POST",
      path: "/v1/sessions",
      body: { title: "Typing", device_id: null, workspace_id: null },
    });
    step = "typing in the program with no run";
    await openSession(session.id);
    await program.driver.executeAsyncScript(`(${settled})(arguments[0]);`);
    const idle = await typing();

    step = "starting a run of 1,000 deltas a second";
    const response = await fetch(
      `${standin.url}/_standin/sessions/${session.id}/runs`,
      {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({
          scenario: "deltas",
          deltas: 600000,
          perSecond: 1000,
        }),
      },
    );
    if (!response.ok)
      throw new Error(`the stand-in answered ${response.status}`);
    await openSession(session.id);
    step = "waiting for the streamed text";
    await until(
      "the streamed text",
      () =>
        program.driver.executeScript(
          "return !!document.querySelector('[data-streaming]')",
        ),
      60000,
    );
    step = "typing in the program while the run streams";
    const held = await program.driver.executeScript(
      "return (document.querySelector('[data-streaming]').textContent.match(/word/g) || []).length",
    );
    const profiler = profile();
    let streaming;
    try {
      streaming = await typing();
    } finally {
      await profiler?.stop();
    }
    const stillStreaming = await program.driver.executeScript(
      "return !!document.querySelector('[data-streaming]')",
    );
    if (!stillStreaming)
      throw new Error(
        "the run ended before the typing did: its figures would be of a page at rest",
      );
    return { idle, streaming, held, draws: await drawsAfter(draws, [idle, streaming]) };
  } finally {
    await program?.stop();
    await services.stop();
  }
}

// ---- The bare page ----

// The stand-in's deltas, in the same order: a paragraph every twelve. The div takes each as one
// text append to its last paragraph, and a paragraph's end starts the next one.
const piece = (i) => (i % 12 === 11 ? "word." : "word ");
const ends = (i) => i % 12 === 11;

function barePage(streams, held) {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body style="margin:0;display:flex;flex-direction:column;height:100vh;font:14px/1.6 sans-serif">
<div id="stream" style="flex:1;overflow-y:auto;max-width:768px;margin:0 auto;padding:0 20px"><p></p></div>
<textarea id="field" rows="3" style="margin:12px auto;width:728px;font:14px sans-serif"></textarea>
<script>
const handler = window.webkit.messageHandlers.bench;
const piece = ${piece};
const ends = ${ends};
const stream = document.getElementById("stream");
let paragraph = stream.lastChild;
const append = (i) => {
  paragraph.append(piece(i));
  if (ends(i)) paragraph = stream.appendChild(document.createElement("p"));
};
if (${streams}) {
  for (let i = 0; i < ${held}; i += 1) append(i);
  let sent = ${held};
  const start = performance.now();
  setInterval(() => {
    const due = ${held} + Math.floor(performance.now() - start);
    for (; sent < due; sent += 1) append(sent);
  }, 4);
  const follow = () => { stream.scrollTop = stream.scrollHeight; requestAnimationFrame(follow); };
  requestAnimationFrame(follow);
}
(${watchTyping})(${KEYS}, "#field", (notes) => handler.postMessage(JSON.stringify(notes)));
document.getElementById("field").focus();
if (${streams}) handler.postMessage("ready");
else (${settled})(() => handler.postMessage("ready"));
</script></body></html>`;
}

async function bareTyping(streams, held) {
  const folder = mkdtempSync(path.join(tmpdir(), "bench-typing-bare-"));
  writeFileSync(path.join(folder, "index.html"), barePage(streams, held));
  const child = spawn(process.env.BARE, [], {
    env: {
      ...process.env,
      BENCH_HOLD: "1",
      BENCH_ECHO: "1",
      BENCH_PAGES: folder,
      BENCH_DRAW_TIMES: path.join(folder, "draws.txt"),
    },
    stdio: ["ignore", "pipe", "ignore"],
  });
  try {
    const lines = [];
    let waiting = null;
    let buffer = "";
    child.stdout.on("data", (d) => {
      buffer += d;
      let at;
      while ((at = buffer.indexOf("\n")) >= 0) {
        lines.push(buffer.slice(0, at));
        buffer = buffer.slice(at + 1);
        waiting?.();
      }
    });
    const line = (test) =>
      new Promise((resolve, reject) => {
        const look = () => {
          const found = lines.find(test);
          if (found !== undefined) resolve(found);
        };
        waiting = look;
        child.once("exit", (code) =>
          reject(new Error(`the bare program ended (${code})`)),
        );
        look();
      });
    await line((l) => l === "ready");
    const id = (
      await xdotool("search", "--onlyvisible", "--pid", String(child.pid))
    ).split("\n")[0];
    const noted = line((l) => l.startsWith("{")).then((l) => JSON.parse(l));
    const typed = await typeInto(id, noted);
    return { ...typed, draws: await drawsAfter(path.join(folder, "draws.txt"), [typed]) };
  } finally {
    await end(child);
    rmSync(folder, { recursive: true, force: true });
  }
}

async function bareSide(held) {
  step = "typing in the bare page";
  const idle = await bareTyping(false, 0);
  step = "typing in the bare page beside 1,000 appends a second";
  const streaming = await bareTyping(true, held);
  return { idle, streaming };
}

// ---- One pair ----

const loadAtStart = loadavg()[0];
try {
  if (!process.env.BARE || !process.env.PRESS_KEYS)
    throw new Error("BARE and PRESS_KEYS name no built bench/minimal_webkit.c and bench/press_keys.c");
  const bareFirst = process.env.FIRST === "bare";
  // The bare page's streaming side holds what the program's answer held; going first, it holds
  // what an answer holds after the same wait (HELD, from the pair before, else 20 s worth).
  let bare = bareFirst
    ? await bareSide(Number(process.env.HELD ?? 20000))
    : null;
  // With BEFORE=<another build of the program>, that build is measured too, before this one
  // when the program goes first, after it when the bare page does.
  const other = () => (process.env.BEFORE ? programSide(process.env.BEFORE) : null);
  let before = bareFirst ? null : await other();
  const program = await programSide();
  if (bareFirst) before = await other();
  bare ??= await bareSide(program.held);
  const out = (side) => ({
    idle: figures(side.idle.notes, side.idle.pressed, side.idle.draws ?? side.draws),
    streaming: figures(side.streaming.notes, side.streaming.pressed, side.streaming.draws ?? side.draws),
  });
  console.log(
    JSON.stringify({
      load: [loadAtStart, loadavg()[0]].map((l) => Math.round(l * 10) / 10),
      keys: KEYS,
      first: bareFirst ? "bare" : "program",
      held: program.held,
      program: out(program),
      bare: out(bare),
      ...(before ? { before: out(before) } : {}),
    }),
  );
} catch (error) {
  console.error(
    `composer typing benchmark failed while ${step}: ${error.message}`,
  );
  process.exitCode = 1;
}
