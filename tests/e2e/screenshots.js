// Pictures of the main screens as the artist sees them in the real program: the sign-in screen
// with its title bar and the signed-in frame with its settings dialog, the sessions sidebar
// (empty, with sessions and a running one, the account menu, the new-session dialog, the delete
// dialog), the pane without a session, a session's timeline and an outage of the service, light
// and dark, English and Arabic. Run by scripts/screenshots.sh.
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { invoke, invokeOk, root } from "./harness.js";
import { By, Key } from "selenium-webdriver";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, openSettings, reloadInto, reloadWith, signedInFrame, signIn, startMain, waitFor } from "./screens.js";
import { camera, choose as chooseIn } from "./shots.js";

// What the stand-in executor in the build's resources does at its next starts.
const executorDir = path.join(root, "build/share/korimel/executor");

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("screenshots");
const { standin } = services;
const program = await startMain(services);
const { driver } = program;

const ok = (cmd, args) => invokeOk(driver, cmd, args);
const { shoot, shootTitleBar } = camera(driver, out);
const choose = (locator, value) => chooseIn(driver, locator, value);

// A few sessions for the artist, one of them working for the whole time, and a project folder
// the executor connects to.
async function prepareSessions() {
  await ok("workspace_create", { name: "Lantern scene" });
  const titles = ["Forest clearing at dusk", "Lantern with warm glow", "Smoke study", "Product turntable, studio light"];
  const ids = [];
  for (const title of titles) {
    const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title, device_id: null, workspace_id: null } });
    ids.push(session.id);
  }
  await fetch(`${standin.url}/_standin/sessions/${ids[1]}/runs`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ scenario: "deltas", deltas: 100000, perSecond: 20 }),
  });
  return ids;
}

