// The interface frame on the real program and the stand-in service: the account screens
// (register with the code from the service's log, verify, sign out and in, a wrong password,
// an expired session), Arabic laid out right to left, the theme reaching the quick-entry page,
// the crash screen with its recovery file, and the window moved, maximised, restored and closed
// (hidden) through the page's title bar.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { findWindows, invoke, invokeOk, startWindowManager, switchToWindow } from "./harness.js";
import { end } from "./processes.js";
import { ARTIST, startServices, until } from "./services.js";
import { byTestId, fill, openSettings, present, reloadWith, signedInFrame, signIn, signInScreen, startMain, waitFor } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

let services;
let standin;
let windowManager;
let program;
let driver;

const service = (method, route, body) => standin.request(method, route, body);
const signedIn = () => signedInFrame(driver);

async function ensureSignedIn() {
  if (await present(driver, byTestId("panels"))) return;
  await signIn(driver, ARTIST.email, ARTIST.password);
  await signedIn();
}

async function signOut() {
  await openSettings(driver, "account");
  await (await waitFor(driver, byTestId("sign-out"))).click();
  await signInScreen(driver);
}

before(async () => {
  services = await startServices("frame");
  standin = services.standin;
  // A window manager, so maximising and moving behave as on a desktop.
  windowManager = await startWindowManager({ ...process.env, HOME: services.home });
  program = await startMain(services);
  driver = program.driver;
  await signInScreen(driver);
});

after(async () => {
  await program?.stop();
  await end(windowManager);
  await services?.stop();
});

