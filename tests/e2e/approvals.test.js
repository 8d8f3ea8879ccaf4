// The questions a run asks the artist inside the timeline, answered on the real program against
// the stand-in service and executor: scene changes approved once, refused, and allowed for the
// session (which holds across an executor restart), and the asset-library question answered with
// a search that also sets the project folder to always search; a run stopped while its change
// waits, which leaves the next run's change to be asked as usual; and an answer given while the
// service is away, which its card still tells when scrolled away and back, and when its session
// is opened again after another.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { after, before, describe, test } from "node:test";
import { invokeOk } from "./harness.js";
import { end } from "./processes.js";
import { startServices, until } from "./services.js";
import { byTestId, openSession, reloadInto, startSignedIn, waitFor } from "./screens.js";

let services;
let program;
let driver;
let folder;
let deviceId;

const service = (method, route, body) => services.standin.request(method, route, body);
const ok = (cmd, args) => invokeOk(driver, cmd, args);
const plain = (text) => text.replace(/[\u2066-\u2069]/g, "");

const runsIn = new Map();

async function newSession(title) {
  const created = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title, device_id: deviceId, workspace_id: folder.id } });
  runsIn.set(created.id, 0);
  return created.id;
}

// Starts a run and opens its session as the sidebar does (the page then follows the run), and
// counts every approval card the page draws from then on.
async function startRun(sessionId, scenario) {
  const run = await service("POST", `/_standin/sessions/${sessionId}/runs`, { scenario, message: "Add a lantern to the table" });
  runsIn.set(sessionId, runsIn.get(sessionId) + 1);
  await reloadInto(driver, sessionId);
  await waitFor(driver, byTestId("session-view"), "the session view");
  await driver.executeScript(`
    window.__runs = arguments[0];
    window.__approvalCards = document.querySelectorAll('[data-testid=approval-card]').length;
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of change.addedNodes)
          if (node.nodeType === 1 && (node.matches('[data-testid=approval-card]') || node.querySelector('[data-testid=approval-card]'))) window.__approvalCards += 1;
    }).observe(document.body, { childList: true, subtree: true });`, runsIn.get(sessionId));
  return run.id;
}

// The run started last has ended: its message is shown, and nothing runs, streams or waits.
// The page's view of the last run: ended when every part says so. A run that does not end
// fails with what the page still shows of it.
const runState = () =>
  driver.executeScript(`
    const q = (s) => document.querySelectorAll(s);
    return {
      messages: Number(document.querySelector('[data-testid=timeline]')?.dataset.messages), runs: window.__runs,
      status: q('[data-testid=run-status]').length, working: q('[data-testid=working]').length,
      streaming: q('[data-testid=assistant-item][data-streaming]').length,
      steps: [...q('[data-testid=tool-row]')].map((e) => e.dataset.status),
    };`);
