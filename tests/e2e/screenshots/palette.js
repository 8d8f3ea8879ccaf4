// Pictures of the command palette over the signed-in frame and of the quick-entry panel with a
// line typed, light and dark, English and Arabic. Run by scripts/screenshots.sh.
import path from "node:path";
import { Key } from "selenium-webdriver";
import { root, switchToWindow } from "../harness.js";
import { startServices, until } from "../services.js";
import { byTestId, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("palette-shots");
let program;

try {
  program = await startSignedIn(services);
  const { driver } = program;
  const { shoot } = camera(driver, out);
  // NOTE: The window's first picture can come out black before its first frame is shown.
  await driver.takeScreenshot();
  const lines = { en: "Add a warm rim light to the lantern", ar: "أضف إضاءة دافئة حول الفانوس" };

  for (const [language, theme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
    await switchToWindow(driver, "main");
    await reloadWith(driver, { theme, language });
    await waitFor(driver, byTestId("panels"));
    await driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    await waitFor(driver, byTestId("command-palette-input"), "the palette");
    await shoot(`palette-${language}-${theme}`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until("the palette closed", async () => (await driver.findElements(byTestId("command-palette"))).length === 0);

    await driver.executeScript("return window.__KORIMEL_IPC__.invoke('show_quick_pane', {})");
    await switchToWindow(driver, "quick-pane");
    // The panel reads the stored theme when it comes forward.
    await driver.executeScript("window.dispatchEvent(new Event('focus'))");
    const input = await waitFor(driver, byTestId("quick-pane-input"));
    await driver.executeScript("arguments[0].value = ''", input);
    await input.sendKeys(lines[language]);
    await shoot(`quick-entry-${language}-${theme}`);
    await driver.executeScript("return window.__KORIMEL_IPC__.invoke('dismiss_quick_pane', {})");
  }
} finally {
  await program?.stop();
  await services.stop();
}
