// The quick-entry panel's global shortcut pressed on the X display, and native notifications
// arriving at a notification server on the test's own session bus.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { hangLimitMs } from "../hang-limit.js";
import { findWindows, invoke, programLog, startProgram, startWindowManager, switchToWindow } from "../harness.js";
import { end } from "../processes.js";
import { until } from "../services.js";

let program;
let driver;
let windowManager;

before(async () => {
  // A window manager that weighs each window's user time before giving it the keyboard, as the
  // artist's desktop does; a bare X server gives it to any window that asks.
  windowManager = await startWindowManager();
  program = await startProgram();
  driver = program.driver;
  await switchToWindow(driver, "main");
});

after(async () => {
  await program?.stop();
  await end(windowManager);
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function panelMapped() {
  const r = spawnSync("xwininfo", ["-name", "Quick Entry"], { encoding: "utf8" });
  if (r.status !== 0) return false;
  return /Map State:\s+IsViewable/.test(r.stdout);
}

function press(keys) {
  const r = spawnSync("xdotool", ["key", "--clearmodifiers", keys], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
}

// The shortcut pressed until the panel shows. A press the program takes is in its log as it
// takes it. The first press after the start was once never taken on a loaded machine (the
// program's log said nothing of it for five minutes, and a press after that was taken at once):
// one is pressed again, saying so, only while the presses taken leave the panel hidden and none
// was pressed for a while, so a press that is only late never toggles the panel back.
async function showByShortcut() {
  const taken = () => (programLog(program).match(/Quick pane shortcut triggered/g) ?? []).length;
  const before = taken();
  press("ctrl+shift+period");
  let pressed = Date.now();
  await until("the panel to show", () => {
    if (panelMapped()) return true;
    if ((taken() - before) % 2 === 0 && Date.now() - pressed > 15000) {
      console.error("# the shortcut's press was not taken: pressed again");
      press("ctrl+shift+period");
      pressed = Date.now();
    }
    return false;
  });
}

describe("quick-entry shortcut", () => {
  test("the default shortcut shows the panel and a second press hides it", async () => {
    assert.equal(panelMapped(), false, "the panel starts hidden");
    await showByShortcut();
    press("ctrl+shift+period");
    await until("the panel to hide", () => !panelMapped());
  });

  test("the panel shown by the shortcut takes the keyboard", async () => {
    const main = await driver.getWindowHandle();
    await switchToWindow(driver, "quick-pane");
    await driver.executeScript(
      `window.__typed = "";
       document.addEventListener("keydown", (e) => { if (e.key.length === 1) window.__typed += e.key; });`,
    );
    // The artist works in another program first: the window manager saw input after anything
    // the program's own windows received.
    const other = spawn("xmessage", ["-name", "other-program", "another program"], { stdio: "ignore" });
    try {
      const [found] = findWindows("--sync", "--name", "other-program");
      const activated = spawnSync("xdotool", ["windowactivate", "--sync", found], { encoding: "utf8", timeout: hangLimitMs });
      assert.equal(activated.status, 0, activated.stderr);
      spawnSync("xdotool", ["type", "--delay", "20", "abc"]);
      press("ctrl+shift+period");
      await until("the panel to show", () => panelMapped());
      // The page learns of its focus a moment after the window does: a first key shows it has.
      await until("the panel to have the keyboard", async () => {
        spawnSync("xdotool", ["type", "x"]);
        return (await driver.executeScript("return window.__typed")).length > 0;
      });
      await driver.executeScript(`window.__typed = "";`);
      const r = spawnSync("xdotool", ["type", "--delay", "20", "focus"], { encoding: "utf8" });
      assert.equal(r.status, 0, r.stderr);
      await until("the keys to reach the panel", async () => (await driver.executeScript("return window.__typed")) === "focus");
    } finally {
      press("ctrl+shift+period");
      await until("the panel to hide", () => !panelMapped());
      await end(other);
      await driver.switchTo().window(main);
    }
  });

  test("update_quick_pane_shortcut moves the shortcut and the old one stops working", async () => {
    const moved = await invoke(driver, "update_quick_pane_shortcut", { shortcut: "Alt+Shift+K" });
    assert.deepEqual(moved, { ok: true, value: null });
    // Had the old combination still toggled, the new one would toggle the panel back to hidden.
    const pressed = Date.now();
    press("ctrl+shift+period");
    press("alt+shift+k");
    await until("the panel to show from the new shortcut", () => panelMapped());
    // A toggle by the old one would have been handled before the new one's, and hidden the panel
    // again one toggle later: as long again as the presses took to show it, on this machine now.
    await sleep(Math.max(300, Date.now() - pressed));
    assert.equal(panelMapped(), true);
    press("alt+shift+k");
    await until("the panel to hide", () => !panelMapped());

    const refused = await invoke(driver, "update_quick_pane_shortcut", { shortcut: "Ctrl+Nothing" });
    assert.deepEqual(refused, {
      ok: false,
      error: false,
      value: "Failed to register shortcut 'Ctrl+Nothing': unknown key \"Nothing\"",
      keys: null,
    });
    const reset = await invoke(driver, "update_quick_pane_shortcut", { shortcut: null });
    assert.deepEqual(reset, { ok: true, value: null });
    press("ctrl+shift+period");
    await until("the panel to show from the default again", () => panelMapped());
    const dismissed = await invoke(driver, "dismiss_quick_pane");
    assert.deepEqual(dismissed, { ok: true, value: null });
    await until("the panel to hide", () => !panelMapped());
  });
});

function nameOwned(name) {
  const r = spawnSync(
    "dbus-send",
    ["--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
     "org.freedesktop.DBus.NameHasOwner", `string:${name}`],
    { encoding: "utf8" },
  );
  return /boolean true/.test(r.stdout);
}

describe("native notifications", () => {
  test("a notification reaches the server on the session bus, escaped for its markup", async () => {
    const monitor = spawn("dbus-monitor", ["--session", "type='method_call',interface='org.freedesktop.Notifications'"]);
    let seen = "";
    monitor.stdout.on("data", (chunk) => (seen += chunk));
    const server = spawn("dunst", [], { stdio: "ignore" });
    try {
      await until("the notification server", () => nameOwned("org.freedesktop.Notifications"));
      // The bus takes the monitor's name away once it watches every connection.
      await until("the monitor attached", () => seen.includes("member=NameLost"));
      const sent = await invoke(driver, "send_native_notification", { title: "Run finished", body: "Scene <b> & cam" });
      assert.deepEqual(sent, { ok: true, value: null });
      await until("the Notify call", () => seen.includes('string "Run finished"'));
      assert.match(seen, /member=Notify/);
      assert.ok(seen.includes('string "Scene &lt;b&gt; &amp; cam"'), seen);
    } finally {
      await end(server);
      await end(monitor);
    }
    await until("the server to leave", () => !nameOwned("org.freedesktop.Notifications"));
  });

  test("with no server the command answers the failure text", async () => {
    const r = await invoke(driver, "send_native_notification", { title: "Nobody listens" });
    assert.equal(r.ok, false);
    assert.equal(r.error, false, `rejected with an Error: ${r.message}`);
    assert.match(r.value, /^Failed to send notification: GDBus\.Error:org\.freedesktop\.DBus\.Error\.ServiceUnknown/);
  });
});
