// Pictures of the main screens as the artist sees them in the real program: the sign-in screen
// and the signed-in frame with its settings dialog and a session's timeline, light and dark, English and Arabic. Run by scripts/screenshots.sh.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root, startProgram, switchToWindow } from "./harness.js";
import { startKeyring, startService, until } from "./services.js";
import { byTestId, openSettings, reloadWith, signIn, waitFor } from "./screens.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
mkdirSync(out, { recursive: true });

const home = mkdtempSync(path.join(tmpdir(), "korimel-screenshots-"));
const keyring = await startKeyring(home);
const standin = await startService(home);
const program = await startProgram({ HOME: home, KORIMEL_API_URL: standin.url, LANG: "en_US.UTF-8" });
const { driver } = program;

async function shoot(name) {
  // Let fonts and transitions settle before the picture.
  await driver.executeAsyncScript("const done = arguments[0]; document.fonts.ready.then(() => setTimeout(done, 400));");
  writeFileSync(path.join(out, `${name}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  console.log(`${name}.png`);
}

async function service(route, body) {
  const response = await fetch(`${standin.url}${route}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  return response.json();
}

// A session with a finished long answer (Markdown, a table, file links) and a failed run.
async function shootTimeline(name) {
  const created = await driver.executeAsyncScript(
    "const done = arguments[0]; window.__KORIMEL_IPC__.invoke('api_request', { method: 'POST', path: '/v1/sessions', body: { title: 'Lantern on the table', device_id: null, workspace_id: null } }).then(done, done);");
  await service("/_standin/timing", { speed: 0 });
  await service(`/_standin/sessions/${created.id}/runs`, { scenario: "long", message: "Explain what is in the scene" });
  await driver.executeScript(
    "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
    created.id);
  await waitFor(driver, byTestId("timeline"));
  await until("the run's end", () => driver.executeScript("return !document.querySelector('[data-testid=working],[data-streaming]') && !!document.querySelector('[data-testid=assistant-item] table')"), 30000);
  await shoot(name);
  await driver.executeScript("localStorage.removeItem('korimel-last-session')");
}

try {
  await switchToWindow(driver, "main");
  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await reloadWith(driver, { theme, language });
      await waitFor(driver, byTestId("sign-in"));
      await shoot(`sign-in-${language}-${theme}`);
      await signIn(driver, "artist@korimel.test", "korimel-demo");
      await waitFor(driver, byTestId("panels"));
      await shoot(`frame-${language}-${theme}`);
      await openSettings(driver, "appearance");
      await shoot(`settings-${language}-${theme}`);
      await shootTimeline(`timeline-${language}-${theme}`);
      await driver.executeScript("return window.__KORIMEL_IPC__.invoke('auth_logout', {})");
    }
  }
} finally {
  await program.stop();
  standin.service.kill();
  keyring.kill();
  rmSync(home, { recursive: true, force: true });
}
