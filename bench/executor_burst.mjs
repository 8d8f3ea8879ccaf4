// A burst of executor control lines against the page's own calls: `greet` round trips at rest,
// then while the stand-in executor prints 20,000 control lines, each of which changes the status.
// Prints the figures; not a test. Run inside Xvfb and a session bus (bench/executor_burst.sh).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { invoke, root, startProgram, switchToWindow } from "../tests/e2e/harness.js";
import { startKeyring, startService, until } from "../tests/e2e/services.js";
import { emit, reportFailure, step } from "./bounded.mjs";

const lines = Number(process.env.BURST_LINES ?? 20000);
const scenarioFile = path.join(root, "build/share/korimel/executor/scenario.json");
const home = mkdtempSync(path.join(tmpdir(), "korimel-bench-burst-"));
const keyring = await startKeyring(home);
const standin = await startService(home);
let program;

async function ok(cmd, args = {}) {
  const r = await invoke(program.driver, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
  return r.value;
}

try {
  program = await step("starting the program", 120000, startProgram({ HOME: home, KORIMEL_API_URL: standin.url }));
  const driver = program.driver;
  await step("the main window", 30000, switchToWindow(driver, "main"));
  // Healthy, then an approval the page answers to set the burst off, then the burst.
  const steps = [{ healthy: true }, { approval: { request_id: "go" } }];
  for (let i = 1; i <= lines; i++) steps.push({ event: { event: "request_started", request_id: `req-${i}`, operation: "scene.list" } });
  writeFileSync(scenarioFile, JSON.stringify({ runs: [steps] }));
  await step("signing in", 30000, ok("auth_login", { email: "artist@korimel.test", password: "korimel-demo" }));
  await step("making a workspace", 30000, ok("workspace_create", { name: "Burst" }));
  await step("starting the executor", 60000, ok("executor_start", { deviceName: "Bench" }));
  await until("the approval", async () => (await ok("executor_status")).pending_approvals.length === 1, 30000);

  // The page's script has its own bound (a greet without an answer ends it with the count so
  // far); the step's bound is for a page that stops answering the driver.
  await driver.manage().setTimeouts({ script: 150000 });
  const figures = await step("the burst", 160000, driver.executeAsyncScript(`
    const [lines, done] = arguments;
    const bridge = window.__KORIMEL_IPC__;
    const greet = async () => {
      const t = performance.now();
      let timer;
      const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error("a greet unanswered for 10 s")), 10000); });
      try { await Promise.race([bridge.invoke("greet", { name: "Ada" }), late]); } finally { clearTimeout(timer); }
      return performance.now() - t;
    };
    const stats = (xs) => { const s = [...xs].sort((a, b) => a - b); return { n: s.length, p50: s[Math.floor(s.length / 2)], max: s[s.length - 1] }; };
    (async () => {
      let last = 0, events = 0, lastAt = 0;
      bridge.listen("korimel://executor-status", (s) => {
        events += 1;
        const id = s.recent_requests?.[0]?.request_id;
        if (id === "req-" + lines) { last = 1; lastAt = performance.now(); }
      });
      for (let i = 0; i < 50; i++) await greet();
      const rest = [];
      for (let i = 0; i < 300; i++) rest.push(await greet());
      const t0 = performance.now();
      await bridge.invoke("executor_resolve_approval", { requestId: "go", approved: true, forSession: false });
      const during = [];
      while (!last && performance.now() - t0 < 60000) during.push(await greet());
      if (!last) return done({ error: "the burst's last status did not arrive within 60 s", events, during: stats(during) });
      done({ rest: stats(rest), during: stats(during), burst_ms: lastAt - t0, events });
    })().catch((e) => done({ error: String(e), events }));`, lines));
  emit(figures);
  if (figures.error) process.exitCode = 1;
} catch (e) {
  reportFailure(e);
} finally {
  rmSync(scenarioFile, { force: true });
  await program?.stop().catch(() => {});
  standin.service.kill();
  keyring.kill();
  rmSync(home, { recursive: true, force: true });
}
