// The local executor from the page: signed in against the stand-in service (refresh token in a
// real keyring on the test's bus), a project folder created, executor_start runs the stand-in
// executor from the build's resources until it reports connected; status events reach the page,
// the log keeps its lines, and signing out stops it.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { invoke, startKeyring, startProgram, startService, switchToWindow, until } from "./harness.js";

let home;
let keyring;
let standin;
let program;
let driver;

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), "korimel-e2e-executor-"));
  keyring = await startKeyring(home);
  standin = await startService(home);
  program = await startProgram({ HOME: home, KORIMEL_API_URL: standin.url });
  driver = program.driver;
  await switchToWindow(driver, "main");
});

after(async () => {
  await program?.stop();
  standin?.service.kill();
  keyring?.kill();
  if (home) rmSync(home, { recursive: true, force: true });
});

async function ok(cmd, args = {}) {
  const r = await invoke(driver, cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
  return r.value;
}

describe("local executor", () => {
  test("starts for the chosen folder, reports to the page, and stops on sign-out", async () => {
    const refused = await invoke(driver, "executor_start", { deviceName: "E2E" });
    assert.equal(refused.ok, false);
    assert.equal(refused.value.kind, "session_expired");

    await driver.executeScript(`
      window.__states = [];
      window.__KORIMEL_IPC__.listen("korimel://executor-status", (s) => window.__states.push(s.state));`);
    const account = await ok("auth_login", { email: "artist@korimel.test", password: "korimel-demo" });
    assert.equal(account.email, "artist@korimel.test");
    const folder = await ok("workspace_create", { name: "Hero Shot" });
    assert.match(folder.path, /hero-shot$/);

    const started = await ok("executor_start", { deviceName: "E2E" });
    assert.equal(started.workspace_id, folder.id);
    assert.ok(started.device_id, "the device registered with the service");
    await until("connected", async () => (await ok("executor_status")).state === "connected");
    const states = await driver.executeScript("return window.__states");
    assert.ok(states.includes("connected"), JSON.stringify(states));

    await ok("auth_logout");
    const status = await ok("executor_status");
    assert.equal(status.state, "stopped");
    const logs = await ok("executor_logs");
    assert.ok(Array.isArray(logs));
  });
});
