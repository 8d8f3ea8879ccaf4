// A new account's first-run setup on the real program: the stand-in helper lists one application
// found, one missing and one too old; the first test reports its stages and a preview; "Ask me"
// and a projects folder chosen through the real folder dialog make the first project, and
// "Start working" lands in the first session. Then the Apps screen shows that test, and the
// project settings open the log folder through the desktop's opener. Throughout, the keyboard focus
// stays where the artist works: back on the control after the folder dialog and the app test, in
// the message field (else on New session) after "Set up later".
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { helperScript, scriptHelper } from "./first-run.js";
import { findWindows, invokeOk } from "./harness.js";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, present, signIn, startMain, waitFor } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

let services;
let program;
let driver;

before(async () => {
  services = await startServices("setup");
  scriptHelper(services.home, [{ progress: "starting_app" }, { progress: "building_scene" }, { wait_stop: 400 },
    { progress: "saving" }, { progress: "checking" }, { result: { ok: true, version: "4.1.0", seconds: 0.2, preview: true } }]);
  program = await startMain(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  rmSync(helperScript, { force: true });
  await services?.stop();
});

// The element's text as the document holds it (the WebDriver's visible text leaves out what an
// ellipsis would cut).
const text = async (id) => driver.executeScript("return arguments[0].textContent", await waitFor(driver, byTestId(id)));
const click = async (id) => (await waitFor(driver, byTestId(id), id)).click();
const focused = () => driver.executeScript("return document.activeElement?.dataset?.testid ?? document.activeElement?.tagName ?? null");
// The focus on the control `id` soon after: where the artist left off, never the page's body.
const focusOn = async (id) => {
  await until(`the focus on ${id}`, async () => (await focused()) === id).catch(async (e) => {
    throw new Error(`${e.message} (it is on ${await focused()})`);
  });
};
const step = async (n) => until(`setup step ${n}`, async () =>
  (await driver.findElements(By.css(`[data-testid=setup-flow][data-step="${n}"]`))).length > 0);

// Answers the GTK folder dialog titled `title` with `folder`, typed into its location entry as
// the artist would; the dialog lives in the program's process, so only the X server reaches it.
async function answerFolderDialog(title, folder) {
  const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: hangLimitMs });
  const id = await until(`the dialog "${title}"`, () => findWindows("--onlyvisible", "--name", `^${title}$`)[0] ?? null);
  // Keys go through the XTEST extension to the focused window: GTK ignores sent events.
  xdotool("windowfocus", "--sync", id);
  // Out of the recent files first: there the location entry names nothing the dialog can take.
  xdotool("key", "--clearmodifiers", "alt+Home");
  xdotool("key", "--clearmodifiers", "ctrl+l");
  xdotool("type", "--delay", "20", `${folder}/`);
  // The entry opens the folder; the dialog's own Select then takes it. Enter is sent again until
  // the dialog is gone, as the folder may take a moment to load.
  let pressed = 0;
  await until("the dialog to close", () => {
    if (findWindows("--onlyvisible", "--name", `^${title}$`).length === 0) return true;
    if (Date.now() - pressed > 1000) {
      pressed = Date.now();
      xdotool("windowfocus", "--sync", id);
      xdotool("key", "Return");
    }
    return false;
  });
}

