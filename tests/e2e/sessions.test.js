// The sessions sidebar on the real program, the stand-in service and the stand-in executor:
// a session created with a new project folder (the executor connects for it, one session and
// one folder whatever the wait), renamed from the keyboard, deleted, and a delete refused while
// a run is active; an executor that ends without a final status shows its problem and
// Reconnect brings it back.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { invoke, root } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, chooseInDesktopMenu, fill, openContextMenu, present, reloadWith, startSignedIn, waitFor } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

// What the stand-in executor in the build's resources does at its next starts.
const executorDir = path.join(root, "build/share/korimel/executor");
const scenarioFile = path.join(executorDir, "scenario.json");
const runCount = path.join(executorDir, "run-count");

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);

const serviceSessions = () => service("GET", "/_standin/sessions");
// Ends a run once the test saw what it needs of it running, rather than waiting out its length.
async function stopRun(sessionId, runId) {
  const stopped = await invoke(driver, "api_request", { method: "POST", path: `/v1/runs/${runId}/cancel`, body: null });
  assert.ok(stopped.ok, JSON.stringify(stopped));
  await until("the run to end", async () => !(await serviceSessions()).find((s) => s.id === sessionId).running);
}
const row = (id) => By.css(`[data-testid=session-row][data-session-id="${id}"]`);
const rowText = (id) => driver.executeScript(`return document.querySelector('[data-session-id="${id}"]')?.textContent ?? null`);
const activeSession = () =>
  driver.executeScript("return JSON.parse(localStorage.getItem('korimel-last-session') ?? 'null')?.state?.activeSessionId ?? null");
const toastText = () => driver.executeScript("return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent).join('|')");

const focused = () => driver.executeScript("return document.activeElement?.dataset?.testid ?? document.activeElement?.tagName");

async function createSession(title, { keyboard = false } = {}) {
  if (keyboard) await driver.actions().keyDown(Key.CONTROL).sendKeys("n").keyUp(Key.CONTROL).perform();
  else await (await waitFor(driver, byTestId("new-session"))).click();
  await waitFor(driver, byTestId("new-session-dialog"));
  assert.equal(await driver.executeScript("return document.activeElement.id"), "session-title");
  assert.equal(await driver.executeScript("return document.querySelector('[data-testid=session-folder]').value"), "__new__");
  if (title) await fill(driver, "session-title", title);
  await (await driver.findElement(byTestId("create-session"))).click();
  await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
  assert.equal(await focused(), "composer-input", "the new session's message field has the focus");
  const created = (await serviceSessions()).find((s) => s.title === (title.trim() || "Untitled session"));
  assert.ok(created, `the service has "${title}"`);
  await waitFor(driver, row(created.id), "the new session's row");
  return created;
}

// Starts a run in the session on this computer's executor, then asks for a session with a new
// project folder, which has to wait for that run.
async function createWhileThisComputerRuns(title) {
  const before = await until("the executor connected", async () => {
    const { value } = await invoke(driver, "executor_status");
    return value.state === "connected" ? value : null;
  });
  const busy = (await serviceSessions()).find((s) => s.device_id === before.device_id);
  // Long enough to outlast the dialog's steps on a loaded machine (3 s did not).
  const run = await service("POST", `/_standin/sessions/${busy.id}/runs`, { scenario: "deltas", deltas: 300, perSecond: 15 });
  assert.ok(run.id, JSON.stringify(run));
  await (await waitFor(driver, byTestId("new-session"))).click();
  await fill(driver, "session-title", title);
  await (await driver.findElement(byTestId("create-session"))).click();
  return { before, busy, run };
}

before(async () => {
  services = await startServices("sessions");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  rmSync(scenarioFile, { force: true });
  rmSync(runCount, { force: true });
  await program?.stop();
  await services?.stop();
});

