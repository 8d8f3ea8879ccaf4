// A session's runs in the real program against the stand-in service and executor: the default
// scenario streams into the timeline while the executor waits for the artist's approval, a
// stream broken off mid-run resumes from its cursor without applying anything twice, and a
// program started afresh replays the finished run from the session's history.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { invokeOk } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, startSignedIn, waitFor } from "./screens.js";

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);

const ok = (cmd, args) => invokeOk(driver, cmd, args);

async function start() {
  program = await startSignedIn(services);
  driver = program.driver;
}

// Opens the session as the sidebar does: the store's open session, kept across a reload.
async function openSession(id) {
  await driver.executeScript(
    "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
    id,
  );
  await waitFor(driver, byTestId("session-view"), "the session view");
}

// What the timeline shows, read in one go.
const shown = () =>
  driver.executeScript(`
    const q = (s) => [...document.querySelectorAll(s)];
    return {
      title: document.querySelector('[data-testid=session-title]')?.textContent ?? null,
      users: q('[data-testid=user-item]').map((e) => e.textContent),
      assistant: q('[data-testid=assistant-item]').map((e) => e.textContent),
      streaming: q('[data-testid=assistant-item][data-streaming]').length,
      steps: q('[data-testid=tool-row]').map((e) => e.dataset.step + ':' + e.dataset.status),
      labels: q('[data-testid=activity-label]').map((e) => e.textContent),
      plans: q('[data-testid=plan]').length,
      working: q('[data-testid=working]').length,
      runStatus: document.querySelector('[data-testid=run-status]')?.dataset.state ?? null,
    };`);

before(async () => {
  services = await startServices("timeline");
  await service("POST", "/_standin/timing", { speed: 4, approvalSeconds: 60 });
  await start();
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

describe("run timeline", () => {
  let sessionId;
  let runId;
  let finished;

  test("the default scenario streams in, waits for the executor's approval and survives a broken stream", async () => {
    const folder = await ok("workspace_create", { name: "Timeline Shot" });
    const started = await ok("executor_start", { deviceName: "E2E" });
    await until("the executor connected", async () => (await ok("executor_status")).state === "connected", 30000);
    const created = await ok("api_request", {
      method: "POST",
      path: "/v1/sessions",
      body: { title: "Hero barrel", device_id: started.device_id, workspace_id: folder.id },
    });
    sessionId = created.id;
    const run = await service("POST", `/_standin/sessions/${sessionId}/runs`, { scenario: "default", message: "Add a cube to the shot" });
    runId = run.id;

    await openSession(sessionId);
    const early = await until("the run's first events", async () => {
      const s = await shown();
      return s.users.length === 1 && s.plans === 1 ? s : null;
    });
    assert.equal(early.title, "Hero barrel");
    assert.deepEqual(early.users, ["Add a cube to the shot"]);

    // Break the stream off now: the follower re-opens from its cursor.
    await service("POST", `/_standin/runs/${runId}/drop`, {});

    const approval = await until("the scene change waiting for approval", async () => (await ok("executor_status")).pending_approvals[0], 30000);
    await until("the step shown waiting", async () => (await shown()).steps.some((s) => s.endsWith(":awaiting_approval")));
    // The header says the run works once its stream is followed again after the break.
    await until("the header's Working", async () => (await shown()).runStatus === "working");
    await ok("executor_resolve_approval", { requestId: approval.request_id, approved: true, forSession: false });

    finished = await until("the run finished", async () => {
      const s = await shown();
      return s.runStatus === null && s.working === 0 && s.streaming === 0 && s.assistant.length > 0 && s.steps.every((x) => !/:(running|queued|awaiting_approval)$/.test(x)) ? s : null;
    }, 60000);
    assert.ok(finished.steps.some((s) => s.endsWith(":succeeded")), JSON.stringify(finished.steps));
    assert.equal(new Set(finished.steps).size, finished.steps.length, `a step shown twice: ${JSON.stringify(finished.steps)}`);
    assert.equal(finished.users.length, 1);
    assert.equal(new Set(finished.assistant).size, finished.assistant.length, `a text shown twice: ${JSON.stringify(finished.assistant)}`);
    assert.ok(finished.labels.every((l) => !l.includes("ko.")), JSON.stringify(finished.labels));

    // The stream was opened again from the last event the page had applied.
    const { lastEventIds } = await service("GET", `/_standin/runs/${runId}`);
    assert.ok(lastEventIds.length >= 2, JSON.stringify(lastEventIds));
    assert.equal(lastEventIds[0], null);
    assert.ok(lastEventIds.slice(1).some((id) => /^\d+$/.test(id ?? "")), JSON.stringify(lastEventIds));
  });

  test("a program started afresh replays the run from the history", async () => {
    assert.ok(finished, "needs the run of the test before");
    await program.stop();
    await start();
    await openSession(sessionId);
    const replayed = await until("the replayed timeline", async () => {
      const s = await shown();
      // The Markdown renderer loads on first use; until then the text shows as it came.
      return JSON.stringify([s.steps, s.assistant]) === JSON.stringify([finished.steps, finished.assistant]) ? s : null;
    }).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify([await shown(), finished])}`));
    assert.deepEqual(replayed.steps, finished.steps);
    assert.deepEqual(replayed.users, finished.users);
    assert.deepEqual(replayed.assistant, finished.assistant);
    assert.equal(replayed.working, 0);
  });
});
