// The local executor from the page: signed in against the stand-in service (refresh token in a
// real keyring on the test's bus), a project folder created, executor_start runs the stand-in
// executor from the build's resources until it reports connected; status events reach the page,
// the log keeps its lines, and signing out stops it.
import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invoke, invokeOk, programLog, root } from "./harness.js";
import { ended } from "./processes.js";
import { ARTIST, startServices, until } from "./services.js";
import { startMain } from "./screens.js";

// What the stand-in executor in the build's resources does at its next starts, and what it
// records.
const scenarioFile = path.join(root, "build/share/korimel/executor/scenario.json");
const transcriptFile = path.join(root, "build/share/korimel/executor/transcript.jsonl");

let services;
let program;
let driver;

before(async () => {
  services = await startServices("executor");
  program = await startMain(services);
  driver = program.driver;
});

after(async () => {
  rmSync(scenarioFile, { force: true });
  await program?.stop();
  await services?.stop();
});

const ok = (cmd, args) => invokeOk(driver, cmd, args);

describe("local executor", () => {
  test("starts for the chosen folder, reports to the page, and stops on sign-out", async () => {
    const refused = await invoke(driver, "executor_start", { deviceName: "E2E" });
    assert.equal(refused.ok, false);
    assert.equal(refused.value.kind, "session_expired");

    await driver.executeScript(`
      window.__states = [];
      window.__KORIMEL_IPC__.listen("korimel://executor-status", (s) => window.__states.push(s.state));`);
    const account = await ok("auth_login", ARTIST);
    assert.equal(account.email, "artist@korimel.test");
    const folder = await ok("workspace_create", { name: "Hero Shot" });
    assert.match(folder.path, /hero-shot$/);

    // The executor reports a burst of requests once connected: the page sees every change of
    // state and the last status, published a frame at a time rather than a line at a time.
    const burst = 3000;
    const steps = [{ healthy: true }];
    for (let i = 1; i <= burst; i++) steps.push({ event: { event: "request_started", request_id: `req-${i}`, operation: "scene.list" } });
    writeFileSync(scenarioFile, JSON.stringify({ runs: [steps] }));
    await driver.executeScript(`
      window.__last = null;
      window.__KORIMEL_IPC__.listen("korimel://executor-status", (s) => { window.__last = { s, keys: Object.keys(s) }; });`);

    const started = await ok("executor_start", { deviceName: "E2E" });
    assert.equal(started.workspace_id, folder.id);
    assert.ok(started.device_id, "the device registered with the service");
    await until("connected", async () => (await ok("executor_status")).state === "connected");
    const last = await until("the burst's last status", async () => {
      const l = await driver.executeScript("return window.__last");
      return l?.s?.recent_requests?.[0]?.request_id === `req-${burst}` ? l : null;
    });
    assert.deepEqual(last.keys.slice(0, 3), ["state", "workspace_id", "device_id"]);
    const states = await driver.executeScript("return window.__states");
    assert.ok(states.includes("connected"), JSON.stringify(states));
    assert.deepEqual(states.filter((s, i) => states[i - 1] !== s).slice(0, 4),
      ["starting", "loading_catalog", "connecting", "connected"]);
    assert.ok(states.length < burst / 4, `${states.length} status events for ${burst} lines`);

    // The executor obeys the shutdown line: the stop does not wait out its 5 s grace and kill it.
    // The program says when it kills, which a loaded machine cannot blur the way it blurs a time.
    await ok("auth_logout");
    assert.doesNotMatch(programLog(program), /Executor didn't stop in time/);
    const status = await ok("executor_status");
    assert.equal(status.state, "stopped");
    const logs = await ok("executor_logs");
    assert.ok(Array.isArray(logs));
  });

  test("quitting the program ends the executor and everything it started", async () => {
    await ok("auth_login", ARTIST);
    await ok("workspace_create", { name: "Quit Shot" });
    // One child in the executor's group, one that left it as a daemon does.
    writeFileSync(scenarioFile, JSON.stringify({ runs: [[
      { spawn_child: 120 }, { spawn_child: 120, leave: "double_fork" }, { healthy: true }]] }));
    rmSync(transcriptFile, { force: true });
    await ok("executor_start", { deviceName: "E2E" });
    await until("connected", async () => (await ok("executor_status")).state === "connected");
    const records = readFileSync(transcriptFile, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
    const executor = records.find((r) => r.argv).pid;
    const children = records.filter((r) => r.child).map((r) => r.child);
    assert.equal(children.length, 2);
    assert.ok(children.every((pid) => !ended(pid)));

    const quitting = program;
    program = null;
    await quitting.stop();
    await until("the executor and its children to end", () => [executor, ...children].every(ended));
  });
});
