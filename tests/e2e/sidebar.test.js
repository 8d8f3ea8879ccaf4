// The sidebar's footer and where the keyboard focus goes, on the real program and the stand-in
// service: the account menu (the e-mail, the usage, Settings with its shortcut, the setup, Sign out), the
// focus after a session is created or deleted and after Settings closes with Escape, and the
// Language select keeping the focus while its choice is saved.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { invoke, root } from "./harness.js";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, fill, openSettings, present, reloadWith, signIn, signedInFrame, signInScreen, startSignedIn, waitFor } from "./screens.js";

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);
const row = (id) => By.css(`[data-testid=session-row][data-session-id="${id}"]`);

// What has the focus, said as the tests name it.
const focused = () =>
  driver.executeScript(`
    const e = document.activeElement;
    if (!e || e === document.body) return "body";
    return e.dataset.sessionId ? "row:" + e.dataset.sessionId : e.dataset.testid ?? e.id ?? e.tagName;`);

// Waits for the focus to reach `expected`; a failure says where it is instead.
async function focusOn(expected) {
  let last;
  try {
    await until(`the focus on ${expected}`, async () => (last = await focused()) === expected);
  } catch {
    assert.fail(`the focus is on ${last}, not on ${expected}`);
  }
}

async function openAccountMenu() {
  await (await waitFor(driver, byTestId("account-row"))).click();
  return waitFor(driver, byTestId("account-menu"), "the account menu");
}

async function closedDialog(id) {
  await until(`the ${id} to close`, async () => !(await present(driver, byTestId(id))));
}

async function createSession(title, opener = "new-session") {
  await (await waitFor(driver, byTestId(opener))).click();
  await waitFor(driver, byTestId("new-session-dialog"));
  await fill(driver, "session-title", title);
  await driver.executeScript(`
    const place = document.querySelector('[data-testid=session-place]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(place, '__demo__');
    place.dispatchEvent(new Event('change', { bubbles: true }));`);
  await (await driver.findElement(byTestId("create-session"))).click();
  await closedDialog("new-session-dialog");
  const created = (await service("GET", "/_standin/sessions")).find((s) => s.title === title);
  await waitFor(driver, row(created.id), "the new session's row");
  return created;
}

