// A scene change waiting in its card while the program is ended without a word (SIGKILL) and
// started again on the same data: the new program's executor is handed the change again, and
// the card counts down to the same expiry as before, not a whole new window from the new start.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeOk, programsBelow } from "./harness.js";
import { ended } from "./processes.js";
import { startServices, until } from "./services.js";
import { reloadInto, signedInFrame, startMain, startSignedIn, waitFor } from "./screens.js";

// How long a scene change waits for the artist; long enough for a restart on a loaded machine.
const WINDOW_SECONDS = 120;
// How long the card counts before the program is ended: the restarted card must show at least
// that much less than the whole window.
const COUNTED_SECONDS = 10;

let services;
let program;

before(async () => {
  services = await startServices("approval-restart");
  await services.standin.request("POST", "/_standin/timing", { speed: 4, approvalSeconds: WINDOW_SECONDS });
  program = await startSignedIn(services);
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

const ok = (cmd, args) => invokeOk(program.driver, cmd, args);

// The seconds the card of step `step` says are left, once it shows one that the executor holds
// (its buttons answer); null while it shows none.
async function secondsLeft(step) {
  const text = await program.driver.executeScript(
    `const card = document.querySelector("[data-testid=tool-row][data-step='" + arguments[0] + "'] [data-testid=approval-card]");
     const approve = card?.querySelector("[data-testid=approval-approve]");
     return card && approve && !approve.disabled ? card.innerText : null;`,
    step,
  );
  const shown = text?.replace(/[\u2066-\u2069]/g, "").match(/Expires in (\d+):(\d\d)/);
  return shown ? Number(shown[1]) * 60 + Number(shown[2]) : null;
}

// For a failure's message: the step's row as the page draws it, what the executor holds and the
// scene changes the service recorded.
async function shownAndHeld(step) {
  const row = await program.driver.executeScript(
    "return document.querySelector(\"[data-testid=tool-row][data-step='\" + arguments[0] + \"']\")?.innerText ?? null",
    step,
  );
  const { state, pending_approvals: pending } = await ok("executor_status");
  const changes = await services.standin.request("GET", "/_standin/executor-requests");
  return `row ${JSON.stringify(row)}; executor ${state} holding ${JSON.stringify(pending.map((p) => p.request_id))}; scene changes ${JSON.stringify(changes.map((c) => ({ id: c.requestId, state: c.state })))}`;
}

// The program's own process: the one started with the automation flag below this test.
function programPid() {
  const found = programsBelow();
  assert.equal(found.length, 1, `one program below this test: ${found}`);
  return found[0];
}

test("the card shown again after the program was killed and started again counts to the first expiry", async () => {
  const folder = await ok("workspace_create", { name: "Restart Shot" });
  const deviceId = (await ok("executor_start", { deviceName: "E2E" })).device_id;
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
  const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern", device_id: deviceId, workspace_id: folder.id } });
  const run = await services.standin.request("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "default", message: "Add a lantern to the table" });
  await reloadInto(program.driver, session.id);
  const change = await until("the run's scene change", async () =>
    (await services.standin.request("GET", "/_standin/executor-requests")).find((c) => c.runId === run.id));
  const step = change.requestId;

  const before = await until("the card", () => secondsLeft(step)).catch(async (e) => {
    throw new Error(`${e.message}: ${await shownAndHeld(step)}`);
  });
  // The service handed the change out before the card showed it: the change expires at most the
  // whole window after this.
  const firstSeenMs = Date.now();
  // Counted on the card's own clock, so that the time that passed is the card's to tell.
  const counted = await until(`the card counting ${COUNTED_SECONDS} s`, async () => {
    const left = await secondsLeft(step);
    return left !== null && left <= before - COUNTED_SECONDS ? left : null;
  });

  const pid = programPid();
  const { home } = program;
  const killedMs = Date.now();
  process.kill(pid, "SIGKILL");
  await until("the program's end", () => ended(pid));
  // The browser session went with the program; what is left of it (the WebDriver) is ended.
  await program.stop().catch(() => {});
  program = null;
  program = await startMain(services, { home });
  await signedInFrame(program.driver);
  await reloadInto(program.driver, session.id);
  const after = await until("the card after the restart", () => secondsLeft(step)).catch(async (e) => {
    throw new Error(`${e.message}: ${await shownAndHeld(step)}`);
  });

  // The change was handed out again after the kill, so at most this much of its window was left
  // then; a second more for a countdown drawn from the clock's reading just before the new
  // expiry arrived.
  const leftAtMost = Math.ceil((firstSeenMs + WINDOW_SECONDS * 1000 - killedMs) / 1000) + 1;
  assert.ok(after > 0, `the card expired after the restart (before: ${before} s, then ${counted} s)`);
  assert.ok(
    after <= leftAtMost,
    `the card shows ${after} s left after the restart, more than the ${leftAtMost} s left of the change's window ` +
      `(it showed ${before} s, then ${counted} s before the kill)`,
  );
  assert.equal((await services.standin.request("GET", `/_standin/executor-requests/${step}`)).state, "delivered");
});
