// A newcomer's first scene change, taken the way the README tells it and through the window only:
// signed in with the ready-made account, a new session on this computer, a message; the run's
// step waits in an approval card naming this computer, the stand-in lists the change as handed to
// it, and Approve lets the run finish the step.
import assert from "node:assert/strict";
import { By, Key } from "selenium-webdriver";
import { after, before, test } from "node:test";
import { byTestId, fill, present, startSignedIn, waitFor } from "./screens.js";
import { startServices, until } from "./services.js";

let services;
let program;
let driver;

before(async () => {
  services = await startServices("first-approval");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

test("a message in a new session on this computer asks for its scene change in a card", async () => {
  const service = (method, route) => services.standin.request(method, route);
  await (await waitFor(driver, byTestId("new-session"), "the New session button")).click();
  await waitFor(driver, byTestId("new-session-dialog"));
  await fill(driver, "session-title", "Lantern");
  await (await driver.findElement(byTestId("create-session"))).click();
  await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
  const field = await waitFor(driver, byTestId("composer-input"), "the message field");
  await field.sendKeys("Add a lantern to the table", Key.ENTER);

  const card = await until("the approval card", async () => (await driver.findElements(By.css("[data-testid=tool-row] [data-testid=approval-card]")))[0])
    .catch(async (e) => {
      const changes = await service("GET", "/_standin/executor-requests");
      throw new Error(`${e.message}: scene changes ${JSON.stringify(changes)}`);
    });
  const step = await card.findElement(By.xpath("ancestor::*[@data-testid='tool-row']")).getAttribute("data-step");
  const stepText = () => driver.executeScript("return document.querySelector(`[data-testid=tool-row][data-step='${arguments[0]}']`)?.innerText ?? ''", step);
  const { name } = (await service("GET", "/_standin/devices"))[0];
  assert.ok((await stepText()).includes(`Waiting for your approval on ${name}`), await stepText());
  assert.match(await card.getText(), /Allow this change in Blender\?/);
  const [change] = (await service("GET", "/_standin/executor-requests")).filter((c) => c.requestId === step);
  assert.equal(change?.state, "delivered", JSON.stringify(change));

  const approve = await card.findElement(byTestId("approval-approve"));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", approve);
  await until("Approve enabled", () => approve.isEnabled());
  await approve.click();
  const status = () => driver.executeScript("return document.querySelector(`[data-testid=tool-row][data-step='${arguments[0]}']`)?.dataset.status", step);
  await until("the step to succeed", async () => (await status()) === "succeeded");
  const done = (await service("GET", "/_standin/executor-requests")).find((c) => c.requestId === step);
  assert.deepEqual(done.outcome, { approved: true, forSession: false, asked: true });
});
