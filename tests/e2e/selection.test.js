// Text read in the timeline, selected and copied as the artist does it: drags of the real pointer
// and keys on the X display (the window's accelerators take Ctrl+A and Ctrl+C before the page
// sees them), the engine's own right-click menu, and the clipboard as another program reads it.
// The sidebar's text stays unselectable.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { findWindows } from "./harness.js";
import { after, before, describe, test } from "node:test";
import { end, start } from "./processes.js";
import { startServices, until } from "./services.js";
import {
  answerDrawnWhole,
  byTestId,
  chooseInDesktopMenu,
  createSession,
  readClipboard,
  openSession,
  reloadPage,
  reloadWith,
  startSignedIn,
  waitFor,
} from "./screens.js";

const PARAGRAPH = "The key light is too warm for the dusk plate, so its temperature comes down a little.";
const CODE = 'import bpy\nlight = bpy.data.lights["key"]\nlight.energy = 800';
const ANSWER = `${PARAGRAPH}\n\n\`\`\`python\n${CODE}\n\`\`\`\n\n| object | kind |\n|---|---|\n| lamp | light |\n\nEND`;
const ARABIC = "ضوء المفتاح دافئ جدا لهذه اللقطة، لذلك تنخفض حرارته قليلا.";

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);

function xdotool(...args) {
  const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
}

function mainWindow() {
  const [id] = findWindows("--onlyvisible", "--name", "^Korimel$");
  if (!id) throw new Error("the main window is not shown");
  const geometry = Object.fromEntries(xdotool("getwindowgeometry", "--shell", id).split("\n").map((l) => l.split("=")).map(([k, v]) => [k, Number(v)]));
  return { id, x: geometry.X, y: geometry.Y };
}