before(async () => {
  services = await startServices("sidebar");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

describe("the account menu", () => {
  test("opens upwards with the e-mail, the usage, Settings with its shortcut and Sign out", async () => {
    const menu = await openAccountMenu();
    const shown = await driver.executeScript(
      `const menu = arguments[0];
       return {
         heading: menu.querySelector('[role=group] > :not([role=menuitem]), :scope > :not([role=menuitem]):not([role=separator])')?.textContent,
         items: [...menu.querySelectorAll('[role=menuitem]')].map((i) => i.textContent),
         separators: menu.querySelectorAll('[role=separator]').length,
         above: menu.getBoundingClientRect().bottom <= document.querySelector('[data-testid=account-row]').getBoundingClientRect().top,
       };`,
      menu,
    );
    assert.deepEqual(shown, {
      heading: ARTIST.email,
      items: ["Session usage12%Weekly usage34%", "SettingsCtrl+,", "Set up your apps…", "Sign out"],
      separators: 2,
      above: true,
    });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until("the menu to close", async () => !(await present(driver, byTestId("account-menu"))));
  });

  test("the usage opens Settings at Account; Escape gives the focus back to the account button", async () => {
    await openAccountMenu();
    await (await driver.findElement(byTestId("account-menu-usage"))).click();
    await waitFor(driver, byTestId("settings-dialog"));
    assert.equal(await (await driver.findElement(byTestId("pane-account"))).getAttribute("aria-current"), "page");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await closedDialog("settings-dialog");
    await focusOn("account-row");
  });

  test("Ctrl+, opens Settings, and Escape gives the focus back to where it was", async () => {
    await (await waitFor(driver, byTestId("nav-sessions"))).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
    await waitFor(driver, byTestId("settings-dialog"));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await closedDialog("settings-dialog");
    await focusOn("nav-sessions");
  });

  test("an account whose usage nears its limit carries the attention dot", async () => {
    assert.equal(await present(driver, byTestId("billing-attention")), false);
    await service("POST", "/_standin/billing", { summary: { usage: { week: { used_percent: 85 } } } });
    await reloadWith(driver, { theme: "dark", language: "en" });
    const dot = await waitFor(driver, byTestId("billing-attention"), "the attention dot");
    assert.equal(await dot.getAttribute("aria-label"), "Usage needs your attention");
    await service("POST", "/_standin/billing", { reset: true });
  });
});

describe("the focus", () => {
  test("after creating a session it is in the new session's message field", async () => {
    await createSession("Focus after create");
    await focusOn("composer-input");
  });

  test("after the delete dialog it is on the row, or on the row that took the deleted one's place", async () => {
    const older = await createSession("Older");
    const newer = await createSession("Newer");
    await driver.findElement(row(newer.id)).click();
    await driver.actions().sendKeys(Key.DELETE).perform();
    await waitFor(driver, byTestId("delete-dialog"));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await closedDialog("delete-dialog");
    await focusOn(`row:${newer.id}`);

    await driver.actions().sendKeys(Key.DELETE).perform();
    await (await waitFor(driver, byTestId("delete-confirm"))).click();
    await until("the row to leave", async () => !(await present(driver, row(newer.id))));
    await focusOn(`row:${older.id}`);
  });

  test("after creating a session from the pane without one, it is in the new session's message field", async () => {
    await waitFor(driver, byTestId("no-session"), "the pane without a session");
    await createSession("From the empty pane", "no-session-new");
    await focusOn("composer-input");
  });

  test("the Language select keeps it while it waits for each choice to save, and shows the saved language", async () => {
    await reloadWith(driver, { theme: "dark", language: "en" });
    await waitFor(driver, byTestId("account-row"), "the signed-in frame");
    await openSettings(driver, "appearance");
    const select = await waitFor(driver, byTestId("language-select"));
    await driver.executeScript("arguments[0].focus()", select);
    // Disabled while a choice switches and saves, then enabled with the focus given back.
    const ready = async (language) =>
      (await invoke(driver, "load_preferences")).value?.language === language &&
      (await select.isEnabled()) &&
      (await select.getAttribute("value")) === language &&
      (await focused()) === "language-select";
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await until("Arabic saved and shown", () => ready("ar"));
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await until("French saved and shown", () => ready("fr"));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await closedDialog("settings-dialog");
    await reloadWith(driver, { theme: "dark", language: "en" });
  });
});

// A screen at rest costs nothing: an animation left running for ever or a timer that redraws
// wakes the web process and its compositor for every frame, all day long.
describe("at rest", () => {
  test("signed in with no run, nothing animates for ever and the page soon stops changing", async () => {
    await signedInFrame(driver);
    await driver.executeScript(`
      const probe = { last: performance.now(), seen: [] };
      probe.observer = new MutationObserver((list) => {
        probe.last = performance.now();
        for (const m of list) {
          const e = m.target.nodeType === 1 ? m.target : m.target.parentElement;
          probe.seen.push(m.type + " " + (e?.closest("[data-testid]")?.dataset.testid ?? e?.tagName));
        }
        probe.seen = probe.seen.slice(-10);
      });
      probe.observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      window.__restProbe = probe;`);
    try {
      // Fetches may still land just after the frame is drawn; a redraw on a timer of a few
      // seconds never leaves a stretch this long.
      await until("four seconds without a change of the page", () =>
        driver.executeScript("return performance.now() - window.__restProbe.last >= 4000")).catch(async () =>
        assert.fail(`the page keeps changing: ${await driver.executeScript("return window.__restProbe.seen.join(', ')")}`));
      const endless = await driver.executeScript(`
        return document.getAnimations()
          .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations === Infinity)
          .map((a) => (a.animationName ?? "animation") + " on " + (a.effect.target?.closest("[data-testid]")?.dataset.testid ?? a.effect.target?.className));`);
      assert.deepEqual(endless, []);
    } finally {
      await driver.executeScript("window.__restProbe?.observer.disconnect(); delete window.__restProbe;");
    }
  });
});

describe("signing out", () => {
  test("Sign out in the account menu returns to the sign-in screen", async () => {
    await openAccountMenu();
    await (await driver.findElement(byTestId("account-menu-sign-out"))).click();
    await signInScreen(driver);
    await signIn(driver, ARTIST.email, ARTIST.password);
    await signedInFrame(driver);
  });
});

// A session in a new project folder starts the executor once, for that folder (the automatic
// start leaves it to the connection); the next new folder moves it with one more start.
describe("a session in a new folder", () => {
  const transcriptFile = path.join(root, "build/share/korimel/executor/transcript.jsonl");
  const records = () => {
    try {
      return readFileSync(transcriptFile, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
    } catch {
      return [];
    }
  };
  const afterFlag = (argv, flag) => argv[argv.indexOf(flag) + 1];
  // The executor's starts (helper questions and the media role carry no folder), by folder.
  const starts = () =>
    records().filter((r) => r.argv?.includes("--workspace-id")).map((r) => afterFlag(r.argv, "--workspace-id"));

  async function createInNewFolder(title) {
    await (await waitFor(driver, byTestId("new-session"))).click();
    await waitFor(driver, byTestId("new-session-dialog"));
    await fill(driver, "session-title", title);
    await (await driver.findElement(byTestId("create-session"))).click();
    await closedDialog("new-session-dialog");
    const created = (await service("GET", "/_standin/sessions")).find((s) => s.title === title);
    assert.ok(created?.workspace_id, `the service has "${title}" in a folder`);
    return created;
  }

  test("the first starts the executor once, there; the second moves it with one more start", async () => {
    const { value: before } = await invoke(driver, "executor_status");
    assert.equal(before.state, "stopped", "nothing runs before the first folder");
    rmSync(transcriptFile, { force: true });

    const first = await createInNewFolder("First folder");
    assert.deepEqual(starts(), [first.workspace_id], "one start, for the new folder");

    const second = await createInNewFolder("Second folder");
    assert.deepEqual(starts(), [first.workspace_id, second.workspace_id], "one more start, for the second folder");
    const { value: status } = await invoke(driver, "executor_status");
    assert.deepEqual([status.state, status.workspace_id], ["connected", second.workspace_id]);
  });
});