const runEnded = async (what) => {
  // The service first: before its run has ended, a page that has not yet heard of the run's
  // steps can look like one whose run is over.
  await until(`${what} (the service)`, async () => {
    const sessions = await service("GET", "/_standin/sessions");
    return sessions.every((session) => !session.running);
  }).catch(async (e) => {
    // Where the run waits: the executor's view of its approvals, the scene changes the service
    // recorded, and the page's.
    const { state, pending_approvals: pending } = await ok("executor_status");
    const changes = (await service("GET", "/_standin/executor-requests")).map((c) => ({ id: c.requestId, state: c.state, outcome: c.outcome }));
    const held = pending.map((p) => p.request_id);
    throw new Error(`${e.message}: executor ${state} holding ${JSON.stringify(held)}; scene changes ${JSON.stringify(changes)}; page ${JSON.stringify(await runState())}`);
  });
  return until(what, async () => {
    const s = await runState();
    return s.messages === s.runs && !s.status && !s.working && !s.streaming && s.steps.every((st) => !["running", "queued", "awaiting_approval"].includes(st));
  }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await runState())}`);
  });
};

// The scene change run `runId` asked of this computer, as the stand-in service recorded it, once
// it did: its request id is the id of the run's step on the page. Picked by the run, not by what
// the page shows: the earlier runs of the session are drawn again on a reload, and any of their
// rows can be in the page while the new run's is not yet.
async function changeOf(runId) {
  const changes = await until(`the scene change of run ${runId}`, async () => {
    const asked = (await service("GET", "/_standin/executor-requests")).filter((c) => c.runId === runId);
    return asked.length > 0 ? asked : null;
  });
  assert.equal(changes.length, 1, `run ${runId} asked for ${JSON.stringify(changes)}`);
  return changes[0];
}

const stepStatus = (id) => driver.executeScript("return document.querySelector(`[data-testid=tool-row][data-step='${arguments[0]}']`)?.dataset.status ?? null", id);

// The approval card of run `runId`'s scene change.
async function cardFor(runId) {
  const { requestId: step } = await changeOf(runId);
  const card = await waitFor(driver, By.css(`[data-testid=tool-row][data-step="${step}"] [data-testid=approval-card]`), `the approval card of ${step}`);
  return { card, step };
}

// Clicks a control of a card the way the artist reaches it: scrolled into view first, and once
// it takes a click (the card's buttons are off while the executor does not hold the approval, as
// for a moment while it reconnects, and a click on them does nothing).
async function press(card, id) {
  const control = await card.findElement(byTestId(id));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", control);
  await until(`${id} enabled`, () => control.isEnabled());
  await control.click();
}

before(async () => {
  services = await startServices("approvals");
  await service("POST", "/_standin/timing", { speed: 4, approvalSeconds: 90 });
  program = await startSignedIn(services);
  driver = program.driver;
  folder = await ok("workspace_create", { name: "Approvals Shot" });
  deviceId = (await ok("executor_start", { deviceName: "E2E" })).device_id;
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

// Clicks the control `id` that `find` gives, again while a click lands elsewhere. The timeline
// places its rows as they are measured and keeps to its end: under load a row can move between
// WebDriver taking its place and the click arriving there, and the click then lands beside it
// (on the timeline itself) and does nothing. Where each click landed is kept in `window.__clicks`.
async function clickLanding(id, find) {
  await until(`a click on ${id}`, async () => {
    await driver.executeScript(`
      window.__clicks = [];
      if (!window.__clickWatch) {
        window.__clickWatch = true;
        document.addEventListener('click', (e) => window.__clicks.push({ on: e.target.closest('[data-testid]')?.dataset.testid ?? e.target.tagName, x: e.clientX, y: e.clientY }), true);
      }`);
    await (await find()).click();
    const landed = await until(`the click on ${id} arriving`, async () => (await driver.executeScript("return window.__clicks"))[0] ?? null);
    if (landed.on !== id) console.log(`# the click on ${id} landed on ${JSON.stringify(landed)}; clicked again`);
    return landed.on === id;
  });
}

// What the page shows where a preview was asked for: where the last click landed, whether the
// inspector is shown and for which session, what its assets section draws instead, where the
// button is now and what is there, and whether the preview's script was fetched.
const previewState = () =>
  driver.executeScript(`
    const section = document.querySelector('[data-testid=inspector-assets]');
    const button = [...document.querySelectorAll('[data-testid=saved-preview]')].at(-1);
    const box = button?.getBoundingClientRect();
    const atCentre = box && document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return {
      clicks: window.__clicks ?? "page reloaded",
      inspector: document.querySelector('[data-testid=inspector]')?.dataset.session ?? null,
      inspectorTitle: !!document.querySelector('[data-testid=inspector-title]'),
      open: JSON.parse(localStorage.getItem('korimel-last-session') ?? 'null')?.state?.activeSessionId ?? null,
      assets: section ? { children: section.childElementCount, listed: section.querySelectorAll('[data-testid=inspector-asset]').length, text: section.textContent.slice(0, 200) } : null,
      button: box ? { x: box.x, y: box.y, w: box.width, h: box.height, atCentre: atCentre?.closest('[data-testid]')?.dataset.testid ?? atCentre?.tagName ?? null } : null,
      scripts: performance.getEntriesByType('resource').filter((r) => /FilePreview|ModelViewer/.test(r.name)).map((r) => ({ name: r.name.split('/').pop(), end: Math.round(r.responseEnd) })),
      now: Math.round(performance.now()),
    };`);

