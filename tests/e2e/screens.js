// Steps on the main page's screens, and the program started on them, shared by the desktop tests
// and the screenshot script.
import { spawnSync } from "node:child_process";
import { By } from "selenium-webdriver";
import { findWindows, invoke, invokeOk, startProgram, switchToWindow } from "./harness.js";
import { bounded, end, start } from "./processes.js";
import { ARTIST, until } from "./services.js";
import { hangLimitMs } from "./hang-limit.js";

export const byTestId = (id) => By.css(`[data-testid="${id}"]`);

export async function present(driver, locator) {
  return (await driver.findElements(locator)).length > 0;
}

// A wait that times out says what the page showed then, so that a failure far from here can be
// read without a screenshot.
export async function waitFor(driver, locator, what = String(locator)) {
  try {
    return await until(what, async () => ((await driver.findElements(locator))[0]) ?? null);
  } catch (e) {
    if (!/^timed out/.test(e.message)) throw e;
    e.message += `; the page showed: ${await pageSummary(driver)}`;
    throw e;
  }
}

// The page's screens by test id and the start of its text, or why they could not be read (a
// page that does not answer in a few seconds is itself the finding).
async function pageSummary(driver) {
  const read = driver.executeScript(`
    const ids = [...document.querySelectorAll("[data-testid]")].map((e) => e.dataset.testid);
    return JSON.stringify({ testids: [...new Set(ids)].slice(0, 40), text: document.body.innerText.replace(/\\s+/g, " ").slice(0, 600) });`);
  try {
    return await bounded(read, 10000, "reading the page");
  } catch (e) {
    return `(not read: ${e.message})`;
  }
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

export const signInScreen = (driver) => waitFor(driver, byTestId("sign-in"), "the sign-in screen");
// The signed-in frame; a first-run setup that opens for an account without sessions is put off.
export async function signedInFrame(driver) {
  const state = async () => (await driver.findElements(By.css('[data-testid="first-run"]')))[0]?.getAttribute("data-state");
  const decided = await until("the first-run decision", async () => { const s = await state(); return s === "open" || s === "closed" ? s : null; });
  if (decided === "open") {
    await (await waitFor(driver, byTestId("setup-later"), "the setup")).click();
    await until("the setup to close", async () => (await state()) === "closed");
  }
  return waitFor(driver, byTestId("panels"), "the signed-in frame");
}

// Takes a started program through its first steps; one that fails them is stopped, so that no
// program outlives a failed start.
async function prepared(program, steps) {
  try {
    await steps(program.driver);
    return program;
  } catch (e) {
    await program.stop();
    throw e;
  }
}

// The program against the services of `startServices`, in English, with its main page current;
// `options` as startProgram's.
export async function startMain(services, options = {}) {
  const program = await startProgram({ HOME: services.home, KORIMEL_API_URL: services.standin.url, LANG: "en_US.UTF-8" }, options);
  return prepared(program, (driver) => switchToWindow(driver, "main"));
}

// The same, showing the signed-in frame of the stand-in's artist. A program started again on the
// same keyring restores the sign-in by itself.
export async function startSignedIn(services) {
  return prepared(await startMain(services), async (driver) => {
    const screen = await until("a first screen", async () =>
      (await present(driver, byTestId("panels"))) ? "frame" : (await present(driver, byTestId("sign-in"))) ? "sign-in" : null);
    if (screen === "sign-in") await signIn(driver, ARTIST.email, ARTIST.password);
    await signedInFrame(driver);
  });
}

// Saves the preferences as the settings dialog would, then loads the page again with them.
export async function reloadWith(driver, { theme = "dark", language = null } = {}) {
  const saved = await invoke(driver, "save_preferences", {
    preferences: { theme, language, quick_pane_shortcut: null, run_notifications: true },
  });
  if (!saved.ok) throw new Error(`save_preferences: ${JSON.stringify(saved)}`);
  await reloadPage(driver, "localStorage.setItem('ui-theme', arguments[0]);", theme);
}

// Loads the page again, after `prepare` ran in the old one with `args`, and waits for the new
// page: the reload starts when the browser gets to it, and until then the old page answers
// every look, and keeps whatever a test then sets up in it (its time origin tells them apart).
export async function reloadPage(driver, prepare = "", ...args) {
  const before = await driver.executeScript(`${prepare}; const origin = performance.timeOrigin; location.reload(); return origin;`, ...args);
  await until("the page after reloading", () =>
    driver.executeScript(
      "return performance.timeOrigin !== arguments[0] && !!window.__KORIMEL_IPC__ && document.readyState === 'complete' && !!document.querySelector('#root > *')",
      before,
    ));
}

// The page loaded again with `sessionId` as the session it remembers open, as after a restart.
// NOTE: set again as the old page goes: until then it runs on, and any change of its own store
// (a sign-in restored, a list answered, as a program just started does) writes its own open
// session, none, over the one set here.
export const reloadInto = (driver, sessionId) =>
  reloadPage(
    driver,
    `const value = JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 });
     const remembered = () => localStorage.setItem('korimel-last-session', value);
     remembered();
     addEventListener('pagehide', remembered);`,
    sessionId,
  );

// Whether the answer element `a`, whose text ends in its own last block "END", is drawn whole by
// the renderer, every parse settled: that block is the answer's last box, drawn as a paragraph,
// or as text once the answer holds as many elements as it may. The text shown while the
// renderer's script loads ends in "END" too, in a box without the renderer's marks, so the last
// word alone does not tell. Self-contained: a page script calls it as `(${answerDrawnWhole})(a)`.
export function answerDrawnWhole(a) {
  const end = a?.lastElementChild;
  if (!end || a.querySelector("[data-testid=md-pending]")) return false;
  if (end.matches("div[dir=auto]")) return end.textContent.trim() === "END";
  return end.firstElementChild?.matches("[data-testid=md-plain]") === true && end.textContent.trimEnd().endsWith("END");
}

// The element of `locator` once it is drawn where it stays: in the same place two frames apart
// (a click lands where WebDriver measured the element).
async function steady(driver, locator, what = String(locator)) {
  const element = await waitFor(driver, locator, what);
  await until(`${what} at rest`, () =>
    driver.executeAsyncScript(
      `const [element, done] = arguments;
       const box = () => JSON.stringify(element.getBoundingClientRect());
       const first = box();
       requestAnimationFrame(() => requestAnimationFrame(() => done(element.isConnected && box() === first)));`,
      element,
    ));
  return element;
}

// Signed in, Settings is an item of the sidebar's account menu; else the title bar's button.
export async function openSettings(driver, pane) {
  if (await present(driver, byTestId("account-row"))) {
    await (await steady(driver, byTestId("account-row"), "the account row")).click();
    // The page clicks the item: just after a sign-in, a click measured on the menu as it was
    // being placed and filled landed on the item beside Settings.
    await waitFor(driver, byTestId("account-menu-settings"), "the account menu");
    await driver.executeScript("document.querySelector('[data-testid=account-menu-settings]').click()");
  } else {
    await driver.executeScript("document.querySelector('[data-testid=title-bar-settings]').click()");
  }
  await waitFor(driver, byTestId("settings-dialog"));
  await (await waitFor(driver, byTestId(`pane-${pane}`))).click();
}

// A session of no computer, made through the page's own service proxy.
export const createSession = (driver, title) =>
  invokeOk(driver, "api_request", { method: "POST", path: "/v1/sessions", body: { title, device_id: null, workspace_id: null } });

// Opens a session from its row in the sidebar, as the artist does.
export async function openSession(driver, id) {
  const row = `[data-testid=session-row][data-session-id="${id}"]`;
  await until("the session's row", () => driver.executeScript(`return document.querySelector('${row}') !== null`));
  await driver.executeScript(`document.querySelector('${row}').click()`);
  await waitFor(driver, byTestId("session-view"), "the session view");
}

// The file link of the assistant's answer whose address ends with `suffix`, once its state is known.
export async function fileLink(driver, suffix, state) {
  return until(`the link to ${suffix} (${state})`, async () => {
    const links = await driver.findElements(By.css(`[data-testid=assistant-item] [data-testid=file-link][href$="${suffix}"][data-state=${state}]`));
    return links[0] ?? null;
  });
}

// Opens the right-click menu of `element` at the middle of its first line. The event is sent from
// the page: WebKitGTK's WebDriver ends a right click with a left button's mouseup and click, which
// reach whatever lies under the pointer once the menu (not modal) is open: a file link would open
// its file.
export async function openContextMenu(driver, element) {
  await driver.executeScript(
    `const el = arguments[0];
     el.scrollIntoView({ block: 'center' });
     const box = el.getClientRects()[0] ?? el.getBoundingClientRect();
     const at = { clientX: box.left + Math.min(box.width / 2, 8), clientY: box.top + box.height / 2 };
     el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, composed: true, button: 2, buttons: 2, ...at }));`,
    element,
  );
}

const visibleWindows = () => findWindows("--onlyvisible", "--class", "");

// The file link menu's items in their order, Preview first when the link offers it.
const LINK_MENU = ["file-link-preview", "file-link-open", "file-link-reveal", "file-link-copy"];

// Opens a menu of the desktop's own with `open` (tried again until a new window shows: the page
// may still be drawn anew under it), then chooses its `at`-th item (from 0) with the arrow keys,
// since such a menu takes the keyboard (separators are passed by).
export async function chooseInDesktopMenu(what, open, at) {
  // The pointer leaves whatever it rests on, so no tooltip comes or goes while the menu is looked for.
  spawnSync("xdotool", ["mousemove", "0", "0"], { timeout: hangLimitMs });
  const before = new Set(visibleWindows());
  await until(what, async () => {
    if ((await open()) === null) return null;
    return until("the menu on the screen", async () => visibleWindows().some((id) => !before.has(id)), 5000).catch(() => null);
  });
  const keys = spawnSync("xdotool", ["key", ...Array(at + 1).fill("Down"), "Return"], { encoding: "utf8", timeout: hangLimitMs });
  if (keys.status !== 0) throw new Error(`xdotool: ${keys.stderr}`);
}

// Chooses `item` in a file link's menu, which is the desktop's own, opened by a right click.
// The link is looked up again on every try: the answer may still be drawn anew, or the timeline
// scrolled, under the pointer.
export async function fileLinkMenu(driver, suffix, state, item, { preview = true } = {}) {
  const items = preview ? LINK_MENU : LINK_MENU.slice(1);
  const at = items.indexOf(item);
  if (at < 0) throw new Error(`no item ${item} in the link menu`);
  const open = async () => {
    const target = await fileLink(driver, suffix, state);
    try {
      await openContextMenu(driver, target);
      return true;
    } catch (e) {
      // Drawn anew between finding and opening: the next try finds it again.
      if (e.name === "StaleElementReferenceError") return null;
      throw e;
    }
  };
  await chooseInDesktopMenu("the link menu", open, at);
  await until("the menu closed", async () => !(await driver.executeScript("return !!document.querySelector('[data-testid=file-link][data-menu=open]')")));
}

// Starts keeping the longest gap between two frames of the page (the longest it was held);
// the function returned stops that and answers the gap, in milliseconds.
export async function watchFrameGaps(driver) {
  await driver.executeScript(
    "window.__gapsDone = false; window.__gap = 0; let last = performance.now(); const tick = (now) => { window.__gap = Math.max(window.__gap, now - last); last = now; if (!window.__gapsDone) requestAnimationFrame(tick); }; requestAnimationFrame(tick);",
  );
  return () => driver.executeScript("window.__gapsDone = true; return window.__gap");
}

// The CLIPBOARD selection as another X client reads it (`target`: one of the types it offers,
// or TARGETS, their list); null when nothing holds it.
export async function readClipboard(target = null) {
  const xclip = start("xclip", ["-o", "-selection", "clipboard", ...(target ? ["-t", target] : [])]);
  try {
    let text = "";
    xclip.stdout.setEncoding("utf8").on("data", (chunk) => (text += chunk));
    const code = await bounded(new Promise((resolve) => xclip.once("close", resolve)), hangLimitMs, "reading the clipboard");
    return code === 0 ? text : null;
  } finally {
    await end(xclip);
  }
}

// From now on records every text the composer's place line and the inspector's computer show, as
// "place|title|state" lines, each once in the order first seen; `placeTexts` reads them.
export const watchPlaceTexts = (driver) =>
  driver.executeScript(`
    const seen = (window.__placeTexts = []);
    const text = (id) => document.querySelector('[data-testid=' + id + ']')?.textContent.replace(/[\\u2066-\\u2069]/g, '') ?? '';
    const note = () => {
      const line = [text('composer-place'), text('inspector-computer-title'), text('inspector-computer-state')].join('|');
      if (seen[seen.length - 1] !== line) seen.push(line);
    };
    note();
    new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });`);
export const placeTexts = (driver) => driver.executeScript("return window.__placeTexts");
