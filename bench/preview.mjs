// Opening a large preview model from a chat link in the real web view, not a test: the stand-in's
// long answer with a model of MODEL_MB (default 20) megabytes, previewed from its scene link's
// menu, timed from the choice of "Preview" to the first frame the 3D view drew. The bridge's
// share (artifact_read of the same file through the page's bridge, and the base64 decoding) is
// timed on its own afterwards. Prints one JSON line. Run inside Xvfb and a session bus
// (bench/preview.sh).
import { statSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { invokeOk } from "../tests/e2e/harness.js";
import { startServices, until } from "../tests/e2e/services.js";
import { fileLinkMenu, startSignedIn } from "../tests/e2e/screens.js";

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
  const bytes = statSync(model).size;

  // The clock starts in the page as "Preview" is chosen (a right click fires no click) and stops
  // on the frame after the view marked itself drawn.
  await driver.executeScript("window.__benchChosen = null; document.addEventListener('click', () => { window.__benchChosen ??= performance.now(); }, { capture: true, once: true });");
  await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
  const openMs = await driver.executeAsyncScript(`
    const done = arguments[0];
    const tick = () => document.querySelector('[data-testid=model-view][data-drawn=yes]') ? done(performance.now() - window.__benchChosen)
      : document.querySelector('[data-testid=model-failed],[data-testid=model-missing]') ? done(-1) : requestAnimationFrame(tick);
    tick();`);
  if (openMs < 0) throw new Error("the model was not drawn: the view shows its failure text");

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
  console.log(JSON.stringify({ bytes, openToFirstFrameMs: Math.round(openMs), bridgeReadMs: Math.round(share.read), decodeMs: Math.round(share.decode), loadAtStart, loadAtEnd: loadavg()[0] }));
} finally {
  await program?.stop();
  await services.stop();
}
