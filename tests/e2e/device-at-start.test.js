// A session on this computer, watched from the page's first answers after the program starts
// again on the same data and after the page loads again: the place line under the composer goes
// by the session's folder here, so it shows this computer's state (the getting-ready text) and
// never calls the session's computer offline; the inspector reads the session's device from the
// device list until this computer's helper names its device. Both end on this computer, ready.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeOk } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, placeTexts, reloadInto, reloadPage, startMain, startSignedIn, waitFor, watchPlaceTexts } from "./screens.js";

const FOLDER = "Lantern Shot";
const DEVICE = "E2E";
const READY = { place: "", title: "This computer", state: "Ready" };
// What the place line and the inspector may show on the way to READY.
const WAITING = { place: "Getting your apps ready…", state: "Getting your apps ready" };

let services;
let program;
let sessionId;
// This computer's name in the device list (the name it was first registered under): the place
// line never names it.
let listedName;

before(async () => {
  services = await startServices("device-at-start");
  program = await startSignedIn(services);
  const ok = (cmd, args) => invokeOk(program.driver, cmd, args);
  const folder = await ok("workspace_create", { name: FOLDER });
  READY.place = `On this computer, in ${folder.name}`;
  const deviceId = (await ok("executor_start", { deviceName: DEVICE })).device_id;
  listedName = (await services.standin.request("GET", "/_standin/devices")).find((d) => d.id === deviceId).name;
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

// Waits for READY, then holds every recorded line to the place line's and inspector's ways there.
async function endsReadyWithoutOffline(driver, what) {
  const ready = [READY.place, READY.title, READY.state].join("|");
  let seen = [];
  const lines = await until(`${what}: this computer, ready`, async () => {
    seen = await placeTexts(driver);
    return seen.at(-1) === ready ? seen : null;
  }).catch((e) => {
    e.message += ` (seen: ${JSON.stringify(seen)})`;
    throw e;
  });
  for (const line of lines) {
    const [place, title, state] = line.split("|");
    const named = `${what}, ${JSON.stringify(lines)}`;
    assert.ok(["", WAITING.place, "On this computer", READY.place].includes(place), `the place line: ${named}`);
    // Before the executor names this computer's device, the device as the list has it.
    const states = { "": [""], [READY.title]: ["", WAITING.state, READY.state], [listedName]: ["", "Online", "Offline"] };
    assert.ok(states[title]?.includes(state), `the inspector: ${named}`);
  }
  // Seen once the page showed the session, not only before it did.
  assert.ok(lines.some((l) => l.startsWith(WAITING.place) || l.startsWith(READY.place)), JSON.stringify(lines));
}

test("the program started again on the same data: the place line waits for this computer, never offline", async () => {
  const home = program.home;
  await program.stop();
  program = null;
  program = await startMain(services, { home });
  await watchPlaceTexts(program.driver);
  await endsReadyWithoutOffline(program.driver, "after the start");
  // The sign-in came back from the keyring and the session opened by itself: it is the same one.
  assert.equal(
    await program.driver.executeScript("return document.querySelector('[data-testid=session-view]') !== null"),
    true,
  );
});

test("the page loaded again: the place line waits for this computer, never offline", async () => {
  await reloadPage(program.driver);
  await watchPlaceTexts(program.driver);
  await endsReadyWithoutOffline(program.driver, "after the reload");
});
