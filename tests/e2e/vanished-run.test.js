// A session that goes away while its run goes on (the service restarted mid-run) is no run of the
// artist's any more: once the service refuses this version, the required-update dialog opens as
// it does with no run, rather than a banner that waits for a run that will never end.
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

test("a running session gone with a restarted service, then a refusal as too old: the dialog, not the waiting banner", async () => {
  const gone = await createSession(driver, "Lantern");
  const run = await service("POST", `/_standin/sessions/${gone.id}/runs`, { scenario: "deltas", deltas: 100000, perSecond: 20 });
  assert.ok(run.id, JSON.stringify(run));
  await reloadPage(driver);
  await openSession(driver, gone.id);
  await waitFor(driver, By.css("[data-testid=run-status][data-state=working]"), "the run going on");

  await services.standin.restart();

  // Another session, made in the dialog: the service's list no longer has the first one.
  await (await waitFor(driver, byTestId("new-session"), "the new-session item")).click();
  await waitFor(driver, byTestId("new-session-dialog"), "the new-session dialog");
  await fill(driver, "session-title", "Kiln");
  await (await driver.findElement(byTestId("create-session"))).click();
  await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))), 90000);
  const composer = await waitFor(driver, byTestId("composer-input"), "the new session's composer");

  assert.equal((await service("POST", "/_standin/switches", { updateRequired: true })), null);
  await composer.sendKeys("light the kiln");
  await (await driver.findElement(byTestId("send"))).click();
  const dialog = await waitFor(driver, By.css("[data-testid=required-update][data-reason=minimum_version]"), "the required-update dialog");
  assert.match(await dialog.getText(), /This version of Korimel is no longer supported\./);
  assert.equal(await present(driver, byTestId("required-update-quit")), true);
  assert.equal(await present(driver, byTestId("update-waiting")), false, "no banner waiting for a run");
});