describe("approvals of scene changes", () => {
  let sessionId;

  // A default run whose scene change is answered on its card with `button`: the step as it
  // ended and the answer the executor reported to the service.
  async function answeredWith(button, inspect = async () => {}) {
    const runId = await startRun(sessionId, "default");
    const { card, step } = await cardFor(runId);
    await inspect(card);
    await press(card, button);
    await runEnded(`the end of the run answered with ${button}`);
    return { status: await stepStatus(step), outcome: (await changeOf(runId)).outcome };
  }

  test("the default scenario's scene change waits in a card with its script and countdown; approving it once makes the change", async () => {
    sessionId = await newSession("Lantern");
    const answered = await answeredWith("approval-approve", async (card) => {
      const text = plain(await card.getText());
      assert.match(text, /Allow this change in Blender\?/);
      assert.match(text, /Script that will run in blender \(registered on this computer, sha256 aaaaaaaaaaaa…\)/);
      assert.match(text, /import bpy/);
      // Ninety seconds at most, counting down from when the executor asked.
      assert.match(text, /Expires in (1:30|1:[0-2]\d|0:\d\d)/);
    });
    assert.deepEqual(answered, { status: "succeeded", outcome: { approved: true, forSession: false, asked: true } });
    // The answered card went with the focus its button had: the message field has it now.
    await until("the focus in the message field", () => driver.executeScript("return document.activeElement?.dataset?.testid === 'composer-input'"));
  });

  test("a refusal leaves the scene as it was and the run records it, ending with its reply alone", async () => {
    const answered = await answeredWith("approval-deny");
    assert.deepEqual(answered, { status: "denied", outcome: { approved: false, forSession: false, asked: true } });
    const shown = await driver.executeScript(`return {
      cards: document.querySelectorAll('[data-testid=approval-card]').length,
      outcomes: [...document.querySelectorAll('[data-testid=outcome]')].map((o) => o.textContent),
      reply: [...document.querySelectorAll('[data-testid=assistant-item]')].at(-1)?.textContent ?? '',
    };`);
    assert.deepEqual(shown.outcomes, [], "the artist chose: nothing blocked the request");
    assert.equal(shown.cards, 0);
    assert.match(shown.reply, /Understood, I left the scene as it was\./);
  });

  test("allowed for the session, later changes are not asked again, also after the executor restarts", async () => {
    const answered = await answeredWith("approval-session");
    assert.deepEqual(answered, { status: "succeeded", outcome: { approved: true, forSession: true, asked: true } });
    // Two approved runs made one lantern with two revisions; the last Saved line previews the second.
    const assets = () => driver.executeScript("return [...document.querySelectorAll('[data-testid=inspector-asset]')].map((a) => a.textContent)");
    await until("one asset of two revisions", async () => (await assets()).length === 1 && /2 revs$/.test((await assets())[0])).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await assets())}`);
    });
    const savedLine = async () => (await driver.findElements(byTestId("saved-line"))).at(-1);
    assert.match(await (await savedLine()).getText(), /lantern_v002\.blend/);
    await clickLanding("saved-preview", async () => (await savedLine()).findElement(byTestId("saved-preview")));
    const preview = await waitFor(driver, byTestId("file-preview"), "the preview").catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await previewState())}`);
    });
    await until("the latest revision shown", async () => (await preview.getAttribute("data-revision")) === "2");
    assert.match(await preview.getText(), /Revision 2 of 2/);
    await (await driver.findElement(byTestId("preview-close"))).click();

    for (const when of ["the next run", "the run after an executor restart"]) {
      if (when.includes("restart")) {
        await ok("executor_stop");
        await ok("executor_start", { deviceName: "E2E" });
        await until("the executor connected again", async () => (await ok("executor_status")).state === "connected");
      }
      const runId = await startRun(sessionId, "default");
      await runEnded(when);
      const change = await changeOf(runId);
      assert.deepEqual(change.outcome, { approved: true, forSession: false, asked: false }, `${when}: ${JSON.stringify(change)}`);
      assert.equal(await until(`${when}: its step on the page`, () => stepStatus(change.requestId)), "succeeded");
      assert.equal(await driver.executeScript("return window.__approvalCards"), 0, `${when}: an approval card was drawn`);
    }
  });
});

