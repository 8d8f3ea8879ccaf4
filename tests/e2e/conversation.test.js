// What the conversation pane shows on the real program and the stand-in service: the streaming
// caret after the last word, "No session open" with its actions when the remembered session is
// gone, and an outage (this computer's helper connected) that keeps what was already on screen,
// in the artist's language.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { invokeOk } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, createSession as createSessionIn, openSession as openSessionIn, present, reloadPage as reloadPageIn, reloadWith, startSignedIn, waitFor } from "./screens.js";

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);

const ok = (cmd, args) => invokeOk(driver, cmd, args);

const createSession = (title) => createSessionIn(driver, title);
const openSession = (id) => openSessionIn(driver, id);

const reloadPage = () => reloadPageIn(driver);

before(async () => {
  services = await startServices("conversation");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

describe("the conversation pane", () => {
  test("the streaming caret follows the last word of the answer", async () => {
    const session = await createSession("Caret");
    const run = await service("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "deltas", deltas: 600, perSecond: 40 });
    await reloadPage();
    await openSession(session.id);
    const caret = await until("the caret inside the growing paragraph", () =>
      driver.executeScript(`
        const caret = document.querySelector('[data-testid=caret]');
        const text = caret?.previousSibling?.textContent ?? '';
        return caret && text.trim() !== '' ? { holder: caret.parentElement.tagName, next: caret.nextSibling === null } : null;`),
    );
    assert.deepEqual(caret, { holder: "P", next: true });
    // The run ends here, so that no later test's page is written to by it.
    await ok("api_request", { method: "POST", path: `/v1/runs/${run.id}/cancel`, body: {} });
    await until("the run's end", async () => (await driver.executeScript("return document.querySelector('[data-testid=caret]')")) === null);
  });

  test("a remembered session that is gone leaves no session open, with New session", async () => {
    const session = await createSession("Deleted elsewhere");
    await reloadPage();
    await openSession(session.id);
    await ok("api_request", { method: "DELETE", path: `/v1/sessions/${session.id}`, body: null });
    await reloadPage();
    await waitFor(driver, byTestId("no-session"), "the pane without a session");
    assert.equal(await present(driver, byTestId("timeline-error")), false);
    await (await waitFor(driver, byTestId("no-session-new"))).click();
    await waitFor(driver, byTestId("new-session-dialog"), "the new-session dialog");
    await driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
    await until("the dialog closed", async () => !(await present(driver, byTestId("new-session-dialog"))));
  });

  test("an outage keeps the list and the open conversation, and says the rest in French", async () => {
    const held = await createSession("Held");
    const other = await createSession("Not yet loaded");
    await service("POST", `/_standin/sessions/${held.id}/history`, { runs: 1 });
    await reloadWith(driver, { theme: "light", language: "fr" });
    await openSession(held.id);
    await waitFor(driver, byTestId("user-item"), "the held conversation");

    // This computer's helper is connected, as it is on an artist's desktop: while the service is
    // away it says again and again that it reconnects, which must not keep the page from noticing.
    await ok("workspace_create", { name: "Outage" });
    await ok("executor_start", { deviceName: "E2E" });
    await until("the helper connected", async () => (await ok("executor_status")).state === "connected");

    services.standin.service.kill();
    // The device list notices first (it polls every 30 s); its banner's "Try again" refetches
    // every query, and each fails.
    await until("the offline banner", async () => (await driver.findElements(byTestId("offline-banner"))).length > 0);
    await driver.executeScript("document.querySelector('[data-testid=offline-banner] button').click()");
    await until("the list's refetch to fail", () =>
      driver.executeScript("return document.querySelector('[data-testid=session-row]') !== null && document.querySelector('[data-testid=offline-banner]') !== null"));
    const shown = await driver.executeScript(`return {
      rows: document.querySelectorAll('[data-testid=session-row]').length,
      listFailed: !!document.querySelector('[data-testid=sessions-failed]'),
      users: document.querySelectorAll('[data-testid=user-item]').length,
      failed: !!document.querySelector('[data-testid=timeline-error]'),
    }`);
    assert.deepEqual(shown, { rows: 3, listFailed: false, users: 1, failed: false });

    // A conversation that was never loaded cannot be shown; its box speaks French.
    await driver.executeScript(`document.querySelector('[data-session-id="${other.id}"]').click()`);
    const box = await waitFor(driver, byTestId("timeline-error"), "the conversation that could not load");
    assert.match(await box.getText(), /Korimel ne parvient pas à joindre son service/);
  });
});
