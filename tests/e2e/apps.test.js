// The 3D applications from the page, through the real bridge: the stand-in helper lists a
// Blender install, a test reports its stages on a page channel and its verdict, a second test
// is cancelled, and turning Blender off and choosing its install reach the executor's next start
// as its "VFX_" entries. On the Apps screen, a change made during a run reaches the executor
// once the run has ended.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { invoke, invokeOk, root } from "./harness.js";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, present, reloadPage, signedInFrame, startMain, waitFor } from "./screens.js";

const executorDir = path.join(root, "build/share/korimel/executor");
const helperScript = path.join(executorDir, "helper.json");

let services;
let program;
let driver;
let blender;

before(async () => {
  services = await startServices("apps");
  blender = path.join(services.home, "opt", "blender-4.1", "blender");
  mkdirSync(path.dirname(blender), { recursive: true });
  writeFileSync(blender, "#!/bin/sh\necho 'Blender 4.1.0'\n");
  chmodSync(blender, 0o755);
  const install = { version: "4.1.0", executable: blender, location: path.dirname(blender), source: "standard" };
  writeFileSync(helperScript, JSON.stringify({
    apps: [{ line: { apps: [{ id: "blender", name: "Blender", vendor: "Blender Foundation", installs: [install] }] } }],
    // Long enough between stages for a cancel to arrive; "stop" ends the helper there.
    test: [{ progress: "starting_app" }, { progress: "building_scene" }, { wait_stop: 1500 },
      { progress: "saving" }, { progress: "checking" },
      { result: { ok: true, version: "4.1.0", seconds: 3.2, preview: true } }],
  }));
  program = await startMain(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  rmSync(helperScript, { force: true });
  await services?.stop();
});

const ok = (cmd, args) => invokeOk(driver, cmd, args);

// A command's value as the page received it, as JSON text: the member order the page sees,
// which the WebDriver transfer of objects does not keep.
async function pageValue(cmd, args = {}) {
  const text = await driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__KORIMEL_IPC__.invoke(cmd, args).then((v) => done(JSON.stringify(v)), (e) => done(JSON.stringify({ failed: e })));`,
    cmd, args);
  return JSON.parse(text);
}

// Starts apps_test with a page channel collecting its stages in window.__stages[key]; the
// settled call lands in window.__tests[key].
async function startTest(key) {
  await driver.executeScript(`
    const key = arguments[0];
    window.__stages = window.__stages || {};
    window.__tests = window.__tests || {};
    window.__stages[key] = [];
    const channel = window.__KORIMEL_IPC__.openChannel((stage) => window.__stages[key].push(stage));
    window.__KORIMEL_IPC__.invoke("apps_test", { id: "blender", onStage: { __korimel_channel__: channel } }).then(
      (value) => { window.__tests[key] = JSON.stringify({ ok: true, value }); },
      (error) => { window.__tests[key] = JSON.stringify({ ok: false, value: error }); });`, key);
}
const stagesOf = (key) => driver.executeScript("return window.__stages[arguments[0]]", key);
const settled = async (key) =>
  JSON.parse(await until(`test ${key}`, () => driver.executeScript("return window.__tests[arguments[0]]", key)));

// This program's executor starts, as the stand-in recorded them: every program started from
// this build (another test run, the screenshot script) writes to the same record, and only the
// starts for this test's service are ours.
const executorStarts = () =>
  readFileSync(path.join(executorDir, "transcript.jsonl"), "utf8").trim().split("\n")
    .map((line) => JSON.parse(line))
    .filter((r) => r.argv && r.argv[1] === "--control-stdio" && r.argv[r.argv.indexOf("--api-url") + 1] === services.standin.url);

// The environment of the executor's last start.
const lastExecutorEnvironment = () => executorStarts().at(-1).env.filter((e) => e.startsWith("VFX_")).sort();

const shown = (id) => driver.executeScript(`return document.querySelector('[data-testid="${id}"]')?.textContent ?? null`);

describe("applications", () => {
  test("list, test with stages, cancel a test", async () => {
    const report = await pageValue("apps_list");
    assert.deepEqual(Object.keys(report), ["apps", "origin"]);
    assert.equal(report.origin, "helper");
    assert.deepEqual(Object.keys(report.apps[0]), ["id", "name", "vendor", "installs", "chosen", "searched", "enabled"]);
    assert.equal(report.apps[0].installs[0].executable, blender);

    await startTest("full");
    const full = await settled("full");
    assert.equal(full.ok, true, JSON.stringify(full));
    assert.deepEqual(Object.keys(full.value), ["ok", "id", "version", "seconds", "preview", "reason"]);
    assert.equal(full.value.ok, true);
    assert.equal(full.value.seconds, 3.2);
    assert.match(full.value.preview, /^data:image\/png;base64,iVBORw0KGgo/);
    // Stages come in the channel's batches, a frame apart, and the answer on its own: the last
    // stage may reach the page after the answer.
    await until("the four stages", async () => (await stagesOf("full")).length >= 4);
    assert.deepEqual(await stagesOf("full"), ["starting_app", "building_scene", "saving", "checking"]);

    // The install's icon: its desktop entry names a PNG (the test's own preview), read on the
    // program's main thread and answered as a data URL.
    const icon = path.join(program.home, "blender.png");
    writeFileSync(icon, Buffer.from(full.value.preview.split(",")[1], "base64"));
    mkdirSync(path.join(program.home, "data", "applications"), { recursive: true });
    writeFileSync(path.join(program.home, "data", "applications", "blender-e2e.desktop"),
      `[Desktop Entry]\nType=Application\nName=Blender\nExec=${blender} %f\nIcon=${icon}\n`);
    assert.match(await ok("app_icon", { location: path.dirname(blender) }), /^data:image\/png;base64,iVBORw0KGgo/);
    assert.equal(await ok("app_icon", { location: "/not/listed" }), null);

    await startTest("cancelled");
    await until("the first stages", async () => (await stagesOf("cancelled")).length === 2);
    await startTest("refused");
    const refused = await settled("refused");
    assert.equal(refused.ok, false);
    assert.equal(refused.value.message, "This app is already being tested.");
    assert.equal(await ok("apps_test_cancel", { id: "blender" }), null);
    const cancelled = await settled("cancelled");
    assert.equal(cancelled.value.ok, false);
    assert.equal(cancelled.value.reason, "cancelled");
    assert.equal(cancelled.value.preview, null);
  });

  test("choices reach the executor's next start", async () => {
    await ok("auth_login", ARTIST);
    await ok("workspace_create", { name: "Apps Shot" });
    assert.equal(await ok("apps_set_enabled", { id: "blender", enabled: false }), null);
    const refused = await invoke(driver, "apps_set_enabled", { id: "Blender", enabled: false });
    assert.equal(refused.value.message, "Unknown application.");
    assert.equal(await ok("apps_choose", { id: "blender", executable: blender }), null);

    await ok("executor_start", { deviceName: "E2E" });
    await until("connected", async () => (await ok("executor_status")).state === "connected");
    assert.deepEqual(lastExecutorEnvironment(), [`VFX_BLENDER_EXE=${blender}`, "VFX_BLENDER_OFF=1"]);
    const catalog = (await ok("executor_status")).applications.find((a) => a.name === "blender");
    assert.equal(catalog.status, "OFF");

    await ok("apps_set_enabled", { id: "blender", enabled: true });
    await ok("executor_start", { deviceName: "E2E" });
    await until("connected again", async () => (await ok("executor_status")).state === "connected");
    assert.deepEqual(lastExecutorEnvironment(), [`VFX_BLENDER_EXE=${blender}`]);
    await ok("auth_logout");
  });

  test("a change on the Apps screen during a run applies once the run has ended", async () => {
    // Signed in, the page starts the executor for the active folder by itself.
    await ok("auth_login", ARTIST);
    const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Long run", device_id: null, workspace_id: null } });
    const run = await services.standin.request("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "deltas", deltas: 100000, perSecond: 20 });
    await reloadPage(driver);
    await signedInFrame(driver);
    await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
    const row = `[data-testid=session-row][data-session-id="${session.id}"]`;
    await (await waitFor(driver, By.css(row), "the session's row")).click();
    await waitFor(driver, byTestId("caret"), "the run streaming");

    await (await driver.findElement(byTestId("nav-apps"))).click();
    await waitFor(driver, By.css('[data-testid=app-row][data-app-id=blender][data-state=ready]'), "Blender ready");
    // The screen takes the pane the session had: nothing of the session, nor "No session open".
    assert.equal(await shown("apps-title"), "Apps");
    assert.equal(await present(driver, byTestId("session-view")), false);
    assert.equal(await present(driver, byTestId("no-session")), false);

    const startsBefore = executorStarts().length;
    await (await driver.findElement(By.css("[data-app-id=blender] [data-testid=app-more]"))).click();
    await (await waitFor(driver, byTestId("app-menu-toggle"), "the row's menu")).click();
    await waitFor(driver, By.css('[data-testid=app-row][data-app-id=blender][data-state=off]'), "Blender turned off");
    await until("the note about the run", async () => (await shown("computer-note")) === "Your change applies when the current run ends.");
    assert.equal(executorStarts().length, startsBefore);

    await ok("api_request", { method: "POST", path: `/v1/runs/${run.id}/cancel`, body: {} });
    await until("the executor restarted", () => executorStarts().length > startsBefore);
    await until("connected again", async () => (await ok("executor_status")).state === "connected" && (await shown("computer-note")) === null);
    assert.equal(executorStarts().length, startsBefore + 1);
    assert.deepEqual(lastExecutorEnvironment(), [`VFX_BLENDER_EXE=${blender}`, "VFX_BLENDER_OFF=1"]);
  });
});
