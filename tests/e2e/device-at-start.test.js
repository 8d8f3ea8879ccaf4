// A session on this computer, watched from the page's first answers after the program starts
// again on the same data and after the page loads again: until this computer's helper names its
// device, the place line under the composer and the inspector's computer wait (the getting-ready
// text); they never call the session's computer offline nor name it as another computer, and
// they end on this computer, ready.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeOk } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, reloadInto, reloadPage, startMain, startSignedIn, waitFor } from "./screens.js";

const FOLDER = "Lantern Shot";
// The program registers this computer under this name: a text naming it is the page taking the
// session's device for another computer.
const DEVICE = "E2E";
const READY = { place: "", title: "This computer", state: "Ready" };
// What the place line and the inspector may show on the way to READY.
const WAITING = { place: "Getting your apps ready…", state: "Getting your apps ready" };

let services;
let program;
let sessionId;

before(async () => {
  services = await startServices("device-at-start");
  program = await startSignedIn(services);
  const ok = (cmd, args) => invokeOk(program.driver, cmd, args);
  const folder = await ok("workspace_create", { name: FOLDER });
  READY.place = `On this computer, in ${folder.name}`;
  const deviceId = (await ok("executor_start", { deviceName: DEVICE })).device_id;
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
  sessionId = (await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern", device_id: deviceId, workspace_id: folder.id } })).id;
  await reloadInto(program.driver, sessionId);
  await waitFor(program.driver, byTestId("session-view"), "the session view");
  await waitFor(program.driver, byTestId("inspector-computer-state"), "the inspector's computer");
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

// Records every text the place line and the inspector's computer show from now on, as
// "place|title|state" lines, each once in the order first seen.
const watch = (driver) =>
  driver.executeScript(`
    const seen = (window.__placeTexts = []);
    const text = (id) => document.querySelector('[data-testid=' + id + ']')?.textContent.replace(/[\\u2066-\\u2069]/g, '') ?? '';
    const note = () => {
      const line = [text('composer-place'), text('inspector-computer-title'), text('inspector-computer-state')].join('|');
      if (seen[seen.length - 1] !== line) seen.push(line);
    };
    note();
    new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });`);

// Waits for READY, then holds every recorded line to the place line's and inspector's ways there.
async function endsReadyWithoutOffline(driver, what) {
  const ready = [READY.place, READY.title, READY.state].join("|");
  let seen = [];
  const lines = await until(`${what}: this computer, ready`, async () => {
    seen = await driver.executeScript("return window.__placeTexts");
    return seen.at(-1) === ready ? seen : null;
  }).catch((e) => {
    e.message += ` (seen: ${JSON.stringify(seen)})`;
    throw e;
  });
  for (const line of lines) {
    const [place, title, state] = line.split("|");
    const named = `${what}, ${JSON.stringify(lines)}`;
    assert.ok(["", WAITING.place, "On this computer", READY.place].includes(place), `the place line: ${named}`);
    assert.ok(["", READY.title].includes(title), `the inspector's title: ${named}`);
    assert.ok(["", WAITING.state, READY.state].includes(state), `the inspector's state: ${named}`);
  }
  // Seen once the page showed the session, not only before it did.
  assert.ok(lines.some((l) => l.startsWith(WAITING.place) || l.startsWith(READY.place)), JSON.stringify(lines));
}

test("the program started again on the same data: the session's computer waits for this computer, never offline", async () => {
  const home = program.home;
  await program.stop();
  program = null;
  program = await startMain(services, { home });
  await watch(program.driver);
  await endsReadyWithoutOffline(program.driver, "after the start");
  // The sign-in came back from the keyring and the session opened by itself: it is the same one.
  assert.equal(
    await program.driver.executeScript("return document.querySelector('[data-testid=session-view]') !== null"),
    true,
  );
});

test("the page loaded again: the session's computer waits for this computer, never offline", async () => {
  await reloadPage(program.driver);
  await watch(program.driver);
  await endsReadyWithoutOffline(program.driver, "after the reload");
});
