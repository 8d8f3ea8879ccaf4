// Keys and menus as the artist's keyboard reaches them: real key presses on the X display go
// through the main window's accelerators before the page sees them. The command palette, the
// application menu opened from its title-bar button, a shortcut that both the menu and the page
// know acting once, and the quick-entry panel handing its line to the main window.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { after, before, describe, test } from "node:test";
import { findWindows, keyRepeat, switchToWindow } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, createSession, openSession, present, reloadPage, startSignedIn, waitFor } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

let services;
let program;
let driver;

function xdotool(...args) {
  const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: hangLimitMs });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
}

const windowsNamed = (name) => findWindows("--onlyvisible", "--name", name);

// Gives the main window the keyboard, as a click on it would, and waits until the X server and
// the page both say it has it: a key sent before then reaches another window, or nothing.
async function focusMain() {
  await switchToWindow(driver, "main");
  const [id] = windowsNamed("^Korimel$");
  await until("the main window to have the keyboard", async () => {
    xdotool("windowfocus", "--sync", id);
    return xdotool("getwindowfocus") === id && (await driver.executeScript("return document.hasFocus()"));
  });
}

// Runs `press` on the main window and returns what its page lived through until each key in
// `released` came up again: every key down (and its repeats) and up, and each left sidebar state
// stored. Whatever the keys did reached the page before their release (one connection carries
// both, in order).
async function watched(press, released) {
  await driver.executeScript(`
    const seen = (window.__pressed = []);
    const set = Storage.prototype.setItem;
    const note = (e) => seen.push(e.type + " " + e.key + (e.repeat ? " repeat" : ""));
    Storage.prototype.setItem = function (name, value) {
      if (name === "korimel-layout") seen.push("stored " + JSON.parse(value).state.leftSidebarVisible);
      return set.call(this, name, value);
    };
    document.addEventListener("keydown", note, true);
    document.addEventListener("keyup", note, true);
    window.__unwatch = () => {
      Storage.prototype.setItem = set;
      document.removeEventListener("keydown", note, true);
      document.removeEventListener("keyup", note, true);
    };`);
  const seen = () => driver.executeScript("return window.__pressed");
  try {
    await press(seen);
    const up = released.map((key) => `keyup ${key}`);
    return await until(`${released.join(" and ")} up on the page`, async () => {
      const now = await seen();
      return up.every((u) => now.includes(u)) && now;
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await seen())}`);
    });
  } finally {
    await driver.executeScript("window.__unwatch()");
  }
}

const stored = (seen) => seen.filter((s) => s.startsWith("stored "));
const sidebarShown = () => driver.executeScript("return !!document.querySelector('[data-testid=sidebar]')");

const gone = (id) => async () => !(await present(driver, byTestId(id)));

before(async () => {
  services = await startServices("menus");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

describe("keys and menus", () => {
  test("Ctrl+K opens the palette, and the command chosen there runs", async () => {
    await focusMain();
    xdotool("key", "--clearmodifiers", "ctrl+k");
    await waitFor(driver, byTestId("command-palette"), "the palette");
    // The dialog gives its field the focus a moment after it shows: keys typed before then are lost.
    const field = () =>
      driver.executeScript(`const f = document.querySelector('[data-testid=command-palette-input]');
        return f && { focused: document.activeElement === f, value: f.value, items: [...document.querySelectorAll('[cmdk-item]')].map((i) => i.dataset.testid) }`);
    await until("the palette's field focused", async () => (await field())?.focused);
    xdotool("type", "--delay", "30", "new session");
    await until("the one command left", async () => (await field()).items.join() === "command-new-session").catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await field())}`);
    });
    xdotool("key", "Return");
    await waitFor(driver, byTestId("new-session-dialog"), "the new-session dialog");
    assert.equal(await present(driver, byTestId("command-palette")), false);
    xdotool("key", "Escape");
    await until("the dialog closed", gone("new-session-dialog"));
  });

  test("a shortcut that the menu and the page both know acts once", async () => {
    await focusMain();
    assert.equal(await sidebarShown(), true);
    for (const visible of [false, true]) {
      const seen = await watched(() => xdotool("key", "--clearmodifiers", "ctrl+1"), ["Control", "1"]);
      // One toggle: a second would have hidden the sidebar and shown it again, or the reverse.
      assert.deepEqual(stored(seen), [`stored ${visible}`], JSON.stringify(seen));
      await until(`the sidebar ${visible ? "shown" : "hidden"}`, async () => (await sidebarShown()) === visible);
    }
  });

  test("a shortcut held down until it repeats acts once", async () => {
    await focusMain();
    assert.equal(await sidebarShown(), true);
    // Held keys come up on every path, the key before Ctrl (alone, it would repeat as typing).
    // The keys repeat only while this test holds them.
    const hold = async (key, whileHeld) => {
      keyRepeat(true);
      try {
        xdotool("keydown", `ctrl+${key}`);
        try {
          await whileHeld();
        } finally {
          xdotool("keyup", key);
          xdotool("keyup", "ctrl");
        }
      } finally {
        keyRepeat(false);
      }
    };
    // The control: Ctrl+3, which nothing takes, held until the page sees it repeat. Ctrl+1 is then
    // held twice as long: long enough to repeat on this machine now.
    let control = 0;
    await watched(async (seen) => {
      const at = Date.now();
      await hold("3", () => until("Ctrl+3 repeated", async () => (await seen()).includes("keydown 3 repeat")));
      control = Date.now() - at;
    }, ["Control", "3"]);
    const seen = await watched(() => hold("1", () => new Promise((r) => setTimeout(r, 2 * control))), ["Control", "1"]);
    assert.deepEqual(stored(seen), ["stored false"], JSON.stringify(seen));
    await until("the sidebar hidden", async () => !(await sidebarShown()));
    await watched(() => xdotool("key", "--clearmodifiers", "ctrl+1"), ["Control", "1"]);
    await until("the sidebar shown again", sidebarShown);
  });

  test("the title bar's menu button opens the application menu, and File › New Session works", async () => {
    await focusMain();
    await (await waitFor(driver, byTestId("app-menu-button"))).click();
    // The menu has the keyboard: the second entry is File, its first item New Session.
    xdotool("key", "Down", "Down", "Right", "Return");
    await waitFor(driver, byTestId("new-session-dialog"), "the new-session dialog");
    xdotool("key", "Escape");
    await until("the dialog closed", gone("new-session-dialog"));
  });

  test("the quick-entry panel hands its line to the open session's draft, and the main window comes forward", async () => {
    await switchToWindow(driver, "main");
    const session = await createSession(driver, "Lantern");
    await reloadPage(driver);
    await waitFor(driver, byTestId("panels"), "the signed-in frame");
    await openSession(driver, session.id);
    await waitFor(driver, byTestId("composer-input"), "the composer");
    await driver.executeScript("document.querySelector('[data-testid=window-close]').click()");
    await until("the main window hidden", () => windowsNamed("^Korimel$").length === 0);
    xdotool("key", "--clearmodifiers", "ctrl+shift+period");
    await until("the panel shown", () => windowsNamed("^Quick Entry$").length === 1);
    const [panel] = windowsNamed("^Quick Entry$");
    xdotool("windowfocus", "--sync", panel);
    xdotool("type", "--delay", "30", "  light the lantern  ");
    xdotool("key", "Return");
    await until("the main window back", () => windowsNamed("^Korimel$").length === 1);
    await until("the panel hidden", () => windowsNamed("^Quick Entry$").length === 0);
    await switchToWindow(driver, "main");
    await until("the line in the composer", () => driver.executeScript("return document.querySelector('[data-testid=composer-input]')?.value"))
      .then((value) => assert.equal(value, "light the lantern"));
  });

  test("Ctrl+V pastes the clipboard's text into the composer through the menu's Paste", async () => {
    await focusMain();
    const field = await waitFor(driver, byTestId("composer-input"), "the composer");
    await driver.executeScript("arguments[0].focus(); arguments[0].select()", field);
    // xclip owns the clipboard while it runs ("-quiet" keeps it in the foreground).
    const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
    try {
      await once(owner, "spawn");
      owner.stdin.end("warm rim light");
      await until("the clipboard held", () => spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 5000 }).stdout === "warm rim light");
      xdotool("key", "--clearmodifiers", "ctrl+v");
      await until("the pasted text", async () => (await driver.executeScript("return arguments[0].value", field)) === "warm rim light");
    } finally {
      if (owner.exitCode === null && owner.signalCode === null) {
        owner.kill();
        await once(owner, "exit");
      }
    }
  });

  test("from the composer, the palette's New Session leaves the typing in the dialog, and \"apps\" puts Apps first", async () => {
    await focusMain();
    const composer = await waitFor(driver, byTestId("composer-input"), "the composer");
    await driver.executeScript("arguments[0].focus()", composer);
    xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    await until("the composer empty and focused", () =>
      driver.executeScript("return document.activeElement === arguments[0] && arguments[0].value === ''", composer));
    const palette = () =>
      driver.executeScript(`const f = document.querySelector('[data-testid=command-palette-input]');
        return f && { focused: document.activeElement === f, value: f.value, items: [...document.querySelectorAll('[cmdk-item]')].map((i) => i.dataset.testid) }`);
    const openPalette = async () => {
      xdotool("key", "--clearmodifiers", "ctrl+k");
      await until("the palette's field focused", async () => (await palette())?.focused);
    };

    await openPalette();
    xdotool("type", "--delay", "30", "new session");
    await until("the one command left", async () => (await palette()).items.join() === "command-new-session");
    xdotool("key", "Return");
    await waitFor(driver, byTestId("new-session-dialog"), "the new-session dialog");
    // The dialog's name field has the focus, and keeps it once the palette is gone.
    const typedInto = () =>
      driver.executeScript(`return { active: document.activeElement?.id ?? null, composer: document.querySelector('[data-testid=composer-input]')?.value ?? null,
        name: document.getElementById('session-title')?.value ?? null }`);
    await until("the name field focused", async () => (await typedInto()).active === "session-title");
    xdotool("type", "--delay", "30", "Dusk");
    await until("the name typed", async () => (await typedInto()).name === "Dusk").catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await typedInto())}`);
    });
    assert.deepEqual(await typedInto(), { active: "session-title", composer: "", name: "Dusk" });
    xdotool("key", "Escape");
    await until("the dialog closed", gone("new-session-dialog"));

    await openPalette();
    xdotool("type", "--delay", "30", "apps");
    await until("Apps first", async () => (await palette()).items.join() === "command-open-apps,command-new-session").catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await palette())}`);
    });
    xdotool("key", "Escape");
    await until("the palette closed", gone("command-palette"));
  });
});