describe("sessions sidebar", () => {
  let hero;

  test("an account without sessions says so, and the computer has nothing to connect yet", async () => {
    await waitFor(driver, byTestId("sessions-empty"), "the empty list");
    assert.match(await (await driver.findElement(byTestId("sessions-empty"))).getText(), /No sessions yet\./);
    // The computer row is the Apps screen's, not the sidebar's.
    assert.equal(await present(driver, byTestId("computer-row")), false);
    await driver.findElement(byTestId("nav-apps")).click();
    const state = await (await waitFor(driver, byTestId("computer-row"))).getAttribute("data-state");
    assert.equal(state, "not_connected");
    await driver.findElement(byTestId("nav-sessions")).click();
  });

  test("a session with a new project folder: one folder, the executor connected for it, one session opened", async () => {
    await service("POST", "/_standin/requests/reset");
    hero = await createSession("  Hero shot  ");

    const { value: folders } = await invoke(driver, "workspace_list");
    assert.equal(folders.workspaces.length, 1, JSON.stringify(folders));
    const [folder] = folders.workspaces;
    assert.match(folder.path, /hero-shot$/, "named after the session");
    assert.equal(hero.workspace_id, folder.id, "the session is made for the folder the executor connected to");
    assert.ok(hero.device_id, "and names this computer");

    const { value: status } = await invoke(driver, "executor_status");
    assert.equal(status.state, "connected");
    assert.equal(status.workspace_id, folder.id);
    await driver.findElement(byTestId("nav-apps")).click();
    await until("the computer row to read Ready", async () =>
      (await (await waitFor(driver, byTestId("computer-row"))).getAttribute("data-state")) === "ready");
    await driver.findElement(row(hero.id)).click();

    const { counts } = await service("GET", "/_standin/requests");
    const creates = Object.entries(counts).filter(([route]) => /POST/.test(route) && /\/v1\/sessions$/.test(route));
    assert.deepEqual(creates.map(([, n]) => n), [1], JSON.stringify(counts));
    assert.equal((await serviceSessions()).length, 1, "one session whatever the wait");
    assert.equal(await activeSession(), hero.id, "the new session is open");
    assert.equal(await driver.findElement(row(hero.id)).getAttribute("aria-current"), "page");
    assert.match(await rowText(hero.id), /^Hero shot/);
  });

  test("rename with F2: Enter sends the trimmed name, Escape sends nothing", async () => {
    await driver.findElement(row(hero.id)).click();
    await driver.actions().sendKeys(Key.F2).perform();
    const field = await waitFor(driver, byTestId("rename-field"));
    assert.deepEqual(await driver.executeScript("const f = document.activeElement; return [f.value, f.selectionStart, f.selectionEnd]"), ["Hero shot", 0, 9]);
    // The text is selected, so typing replaces it.
    await field.sendKeys("Escape draft", Key.ESCAPE);
    await waitFor(driver, row(hero.id));
    assert.match(await rowText(hero.id), /^Hero shot/);
    await until("the row to take the focus back", async () =>
      (await driver.executeScript("return document.activeElement?.dataset?.sessionId ?? null")) === hero.id);

    await driver.actions().sendKeys(Key.F2).perform();
    await (await waitFor(driver, byTestId("rename-field"))).sendKeys("  Hero shot, night  ", Key.ENTER);
    await until("the new name in the row", async () => /^Hero shot, night/.test((await rowText(hero.id)) ?? ""));
    const renamed = (await serviceSessions()).find((s) => s.id === hero.id);
    assert.equal(renamed.title, "Hero shot, night");

  });

  test("delete is refused while a run is active, with its sentence, and succeeds once it ended", async () => {
    // Long enough to outlast the delete dialog's steps on a loaded machine.
    const run = await service("POST", `/_standin/sessions/${hero.id}/runs`, { scenario: "deltas", deltas: 300, perSecond: 15 });
    assert.ok(run.id, JSON.stringify(run));

    await driver.findElement(row(hero.id)).click();
    await driver.actions().sendKeys(Key.DELETE).perform();
    const dialog = await waitFor(driver, byTestId("delete-dialog"));
    assert.match(await dialog.getText(), /Delete “Hero shot, night”\?/);
    await (await driver.findElement(byTestId("delete-confirm"))).click();
    await until("the refusal toast", async () => (await toastText()).includes("This session is still working. Stop the run, then delete it."));
    await until("the dialog to close", async () => !(await present(driver, byTestId("delete-dialog"))));
    assert.ok(await present(driver, row(hero.id)), "the session stays in the list");
    assert.equal((await serviceSessions()).length, 1);

    await stopRun(hero.id, run.id);
    await driver.findElement(row(hero.id)).click();
    await driver.actions().sendKeys(Key.BACK_SPACE).perform();
    await (await waitFor(driver, byTestId("delete-confirm"))).click();
    await until("the row to leave", async () => !(await present(driver, row(hero.id))));
    assert.deepEqual(await serviceSessions(), []);
    assert.equal(await activeSession(), null, "the deleted session is no longer open");
    await waitFor(driver, byTestId("sessions-empty"));
  });

  test("each new-folder session makes its own folder (Ctrl+N opens the dialog too), and the list shows the newest first", async () => {
    const first = await createSession("Smoke study");
    const second = await createSession("", { keyboard: true });
    assert.equal(second.title, "Untitled session");
    const { value: folders } = await invoke(driver, "workspace_list");
    assert.equal(folders.workspaces.length, 3, "each new-folder session makes its own folder");
    const order = await driver.executeScript("return [...document.querySelectorAll('[data-testid=sessions-recent] [data-session-id]')].map((r) => r.dataset.sessionId)");
    assert.deepEqual(order, [second.id, first.id]);
    await driver.findElement(row(first.id)).click();
    await until("the session opened from the sidebar to take the focus into its message field", async () =>
      (await activeSession()) === first.id && (await focused()) === "composer-input");
  });

  test("an executor that ends without a final status shows its problem and Reconnect, which brings it back", async () => {
    await driver.findElement(byTestId("nav-apps")).click();
    const computerState = async () => (await waitFor(driver, byTestId("computer-row"))).getAttribute("data-state");
    await until("the computer to be ready", async () => (await computerState()) === "ready");
    // The next start ends at once with a code that means "for good"; the one after is healthy.
    rmSync(runCount, { force: true });
    writeFileSync(scenarioFile, JSON.stringify({ runs: [[{ exit: 2 }], [{ healthy: true }]] }));
    await invoke(driver, "executor_start", { deviceName: "E2E" });

    const issue = await waitFor(driver, byTestId("computer-issue"), "the computer's problem");
    assert.equal(await issue.getText(), "Korimel can't reach the apps on this computer.");
    assert.equal(await computerState(), "not_connected", "no endless pulse");
    const action = await driver.findElement(byTestId("computer-action"));
    assert.equal(await action.getText(), "Reconnect");
    await action.click();
    await until("the computer to be ready again", async () => (await computerState()) === "ready");
    assert.equal(await present(driver, byTestId("computer-issue")), false);
  });

  test("a new folder waits for a run on this computer to end before the executor switches, and says so", async () => {
    const { before, busy, run } = await createWhileThisComputerRuns("Night shot");
    const note = await waitFor(driver, byTestId("computer-note"), "the note that the switch waits");
    assert.equal(await note.getText(), "Korimel switches to this project folder when the current run ends.");
    const { value: waiting } = await invoke(driver, "executor_status");
    assert.deepEqual([waiting.state, waiting.workspace_id], ["connected", before.workspace_id], "the running session's executor is left alone");
    await stopRun(busy.id, run.id);

    await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
    assert.equal((await serviceSessions()).find((s) => s.id === busy.id).running, false, "the switch came after the run");
    const night = (await serviceSessions()).find((s) => s.title === "Night shot");
    const { value: after } = await invoke(driver, "executor_status");
    assert.deepEqual([after.state, after.workspace_id], ["connected", night.workspace_id]);
    assert.notEqual(night.workspace_id, before.workspace_id);
    assert.equal(await present(driver, byTestId("computer-note")), false);
  });

  test("while it waits for a run the dialog refuses to close, then makes the session once the run ends", async () => {
    const { busy, run } = await createWhileThisComputerRuns("Kept");
    const said = "Korimel switches to this project folder when the current run ends.";
    await until(`the dialog to say "${said}"`, async () => {
      const waiting = await driver.findElements(byTestId("new-session-waiting"));
      return waiting.length > 0 && (await waiting[0].getText()) === said;
    });
    assert.equal(await (await driver.findElement(byTestId("new-session-cancel"))).isEnabled(), false);
    assert.equal(await (await driver.findElement(byTestId("create-session"))).isEnabled(), false);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.equal(await present(driver, byTestId("new-session-dialog")), true, "Escape leaves it open");

    await stopRun(busy.id, run.id);
    await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
    const kept = (await serviceSessions()).find((s) => s.title === "Kept");
    assert.ok(kept, "the session was made");
    const { value: status } = await invoke(driver, "executor_status");
    assert.equal(status.workspace_id, kept.workspace_id, "the executor works in the new session's folder");
  });

  test("the row's menu is the desktop's own, from a right click or Shift+F10: Rename, Delete…, and Delete… asks first", async () => {
    const [id] = await driver.executeScript("return [...document.querySelectorAll('[data-testid=session-row]')].map((r) => r.dataset.sessionId)");
    await chooseInDesktopMenu("the row's menu", async () => openContextMenu(driver, await driver.findElement(row(id))), 1);
    await waitFor(driver, byTestId("delete-dialog"));
    assert.equal(await present(driver, byTestId("session-menu")), false, "no menu drawn by the page");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until("the dialog to close", async () => !(await present(driver, byTestId("delete-dialog"))));
    assert.ok(await present(driver, row(id)));

    // The keyboard alone: the focused row's menu from Shift+F10, its first item renames.
    await driver.executeScript("arguments[0].focus()", await driver.findElement(row(id)));
    const [main] = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Korimel$"], { encoding: "utf8", timeout: hangLimitMs }).stdout.trim().split("\n");
    spawnSync("xdotool", ["windowfocus", "--sync", main], { timeout: hangLimitMs });
    await chooseInDesktopMenu("the row's menu from the keyboard", async () => spawnSync("xdotool", ["key", "--clearmodifiers", "shift+F10"], { timeout: hangLimitMs }), 0);
    await waitFor(driver, byTestId("rename-field"), "the rename field");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, row(id));
  });

  test("in Arabic the row's menu from the keyboard opens leftwards from the row's start, inside the window", async () => {
    const x11 = (...args) => {
      const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: hangLimitMs });
      if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.stderr}`);
      return r.stdout.trim();
    };
    const windows = () => x11("search", "--onlyvisible", "--class", "").split("\n").filter(Boolean);
    // A window's place and size on the screen; null once it is gone.
    const geometry = (id) => {
      const r = spawnSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8", timeout: hangLimitMs });
      return r.status === 0 ? Object.fromEntries(r.stdout.trim().split("\n").map((l) => l.split("=")).map(([k, v]) => [k, Number(v)])) : null;
    };
    await reloadWith(driver, { language: "ar" });
    try {
      const first = await waitFor(driver, byTestId("session-row"), "a session row");
      await driver.executeScript("arguments[0].focus()", first);
      const [main] = x11("search", "--onlyvisible", "--name", "^Korimel$").split("\n");
      x11("windowfocus", "--sync", main);
      x11("mousemove", "0", "0");
      const before = new Set(windows());
      x11("key", "--clearmodifiers", "shift+F10");
      // GTK's own helper windows (off the screen, a few pixels wide) come and go too.
      const menu = await until("the menu on the screen", () =>
        windows().find((id) => !before.has(id) && geometry(id)?.WIDTH > 20 && geometry(id)?.X >= 0));
      const [outer, shown] = [geometry(main), geometry(menu)];
      x11("key", "Escape");
      await until("the menu closed", () => !windows().includes(menu));
      // The row sits at the window's right edge: a menu spreading rightwards from its start would cross it.
      assert.ok(shown.X >= outer.X && shown.X + shown.WIDTH <= outer.X + outer.WIDTH, `menu ${JSON.stringify(shown)} within the window ${JSON.stringify(outer)}`);
    } finally {
      await reloadWith(driver);
    }
  });
});
