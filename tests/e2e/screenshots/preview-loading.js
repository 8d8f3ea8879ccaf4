// Pictures of a picture's preview while its bytes are still being read (a picture near the size
// limit, taken as soon as the loading box shows), light and dark, English and Arabic.
// Run by scripts/screenshots.sh.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { root } from "../harness.js";
import { startServices } from "../services.js";
import { byTestId, fileLinkMenu, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { lanternAnswerShown, lanternSession } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
const services = await startServices("shots-preview-loading");
let program;
try {
  program = await startSignedIn(services);
  const { driver } = program;
  mkdirSync(out, { recursive: true });
  await lanternSession(driver, services, Buffer.alloc(47 * 1024 * 1024, 0x5a));
  for (const [language, theme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
    await reloadWith(driver, { theme, language });
    await lanternAnswerShown(driver);
    await fileLinkMenu(driver, "ref.jpg", "openable", "file-link-preview");
    await waitFor(driver, byTestId("preview-loading"), "the loading box");
    // Two frames to draw it, no more: the box is gone once the bytes are there.
    await driver.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));");
    const png = await driver.takeScreenshot();
    const still = await driver.executeScript("return !!document.querySelector('[data-testid=preview-loading]')");
    writeFileSync(path.join(out, `preview-loading-${language}-${theme}.png`), Buffer.from(png, "base64"));
    console.log(`preview-loading-${language}-${theme}.png${still ? "" : " (the picture had come)"}`);
  }
} finally {
  await program?.stop();
  await services.stop();
}
