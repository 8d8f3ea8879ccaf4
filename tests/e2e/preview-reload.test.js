// The page loaded again after the 3D preview showed several models keeps its web process: a crash
// there loses what the artist had on the page (the shell can only load it anew) and ends the
// WebDriver session of the tests after it. The models are the stand-in's own, heavy ones (an 8k
// texture among them) and one refused, each opened until drawn or failed and closed, in one page;
// then the page is loaded again, round after round.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { invokeOk, programLog, programsBelow } from "./harness.js";
import { ended, webProcessesOf } from "./processes.js";
import { startServices, until } from "./services.js";
import { byTestId, fileLinkMenu, reloadInto, reloadPage, startSignedIn } from "./screens.js";
import { instancedGlb, texturedGlb } from "./models.js";
import { bandedJpeg, png } from "./images.js";

let services;
let program;
let driver;

const ok = (cmd, args) => invokeOk(driver, cmd, args);

before(async () => {
  services = await startServices("preview-reload");
  await services.standin.request("POST", "/_standin/timing", { speed: 8 });
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

// The web process under the program this test started.
function webProcess() {
  const [pid] = programsBelow();
  assert.ok(pid, "the program's process");
  const web = webProcessesOf(pid);
  assert.equal(web.length, 1, `one web process: ${web}`);
  return web[0];
}

// The kernel's log, where it can be read. A fault is logged under the thread's name and id
// ("SkiaGPUWorker[…]: segfault at … in swrast_dri.so"), not the process's.
function kernelLog() {
  const r = spawnSync("dmesg", [], { encoding: "utf8" });
  return r.status === 0 ? r.stdout.split("\n") : [];
}
const kernelFrom = kernelLog().length;
const faultsSince = () => kernelLog().slice(kernelFrom).filter((line) => /segfault|trap/.test(line));

test("the page loaded again after five models were previewed keeps its web process", async () => {
  const workspace = await ok("workspace_create", { name: "Reload Shot" });
  const started = await ok("executor_start", { deviceName: "E2E" });
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
  const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern", device_id: started.device_id, workspace_id: workspace.id } });
  await services.standin.request("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "long", message: "Explain the lighting pass" });
  await reloadInto(driver, session.id);
  const answered = () =>
    driver.executeScript("return !document.querySelector('[data-testid=run-status], [data-testid=assistant-item][data-streaming]') && (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')");
  await until("the whole answer, the run ended", answered);

  const model = path.join(workspace.path, "previews/lantern_v002.glb");
  const standin = readFileSync(path.join(workspace.path, "previews/lantern_v001.glb"));
  const eightK = texturedGlb([png(8192, 8192, [230, 120, 30])]);
  const models = [
    ["the stand-in's model", standin, "drawn"],
    ["the 8k texture", eightK, "drawn"],
    ["9,995 textures of 64 pixels", texturedGlb([png(64, 64, [230, 120, 30])], { textures: 9_995, materials: 1_999, perMaterial: 5 }), null],
    ["100,000 instances of a triangle", instancedGlb(100_000), null],
    ["a texture of 20,000 scans, refused", texturedGlb([bandedJpeg(8192, 20_000)], { mimeType: "image/jpeg" }), "failed"],
  ];
  // Each round opens and closes them all, then loads the page again: a crash on the reload ends
  // the web process (and with it the driver's session), and the shell logs it.
  for (let round = 1; round <= 3; round++) {
    for (const [name, bytes, expected] of models) {
      writeFileSync(model, bytes);
      await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
      const outcome = await until(`${name} drawn or failed`, () =>
        driver.executeScript(
          "return document.querySelector('[data-testid=model-view][data-drawn=yes]') ? 'drawn' : document.querySelector('[data-testid=model-failed]') ? 'failed' : null"));
      if (expected) assert.equal(outcome, expected, name);
      await driver.findElement(byTestId("preview-close")).click();
      await until(`${name}'s preview closed`, async () => (await driver.findElements(byTestId("file-preview"))).length === 0);
    }
    const before = webProcess();
    const lost = () => `the web process ${before} ended on reload ${round}: ${[...faultsSince(), ...programLog(program).split("\n").filter((l) => /web process/.test(l))].join(" | ")}`;
    try {
      await reloadPage(driver);
      await until("the answer again", answered);
    } catch (e) {
      if (ended(before)) assert.fail(lost());
      throw e;
    }
    assert.ok(!ended(before), lost());
    assert.doesNotMatch(programLog(program), /crashed or was killed/);
  }
});
