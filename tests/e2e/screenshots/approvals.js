// Pictures of the questions a run asks inside the timeline: a scene change waiting for approval
// with its script, the same change waiting on another computer, the asset-library question, and
// the ready-made assets brought in, light and dark, English, French and Arabic; last, a change
// answered while the service is away, after a scroll away and back, light and dark, English and
// Arabic. Run by scripts/screenshots.sh.
import path from "node:path";
import { invokeOk, root } from "../harness.js";
import { end } from "../processes.js";
import { ARTIST, startService, startServices, until } from "../services.js";
import { byTestId, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("approvals-shots");
let program;

const service = (method, route, body) => services.standin.request(method, route, body);
const VARIANTS = [["en", "light"], ["en", "dark"], ["fr", "light"], ["fr", "dark"], ["ar", "light"], ["ar", "dark"]];

try {
  program = await startSignedIn(services);
  const { driver } = program;
  const ok = (cmd, args) => invokeOk(driver, cmd, args);
  const { shoot } = camera(driver, out);
  // NOTE: The window's first picture can come out black before its first frame is shown.
  await driver.takeScreenshot();

  const folder = await ok("workspace_create", { name: "Harbour at dusk" });
  const { device_id: deviceId } = await ok("executor_start", { deviceName: "Studio" });
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
  await service("POST", "/_standin/timing", { speed: 4, approvalSeconds: 300 });

  // A run of the scenario in a new session of the folder (or of `device` without a folder here),
  // opened as the sidebar opens it.
  // `earlier` runs of history come before it.
  async function runIn(title, scenario, message, device = null, earlier = 0) {
    const where = device ? { device_id: device, workspace_id: null } : { device_id: deviceId, workspace_id: folder.id };
    const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title, ...where } });
    if (earlier > 0)
      await service("POST", `/_standin/sessions/${session.id}/history`, { runs: earlier, answer: "The lantern on the table is lit." });
    await service("POST", `/_standin/sessions/${session.id}/runs`, { scenario, message });
    await driver.executeScript(
      "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
      session.id,
    );
    await waitFor(driver, byTestId("timeline"));
  }

  // The same moment in every language and theme; the open session stays across the reloads.
  async function shootAll(name, ready) {
    for (const [language, theme] of VARIANTS) {
      await reloadWith(driver, { theme, language });
      await ready();
      await shoot(`${name}-${language}-${theme}`);
    }
  }

  await runIn("Lantern on the pier", "default", "Add a lantern to the table by the window");
  await waitFor(driver, byTestId("approval-card"), "the approval card");
  await shootAll("approval-card", () => waitFor(driver, byTestId("approval-card")));
  const [pending] = (await ok("executor_status")).pending_approvals;
  await ok("executor_resolve_approval", { requestId: pending.request_id, approved: true, forSession: false });
  await until("the approved run's end", () => driver.executeScript("return !document.querySelector('[data-testid=run-status],[data-testid=working],[data-streaming]')"));

  await runIn("Props for the dock", "assets", "Put a weathered barrel by the door");
  await waitFor(driver, byTestId("asset-question"), "the asset question");
  await shootAll("asset-question", () => waitFor(driver, byTestId("asset-question-search")));
  await driver.executeScript("arguments[0].click()", await waitFor(driver, byTestId("asset-question-search")));
  await waitFor(driver, byTestId("library-status"), "the asset brought in");
  await until("the run's end", () => driver.executeScript("return !document.querySelector('[data-testid=working],[data-streaming]')"));
  await shootAll("asset-library", async () => {
    const toggle = await waitFor(driver, byTestId("library-others-toggle"));
    await driver.executeScript("arguments[0].click(); arguments[0].closest('[data-testid=library-card]').scrollIntoView({ block: 'center' })", toggle);
    await waitFor(driver, byTestId("library-others"));
  });

  // The session works on another computer: this one holds nothing to answer.
  const signIn = await service("POST", "/auth/login", { email: ARTIST.email, password: ARTIST.password });
  const other = await (await fetch(`${services.standin.url}/v1/devices`, {
    method: "POST",
    headers: { authorization: `Bearer ${signIn.accessToken}`, "content-type": "application/json" },
    body: JSON.stringify({ name: "Render node" }),
  })).json();
  await runIn("Lantern on the render node", "default", "Add a lantern to the table by the window", other.id);
  await waitFor(driver, byTestId("approval-elsewhere"), "the box for the other computer");
  await shootAll("approval-elsewhere", () => waitFor(driver, byTestId("approval-elsewhere")));

  // Answered while the service is away: the change is made here and the card says so until the
  // run moves on, also once scrolled away (its row leaves the page) and back. The answer lives in
  // the page, so each picture takes a run of its own, and the service comes back for the next one.
  const port = Number(new URL(services.standin.url).port);
  for (const [language, theme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
    await reloadWith(driver, { theme, language });
    await runIn(`Lantern while away (${language}, ${theme})`, "default", "Add a lantern to the table by the window", null, 20);
    const card = await waitFor(driver, byTestId("approval-card"), "the approval card");
    await end(services.standin.service);
    await driver.executeScript("arguments[0].querySelector('[data-testid=approval-approve]').click()", card);
    await waitFor(driver, byTestId("approval-answered"), "the answered card");
    await until("the executor reconnecting", async () => (await ok("executor_status")).state !== "connected");
    const scrollTo = (where) =>
      driver.executeScript(`const el = document.querySelector('[data-testid=timeline]');
        el.scrollTop = arguments[0] === 'top' ? 0 : el.scrollHeight;
        return !!document.querySelector('[data-testid=approval-answered]');`, where);
    await until("the answered card out of the page", async () => !(await scrollTo("top")));
    await until("the answered card drawn again", () => scrollTo("end"));
    await driver.executeScript("document.querySelector('[data-testid=approval-answered]').scrollIntoView({ block: 'center' })");
    await shoot(`approval-answered-${language}-${theme}`);
    services.standin = await startService(services.home, port);
    await until("the executor back", async () => (await ok("executor_status")).state === "connected");
  }
} finally {
  await program?.stop();
  await services.stop();
}
