// A session that goes away while its run goes on (the service restarted mid-run) is no run of the
// artist's any more: once the service refuses this version, the required-update dialog opens as
// it does with no run, rather than a banner that waits for a run that will never end. So is a run
// whose stream the service refuses as too old: this version can never see it end.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { startServices, until } from "./services.js";
import { byTestId, createSession, fill, openSession, present, reloadPage, startSignedIn, waitFor } from "./screens.js";

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);

before(async () => {
  services = await startServices("vanished-run");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await service("POST", "/_standin/switches", { reset: true }).catch(() => {});
  await program?.stop();
  await services?.stop();
});

// A session whose run streams, open in the window; the service then restarts.
async function restartDuringRun(title) {
  const session = await createSession(driver, title);
  const run = await service("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "deltas", deltas: 100000, perSecond: 20 });
  assert.ok(run.id, JSON.stringify(run));
  await reloadPage(driver);
  await openSession(driver, session.id);
  await waitFor(driver, By.css("[data-testid=run-status][data-state=working]"), "the run going on");
  await services.standin.restart();
  return session;
}

async function assertRequiredUpdateDialog() {
  const dialog = await waitFor(driver, By.css("[data-testid=required-update][data-reason=minimum_version]"), "the required-update dialog");
  assert.match(await dialog.getText(), /This version of Korimel is no longer supported\./);
  assert.equal(await present(driver, byTestId("required-update-quit")), true);
  assert.equal(await present(driver, byTestId("update-waiting")), false, "no banner waiting for a run");
}

test("a running session gone with a restarted service, then a refusal as too old: the dialog, not the waiting banner", async () => {
  await restartDuringRun("Lantern");

  // Another session, made in the dialog: the service's list no longer has the first one.
  await (await waitFor(driver, byTestId("new-session"), "the new-session item")).click();
  await waitFor(driver, byTestId("new-session-dialog"), "the new-session dialog");
  await fill(driver, "session-title", "Kiln");
  await (await driver.findElement(byTestId("create-session"))).click();
  await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
  const composer = await waitFor(driver, byTestId("composer-input"), "the new session's composer");

  assert.equal((await service("POST", "/_standin/switches", { updateRequired: true })), null);
  await composer.sendKeys("light the kiln");
  await (await driver.findElement(byTestId("send"))).click();
  await assertRequiredUpdateDialog();
});

test("a service that restarted mid-run and refuses this version at once: the dialog, not the waiting banner", async () => {
  // The page starts over, its forced update forgotten.
  await service("POST", "/_standin/switches", { reset: true });
  await reloadPage(driver);
  await restartDuringRun("Ember");
  // Refused before the run's stream is asked again: every try to follow the run is refused too.
  assert.equal((await service("POST", "/_standin/switches", { updateRequired: true })), null);
  // The window coming back asks the service for the billing summary afresh, and is refused (the
  // new-session dialog asked only when its list of computers was stale).
  await driver.executeScript("window.dispatchEvent(new Event('focus'))");
  await assertRequiredUpdateDialog();
});