describe("first-run setup", () => {
  test("a new account goes through the setup into its first session", async () => {
    // The signed-in frame never shows before the setup replaces it, even while the session list
    // (which decides whether the setup opens) is slow to come.
    await services.standin.request("POST", "/_standin/switches", { delayMs: { "/v1/sessions": 1500 } });
    await driver.executeScript(`
      window.__panels = false;
      new MutationObserver(() => (window.__panels ||= document.querySelector("[data-testid=panels]") !== null))
        .observe(document.body, { childList: true, subtree: true });`);
    await signIn(driver, ARTIST.email, ARTIST.password);
    await waitFor(driver, byTestId("setup-flow"), "the setup");
    assert.equal(await driver.executeScript("return window.__panels"), false);
    await services.standin.request("POST", "/_standin/switches", { delayMs: {} });
    assert.equal(await text("setup-step"), "Step 1 of 3");

    // Step 1: each row settles to its state; Continue waits for them.
    await until("the rows", async () => {
      const states = await driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=setup-app]')].map((r) => r.dataset.app + ':' + r.dataset.state)");
      return JSON.stringify(states) === JSON.stringify(["blender:ready", "maya:not_found", "houdini:too_old"]);
    });
    const rows = await driver.executeScript("return [...document.querySelectorAll('[data-testid=setup-app]')].map((r) => r.textContent)");
    assert.match(rows[0], /Blender 4\.1\.0/);
    assert.match(rows[1], /Not found.*Locate…/);
    assert.match(rows[2], /older than Korimel can use.*Locate…/);
    await until("Continue", async () => (await waitFor(driver, byTestId("setup-next"))).isEnabled());
    await click("setup-next");

    // Step 2: "Ask me" stays on, and the projects folder is chosen in the real dialog.
    await step(1);
    assert.equal(await (await waitFor(driver, byTestId("setup-ask"))).getAttribute("aria-checked"), "true");
    const projects = path.join(program.home, "Shows");
    mkdirSync(projects, { recursive: true });
    // Keys typed into the dialog's location entry can meet its completion on a loaded machine and
    // name another folder: the dialog is answered again until the folder it took is this one.
    // A closed dialog took a folder, and the page shows it in place of the one it showed before.
    let chosen = null;
    for (let attempt = 0; attempt < 3 && chosen !== projects; attempt++) {
      const before = await text("setup-root");
      await click("setup-change-root");
      await answerFolderDialog("Choose where projects are saved", projects);
      chosen = await until("the folder the dialog took", async () => { const now = await text("setup-root"); return now !== before && now; });
    }
    assert.equal(chosen, projects);
    // The button that opened the dialog has the focus again.
    await focusOn("setup-change-root");
    await click("setup-next");

    // Step 3: the test in Blender reports its stages and then the preview.
    await step(2);
    // Every text the result area shows, noted as it changes.
    await driver.executeScript(`
      const area = document.querySelector("[data-testid=setup-test-result]");
      window.__shown = [];
      new MutationObserver(() => window.__shown.push(area.textContent)).observe(area, { childList: true, subtree: true, characterData: true });`);
    await click("setup-test");
    await waitFor(driver, byTestId("setup-test-passed"), "the passed test");
    assert.equal(await text("setup-test-passed"), "Blender 4.1.0 worked. It took 1 s.");
    const shown = await driver.executeScript("return window.__shown");
    // Stages that follow each other at once show only the later one; the scene is held a while.
    assert.ok(shown.indexOf("Making a small scene…") >= 0, JSON.stringify(shown));
    assert.ok(shown.indexOf("Making a small scene…") < shown.indexOf("Blender 4.1.0 worked. It took 1 s."), JSON.stringify(shown));
    const preview = await (await waitFor(driver, byTestId("setup-test-preview"))).getAttribute("src");
    assert.match(preview, /^data:image\/png;base64,/);
    // The test's button turned itself off while it ran; it has the focus back.
    await focusOn("setup-test");

    await click("setup-start");
    await waitFor(driver, byTestId("session-view"), "the first session");
    assert.equal(await present(driver, byTestId("setup-flow")), false);

    const folders = await invokeOk(driver, "workspace_list");
    const active = folders.workspaces.find((w) => w.id === folders.active_id);
    assert.equal(path.dirname(active.path), projects);
    assert.equal(active.approval_policy, "ask");
    const setup = await invokeOk(driver, "setup_status");
    assert.deepEqual([setup.setup_seen, setup.notice_seen, setup.approval_policy, setup.projects_root], [true, true, "ask", projects]);
    const sessions = await services.standin.request("GET", "/_standin/sessions");
    const first = sessions.find((s) => s.title === "First session");
    assert.ok(first, JSON.stringify(sessions));
    assert.equal(first.workspace_id, active.id);
  });

  test("the log folder opens through the desktop's opener", async () => {
    // The desktop's handler of folders, as the program's GIO finds it: a script that notes what
    // it was asked to open.
    const opened = path.join(program.home, "opened.txt");
    const opener = path.join(program.home, "opener.sh");
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(opener, 0o755);
    mkdirSync(path.join(program.home, "data", "applications"), { recursive: true });
    writeFileSync(path.join(program.home, "data", "applications", "korimel-e2e-files.desktop"),
      `[Desktop Entry]\nType=Application\nName=Files\nExec=${opener} %u\nMimeType=inode/directory;\n`);
    mkdirSync(path.join(program.home, "config"), { recursive: true });
    writeFileSync(path.join(program.home, "config", "mimeapps.list"), "[Default Applications]\ninode/directory=korimel-e2e-files.desktop\n");

    await click("nav-apps");
    // The test the setup ran is the Apps screen's test of Blender as well.
    const tested = await waitFor(driver, By.css("[data-testid=app-row][data-app-id=blender] [data-testid=app-test]"), "Blender's test");
    assert.equal(await tested.getText(), "Worked in 1 s");
    await waitFor(driver, byTestId("project-section"), "the project settings");
    await click("trouble-toggle");
    await click("trouble-logs");
    const line = await until("the opener", () => existsSync(opened) && readFileSync(opened, "utf8").trim());
    assert.equal(line, path.join(program.home, "state", "com.korimel.desktop", "logs"));
  });

  test("reopened from the account menu, the setup gives the active folder the chosen policy; Ctrl+K and Escape work on it", async () => {
    const folders = await invokeOk(driver, "workspace_list");
    assert.equal(folders.workspaces.find((w) => w.id === folders.active_id).approval_policy, "ask");
    await click("account-row");
    await click("account-menu-setup");
    await waitFor(driver, byTestId("setup-flow"), "the setup again");
    // The palette opens on this screen too, and its Escape closes only the palette.
    await driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    await waitFor(driver, byTestId("command-palette-input"), "the palette");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until("the palette to close", async () => !(await present(driver, byTestId("command-palette-input"))));
    assert.ok(await present(driver, byTestId("setup-flow")));
    await until("Continue", async () => (await waitFor(driver, byTestId("setup-next"))).isEnabled());
    await click("setup-next");
    await step(1);
    // Switched off: the default and the folder the artist works in both stop asking.
    const ask = await waitFor(driver, byTestId("setup-ask"));
    await until("the default policy", async () => (await ask.getAttribute("aria-checked")) === "true");
    await ask.click();
    await click("setup-next");
    await step(2);
    // The earlier test of Blender is still this page's last one.
    assert.equal(await text("setup-test-passed"), "Blender 4.1.0 worked. It took 1 s.");
    assert.equal((await invokeOk(driver, "setup_status")).approval_policy, "allow");
    await until("the folder's policy", async () =>
      (await invokeOk(driver, "workspace_list")).workspaces.find((w) => w.id === folders.active_id).approval_policy === "allow");

    // A click on empty space leaves the focus on the page; Escape still puts the setup off,
    // without a session.
    const sessions = (await services.standin.request("GET", "/_standin/sessions")).length;
    await driver.executeScript("document.activeElement && document.activeElement.blur()");
    assert.equal(await driver.executeScript("return document.activeElement === document.body"), true);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until("the setup to close", async () => !(await present(driver, byTestId("setup-flow"))));
    assert.equal((await services.standin.request("GET", "/_standin/sessions")).length, sessions);
  });

  test("put off with its button, the setup leaves the focus where the artist works: the message field, else New session", async () => {
    // From the Apps screen (no message field there), then from the first session.
    for (const [open, home] of [[null, "new-session"], ["session-row", "composer-input"]]) {
      if (open) await click(open);
      await click("account-row");
      await click("account-menu-setup");
      await waitFor(driver, byTestId("setup-flow"), "the setup again");
      await focusOn("setup-heading");
      await click("setup-later");
      await until("the setup to close", async () => !(await present(driver, byTestId("setup-flow"))));
      await focusOn(home);
    }
  });
});