async function service(route, body) {
  const response = await fetch(`${standin.url}${route}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  return response.json();
}

// A finished run of a scenario in a new session, opened as the sidebar opens it.
async function finishedRun(title, scenario, message, shown) {
  const created = await driver.executeAsyncScript(
    "const [title, done] = arguments; window.__KORIMEL_IPC__.invoke('api_request', { method: 'POST', path: '/v1/sessions', body: { title, device_id: null, workspace_id: null } }).then(done, done);",
    title);
  await service("/_standin/timing", { speed: 0 });
  await service(`/_standin/sessions/${created.id}/runs`, { scenario, message });
  await reloadInto(driver, created.id);
  await waitFor(driver, byTestId("timeline"));
  await until("the run's end", () => driver.executeScript(`return !document.querySelector('[data-testid=working],[data-streaming]') && !!document.querySelector('${shown}')`));
}

// A long Markdown answer (a table, code, file links), and a run whose step failed with its details open.
async function shootTimeline(name) {
  await finishedRun("Lantern on the table", "long", "Explain what is in the scene", "[data-testid=assistant-item] table");
  await shoot(name);
  await finishedRun("Broken rig", "failure", "Fix the broken rig", "[data-testid=failure-reason]");
  await driver.executeScript("document.querySelector('[data-status=failed] [data-testid=tool-row-button]')?.click()");
  await shoot(`${name.replace("timeline", "timeline-steps")}`);
  await driver.executeScript("localStorage.removeItem('korimel-last-session')");
}

try {
  let sessions = null;
  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await reloadWith(driver, { theme, language });
      await waitFor(driver, byTestId("sign-in"));
      await shoot(`sign-in-${language}-${theme}`);
      // Close at the window's outer corner, the left one in Arabic.
      if (language === "ar") await shootTitleBar(`title-bar-${language}-${theme}`);
      await signIn(driver, ARTIST.email, ARTIST.password);
      await signedInFrame(driver);
      if (!sessions) {
        await waitFor(driver, byTestId("sessions-empty"));
        await shoot(`sidebar-empty-${language}-${theme}`);
        sessions = await prepareSessions();
        await reloadWith(driver, { theme, language });
      }
      await waitFor(driver, byTestId("session-running"));
      await waitFor(driver, byTestId("no-session"));
      await shoot(`no-session-${language}-${theme}`);
      await driver.executeScript("arguments[0].click()", await waitFor(driver, By.css(`[data-session-id="${sessions[2]}"]`)));
      await shoot(`frame-${language}-${theme}`);
      await (await waitFor(driver, byTestId("account-row"))).click();
      await waitFor(driver, byTestId("account-menu-usage"));
      await shoot(`account-menu-${language}-${theme}`);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await until("the menu to close", async () => (await driver.findElements(byTestId("account-menu"))).length === 0);
      await (await waitFor(driver, byTestId("new-session"))).click();
      await waitFor(driver, byTestId("new-session-dialog"));
      await shoot(`new-session-${language}-${theme}`);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await until("the dialog to close", async () => (await driver.findElements(byTestId("new-session-dialog"))).length === 0);
      // Opening the session gives its composer the keyboard: Delete goes to the row itself.
      const row = await waitFor(driver, By.css(`[data-session-id="${sessions[3]}"]`));
      await row.click();
      await driver.executeScript("arguments[0].focus()", row);
      await driver.actions().sendKeys(Key.DELETE).perform();
      await waitFor(driver, byTestId("delete-dialog"));
      await shoot(`delete-session-${language}-${theme}`);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await until("the dialog to close", async () => (await driver.findElements(byTestId("delete-dialog"))).length === 0);
      await openSettings(driver, "appearance");
      await shoot(`settings-${language}-${theme}`);
      await shootTimeline(`timeline-${language}-${theme}`);
      await driver.executeScript("return window.__KORIMEL_IPC__.invoke('auth_logout', {})");
    }
  }
  // The computer row with a problem: the executor ended without a final status.
  for (const language of ["en", "ar"]) {
    await reloadWith(driver, { theme: language === "en" ? "light" : "dark", language });
    await signIn(driver, ARTIST.email, ARTIST.password);
    await (await waitFor(driver, byTestId("nav-apps"))).click();
    await waitFor(driver, By.css('[data-testid=computer-row][data-state=ready]'), "the automatic start");
    rmSync(path.join(executorDir, "run-count"), { force: true });
    writeFileSync(path.join(executorDir, "scenario.json"), JSON.stringify({ runs: [[{ exit: 2 }], [{ healthy: true }]] }));
    await invoke(driver, "executor_start", { deviceName: "Studio" });
    await waitFor(driver, byTestId("computer-issue"));
    await shoot(`computer-problem-${language}-${language === "en" ? "light" : "dark"}`);
    await driver.executeScript("return window.__KORIMEL_IPC__.invoke('auth_logout', {})");
  }
  // An outage: the stand-in service stops, and the sessions list and the open conversation stay
  // on screen under the offline banner. The page is not loaded again (it would lose them):
  // theme and language change in the settings dialog.
  await reloadWith(driver, { theme: "light", language: "en" });
  await signIn(driver, ARTIST.email, ARTIST.password);
  await fetch(`${standin.url}/_standin/sessions/${sessions[2]}/history`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ runs: 2 }),
  });
  await driver.executeScript("arguments[0].click()", await waitFor(driver, By.css(`[data-session-id="${sessions[2]}"]`)));
  await waitFor(driver, byTestId("user-item"), "the conversation");
  standin.service.kill();
  await until("the offline banner", async () => (await driver.findElements(byTestId("offline-banner"))).length > 0);
  for (const [language, theme] of [["en", "light"], ["en", "dark"], ["ar", "dark"], ["ar", "light"]]) {
    await openSettings(driver, "appearance");
    await (await waitFor(driver, byTestId(`theme-${theme}`))).click();
    await choose(byTestId("language-select"), language);
    await until("the language", async () => (await driver.executeScript("return document.documentElement.lang")) === language);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until("the dialog to close", async () => (await driver.findElements(byTestId("settings-dialog"))).length === 0);
    await shoot(`outage-${language}-${theme}`);
  }
} finally {
  rmSync(path.join(executorDir, "scenario.json"), { force: true });
  rmSync(path.join(executorDir, "run-count"), { force: true });
  await program.stop();
  await services.stop();
}
