// Pictures of the first-run setup (its three steps, the second with its switch on and off) and
// of the project settings with troubleshooting open, light and dark, English, French and Arabic.
// Run by scripts/screenshots.sh.
import { rmSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { helperScript, scriptHelper } from "../first-run.js";
import { root } from "../harness.js";
import { ARTIST, startServices, until } from "../services.js";
import { byTestId, present, reloadWith, signIn, startMain, waitFor } from "../screens.js";
import { camera } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("screenshots-setup");
let program;
try {
  scriptHelper(services.home, [{ progress: "starting_app" }, { result: { ok: true, version: "4.1.0", seconds: 2.6, preview: true } }]);
  program = await startMain(services);
  const { driver } = program;
  const { shoot } = camera(driver, out);
  const click = async (id) => (await waitFor(driver, byTestId(id), id)).click();
  const step = (n) => waitFor(driver, By.css(`[data-testid=setup-flow][data-step="${n}"]`), `step ${n}`);
  const combos = [["en", "light"], ["en", "dark"], ["fr", "light"], ["fr", "dark"], ["ar", "light"], ["ar", "dark"]];

  // The flow shows again after each reload while it is neither finished nor put off.
  for (const [language, theme] of combos) {
    await reloadWith(driver, { theme, language });
    await until("a first screen", async () => (await present(driver, byTestId("sign-in"))) || (await present(driver, byTestId("setup-flow"))));
    if (await present(driver, byTestId("sign-in"))) await signIn(driver, ARTIST.email, ARTIST.password);
    await step(0);
    await until("the rows", async () => (await waitFor(driver, byTestId("setup-next"))).isEnabled());
    await shoot(`setup-apps-${language}-${theme}`);
    await click("setup-next");
    await step(1);
    // The example's Approve, and the line it sets below the card.
    await until("the example's answer", () =>
      driver.executeScript(`
        const line = document.querySelector("[data-testid=setup-example-result]");
        if (!line?.textContent) document.querySelector("[data-testid=setup-example] [data-testid=approval-approve]")?.click();
        return !!line?.textContent;`));
    await until("the projects folder", async () => (await (await waitFor(driver, byTestId("setup-root"))).getText()) !== "…");
    await shoot(`setup-scenes-${language}-${theme}`);
    // The ask switch off, with its warning, then on again for the steps after.
    await click("setup-ask");
    await waitFor(driver, By.css("[data-testid=setup-ask][data-state=unchecked]"), "the switch off");
    await shoot(`setup-scenes-off-${language}-${theme}`);
    await click("setup-ask");
    await waitFor(driver, By.css("[data-testid=setup-ask][data-state=checked]"), "the switch on");
    await click("setup-next");
    await step(2);
    await click("setup-test");
    await waitFor(driver, byTestId("setup-test-preview"), "the test's preview");
    await shoot(`setup-try-${language}-${theme}`);
  }
  await click("setup-later");
  await waitFor(driver, byTestId("panels"));

  for (const [language, theme] of combos) {
    await reloadWith(driver, { theme, language });
    await click("nav-apps");
    await waitFor(driver, byTestId("project-ask"), "the project settings");
    await waitFor(driver, By.css("[data-testid=computer-row][data-state=ready]"), "the executor");
    await driver.executeScript("document.querySelector('[data-testid=project-section]').scrollIntoView()");
    await shoot(`project-settings-${language}-${theme}`);
    await click("trouble-toggle");
    await waitFor(driver, byTestId("trouble-rows"));
    await driver.executeScript("document.querySelector('[data-testid=trouble-section]').scrollIntoView()");
    await shoot(`troubleshooting-${language}-${theme}`);
  }
} finally {
  await program?.stop();
  rmSync(helperScript, { force: true });
  await services.stop();
}