describe("a run stopped while its scene change waits", () => {
  test("leaves the next run in the folder its card, which can be approved; the stopped change is withdrawn", async () => {
    const sessionId = await newSession("Stopped lantern");
    const stoppedRun = await startRun(sessionId, "default");
    const stopped = await cardFor(stoppedRun);
    await driver.executeScript("document.querySelector('[data-testid=composer-input]').focus()");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    const confirm = await waitFor(driver, byTestId("stop-confirm"), "the stop confirmation");
    assert.equal(await confirm.getText(), "Stop request");
    await confirm.click();
    await runEnded("the stopped run's end");
    assert.equal(await stepStatus(stopped.step), "cancelled");

    const nextRun = await startRun(sessionId, "default");
    const next = await cardFor(nextRun);
    await press(next.card, "approval-approve");
    await runEnded("the next run's end");
    assert.equal(await stepStatus(next.step), "succeeded");
    assert.deepEqual((await changeOf(nextRun)).outcome, { approved: true, forSession: false, asked: true });
    // The stopped change is settled at the service and no longer held here.
    assert.equal((await changeOf(stoppedRun)).state, "withdrawn");
    assert.ok((await ok("executor_status")).pending_approvals.every((p) => p.request_id !== stopped.step));
  });
});

describe("asset-library questions", () => {
  test("answered with search, the folder is set to always search and the assets found are shown", async () => {
    const sessionId = await newSession("Barrel");
    const elsewhere = await newSession("Elsewhere");
    const runId = await startRun(sessionId, "assets");
    const card = await waitFor(driver, byTestId("asset-question"), "the asset question");
    assert.match(plain(await card.getText()), /Look for a ready-made model\?[\s\S]*\(Poly Haven, ambientCG, and Grab3D\) for “weathered wooden barrel”/);
    await press(card, "asset-question-always");
    await press(card, "asset-question-search");

    await until("the question answered", () => driver.executeScript("return document.querySelector('[data-testid=asset-question]')?.dataset.status === 'search'"));
    await until("the focus in the message field", () => driver.executeScript("return document.activeElement?.dataset?.testid === 'composer-input'"));
    const { received } = await service("GET", "/_standin/received");
    const answers = received.filter((r) => r.target === `/v1/runs/${runId}/assets-permission`);
    assert.equal(answers.length, 1, JSON.stringify(answers));
    assert.equal(JSON.parse(answers[0].body).decision, "search");
    const { workspaces } = await ok("workspace_list");
    assert.equal(workspaces.find((w) => w.id === folder.id).assets, "always");

    await runEnded("the assets run's end");
    const library = plain(await driver.executeScript("return arguments[0].textContent", await waitFor(driver, byTestId("library-card"))));
    assert.match(library, /Ready-made model for “weathered wooden barrel”/);
    assert.match(library, /In Blender/);
    assert.match(library, /Oak Barrel by Rico Cilliers/);
    assert.match(library, /Saved in assets\/barrel_oak/);
    assert.match(library, /Other matches \(2\)/);
    assert.equal(await driver.executeScript("return document.querySelectorAll('[data-testid=asset-question-always]').length"), 0);

    // The other matches, opened, stay open after another session was opened and this one again.
    await press(await waitFor(driver, byTestId("library-card")), "library-others-toggle");
    await waitFor(driver, byTestId("library-others"), "the other matches");
    await openSession(driver, elsewhere);
    await openSession(driver, sessionId);
    await waitFor(driver, byTestId("library-card"), "the library card again");
    assert.equal(await driver.executeScript("return document.querySelectorAll('[data-testid=library-candidate]').length"), 2);
  });
});

