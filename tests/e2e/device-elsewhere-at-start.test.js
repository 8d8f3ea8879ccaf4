// A session on another computer of the account, offline, watched from the page's first answers
// after the program starts while this computer's own start is held where it registers this
// computer: the executor's status names no device yet. The place line and the inspector read the
// other computer by the device list from the first, never this computer's getting-ready text.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { invokeOk } from "./harness.js";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, placeTexts, reloadInto, startMain, startSignedIn, waitFor, watchPlaceTexts } from "./screens.js";

const OTHER = "Render box";
const PLACE = `${OTHER} is offline, so Korimel can't work in its apps right now.`;
const GETTING_READY = "Getting your apps ready";
const HELD = "POST /v1/devices";

let services;
let program;

// A call of the service's API as the account's artist, signed in afresh.
async function asArtist(route, body) {
  const post = async (to, payload, token) => {
    const r = await fetch(`${services.standin.url}${to}`, {
      method: "POST",
      headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(payload),
    });
    if (!r.ok) throw new Error(`${to}: ${r.status} ${await r.text()}`);
    return r.json();
  };
  const { accessToken: token } = await post("/auth/login", ARTIST);
  return post(route, body, token);
}

before(async () => {
  services = await startServices("device-elsewhere-at-start");
  // The first program signs in and makes this computer's project folder, so that the next start
  // starts the executor on its own; it may register this computer on the way.
  program = await startSignedIn(services);
  await invokeOk(program.driver, "workspace_create", { name: "Lantern Shot" });
  const { home } = program;
  await program.stop();
  program = null;
  // The service forgets this computer: the next start registers it again, a request held below.
  await services.standin.request("POST", "/_standin/devices/clear");
  const other = await asArtist("/v1/devices", { name: OTHER });
  const session = await asArtist("/v1/sessions", { title: "Lantern", device_id: other.id, workspace_id: null });
  await services.standin.request("POST", "/_standin/switches", { stall: [HELD] });
  await services.standin.request("POST", "/_standin/requests/reset");
  program = await startMain(services, { home });
  await reloadInto(program.driver, session.id);
  await waitFor(program.driver, byTestId("session-view"), "the session view");
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

test("a session on another computer, offline, reads as that computer while this computer's start is held", async () => {
  const { driver } = program;
  await watchPlaceTexts(driver);
  await until("this computer's start held where it registers this computer", async () =>
    ((await services.standin.request("GET", "/_standin/requests")).counts[HELD] ?? 0) > 0);

  const wanted = [PLACE, OTHER, "Offline"].join("|");
  let seen = [];
  await until("the other computer, offline, in the place line and the inspector", async () => {
    seen = await placeTexts(driver);
    assert.ok(!seen.some((line) => line.includes(GETTING_READY)), `this computer's text: ${JSON.stringify(seen)}`);
    return seen.at(-1) === wanted;
  }).catch((e) => {
    e.message += ` (seen: ${JSON.stringify(seen)})`;
    throw e;
  });
  // All of it read while the executor's status still named no device.
  const status = await invokeOk(driver, "executor_status");
  assert.equal(status.device_id ?? null, null, JSON.stringify(status));
});
