// Steps on the main page's screens, shared by the frame's tests and the screenshot script.
import { By } from "selenium-webdriver";
import { invoke } from "./harness.js";
import { until } from "./services.js";

export const byTestId = (id) => By.css(`[data-testid="${id}"]`);

export async function present(driver, locator) {
  return (await driver.findElements(locator)).length > 0;
}

export async function waitFor(driver, locator, what = String(locator)) {
  return until(what, async () => ((await driver.findElements(locator))[0]) ?? null);
}

export async function fill(driver, id, text) {
  const field = await waitFor(driver, By.id(id));
  await field.clear();
  await field.sendKeys(text);
}

export async function signIn(driver, email, password) {
  await fill(driver, "auth-email", email);
  await fill(driver, "auth-password", password);
  await (await driver.findElement(By.css("button[type=submit]"))).click();
}

// Saves the preferences as the settings dialog would, then loads the page again with them.
export async function reloadWith(driver, { theme = "dark", language = null } = {}) {
  const saved = await invoke(driver, "save_preferences", {
    preferences: { theme, language, quick_pane_shortcut: null, run_notifications: true },
  });
  if (!saved.ok) throw new Error(`save_preferences: ${JSON.stringify(saved)}`);
  await driver.executeScript("localStorage.setItem('ui-theme', arguments[0]); location.reload();", theme);
  await until("the page after reloading", () =>
    driver.executeScript("return !!window.__KORIMEL_IPC__ && document.readyState === 'complete' && !!document.querySelector('#root > *')"));
}

export async function openSettings(driver, pane) {
  await driver.executeScript("document.querySelector('[data-testid=title-bar] button, [data-testid=account-row]').click()");
  await waitFor(driver, byTestId("settings-dialog"));
  await (await waitFor(driver, byTestId(`pane-${pane}`))).click();
}
