// Pictures of the composer in the real program: empty (the session's example prompts above it), with files to send (prepared with their
// thumbnails, one named with a Persian word that a non-joiner parts, and one that could not be
// read) and while a message is sending, light and dark, English, French and Arabic. Run by
// scripts/screenshots.sh.
import path from "node:path";
import { By } from "selenium-webdriver";
import { invokeOk, root } from "../harness.js";
import { png } from "../images.js";
import { startServices, until } from "../services.js";
import { byTestId, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera, connectedFolder } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
const services = await startServices("composer-shots");
const program = await startSignedIn(services);
const { driver } = program;
const ok = (cmd, args) => invokeOk(driver, cmd, args);
const { shoot } = camera(driver, out);
const service = (method, route, body) => services.standin.request(method, route, body);
const chipStates = () => driver.executeScript("return [...document.querySelectorAll('[data-testid=attachment-chip]')].map((c) => c.dataset.state).sort().join(',')");

async function openSession(id, theme, language) {
  await driver.executeScript("localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 }))", id);
  await reloadWith(driver, { theme, language });
  await waitFor(driver, byTestId("composer-input"), "the composer");
}

try {
  const { folder, status } = await connectedFolder(driver, "Lantern scene");
  const plate = Buffer.from(png(480, 270)).toString("base64");
  const swatch = Buffer.from(png(96, 96)).toString("base64");
  const damaged = Buffer.from("not an image at all").toString("base64");

  for (const language of ["en", "fr", "ar"]) {
    for (const theme of ["light", "dark"]) {
      const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern on the table", device_id: status.device_id, workspace_id: folder.id } });
      await openSession(session.id, theme, language);
      await waitFor(driver, byTestId("example-prompt"), "the example prompts");
      await shoot(`composer-empty-${language}-${theme}`);

      for (const [name, data] of [["Hero plate.png", plate], ["\u067E\u06CC\u0634\u200C\u0646\u0645\u0627\u06CC\u0634.png", swatch], ["Pasted image 1.png", damaged]]) {
        // The damaged one may be refused at once rather than failing its preparation.
        await ok("attachment_import_bytes", { workspaceId: folder.id, sessionId: session.id, name, dataBase64: data }).catch(() => {});
      }
      await openSession(session.id, theme, language);
      await until("the files prepared", async () => ["problem,ready,ready", "ready,ready"].includes(await chipStates()));
      const field = await driver.findElement(byTestId("composer-input"));
      await field.sendKeys(language === "en" ? "Match the lantern's glow to the plate" : "طابق توهج الفانوس مع اللوحة");
      await shoot(`composer-attachments-${language}-${theme}`);

      await service("POST", "/_standin/switches", { delayMs: { [`/v1/sessions/${session.id}/messages`]: 4000 } });
      await driver.executeScript("document.querySelector('[data-testid=send]').click()");
      await waitFor(driver, byTestId("send-spinner"), "the sending spinner");
      await shoot(`composer-sending-${language}-${theme}`);
      await service("POST", "/_standin/switches", { reset: true });
      // The run the message started ends before the next pictures.
      const stop = await waitFor(driver, byTestId("stop"), "the run's stop button");
      await stop.click();
      await waitFor(driver, byTestId("send"), "the send button after the stop");
    }
  }
} finally {
  await program.stop();
  await services.stop();
}
