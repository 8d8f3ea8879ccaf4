// Pictures of the update and billing screens on a program that updates itself: the required-
// update dialog after a request refused as too old (no release there to install), then with a
// newer release downloaded by itself: the sidebar's "Restart to update" beside the blocked-
// account banner, the About pane's updates row and the Account pane's plan and usage; light and
// dark, English and Arabic. Run by scripts/screenshots.sh.
import path from "node:path";
import { root } from "../harness.js";
import { By } from "selenium-webdriver";
import { ARTIST, until } from "../services.js";
import { byTestId, openSettings, present, reloadWith, signIn, waitFor } from "../screens.js";
import { camera } from "../shots.js";
import { bump, startUpdateRig, version } from "../update-rig.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
const rig = await startUpdateRig("update-shots");
const VARIANTS = [["en", "light"], ["en", "dark"], ["ar", "light"], ["ar", "dark"]];
const inDays = (days) => new Date(Date.now() + days * 86400000).toISOString();

try {
  const { driver } = await rig.startInstalled();
  const { shoot } = camera(driver, out);
  // The settings of the picture, on a page that is surely the new one: the old page can still
  // answer for a moment after the reload was asked for.
  const reloadAs = async (theme, language) => {
    await driver.executeScript("window.__before_reload = true");
    await reloadWith(driver, { theme, language });
    await until("the new page", () => driver.executeScript("return !window.__before_reload && document.readyState === 'complete'"));
  };
  const signedIn = async () => {
    await until("a first screen", async () => (await present(driver, byTestId("panels"))) || (await present(driver, byTestId("sign-in"))));
    if (await present(driver, byTestId("sign-in"))) await signIn(driver, ARTIST.email, ARTIST.password);
    await waitFor(driver, byTestId("panels"));
  };
  await signedIn();
  const session = await driver.executeAsyncScript(
    "const done = arguments[0]; window.__KORIMEL_IPC__.invoke('api_request', { method: 'POST', path: '/v1/sessions', body: { title: 'Lantern with warm glow', device_id: null, workspace_id: null } }).then(done, done);");

  // A request refused as too old (the billing summary the window asks for on focus), and nothing
  // newer to install. The page is loaded while the service still answers, so that it is signed in.
  for (const [language, theme] of VARIANTS) {
    await reloadAs(theme, language);
    await signedIn();
    await rig.call("POST", "/_standin/switches", { updateRequired: true });
    await driver.executeScript("window.dispatchEvent(new Event('focus'))");
    await waitFor(driver, byTestId("required-update-failure"), "the required dialog after its download");
    await shoot(`update-required-${language}-${theme}`);
    await rig.call("POST", "/_standin/switches", { reset: true });
  }

  // A newer release, and an account whose week is used up while money is left for extra usage.
  // The failed download is not tried again by itself: the artist's "Try again" would.
  await rig.call("POST", "/_standin/releases", rig.releaseAs(bump(version)));
  await driver.executeScript("return window.__KORIMEL_IPC__.invoke('update_download', {})");
  await rig.call("POST", "/_standin/billing", {
    summary: {
      can_run: false,
      blocked_reason: "week_limit",
      plan: { key: "studio", name: "Studio", status: "active", source: "subscription", renews_at: inDays(12), cancel_at: null },
      usage: {
        session: { limited: true, used_percent: 64, state: "running", resets_at: inDays(0.1) },
        week: { limited: true, used_percent: 100, state: "running", resets_at: inDays(3) },
      },
      extra_usage: { enabled: false, balance: "12.50", expires_at: inDays(90) },
      has_subscription: true,
    },
  });
  for (const [language, theme] of VARIANTS) {
    await reloadAs(theme, language);
    await signedIn();
    await driver.executeScript("arguments[0].click()", await waitFor(driver, By.css(`[data-session-id="${session.id}"]`)));
    await waitFor(driver, byTestId("billing-banner"));
    await until("the downloaded update", () => present(driver, By.css("[data-testid=update-control][data-state=ready]")));
    await shoot(`update-ready-billing-${language}-${theme}`);
    await openSettings(driver, "about");
    await waitFor(driver, byTestId("updates-restart"));
    await shoot(`settings-updates-${language}-${theme}`);
    await (await waitFor(driver, byTestId("pane-account"))).click();
    await waitFor(driver, byTestId("billing-plan"));
    await shoot(`settings-billing-${language}-${theme}`);
  }
} finally {
  await rig.stop();
}