// A session whose one run answered `answer`, open and drawn whole.
async function openAnswer(title, answer) {
  const session = await createSession(driver, title);
  await service("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, answer });
  await reloadPage(driver);
  await openSession(driver, session.id);
  await until("the answer drawn whole", () =>
    driver.executeScript(`const a = document.querySelector('[data-testid=assistant-item]'); return (${answerDrawnWhole})(a) && a.textContent.startsWith(arguments[0])`, answer.slice(0, 20)));
}

// Where the text of the first element matching `selector` starts and ends on the screen, in its
// reading direction: just inside its first and last characters, on their lines.
async function textEnds(selector) {
  const ends = await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     el.scrollIntoView({ block: 'center' });
     const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, (n) => n.data.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP);
     const texts = [];
     while (walker.nextNode()) texts.push(walker.currentNode);
     const first = texts[0], last = texts[texts.length - 1];
     const box = (node, at) => { const r = document.createRange(); r.setStart(node, at); r.setEnd(node, at + 1); return r.getBoundingClientRect(); };
     const lastAt = last.data.trimEnd().length - 1;
     const [a, b] = [box(first, 0), box(last, lastAt)];
     const rtl = getComputedStyle(first.parentElement).direction === 'rtl';
     return { from: { x: rtl ? a.right - 1 : a.left + 1, y: (a.top + a.bottom) / 2 }, to: { x: rtl ? b.left + 1 : b.right - 1, y: (b.top + b.bottom) / 2 } };`,
    selector,
  );
  const win = mainWindow();
  const at = (p) => [String(Math.round(win.x + p.x)), String(Math.round(win.y + p.y))];
  return { from: at(ends.from), to: at(ends.to), win };
}

// Presses the left button at the start of the element's text and lets it go at its end.
async function drag(selector) {
  const { from, to, win } = await textEnds(selector);
  xdotool("windowfocus", "--sync", win.id);
  xdotool("mousemove", "--sync", ...from);
  xdotool("mousedown", "1");
  try {
    const mid = [String(Math.round((Number(from[0]) + Number(to[0])) / 2)), String(Math.round((Number(from[1]) + Number(to[1])) / 2))];
    xdotool("mousemove", "--sync", ...mid);
    xdotool("mousemove", "--sync", ...to);
  } finally {
    xdotool("mouseup", "1");
  }
  return to;
}

const selected = () => driver.executeScript("return getSelection().toString()");

// Copies with the window's Ctrl+C, and answers the clipboard once it no longer holds `before`.
async function copied(before, copy = () => xdotool("key", "--clearmodifiers", "ctrl+c")) {
  await copy();
  return until("the clipboard changed", async () => {
    const text = await readClipboard();
    return text !== null && text !== before ? text : null;
  });
}

before(async () => {
  services = await startServices("selection");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

describe("selecting and copying the timeline's text", () => {
  let clipboard = null;

  test("a paragraph and a code block, dragged over and copied by key and from the right-click menu, reach the clipboard as plain text", async () => {
    await openAnswer("Dusk", ANSWER);
    await drag("[data-testid=assistant-item] p");
    await until("the paragraph selected", async () => (await selected()) === PARAGRAPH);
    clipboard = await copied(clipboard);
    assert.equal(clipboard, PARAGRAPH);
    // Plain text alone: not the page's markup, with its colours.
    const types = (await readClipboard("TARGETS")).split("\n");
    assert.ok(!types.includes("text/html"), types.join());

    const end = await drag("[data-testid=assistant-item] pre");
    await until("the code selected", async () => (await selected()).trimEnd() === CODE);
    clipboard = await copied(clipboard, () =>
      chooseInDesktopMenu("the page's right-click menu", () => xdotool("mousemove", "--sync", ...end, "click", "3"), 0));
    assert.equal(clipboard.trimEnd(), CODE);
  });

  test("from the keyboard, Select All takes the focused message or answer alone", async () => {
    const answer = await driver.findElement(byTestId("assistant-item"));
    const message = await driver.executeScript("return document.querySelector('[data-testid=user-item] p').textContent");
    const focused = () => driver.executeScript("return document.activeElement?.outerHTML.slice(0, 200)");
    // A click (no drag) in the artist's message gives it the focus.
    const { from, win } = await textEnds("[data-testid=user-item] p");
    xdotool("windowfocus", "--sync", win.id);
    xdotool("mousemove", "--sync", ...from, "click", "1");
    await until("the message focused", () => driver.executeScript("return document.activeElement?.closest('[data-testid=user-item]') !== null"));
    xdotool("key", "--clearmodifiers", "ctrl+a");
    // The paragraph's end comes with it.
    await until("the message selected", async () => (await selected()).trimEnd() === message).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await selected())}`);
    });
    clipboard = await copied(clipboard);
    assert.equal(clipboard.trimEnd(), message);

    // Tab goes on to the answer.
    xdotool("key", "Tab");
    await until("the answer focused", () => driver.executeScript("return document.activeElement === arguments[0]", answer)).catch(async (e) => {
      throw new Error(`${e.message}: ${await focused()}`);
    });
    xdotool("key", "--clearmodifiers", "ctrl+a");
    const whole = await until("the answer selected", async () => {
      const text = await selected();
      return text.includes("END") ? text : null;
    });
    const shown = await driver.executeScript("return arguments[0].innerText", answer);
    assert.equal(whole.replace(/\s+/g, " ").trim(), shown.replace(/\s+/g, " ").trim());
    for (const part of [PARAGRAPH, CODE, "lamp\tlight"]) assert.ok(whole.includes(part), `${JSON.stringify(part)} in ${JSON.stringify(whole)}`);
    assert.ok(!whole.includes(message), "the message is not in the answer's selection");
    clipboard = await copied(clipboard);
    assert.equal(clipboard, whole);
  });

  test("a drag across the sidebar selects nothing", async () => {
    await driver.executeScript("getSelection().removeAllRanges()");
    await waitFor(driver, byTestId("sidebar"));
    await drag("[data-testid=sidebar]");
    // The drag's last move and release reach the page before a script that runs after them.
    await driver.executeScript("return new Promise((resolve) => requestAnimationFrame(() => resolve()))");
    assert.equal(await selected(), "");
  });

  // The engine lays out what a selection covers, long text drawn in pieces near the view included:
  // Select All selects in the engine only what stands in view and marks the answer selected
  // whole, and the copy takes the whole text.
  test("Select All and Copy of a long text answer take the whole text, laid out only in view", async () => {
    const text = `${"a line of the log, as the tool printed it\n".repeat(25000)}END`;
    await openAnswer("Long log", text);
    await driver.executeScript("const a = document.querySelector('[data-testid=assistant-item]'); a.focus(); getSelection().removeAllRanges();");
    xdotool("windowfocus", "--sync", mainWindow().id);
    xdotool("key", "--clearmodifiers", "ctrl+a");
    await until("the answer selected whole", () =>
      driver.executeScript("return document.querySelector('[data-testid=assistant-item]').hasAttribute('data-selected-whole')"));
    const inEngine = (await selected()).length;
    assert.ok(inEngine > 0 && inEngine < text.length / 10, `${inEngine} characters selected in the engine`);
    clipboard = await copied(clipboard);
    assert.equal(clipboard.length, text.length);
    assert.ok(clipboard === text, "the clipboard holds the answer's text");
    // A click ends it.
    const at = await driver.executeScript(
      "const r = document.querySelector('[data-testid=assistant-item]').getBoundingClientRect(); return [r.left + 10, (Math.max(r.top, 0) + Math.min(r.bottom, innerHeight)) / 2];",
    );
    const win = mainWindow();
    xdotool("mousemove", "--sync", String(Math.round(win.x + at[0])), String(Math.round(win.y + at[1])), "click", "1");
    await until("the whole selection ended", async () =>
      !(await driver.executeScript("return document.querySelector('[data-testid=assistant-item]').hasAttribute('data-selected-whole')")));
  });

  test("in Arabic, right to left, a paragraph dragged over is copied whole", async () => {
    await reloadWith(driver, { language: "ar" });
    try {
      await openAnswer("غروب", `${ARABIC}\n\nEND`);
      await drag("[data-testid=assistant-item] p");
      await until("the Arabic paragraph selected", async () => (await selected()) === ARABIC).catch(async (e) => {
        const shown = await driver.executeScript("return [document.documentElement.dir, document.querySelector('[data-testid=session-title]')?.textContent, document.querySelector('[data-testid=assistant-item]')?.textContent]");
        throw new Error(`${e.message}: ${JSON.stringify(await selected())} ${JSON.stringify(shown)}`);
      });
      clipboard = await copied(clipboard);
      assert.equal(clipboard, ARABIC);
    } finally {
      await reloadWith(driver);
    }
  });

  // Clicks blank space of the element `testId`: no text of its own and no control under the
  // pointer.
  async function clickBlank(testId) {
    const at = await driver.executeScript(
      `const box = document.querySelector('[data-testid=' + arguments[0] + ']');
       const r = box.getBoundingClientRect();
       for (let y = r.bottom - 4; y > r.top; y -= 8) {
         const hit = document.elementFromPoint(r.left + r.width / 2, y);
         const blank = hit && [...hit.childNodes].every((n) => n.nodeType !== Node.TEXT_NODE || !n.data.trim());
         if (blank && box.contains(hit) && !hit.closest('button, a, input, textarea, [tabindex], [role=button]')) return [r.left + r.width / 2, y];
       }
       return null;`,
      testId,
    );
    assert.ok(at, `blank space in ${testId}`);
    const win = mainWindow();
    xdotool("windowfocus", "--sync", win.id);
    xdotool("mousemove", "--sync", String(Math.round(win.x + at[0])), String(Math.round(win.y + at[1])), "click", "1");
  }

  // After a click on blank space the focus is on the page's body. The engine's own Select All
  // would select the whole page, and lay out all of it: held for minutes over megabytes.
  test("with the focus on no passage, Select All selects nothing; in a text field, the field's text, which Copy takes", async () => {
    await openAnswer("Blank", ANSWER);
    // Whether the page let the last Select All through to the engine, once it came.
    await driver.executeScript(
      "window.__selectAll = null; window.addEventListener('selectstart', (e) => { if (e.target === document.body) window.__selectAll = e.defaultPrevented ? 'the page' : 'the engine'; });",
    );
    await clickBlank("sidebar");
    await until("the focus on no passage", () => driver.executeScript("return !document.activeElement?.closest('[data-passage]')"));
    xdotool("key", "--clearmodifiers", "ctrl+a");
    const by = await until("the Select All", () => driver.executeScript("return window.__selectAll"));
    const text = await selected();
    assert.deepEqual({ by, selected: text.slice(0, 80) }, { by: "the page", selected: "" });

    // The message field keeps its own.
    const field = await driver.findElement(byTestId("composer-input"));
    await field.click();
    await field.sendKeys("a warmer key");
    await driver.executeScript("arguments[0].setSelectionRange(0, 0)", field);
    xdotool("key", "--clearmodifiers", "ctrl+a");
    await until("the field's text selected", () =>
      driver.executeScript("const f = arguments[0]; return f.selectionStart === 0 && f.selectionEnd === f.value.length", field));
    clipboard = await copied(clipboard);
    assert.equal(clipboard, "a warmer key");
    await driver.executeScript("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input', { bubbles: true }))", field);
  });

  // Another program's text on the clipboard, held by xclip (ours) until something takes it.
  async function otherProgramsClipboard(text) {
    const holder = start("xclip", ["-quiet", "-selection", "clipboard", "-i"]);
    holder.stdin.end(text);
    await until("the other program's text on the clipboard", async () => ((await readClipboard()) === text ? true : null));
    return holder;
  }

  test("Ctrl+C with nothing selected leaves another program's text on the clipboard", async () => {
    const theirs = "copied in another program";
    const holder = await otherProgramsClipboard(theirs);
    try {
      // A key after Ctrl+C reaches the page after any copy it ran.
      await driver.executeScript(
        "getSelection().removeAllRanges(); window.__after = false; document.addEventListener('keydown', (e) => { if (e.key === 'Shift') window.__after = true; });",
      );
      await clickBlank("inspector");
      assert.equal(await selected(), "");
      xdotool("key", "--clearmodifiers", "ctrl+c");
      xdotool("key", "shift");
      await until("the key after Ctrl+C", () => driver.executeScript("return window.__after"));
      const now = await readClipboard();
      assert.equal(now, theirs);
    } finally {
      await end(holder);
    }
  });

  // The parser takes a while over lines opening with ":" (the page has it parse them): until it
  // is done they stand in unseen, as their source, and the engine copies none of them.
  test("Select All and Copy of an answer still being parsed take its whole text", async (t) => {
    const text = `${": a line of the log the parser still reads\n".repeat(24000)}END`;
    const pending = () =>
      driver.executeScript("return !!document.querySelector('[data-testid=assistant-item] [aria-hidden=true] > [data-testid=md-pending]')");
    const session = await createSession(driver, "Parsing");
    await service("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, answer: text });
    await reloadPage(driver);
    await openSession(driver, session.id);
    // Still being parsed, or, on a machine that gave the parser its time and this test none,
    // already drawn whole.
    await until("the answer drawn", async () =>
      (await pending()) ||
      driver.executeScript(`const a = document.querySelector('[data-testid=assistant-item]'); return !!a && (${answerDrawnWhole})(a);`));
    const at = await driver.executeScript(
      "const r = document.querySelector('[data-testid=assistant-item]').getBoundingClientRect(), v = document.querySelector('[data-testid=timeline]').getBoundingClientRect(); return [r.left + 10, (Math.max(r.top, v.top) + Math.min(r.bottom, v.bottom)) / 2];",
    );
    const win = mainWindow();
    xdotool("windowfocus", "--sync", win.id);
    xdotool("mousemove", "--sync", String(Math.round(win.x + at[0])), String(Math.round(win.y + at[1])), "click", "1");
    await until("the answer focused", () =>
      driver.executeScript("return document.activeElement?.matches('[data-testid=assistant-item]') === true"));
    xdotool("key", "--clearmodifiers", "ctrl+a");
    await until("the answer selected whole", () =>
      driver.executeScript("return document.querySelector('[data-testid=assistant-item]').hasAttribute('data-selected-whole')"));
    clipboard = await copied(clipboard);
    // A window, not a deadline: the parse may end before the copy, and the copy of what is
    // drawn is checked instead.
    if (!(await pending())) t.diagnostic("the parse ended before the copy: the whole drawn text was checked");
    assert.equal(clipboard.length, text.length);
    assert.ok(clipboard === text, "the clipboard holds the answer's text");
  });
});
