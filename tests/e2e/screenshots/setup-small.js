// The setup's second step in a small window (1000 × 700), light and dark, English and Arabic: what
// does not fit scrolls, with its scroll bar in sight. Run by scripts/screenshots.sh.
import { rmSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { helperScript, scriptHelper } from "../first-run.js";
import { root } from "../harness.js";
import { ARTIST, startServices, until } from "../services.js";
import { byTestId, present, reloadWith, signIn, startMain, waitFor } from "../screens.js";
import { camera } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("screenshots-setup-small");
let program;
try {
  scriptHelper(services.home, [{ result: { ok: true, version: "4.1.0", seconds: 2.6, preview: true } }]);
  program = await startMain(services);
  const { driver } = program;
  const { shoot } = camera(driver, out);
  await driver.manage().window().setRect({ width: 1000, height: 700 });
  for (const [language, theme] of [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]]) {
    await reloadWith(driver, { theme, language });
    await until("a first screen", async () => (await present(driver, byTestId("sign-in"))) || (await present(driver, byTestId("setup-flow"))));
    if (await present(driver, byTestId("sign-in"))) await signIn(driver, ARTIST.email, ARTIST.password);
    await waitFor(driver, By.css("[data-testid=setup-flow][data-step='0']"), "step 0");
    await until("the rows", async () => (await waitFor(driver, byTestId("setup-next"))).isEnabled());
    await (await waitFor(driver, byTestId("setup-next"))).click();
    await waitFor(driver, By.css("[data-testid=setup-flow][data-step='1']"), "step 1");
    await until("the projects folder", async () => (await (await waitFor(driver, byTestId("setup-root"))).getText()) !== "…");
    const size = await driver.executeScript("return [innerWidth, innerHeight]");
    console.log(`page ${size.join(" × ")}`);
    await shoot(`setup-scenes-small-${language}-${theme}`);
    await driver.executeScript("document.querySelector('[data-testid=setup-flow] .overflow-y-auto').scrollTop = 1e6");
    await shoot(`setup-scenes-small-end-${language}-${theme}`);
  }
} finally {
  await program?.stop();
  rmSync(helperScript, { force: true });
  await services.stop();
}
