// Pictures of the file preview in the inspector: a model in the 3D view, a picture, a view that
// can't be previewed, a revision whose files were deleted and a picture no scene holds, light and
// dark, English, French and Arabic.
// Run by scripts/screenshots.sh.
import { rmSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { root } from "../harness.js";
import { startServices, until } from "../services.js";
import { byTestId, fileLinkMenu, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera, lanternAnswerShown as answerShown, lanternSession } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
const services = await startServices("shots-preview");
const program = await startSignedIn(services);
const { driver } = program;
const { shoot } = camera(driver, out);
const tab = (name) => driver.findElement(By.css(`[data-testid=preview-tab]:nth-child(${name})`));

try {
  // The reference picture: any picture will do.
  const workspace = await lanternSession(driver, services, Buffer.from(await driver.takeScreenshot(), "base64"));
  await reloadWith(driver, { theme: "light" });
  await answerShown(driver);
  // The first revision's scene and model are gone from the project folder.
  for (const file of ["scenes/lantern_v001.blend", "previews/lantern_v001.glb"]) rmSync(path.join(workspace.path, file), { force: true });

  for (const [language, theme] of [["en", "light"], ["en", "dark"], ["fr", "light"], ["fr", "dark"], ["ar", "light"], ["ar", "dark"]]) {
    await reloadWith(driver, { theme, language });
    await answerShown(driver);
    // The Preview button of the step that saved the scene.
    await until("the saved scene's Preview", () =>
      driver.executeScript(`
        const line = [...document.querySelectorAll('[data-testid=saved-line]')].find((l) => l.textContent.includes('lantern_v002'));
        line?.querySelector('[data-testid=saved-preview]')?.click();
        return !!line;`));
    await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), "the drawn model");
    await shoot(`preview-3d-${language}-${theme}`);
    await (await tab(2)).click();
    await waitFor(driver, byTestId("preview-image"), "the picture");
    await shoot(`preview-image-${language}-${theme}`);
    await (await tab(3)).click();
    await waitFor(driver, byTestId("preview-unsupported"), "the note");
    await shoot(`preview-unsupported-${language}-${theme}`);
    await driver.findElement(By.css("[data-testid=preview-revision][data-number='1']")).click();
    await waitFor(driver, byTestId("model-missing"), "the missing model");
    await waitFor(driver, byTestId("preview-file-missing"), "the missing file's note");
    await shoot(`preview-missing-${language}-${theme}`);
    await fileLinkMenu(driver, "ref.jpg", "openable", "file-link-preview");
    await waitFor(driver, byTestId("preview-image"), "the reference picture");
    await shoot(`preview-single-${language}-${theme}`);
  }
} finally {
  await program.stop();
  await services.stop();
}
