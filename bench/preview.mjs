// Opening a large preview model from a chat link in the real web view, not a test: the stand-in's
// long answer with a model of MODEL_MB (default 20) megabytes, previewed from its scene link's
// menu, timed from the choice of "Preview" to the first frame the 3D view drew. The bridge's
// share (artifact_read of the same file through the page's bridge, and the base64 decoding) is
// timed on its own afterwards. Once the model is drawn, the web process's CPU over five seconds
// of the view standing still (and of the page before the preview opened, the control), and the
// drawing's side against the view's. Prints one JSON line.
// The opening is taken apart as well: the CPU seconds of the web process's page thread from the
// choice to the first frame, and what each part held that thread (the spans the viewer marks on
// the page's timeline: its script run, the environment map, the shaders' compile and the wait for
// their link, the sizing frames, the first frame). The control, timed on the page's thread just
// before the choice: a fixed piece of work (sorting 200,000 numbers), which shows what this
// moment's load makes any work on that thread cost. MODEL_MB=0 opens the stand-in's own 1.5 KB model.
// Run inside Xvfb and a session bus (bench/preview.sh). With NODES=n the model is instead one triangle drawn by n nodes that share
// its mesh (3.5 MB for 200,000), and with MODEL one of the heavy models below: the time until the
// view is drawn or has failed, the longest gap between two frames meanwhile, and the web process's
// peak resident memory.
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { invokeOk } from "../tests/e2e/harness.js";
import { startServices, until } from "../tests/e2e/services.js";
import { fileLinkMenu, startSignedIn } from "../tests/e2e/screens.js";
import { edgeOnQuadsGlb, instancedGlb, sharedMeshGlb, sparsePointsGlb, texturedGlb } from "../tests/e2e/models.js";
import { png } from "../tests/e2e/images.js";
import { commandOf, tree } from "../tests/e2e/processes.js";

const NODES = Number(process.env.NODES ?? 0);
const HEAVY = {
  texture8k: () => texturedGlb([png(8192, 8192, [230, 120, 30])]),
  textures9995: () => texturedGlb([png(64, 64, [230, 120, 30])], { textures: 9_995, materials: 1_999, perMaterial: 5 }),
  sparse: () => sparsePointsGlb(10_000_000, 1_000_000),
  instances: () => instancedGlb(100_000),
  turned: () => edgeOnQuadsGlb(20_000),
};
// DRAG=1: once drawn, the view is turned by a drag of 0.4 s (a third of the view's width); the
// longest frame gap from the drag's start until the view has drawn nothing for a second, and the
// drawing's side after it (NODES=1 dragged the same way is the control).
const DRAG = process.env.DRAG === "1";
const MODEL = process.env.MODEL ?? null;
if (MODEL !== null && !HEAVY[MODEL]) throw new Error(`MODEL is one of ${Object.keys(HEAVY).join(", ")}`);
// Peak and current resident memory of the program's web process, in MB.
function webMemory() {
  const web = tree(process.pid).find((pid) => /WebKitWebProcess/.test(commandOf(pid)));
  const status = readFileSync(`/proc/${web}/status`, "utf8");
  const kb = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { peakMB: Math.round(kb("VmHWM") / 1024), nowMB: Math.round(kb("VmRSS") / 1024) };
}

