// How the pages are painted. Where OpenGL is drawn by the processor (no GPU: this kind of machine),
// the program has the engine paint the pages without GL, so the web process holds no GL painting
// thread beside its compositor's, and still draws, snapshots and makes WebGL for the 3D preview. A
// choice made by hand in the engine's variable stands.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { programLog, programsBelow, startProgram, switchToWindow } from "./harness.js";
import { webProcessesOf } from "./processes.js";
import { startServices } from "./services.js";
import { byTestId, waitFor } from "./screens.js";

const VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));

let services;
before(async () => {
  services = await startServices("painting");
});
after(async () => {
  await services?.stop();
});

// The program's one web process: its value of the variable and its threads' names.
function webProcess() {
  const [pid] = programsBelow();
  const [web] = webProcessesOf(pid);
  assert.ok(web, "the program's web process");
  const environment = readFileSync(`/proc/${web}/environ`, "latin1").split("\0");
  const value = environment.find((e) => e.startsWith(`${VARIABLE}=`))?.slice(VARIABLE.length + 1) ?? null;
  const threads = readdirSync(`/proc/${web}/task`).map((t) => readFileSync(`/proc/${web}/task/${t}/comm`, "utf8").trim());
  return { value, gpuPainters: threads.filter((n) => n === "SkiaGPUWorker").length };
}

describe("the pages' painting", { skip: gpu && "this machine has a GPU" }, () => {
  const cases = [
    { name: "on software GL, painted by the processor", given: undefined, value: "1", glPainting: false, logged: true },
    { name: "the engine's variable set by hand stands", given: "0", value: "0", glPainting: true, logged: false },
  ];
  for (const c of cases)
    test(c.name, async () => {
      const program = await startProgram({ HOME: services.home, KORIMEL_API_URL: services.standin.url, ...(c.given === undefined ? {} : { [VARIABLE]: c.given }) });
      try {
        const { driver } = program;
        await switchToWindow(driver, "main");
        await waitFor(driver, byTestId("sign-in"), "the sign-in screen");
        const web = webProcess();
        assert.equal(web.value, c.value);
        if (c.glPainting) assert.ok(web.gpuPainters > 0, "the engine's GL painting threads");
        else assert.equal(web.gpuPainters, 0, "GL painting threads");
        assert.equal(/OpenGL is drawn by the processor/.test(programLog(program)), c.logged);
        // Drawn: a snapshot of the window is taken, and the page can make WebGL.
        const shot = Buffer.from(await driver.takeScreenshot(), "base64");
        assert.ok(shot.length > 1000, `a snapshot of ${shot.length} bytes`);
        assert.equal(await driver.executeScript("return !!document.createElement('canvas').getContext('webgl2')"), true, "WebGL made");
      } finally {
        await program.stop();
      }
    });
});