describe("account screens", () => {
  test("a new account registers, verifies with the code from the service's log, signs out and back in", async () => {
    const email = "new.artist@korimel.test";
    const password = "correct horse";
    await (await driver.findElement(By.xpath("//button[text()='ko.auth.toRegister' or contains(., 'Create an account')]"))).click();
    await fill(driver, "auth-email", `  ${email} `);
    await fill(driver, "auth-password", "short12");
    assert.equal(await (await driver.findElement(By.css("button[type=submit]"))).isEnabled(), false, "7 characters are too few");
    await fill(driver, "auth-password", password);
    await (await driver.findElement(By.css("button[type=submit]"))).click();

    const code = await until("the code in the service's log", () =>
      standin.output().match(new RegExp(`verification code for ${email.replace(".", "\\.")} \\(registration [^)]+\\): (\\d{6})`))?.[1]);
    const codeField = await waitFor(driver, By.id("auth-code"));
    assert.equal(await driver.executeScript("return document.activeElement.id"), "auth-code");
    // Typed with separators as from an e-mail: six digits remain and verify at once.
    await codeField.sendKeys(`${code.slice(0, 2)} ${code.slice(2, 4)}-${code.slice(4)}`);
    await signedIn();
    assert.match(await driver.executeScript("return document.querySelector('[data-testid=account-row]').textContent"), /new\.artist@korimel\.test/);

    await signOut();
    await signIn(driver, email, password);
    await signedIn();
    await signOut();
  });

  test("a wrong password shows the credentials line and reaches the service once", async () => {
    await service("POST", "/_standin/requests/reset");
    await signIn(driver, ARTIST.email, "not-the-password");
    const line = await waitFor(driver, byTestId("auth-error"));
    assert.match(await line.getText(), /ko\.auth\.errors\.credentials|don't match an account/);
    const { counts } = await service("GET", "/_standin/requests");
    const logins = Object.entries(counts).filter(([route]) => route.includes("/auth/login"));
    assert.deepEqual(logins.map(([, n]) => n), [1], JSON.stringify(counts));
    assert.equal(await driver.executeScript("return document.getElementById('auth-password').value"), "not-the-password");
  });

  test("a session the service expired returns to the sign-in screen with a warning", async () => {
    await signIn(driver, ARTIST.email, ARTIST.password);
    await signedIn();
    await service("POST", "/_standin/revoke-access");
    await service("POST", "/_standin/revoke-refresh");
    // The next request of the page finds the session gone.
    await invoke(driver, "api_request", { method: "GET", path: "/v1/devices?limit=100", body: null });
    await signInScreen(driver);
    await waitFor(driver, By.css("[data-sonner-toast][data-type=warning]"), "the warning toast");
    assert.match(await driver.executeScript("return document.querySelector('[data-sonner-toast][data-type=warning]').textContent"), /ko\.auth\.expired|session expired/);
    assert.equal(await present(driver, byTestId("panels")), false);
  });
});

describe("appearance", () => {
  test("Arabic lays the frame out right to left", async () => {
    await ensureSignedIn();
    await reloadWith(driver, { language: "ar" });
    await signedIn();
    await until("the document in Arabic", async () => (await driver.executeScript("return document.documentElement.dir + ' ' + document.documentElement.lang")) === "rtl ar");
    const box = (id) => driver.executeScript(`return document.querySelector('[data-testid=${id}]').getBoundingClientRect().toJSON()`);
    const [sidebar, conversation, inspector] = [await box("panel-sidebar"), await box("panel-conversation"), await box("panel-inspector")];
    assert.ok(sidebar.left > conversation.left && conversation.left > inspector.left, JSON.stringify({ sidebar, conversation, inspector }));
    // The window controls end the last bar, which is at the left in Arabic.
    const controls = await box("window-controls");
    assert.ok(controls.left < conversation.left, JSON.stringify(controls));
    // Close sits at the window's outer corner, the left one.
    const [close, minimize] = [await box("window-close"), await box("window-minimize")];
    assert.ok(close.left < minimize.left && close.left <= controls.left + 1, JSON.stringify({ close, minimize, controls }));

    // An inspector saved narrower than it may be opens at its narrowest, its title whole.
    await driver.executeScript("localStorage.setItem('korimel-panels', JSON.stringify({ sidebar: 20, conversation: 70, inspector: 10 }))");
    await reloadWith(driver, { language: "ar" });
    await signedIn();
    const title = await driver.executeScript(`
      const title = document.querySelector('[data-testid=inspector-title]');
      return { scroll: title.scrollWidth, client: title.clientWidth, panel: document.querySelector('[data-testid=panel-inspector]').getBoundingClientRect().width };`);
    assert.ok(title.client > 0 && title.scroll <= title.client, JSON.stringify(title));
    await driver.executeScript("localStorage.removeItem('korimel-panels')");
    await reloadWith(driver, { language: "en" });
    await signedIn();
    assert.equal(await driver.executeScript("return document.documentElement.dir"), "ltr");
  });

  test("the Arabic sign-in screen with its error line fits the window without scrolling", async () => {
    if (await present(driver, byTestId("panels"))) await signOut();
    await reloadWith(driver, { theme: "light", language: "ar" });
    await signInScreen(driver);
    await signIn(driver, ARTIST.email, "not-the-password");
    await waitFor(driver, byTestId("auth-error"), "the error line");
    const screen = await driver.executeScript(`
      const screen = document.querySelector('[data-testid=sign-in]');
      return { scroll: screen.scrollHeight, client: screen.clientHeight, page: document.documentElement.scrollHeight, window: innerHeight };`);
    assert.ok(screen.scroll <= screen.client && screen.page <= screen.window, JSON.stringify(screen));
    await reloadWith(driver, { theme: "dark", language: "en" });
  });

  test("choosing a theme reaches the quick-entry page", async () => {
    for (const theme of ["light", "dark"]) {
      await switchToWindow(driver, "main");
      await openSettings(driver, "appearance");
      await (await waitFor(driver, byTestId(`theme-${theme}`))).click();
      assert.equal(await driver.executeScript("return localStorage.getItem('ui-theme')"), theme);
      assert.ok(await driver.executeScript("return document.documentElement.classList.contains(arguments[0])", theme));
      await driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))");
      await switchToWindow(driver, "quick-pane");
      await until(`the quick-entry page in ${theme}`, () => driver.executeScript("return document.documentElement.className"))
        .then(() => until(`the class ${theme}`, () => driver.executeScript("return document.documentElement.classList.contains(arguments[0])", theme)));
    }
    await switchToWindow(driver, "main");
  });
});