// Last: the service stays away from here on.
describe("an approval answered while the service is away", () => {
  test("carries out the change, and the card says it was answered rather than that it comes back, also when drawn again", async () => {
    const sessionId = await newSession("Away lantern");
    const elsewhere = await newSession("Away elsewhere");
    // Earlier runs above this one, so that its step can be scrolled out of the page.
    await service("POST", `/_standin/sessions/${sessionId}/history`, { runs: 30, answer: "The earlier lantern is lit." });
    const runId = await startRun(sessionId, "default");
    const { card, step } = await cardFor(runId);
    // The scene the change saves once approved: the folder's next version of the lantern.
    const [scene] = (await changeOf(runId)).request.saves;
    assert.match(scene, /^scenes\/lantern_v\d{3}\.blend$/);
    assert.ok(!existsSync(path.join(folder.path, scene)), scene);
    await end(services.standin.service);
    // This computer's executor holds the approval itself: it can still be answered.
    assert.equal((await ok("executor_status")).state, "connected");
    await press(card, "approval-approve");

    const row = `[data-testid=tool-row][data-step='${step}']`;
    const shown = () =>
      driver.executeScript(`const row = document.querySelector(arguments[0]);
        return { answered: row?.querySelector('[data-testid=approval-answered]')?.textContent ?? null,
                 reconnecting: !!row?.querySelector('[data-testid=approval-reconnecting]'),
                 cards: row?.querySelectorAll('[data-testid=approval-card]').length ?? -1 };`, row);
    await until("the change carried out", async () => {
      const { recent_requests: recent } = await ok("executor_status");
      return recent.some((r) => r.request_id === step && r.finished_at_ms !== null && r.error_code === null);
    });
    assert.ok(existsSync(path.join(folder.path, scene)), scene);
    // The executor then finds the service gone, and says it reconnects.
    await until("the executor reconnecting", async () => (await ok("executor_status")).state !== "connected");
    await until("the card answered", async () => (await shown()).answered !== null).catch(async (e) => {
      const row = await driver.executeScript(`const row = document.querySelector(arguments[0]);
        return row ? { status: row.dataset.status, text: row.textContent } : null;`, `[data-testid=tool-row][data-step='${step}']`);
      throw new Error(`${e.message}: the step's row ${JSON.stringify(row)}`);
    });
    assert.deepEqual(await shown(), { answered: "You approved this change.", reconnecting: false, cards: 0 });

    // The list draws only the entries near the view: scrolled to the top, the step's row leaves
    // the page; scrolled back, it is drawn again and still says what was answered.
    const scrollTo = (where) =>
      driver.executeScript(`const el = document.querySelector('[data-testid=timeline]');
        el.scrollTop = arguments[0] === 'top' ? 0 : el.scrollHeight;
        return !!document.querySelector(arguments[1]);`, where, row);
    await until("the step's row out of the page", async () => !(await scrollTo("top")));
    await until("the step's row drawn again", () => scrollTo("end"));
    assert.deepEqual(await shown(), { answered: "You approved this change.", reconnecting: false, cards: 0 });

    // Another session opened, then this one again: its list is made afresh, and the card still
    // says what was answered.
    await openSession(driver, elsewhere);
    await until("the other session open", () => driver.executeScript("return document.querySelector(arguments[0]) === null", row));
    await openSession(driver, sessionId);
    await until("the step's row drawn in the session opened again", () => scrollTo("end"));
    assert.deepEqual(await shown(), { answered: "You approved this change.", reconnecting: false, cards: 0 });
  });
});
