// Pictures of the main screens as the artist sees them in the real program: the sign-in screen
// and the signed-in frame with its settings dialog, light and dark, English and Arabic. Run by scripts/screenshots.sh.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root, startProgram, switchToWindow } from "./harness.js";
import { startKeyring, startService } from "./services.js";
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
      await driver.executeScript("return window.__KORIMEL_IPC__.invoke('auth_logout', {})");
    }
  }
} finally {
  await program.stop();
  standin.service.kill();
  keyring.kill();
  rmSync(home, { recursive: true, force: true });
}
