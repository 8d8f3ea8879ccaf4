// Pictures of the timeline's entries in the real program: a sent message with its file, a visual
// inspection with the project picture it looked at, the step group that saved two revisions of
// one scene, and the usage-limit stop that offers Continue; light and dark,
// English and Arabic. Run by scripts/screenshots.sh.
import path from "node:path";
import { invokeOk, root } from "../harness.js";
import { png } from "../images.js";
import { startServices, until } from "../services.js";
import { byTestId, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera, connectedFolder } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
const services = await startServices("timeline-shots");
const program = await startSignedIn(services);
const { driver } = program;
const ok = (cmd, args) => invokeOk(driver, cmd, args);
const { shoot } = camera(driver, out);
const service = (method, route, body) => services.standin.request(method, route, body);
const settled = () =>
  driver.executeScript("return !!document.querySelector('[data-testid=send]') && !document.querySelector('[data-testid=working],[data-streaming]')");

async function openSession(id, theme, language) {
  await driver.executeScript("localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 }))", id);
  await reloadWith(driver, { theme, language });
  await waitFor(driver, byTestId("composer-input"), "the composer");
}

async function send(text) {
  // The previous run has ended once the send button is back.
  await until("the send button", () => driver.executeScript("return !!document.querySelector('[data-testid=send]') && !document.querySelector('[data-testid=stop]')"));
  const users = await driver.executeScript("return Number(document.querySelector('[data-testid=timeline]')?.dataset.messages ?? 0)");
  const field = await driver.findElement(byTestId("composer-input"));
  await field.sendKeys(text);
  await driver.executeScript("document.querySelector('[data-testid=send]').click()");
  await until("the message sent", () => driver.executeScript("return document.querySelector('[data-testid=composer-input]').value === ''"));
  await until("the message in the timeline", () => driver.executeScript("return Number(document.querySelector('[data-testid=timeline]')?.dataset.messages ?? 0) > arguments[0]", users));
  // A change to the scene waits for the artist's yes.
  await until("the run ended", () =>
    driver.executeScript("document.querySelector('[data-testid=approval-approve]:not([disabled])')?.click(); return false;").then(settled));
}

// Brings the entry into the middle of the view, as the artist would scroll to it.
async function show(selector) {
  await until(`${selector} drawn`, () =>
    driver.executeScript(
      `const list = document.querySelector('[data-testid=timeline]');
       const el = document.querySelector(arguments[0]);
       if (!list) return false;
       if (!el) { list.scrollTop = list.scrollTop > 0 ? list.scrollTop - 300 : list.scrollHeight; return false; }
       el.scrollIntoView({ block: 'center' });
       return true;`,
      selector,
    ));
}

try {
  const { folder, status } = await connectedFolder(driver, "Lantern scene");
  await service("POST", "/_standin/timing", { speed: 0 });
  const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern on the table", device_id: status.device_id, workspace_id: folder.id } });
  await openSession(session.id, "light", "en");
  await ok("attachment_import_bytes", { workspaceId: folder.id, sessionId: session.id, name: "Hero plate.png", dataBase64: Buffer.from(png(480, 270)).toString("base64") });
  await openSession(session.id, "light", "en");
  await until("the file prepared", () => driver.executeScript("return document.querySelector('[data-testid=attachment-chip]')?.dataset.state === 'ready'"));
  await send("Add a lantern to the table, lit like this plate");
  await send("Explain the lighting pass");
  await send("Go on until the limit");

  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await openSession(session.id, theme, language);
      await until("the conversation", settled);
      await show("[data-testid=sent-attachment]");
      await shoot(`timeline-sent-file-${language}-${theme}`);
      await show("[data-testid=inspection]");
      await shoot(`timeline-inspection-${language}-${theme}`);
      await show("[data-testid=step-group] [data-testid=saved-line]");
      await shoot(`timeline-saved-${language}-${theme}`);
      await driver.executeScript("const list = document.querySelector('[data-testid=timeline]'); list.scrollTop = list.scrollHeight;");
      await shoot(`timeline-continue-${language}-${theme}`);
    }
  }
} finally {
  await program.stop();
  await services.stop();
}
