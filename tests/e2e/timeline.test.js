// A session's runs in the real program against the stand-in service and executor: the default
// scenario streams into the timeline while the executor waits for the artist's approval, a
// stream broken off mid-run resumes from its cursor without applying anything twice, and a
// program started afresh replays the finished run from the session's history.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { invokeOk } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, reloadInto, startSignedIn, waitFor } from "./screens.js";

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
  await reloadInto(driver, id);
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
      parsing: q('[data-testid=assistant-item] [data-testid=md-pending]').length,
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
    await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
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

    const approval = await until("the scene change waiting for approval", async () => (await ok("executor_status")).pending_approvals[0]);
    await until("the step shown waiting", async () => (await shown()).steps.some((s) => s.endsWith(":awaiting_approval")));
    // The header says the run works once its stream is followed again after the break.
    await until("the header's Working", async () => (await shown()).runStatus === "working");
    await ok("executor_resolve_approval", { requestId: approval.request_id, approved: true, forSession: false });

    finished = await until("the run finished", async () => {
      const s = await shown();
      // An answer's last block may still be parsed once the run ended: its text is whole after.
      return s.runStatus === null && s.working === 0 && s.streaming === 0 && s.parsing === 0 && s.assistant.length > 0 && s.steps.every((x) => !/:(running|queued|awaiting_approval)$/.test(x)) ? s : null;
    });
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

  // One run whose answer comes in 20,000 events, text with a step every forty words: the page
  // draws only what is near the view, so every entry must still be reached by scrolling, at its
  // place, with its own text, from the top to the end and back.
  test("a 20,000-event history scrolls from the top to the end and back, every entry drawn in its place", async () => {
    const created = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Long history", device_id: null, workspace_id: null } });
    await service("POST", `/_standin/sessions/${created.id}/history`, { runs: 1, events: 20000 });
    await openSession(created.id);
    await until("the history's end drawn", () => driver.executeScript("return document.querySelector('[data-testid=timeline] [data-entry]') !== null"));
    // The walk runs in the page on its own and leaves its findings there; the test polls for them.
    // Each step puts the last drawn entry (the first, going up) at the view's edge, so the
    // entries drawn at one step meet those of the next; a drawn entry may take a few frames to
    // be measured, and only what stays wrong counts.
    await driver.executeScript(`
      const done = (result) => { window.__walk = result; };
      const el = document.querySelector('[data-testid=timeline]');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const rows = () => [...el.querySelectorAll('[data-entry]')].map((row) => {
        const box = row.getBoundingClientRect();
        const steps = [...row.querySelectorAll('[data-testid=tool-row]')].map((step) => step.dataset.step);
        return { id: row.dataset.entry, top: box.top, bottom: box.bottom, text: row.textContent + ' ' + steps.join(' ') };
      });
      // Entries the list keeps drawn wherever the view is (plans, outcomes, notices) stand in the
      // page beside the ones in view, so the first entry at the top is asked for by its index.
      const wrong = (now) => [
        ...now.flatMap((r, i) => [
          ...(r.bottom - r.top <= 0 || r.text.trim() === '' ? ['empty ' + r.id] : []),
          ...(i > 0 && r.top < now[i - 1].bottom - 0.5 ? [r.id + ' overlaps ' + now[i - 1].id] : []),
        ]),
        ...(el.scrollTop === 0 && !el.querySelector('[data-entry][data-index="0"]') ? ['the first entry not drawn at the top'] : []),
      ];
      const seen = new Map();
      const order = [];
      const faults = [];
      let steps = 0;
      async function look(where) {
        steps++;
        let now, bad;
        for (let i = 0; i < 30; i++) {
          await frame();
          now = rows();
          bad = wrong(now);
          if (bad.length === 0) break;
        }
        faults.push(...bad.map((f) => where + ': ' + f));
        for (const r of now) {
          if (!seen.has(r.id)) order.push(r.id);
          seen.set(r.id, r.text);
        }
        return now;
      }
      const offsetOf = (y) => el.scrollTop + y - el.getBoundingClientRect().top;
      (async () => {
        const t0 = performance.now();
        const atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
        // Leave the end for the top, and stay there: a measurement still pending from the opening
        // may take the list back to the end it was following.
        for (let still = 0, tries = 0; still < 5 && tries < 300; tries++) {
          if (el.scrollTop !== 0) { el.scrollTop = 0; still = 0; } else still++;
          await frame();
        }
        let now = await look('top');
        while (el.scrollTop + el.clientHeight < el.scrollHeight - 1 && steps < 2000) {
          el.scrollTop = Math.max(el.scrollTop + 1, Math.floor(offsetOf(now[now.length - 1].top)) - 1);
          now = await look('down at ' + el.scrollTop);
        }
        const down = seen.size;
        // Back up in longer strides: every entry was reached on the way down.
        while (el.scrollTop > 0 && steps < 4000) {
          el.scrollTop -= 3 * el.clientHeight;
          now = await look('up at ' + el.scrollTop);
        }
        done({ atEnd, down, total: seen.size, order, texts: order.map((id) => seen.get(id)), faults: faults.slice(0, 10), firstAgain: now[0]?.id, steps, drawnMax: el.querySelectorAll('[data-entry]').length, ms: Math.round(performance.now() - t0), height: el.scrollHeight });
      })().catch((e) => done({ error: String(e) }));`);
    const walk = await until("the walk from the top to the end and back", () => driver.executeScript("return window.__walk ?? null"));
    assert.equal(walk.error, undefined, walk.error);
    console.log(`walked ${walk.total} entries, ${walk.height} px, in ${walk.steps} steps and ${walk.ms} ms`);
    assert.ok(walk.atEnd, "the session opened at its end");
    assert.deepEqual(walk.faults, []);
    assert.equal(walk.total, walk.down, "an entry only reached on the way back up");
    assert.equal(walk.firstAgain, walk.order[0]);
    // The answer's words and the steps, read in the order they were drawn, have no gap (every
    // fortieth word is a step instead).
    const words = walk.texts.join(" ").match(/word\d+/g).map((w) => Number(w.slice(4)));
    assert.equal(words[0], 1);
    const gaps = words.slice(1).filter((n, i) => n !== words[i] + 1 && !(n === words[i] + 2 && (n - 1) % 40 === 0));
    assert.deepEqual(gaps, []);
    const steps = walk.texts.join(" ").match(/req_h\d+_/g)?.map((s) => Number(s.slice(5, -1))) ?? [];
    assert.ok(steps.length > 400, `steps: ${steps.length}`);
    assert.deepEqual(steps, steps.map((_, i) => i + 1));
    assert.ok(walk.drawnMax < 100, `drawn at once: ${walk.drawnMax}`);
  });
});