// The web process's CPU seconds over `ms` of wall time while the shown model stands still (no
// pointer on it), as cores used, with the drawing's side and the view's in device pixels.
// The web process's CPU over `ms`, as cores used.
async function coresUsed(ms = 5000) {
  const web = tree(process.pid).find((pid) => /WebKitWebProcess/.test(commandOf(pid)));
  const cpu = () => {
    const fields = readFileSync(`/proc/${web}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100;
  };
  const before = cpu();
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  return Math.round(((cpu() - before) / ((Date.now() - started) / 1000)) * 100) / 100;
}

// The CPU seconds the web process's page thread (its first thread) has used.
function pageThreadCpu() {
  const web = tree(process.pid).find((pid) => /WebKitWebProcess/.test(commandOf(pid)));
  const fields = readFileSync(`/proc/${web}/task/${web}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

// The control: a fixed piece of work on the page's thread, in ms (the median of three).
const CONTROL_WORK = `const runs = []; for (let r = 0; r < 3; r++) { let seed = 1; const numbers = Array.from({ length: 200000 }, () => (seed = (seed * 16807) % 2147483647)); const t0 = performance.now(); numbers.sort((a, b) => a - b); runs.push(performance.now() - t0); } runs.sort((a, b) => a - b); return runs[1];`;

// What each part of the opening held the page's thread, in ms, from the viewer's spans.
const PARTS = `const [chosen] = arguments; const parts = {}; const sum = (name) => performance.getEntriesByName('korimel-preview:' + name).reduce((all, e) => all + e.duration, 0);
  const script = performance.getEntriesByName('korimel-preview:script')[0];
  parts.toScriptMs = script ? script.startTime - chosen : null;
  for (const name of ['environment', 'shaders', 'shaders-linked', 'sizing-frame', 'first-frame']) parts[name] = Math.round(sum(name));
  parts.sizingFrames = performance.getEntriesByName('korimel-preview:sizing-frame').length;
  if (parts.toScriptMs !== null) parts.toScriptMs = Math.round(parts.toScriptMs);
  return parts;`;

async function still(driver) {
  const sizes = await driver.executeScript(
    "const view = document.querySelector('[data-testid=model-view]'); const canvas = view.querySelector('canvas'); return { drawnSide: canvas.width, viewSide: Math.round(view.clientWidth * Math.min(devicePixelRatio, 2)) };",
  );
  return { ...sizes, stillCores: await coresUsed(), pageAloneCores };
}

let pageAloneCores = null;
const MODEL_BYTES = Number(process.env.MODEL_MB ?? 20) * 1024 * 1024;
const loadAtStart = loadavg()[0];
const services = await startServices("bench-preview");
let program;
try {
  program = await startSignedIn(services);
  const { driver } = program;
  // A large model on a loaded machine takes longer than the driver's default half minute.
  await driver.manage().setTimeouts({ script: 180_000 });
  const ok = (cmd, args) => invokeOk(driver, cmd, args);
  const workspace = await ok("workspace_create", { name: "Bench" });
  const started = await ok("executor_start", { deviceName: "Bench" });
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected", 30000);
  const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Heavy model", device_id: started.device_id, workspace_id: workspace.id } });
  await services.standin.request("POST", "/_standin/timing", { speed: 0 });
  await services.standin.request("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "long", message: "Explain", modelBytes: MODEL_BYTES });
  await driver.executeScript("localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();", session.id);
  await until("the answer", () => driver.executeScript("return !document.querySelector('[data-testid=working],[data-streaming]') && !!document.querySelector('[data-testid=assistant-item] table')"), 60000);
  const model = path.join(workspace.path, "previews/lantern_v002.glb");
  // The control: the same page, no preview open.
  pageAloneCores = await coresUsed();
  if (NODES || MODEL) {
    writeFileSync(model, MODEL ? HEAVY[MODEL]() : sharedMeshGlb(NODES));
    const before = webMemory();
    await driver.executeScript(
      "window.__gap = 0; window.__chosen = null; document.addEventListener('click', () => { window.__chosen ??= performance.now(); }, { capture: true, once: true }); let last = performance.now(); const tick = (now) => { window.__gap = Math.max(window.__gap, now - last); last = now; if (!window.__gapsDone) requestAnimationFrame(tick); }; requestAnimationFrame(tick);",
    );
    await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
    const outcome = await driver.executeAsyncScript(`
      const done = arguments[0];
      const tick = () => {
        const drawn = document.querySelector('[data-testid=model-view][data-drawn=yes]');
        if (drawn || document.querySelector('[data-testid=model-failed]')) done({ shown: drawn ? "drawn" : "failed", ms: performance.now() - window.__chosen });
        else requestAnimationFrame(tick);
      };
      tick();`);
    // A few frames of the drawn model: the loop's cost shows in the gaps.
    await driver.executeAsyncScript("const done = arguments[0]; let n = 0; const tick = () => (++n === 5 ? done() : requestAnimationFrame(tick)); requestAnimationFrame(tick);");
    const gap = await driver.executeScript("window.__gapsDone = true; return window.__gap");
    const quiet = outcome.shown === "drawn" ? await still(driver) : {};
    let drag = {};
    if (DRAG && outcome.shown === "drawn") {
      const canvas = await driver.findElement({ css: "[data-testid=model-view] canvas" });
      const sideBefore = await driver.executeScript("return arguments[0].width", canvas);
      await driver.executeScript(
        "window.__dragGap = 0; window.__dragDone = false; window.__lastDraw = performance.now(); const canvas = arguments[0]; let last = performance.now(); const tick = (now) => { window.__dragGap = Math.max(window.__dragGap, now - last); last = now; if (!window.__dragDone) requestAnimationFrame(tick); }; requestAnimationFrame(tick);",
        canvas,
      );
      const width = (await canvas.getRect()).width;
      await driver.actions({ async: true }).move({ origin: canvas }).press().move({ origin: canvas, x: Math.round(width / 3), y: 0, duration: 400 }).release().perform();
      // The glide ends; a second with no change of the canvas's side or frames longer than it.
      await driver.executeAsyncScript("const done = arguments[0]; let quietSince = performance.now(); let last = performance.now(); const tick = (now) => { if (now - last > 100) quietSince = now; last = now; if (now - quietSince > 1000) { window.__dragDone = true; done(); } else requestAnimationFrame(tick); }; requestAnimationFrame(tick);");
      const after = await driver.executeScript("return { gap: window.__dragGap, side: arguments[0].width }", canvas);
      drag = { drag: { sideBefore, sideAfter: after.side, longestFrameGapMs: Math.round(after.gap) } };
    }
    console.log(JSON.stringify({ ...(MODEL ? { model: MODEL } : { nodes: NODES }), bytes: statSync(model).size, ...outcome, ms: Math.round(outcome.ms), longestFrameGapMs: Math.round(gap), ...quiet, ...drag, webBefore: before, webAfter: webMemory(), loadAtStart, loadAtEnd: loadavg()[0] }));
  } else {
    const bytes = statSync(model).size;

    // The clock starts in the page as "Preview" is chosen (a right click fires no click) and stops
    // on the frame after the view marked itself drawn.
    const controlMs = await driver.executeScript(CONTROL_WORK);
    await driver.executeScript(
      "window.__benchChosen = null; window.__gap = 0; document.addEventListener('click', () => { window.__benchChosen ??= performance.now(); }, { capture: true, once: true }); let last = performance.now(); const tick = (now) => { window.__gap = Math.max(window.__gap, now - last); last = now; if (!window.__gapsDone) requestAnimationFrame(tick); }; requestAnimationFrame(tick);",
    );
    const cpuBefore = pageThreadCpu();
    await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
    const openMs = await driver.executeAsyncScript(`
      const done = arguments[0];
      const tick = () => document.querySelector('[data-testid=model-view][data-drawn=yes]') ? done(performance.now() - window.__benchChosen)
        : document.querySelector('[data-testid=model-failed],[data-testid=model-missing]') ? done(-1) : requestAnimationFrame(tick);
      tick();`);
    if (openMs < 0) throw new Error("the model was not drawn: the view shows its failure text");
    const pageThreadS = Math.round((pageThreadCpu() - cpuBefore) * 100) / 100;
    const gapMs = Math.round(await driver.executeScript("window.__gapsDone = true; return window.__gap"));
    const parts = await driver.executeScript(PARTS, await driver.executeScript("return window.__benchChosen"));

    const share = await driver.executeAsyncScript(`
      const [target, done] = arguments;
      const runs = [];
      (async () => {
        for (let i = 0; i < 3; i++) {
          const t0 = performance.now();
          const text = await window.__KORIMEL_IPC__.invoke("artifact_read", { target });
          const t1 = performance.now();
          const raw = atob(text);
          const out = new Uint8Array(raw.length);
          for (let j = 0; j < raw.length; j++) out[j] = raw.charCodeAt(j);
          runs.push({ read: t1 - t0, decode: performance.now() - t1, bytes: out.length });
        }
        runs.sort((a, b) => a.read - b.read);
        done(runs[1]);
      })().catch((e) => done({ error: String(e) }));`, model);
    if (share.error) throw new Error(`artifact_read: ${share.error}`);
    const quiet = await still(driver);
    console.log(JSON.stringify({ bytes, openToFirstFrameMs: Math.round(openMs), pageThreadS, longestFrameGapMs: gapMs, parts, controlSortMs: Math.round(controlMs), bridgeReadMs: Math.round(share.read), decodeMs: Math.round(share.decode), ...quiet, loadAtStart, loadAtEnd: loadavg()[0] }));
  }
} finally {
  await program?.stop();
  await services.stop();
}