describe("crash screen", () => {
  test("a screen that fails while rendering shows the crash screen and writes its recovery file", async () => {
    await switchToWindow(driver, "main");
    const started = Date.now();
    await invoke(driver, "shell:event.emit", { event: "korimel://test-crash", payload: null });
    await waitFor(driver, byTestId("crash-screen"));
    const recovery = path.join(program.home, "data", "com.korimel.desktop", "recovery");
    const file = await until("the recovery file", () => existsSync(recovery) && readdirSync(recovery).find((f) => /^crash-\d+\.json$/.test(f)));
    const millis = Number(file.match(/\d+/)[0]);
    assert.ok(millis >= started && millis <= Date.now(), file);
    const saved = JSON.parse(readFileSync(path.join(recovery, file), "utf8"));
    assert.equal(saved.timestamp, millis);
    assert.match(saved.crashInfo.error, /failed while rendering/);
    assert.equal(typeof saved.crashInfo.stack, "string");
    assert.match(saved.url, /^app:\/\//);
    await (await driver.findElement(byTestId("crash-retry"))).click();
    await until("the page rendered again", async () => !(await present(driver, byTestId("crash-screen"))));
  });
});

// Real pointer input under the test's X display: the page starts the move from its title bar.
function xdotool(...args) {
  const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: hangLimitMs });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
}

const visibleMainWindows = () => findWindows("--onlyvisible", "--name", "^Korimel$");

describe("window chrome", () => {
  const position = async () => (await invoke(driver, "shell:window.outer_position")).value;
  const maximized = async () => (await invoke(driver, "shell:window.is_maximized")).value;

  test("the title bar moves, maximises, restores and closes the window", async () => {
    await switchToWindow(driver, "main");
    await ensureSignedIn();
    const [windowId] = visibleMainWindows();
    const geometry = Object.fromEntries(
      xdotool("getwindowgeometry", "--shell", windowId).split("\n").map((line) => line.split("=")).map(([k, v]) => [k, Number(v)]),
    );
    const bar = await driver.executeScript(
      "const r = document.querySelector('[data-testid=panel-conversation] header').getBoundingClientRect(); return {x: r.left + r.width / 2, y: r.top + r.height / 2};",
    );
    const before = await position();
    const grabX = Math.round(geometry.X + bar.x);
    const grabY = Math.round(geometry.Y + bar.y);
    xdotool("mousemove", "--sync", String(grabX), String(grabY));
    xdotool("mousedown", "1");
    // The page starts the move when its press arrives: step the pointer until the window follows.
    let step = 0;
    const pressed = Date.now();
    const moved = await until("the window moved", async () => {
      step += 1;
      xdotool("mousemove", String(grabX + step * 6), String(grabY + step * 4));
      const now = await position();
      return now.x !== before.x || now.y !== before.y ? now : null;
    });
    const followed = Date.now() - pressed;
    xdotool("mouseup", "1");
    assert.ok(moved.x > before.x && moved.y > before.y, JSON.stringify({ before, moved }));

    // A move asked for once the button is up (on a busy machine the page's press can reach the
    // program after the release) starts none: the window stays where it is while the pointer goes
    // on, for twice as long as the window took to follow the press above.
    const [releasedX, releasedY] = [grabX + step * 6, grabY + step * 4];
    const settled = await position();
    await invokeOk(driver, "shell:window.start_dragging");
    let glued = true;
    try {
      for (let i = 1; i <= 5; i++) xdotool("mousemove", "--sync", String(releasedX + i * 6), String(releasedY + i * 4));
      await new Promise((resolve) => setTimeout(resolve, 2 * followed));
      assert.deepEqual(await position(), settled, "the window followed a pointer with no button down");
      glued = false;
    } finally {
      // A click ends a move the window manager began.
      if (glued) xdotool("click", "1");
    }

    await (await driver.findElement(byTestId("window-maximize"))).click();
    await until("maximised", maximized);
    await until("the restore control", async () => (await (await driver.findElement(byTestId("window-maximize"))).getAttribute("data-maximized")) === "true");
    await (await driver.findElement(byTestId("window-maximize"))).click();
    await until("restored", async () => !(await maximized()));

    // Closing hides the window; the program goes on, and its other window still answers. (A
    // WebDriver click would wait for the release on a view that is gone, so the page clicks.)
    const quickPane = await switchToWindow(driver, "quick-pane");
    await switchToWindow(driver, "main");
    await driver.executeScript("document.querySelector('[data-testid=window-close]').click()");
    await until("the window hidden", () => visibleMainWindows().length === 0);
    await driver.switchTo().window(quickPane);
    assert.deepEqual((await invoke(driver, "shell:window.get_all_windows")).value.sort(), ["main", "quick-pane"]);
  });
});
