// Answers whose Markdown shape costs the parser far more than their size, served as a finished
// run's history: the page that opens such a session at start (the last open session is opened
// again at every start) must draw it and still take a click about as fast as after a plain answer
// (the first case, the control), never reaching the crash screen.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { findWindows } from "./harness.js";
import { startServices, until } from "./services.js";
import { answerDrawnWhole, byTestId, createSession, reloadInto, startSignedIn, waitFor } from "./screens.js";

let services;
let program;
let driver;

before(async () => {
  services = await startServices("answers");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

const KB = 1024;
const DRAWN_WHOLE = `return (${answerDrawnWhole})(document.querySelector('[data-testid=assistant-item]'));`;
const PLAIN = "a plain answer";
const ANSWERS = [
  [PLAIN, "A plain answer."],
  ["nested block quotes (16 KB)", ">".repeat(16 * KB)],
  ["4,000 nested list levels", `${"- ".repeat(4000)}x`],
  ["emphasis runs (40 KB)", "*a".repeat(20 * KB)],
];

describe("hostile answers", () => {
  // How long the click took after the plain answer, in this run.
  let plainClick;
  for (const [name, shape] of ANSWERS) {
    test(`${name}: the session opens at start, drawn, and takes a click as after a plain answer`, async () => {
      const session = await createSession(driver, name);
      await services.standin.request("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, answer: `${shape}\n\nEND` });
      // Opened as the page starts, the way a restart brings the last session back.
      await reloadInto(driver, session.id);
      await waitFor(driver, byTestId("session-view"), "the session view");
      await until("the answer drawn", () => driver.executeScript(DRAWN_WHOLE));
      const input = await waitFor(driver, byTestId("composer-input"), "the composer");
      const started = Date.now();
      await input.click();
      const took = Date.now() - started;
      assert.equal(await driver.executeScript("return document.activeElement?.dataset.testid ?? null"), "composer-input");
      if (name === PLAIN) plainClick = took;
      // The shapes froze the page for 12 s to over five minutes; a loaded machine slows this click
      // and the plain one alike, and a spike of its load adds seconds, not that.
      assert.ok(plainClick !== undefined && took < plainClick + 8000, `the click took ${took} ms, after a plain answer ${plainClick} ms`);
      assert.equal(await driver.executeScript("return document.querySelector('[data-testid=crash-screen]') !== null"), false);
    });
  }
});

// Markdown is parsed off the page's thread with a time limit: a shape that costs the parser
// minutes is drawn as its text once its parse overruns, and the page answers a click while it is
// parsed and after, as it does for a plain answer of the same size opened in the same run (the
// fault froze the page for 12 s to minutes). A real answer of a 600-row table is drawn whole.
describe("answers of any shape", () => {
  const table = `Lamps:\n\n| name | file | power |\n|---|---|--:|\n${Array.from({ length: 600 }, (_, i) => `| **lamp ${i}** | [f](/p/${i}.blend) | 40 W |`).join("\n")}`;

  // The time a click on the composer takes while the answer is drawn, and once it is.
  async function clicks(name, answer) {
    const session = await createSession(driver, name);
    await services.standin.request("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, answer: `${answer}\n\nEND` });
    await reloadInto(driver, session.id);
    const input = await waitFor(driver, byTestId("composer-input"), "the composer");
    await until("the answer's text", () =>
      driver.executeScript("return !!document.querySelector('[data-testid=assistant-item]')"),
    );
    // The composer is laid out and takes input before the click is timed: a loaded run once found
    // it in the page a moment before it could be clicked.
    await until("the composer ready", async () => (await input.isDisplayed()) && (await input.isEnabled()));
    let started = Date.now();
    await input.click();
    const during = Date.now() - started;
    await until("the answer drawn", () => driver.executeScript(DRAWN_WHOLE));
    started = Date.now();
    await input.click();
    const afterwards = Date.now() - started;
    assert.equal(await driver.executeScript("return document.activeElement?.dataset.testid ?? null"), "composer-input");
    assert.equal(await driver.executeScript("return document.querySelector('[data-testid=crash-screen]') !== null"), false);
    return { during, afterwards };
  }

  test("a shape that overruns the parser, beside a plain answer of its size, and a 600-row table", async (t) => {
    const plain = await clicks("plain 100 KB", "word ".repeat(20 * KB));
    const hostile = await clicks("processing instructions 100 KB", "a <?".repeat(25 * KB));
    assert.ok(
      (await driver.executeScript("return document.querySelector('[data-testid=md-plain]')?.textContent ?? ''")).startsWith("a <?a <?"),
      "the overrun answer is drawn as its text",
    );
    const tabled = await clicks("a 600-row table", table);
    assert.equal(await driver.executeScript("return document.querySelectorAll('[data-testid=md-table] tbody tr').length"), 600);
    assert.equal(
      await driver.executeScript("return document.querySelectorAll('[data-testid=md-table] tbody strong').length"),
      600,
    );
    t.diagnostic(`clicks, ms: ${JSON.stringify({ plain, hostile, tabled })}`);
    for (const [name, took] of Object.entries({ hostile, tabled })) {
      for (const when of ["during", "afterwards"]) {
        // Ten times the plain answer's click, and never less than it plus the 8 s allowed above: a
        // table's rows are real work for the page, and a loaded run once took 6.4 s for them.
        const bound = Math.max(10 * plain[when], plain[when] + 8000);
        assert.ok(took[when] < bound, `${name}: a click ${when} drawing took ${took[when]} ms (plain: ${plain[when]} ms)`);
      }
    }
  });
});

// What the parser made of an answer is kept for the page by block text, and a parse that overran
// is not run again; answers are parsed newest first, each within a total parser time (30 s in
// the page). A session with a hostile answer above a plain one: the plain one is drawn as
// Markdown within the hostile answer's time plus a plain parse (the control: the plain answer
// alone, opened in this run), at once after its row was scrolled away and back, and after a
// reload without waiting for the hostile answer's parse again.
describe("answers parsed once", () => {
  const ANSWER_MS = 30000;
  const plain = `A **plain** answer with \`code\`.\n\n${"Some words of the answer. ".repeat(40)}\n\n- one\n- two\n\nEND`;
  // Not the overrun of the case above, which this page already knows. Its second block overruns
  // what is left of the answer's time, not a whole parse's limit.
  const hostile = `${"x <?".repeat(25 * KB)}\n\n${"y <?".repeat(25 * KB)}\n\nEND`;
  // The plain answer is the last one: drawn as Markdown, its parses settled.
  const PLAIN_DRAWN = `const items = document.querySelectorAll('[data-testid=assistant-item]');
    const a = items[items.length - 1];
    return !!a && a.querySelector('strong')?.textContent === 'plain' && (${answerDrawnWhole})(a);`;

  const HOSTILE_DRAWN =
    "return [...document.querySelectorAll('[data-testid=assistant-item]')].some((a) => a.querySelector('[data-testid=md-plain]')?.textContent.startsWith('x <?x <?') && !a.querySelector('[data-testid=md-pending]'))";

  // From the reload into the session until the plain answer (or what `drawn` tells) is drawn, in ms.
  async function reloadTimed(sessionId, drawn = PLAIN_DRAWN) {
    const started = Date.now();
    await reloadInto(driver, sessionId);
    await until("the answer drawn", () => driver.executeScript(drawn));
    return Date.now() - started;
  }

  test("a hostile answer holds a plain one below it once, never again", async (t) => {
    const control = await createSession(driver, "plain answer alone");
    await services.standin.request("POST", `/_standin/sessions/${control.id}/history`, { runs: 1, answer: plain });
    const alone = await reloadTimed(control.id);

    const session = await createSession(driver, "hostile answer above a plain one");
    const history = (body) => services.standin.request("POST", `/_standin/sessions/${session.id}/history`, body);
    // Each call puts its runs before those the session has: the filler comes first, far above.
    await history({ runs: 1, answer: plain });
    await history({ runs: 1, answer: hostile });
    await history({ runs: 30, answer: "Filler answer." });
    const first = await reloadTimed(session.id);
    // The hostile answer spends its whole time in two overruns, each ending a worker and going on
    // in the next, then the plain answer is drawn: its own time, and as much again for each switch.
    assert.ok(first < ANSWER_MS + 3 * alone, `opened: the plain answer drawn after ${first} ms (alone ${alone} ms)`);
    await until("the hostile answer drawn as its text", () => driver.executeScript(HOSTILE_DRAWN));

    // Away to the top, until neither answer is drawn; then back to the end, watching every
    // answer as its row is drawn again.
    const away = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const el = document.querySelector('[data-testid=timeline]');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const shown = () => [...el.querySelectorAll('[data-testid=assistant-item]')].some((a) => a.textContent.includes('plain') || a.textContent.startsWith('x <?'));
      (async () => {
        for (let tries = 0; tries < 300 && (el.scrollTop !== 0 || shown()); tries++) { el.scrollTop = 0; await frame(); }
        if (shown()) return done({ error: 'the answers stayed drawn at the top' });
        const seen = [];
        const observer = new MutationObserver((changes) => {
          for (const change of changes) for (const node of change.addedNodes) {
            if (node.nodeType !== 1) continue;
            for (const a of node.matches('[data-testid=assistant-item]') ? [node] : node.querySelectorAll('[data-testid=assistant-item]'))
              seen.push({ text: a.textContent.slice(0, 20), pending: !!a.querySelector('[data-testid=md-pending]'), strong: a.querySelector('strong')?.textContent ?? null });
          }
        });
        observer.observe(el, { childList: true, subtree: true });
        for (let tries = 0; tries < 300 && !seen.some((a) => a.text.includes('plain')); tries++) { el.scrollTop = el.scrollHeight; await frame(); }
        observer.disconnect();
        done({ seen });
      })().catch((e) => done({ error: String(e) }));`);
    t.diagnostic(`drawn again: ${JSON.stringify(away)}`);
    assert.equal(away.error, undefined, away.error);
    const isPlain = (a) => a.text.startsWith("A plain") || a.text.startsWith("A **plain**");
    const again = away.seen.filter((a) => isPlain(a) || a.text.startsWith("x <?"));
    assert.ok(again.some(isPlain), "the plain answer drawn again");
    for (const a of again) assert.equal(a.pending, false, `drawn again pending: ${a.text}`);
    assert.ok(again.filter(isPlain).every((a) => a.strong === "plain"));

    const reloaded = await reloadTimed(session.id);
    t.diagnostic(`plain answer drawn, ms: alone ${alone}, under the hostile one ${first}, after a reload ${reloaded}`);
    // The hostile answer's parse would cost its whole limit again (20 s a parse); within half
    // of it, it was not run.
    assert.ok(reloaded < alone + 10000, `reloaded: the plain answer drawn after ${reloaded} ms (alone ${alone} ms)`);
    // Both its blocks drawn as text at once: the second, which overran only what was left of the
    // answer's 30 s, would cost 20 s again.
    const hostileAgain = await reloadTimed(session.id, HOSTILE_DRAWN);
    t.diagnostic(`hostile answer drawn as text after a reload, ms: ${hostileAgain}`);
    assert.ok(hostileAgain < alone + 10000, `reloaded: the hostile answer drawn after ${hostileAgain} ms (alone ${alone} ms)`);
  });
});

// Whatever the page still loads or parses, an answer never shows its Markdown source: after a
// reload the row holds its place unseen until it is drawn.
describe("an answer opened by a reload", () => {
  const answer = "**Summary**\n\n| part | state |\n|---|---|\n| lamp | lit |\n\n```python\nx = 1\n```\n\nEND";
  // The visible text of the first answer that reads as Markdown source, and whether it is drawn.
  const SHOWN = `const a = document.querySelector('[data-testid=assistant-item]');
    if (!a) return { drawn: false, source: null };
    const walker = document.createTreeWalker(a, NodeFilter.SHOW_TEXT);
    let source = null;
    for (let node = walker.nextNode(); node && source === null; node = walker.nextNode())
      if (/\\*\\*|\\|---|\`\`\`/.test(node.data) && getComputedStyle(node.parentElement).visibility === 'visible')
        source = node.data.slice(0, 40);
    return { drawn: (${answerDrawnWhole})(a), source };`;

  test("shows no Markdown source while it is drawn", async () => {
    const session = await createSession(driver, "no source shown");
    await services.standin.request("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, answer });
    for (let round = 0; round < 3; round += 1) {
      await reloadInto(driver, session.id);
      const seen = [];
      await until("the answer drawn", async () => {
        const { drawn, source } = await driver.executeScript(SHOWN);
        if (source !== null) seen.push(source);
        return drawn;
      });
      assert.deepEqual(seen, [], `round ${round}: Markdown source on screen`);
      assert.equal(await driver.executeScript("return document.querySelector('[data-testid=md-table] td')?.textContent"), "lamp");
    }
  });
});

// Past what is parsed, an answer is drawn as its text. Ten megabytes of short lines (a log, a
// listing) hold the page about as long as the same bytes on one line do (the control, opened in
// this run), stand within a small multiple of its height and far below the engine's largest
// layout size (2^25 px), and the whole text is in the page. The fault: the lines stood in at
// their full height, 110 million pixels, past that size, and were laid out all at once: a minute
// held, gigabytes taken. The wheel over the text moves the timeline: no box of the text's own
// scrolls it (boxes that each scrolled their own lines trapped it).
describe("a long text answer", () => {
  const MB = 1024 * KB;

  // From the reload into the session until the answer is drawn and the composer took a click.
  async function opened(name, text) {
    const session = await createSession(driver, name);
    await services.standin.request("POST", `/_standin/sessions/${session.id}/history`, { runs: 1, answer: `${text}\n\nEND` });
    const started = Date.now();
    await reloadInto(driver, session.id);
    await until("the answer drawn", () => driver.executeScript(DRAWN_WHOLE));
    const input = await waitFor(driver, byTestId("composer-input"), "the composer");
    await until("the composer ready", async () => (await input.isDisplayed()) && (await input.isEnabled()));
    await input.click();
    const ms = Date.now() - started;
    // Read without a selection, which would have the engine lay out every piece.
    const shown = await driver.executeScript(`const a = document.querySelector('[data-testid=assistant-item]');
      return { height: a.getBoundingClientRect().height, characters: a.textContent.length };`);
    assert.equal(await driver.executeScript("return document.querySelector('[data-testid=crash-screen]') !== null"), false);
    return { ms, ...shown };
  }

  test("ten megabytes of short lines, beside the same bytes on one line", async (t) => {
    const line = await opened("one long line", "a ".repeat(5 * MB));
    const lines = await opened("short lines", "a\n".repeat(5 * MB));
    t.diagnostic(`opened: ${JSON.stringify({ line, lines })}`);
    assert.ok(lines.height < 2.5 * line.height, `as tall as ${lines.height} px (on one line ${line.height} px)`);
    assert.ok(lines.height < 2 ** 25 / 4, `as tall as ${lines.height} px`);
    assert.ok(lines.ms < Math.max(3 * line.ms, line.ms + 8000), `held ${lines.ms} ms (on one line ${line.ms} ms)`);
    for (const answer of [line, lines]) assert.ok(answer.characters > 9.9 * MB, `${answer.characters} characters in the page`);

    // Halfway down the text, the pointer over it, the wheel turned down: the timeline moves,
    // nothing inside the answer does.
    const at = await driver.executeScript(`const t = document.querySelector('[data-testid=timeline]');
      const text = document.querySelector('[data-testid=assistant-item] [data-testid=md-plain]');
      const box = text.getBoundingClientRect();
      t.scrollTop += box.top + box.height / 2 - t.getBoundingClientRect().top;
      const view = t.getBoundingClientRect();
      const x = Math.round(view.left + view.width / 2), y = Math.round(view.top + view.height / 2);
      return { x, y, over: text.contains(document.elementFromPoint(x, y)) };`);
    assert.ok(at.over, "the pointer's place is over the text");
    const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 }).stdout.trim();
    const [windowId] = findWindows("--onlyvisible", "--name", "^Korimel$");
    const place = Object.fromEntries(xdotool("getwindowgeometry", "--shell", windowId).split("\n").map((l) => l.split("=")));
    const SCROLLED = `const a = document.querySelector('[data-testid=assistant-item]');
      return { timeline: document.querySelector('[data-testid=timeline]').scrollTop,
        inside: [a, ...a.querySelectorAll('*')].filter((e) => e.scrollTop > 0).length };`;
    const before = await driver.executeScript(SCROLLED);
    xdotool("mousemove", "--sync", String(Number(place.X) + at.x), String(Number(place.Y) + at.y));
    // Until either moved: a turn may be lost while the pointer's arrival is still being taken.
    const after = await until("the wheel's turn taken", async () => {
      xdotool("click", "5");
      const now = await driver.executeScript(SCROLLED);
      return now.timeline !== before.timeline || now.inside !== before.inside ? now : null;
    });
    assert.ok(after.timeline > before.timeline, `the timeline at ${after.timeline} px, before ${before.timeline} px`);
    assert.equal(after.inside, 0, "a box inside the answer scrolled");
  });

  // The open answer's end reached as the artist jumps there (End, or the scroll bar dragged to
  // the bottom: again while the pieces drawn on the way change the timeline's height), then
  // SCREENS screens back up, one a frame, each waiting for the frame after it; then the composer
  // takes a click. In ms, with where the view was at the end: the answer's last word in view.
  const SCREENS = 10;
  async function scrolledToEnd() {
    const started = Date.now();
    const end = await driver.executeAsyncScript(`const [screens, done] = arguments;
      const t = document.querySelector('[data-testid=timeline]');
      const a = document.querySelector('[data-testid=assistant-item]');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      (async () => {
        let jumps = 0;
        for (let height = -1; height !== t.scrollHeight && jumps < 100; jumps += 1) {
          height = t.scrollHeight;
          t.scrollTop = t.scrollHeight;
          await frame();
        }
        const last = a.lastElementChild.getBoundingClientRect(), view = t.getBoundingClientRect();
        const at = { jumps, height: t.scrollHeight, endInView: last.bottom > view.top && last.top < view.bottom };
        for (let i = 0; i < screens; i += 1) {
          t.scrollTop -= t.clientHeight;
          await frame();
        }
        done(at);
      })();`, SCREENS);
    const input = await waitFor(driver, byTestId("composer-input"), "the composer");
    await input.click();
    return { ms: Date.now() - started, ...end };
  }

  // A log with an occasional long line: one in every piece of the text set it line under line,
  // 109 million pixels for ten megabytes, past the engine's largest layout: opening it held the
  // page for minutes and a screen's scroll took a minute and a half. It opens, is scrolled to its
  // end and back and takes a click as the same bytes of one-letter lines do (the control, in this
  // run).
  test("ten megabytes of a log with a long line in every piece, scrolled to its end", async (t) => {
    const long = "an occasional long line of the log, with its request and what it answered\n";
    const block = "a\n".repeat(4000) + long;
    const log = `${block.repeat(Math.ceil((10 * MB) / block.length))}`;
    const lines = await opened("short lines, to the end", "a\n".repeat(5 * MB));
    const linesEnd = await scrolledToEnd();
    const logged = await opened("a log with long lines", log);
    const loggedEnd = await scrolledToEnd();
    t.diagnostic(`opened and scrolled: ${JSON.stringify({ lines, linesEnd, logged, loggedEnd })}`);
    assert.ok(logged.height < 2 ** 25 / 4, `as tall as ${logged.height} px`);
    assert.ok(logged.height < 2.5 * lines.height, `as tall as ${logged.height} px (one-letter lines ${lines.height} px)`);
    assert.ok(logged.characters > 9.9 * MB, `${logged.characters} characters in the page`);
    assert.ok(logged.ms < Math.max(3 * lines.ms, lines.ms + 8000), `held ${logged.ms} ms (one-letter lines ${lines.ms} ms)`);
    assert.ok(loggedEnd.endInView && loggedEnd.height < 2 ** 25 / 4, `at the end: ${JSON.stringify(loggedEnd)}`);
    assert.ok(
      loggedEnd.ms < Math.max(3 * linesEnd.ms, linesEnd.ms + 8000),
      `scrolled to its end in ${loggedEnd.ms} ms (one-letter lines ${linesEnd.ms} ms)`,
    );
  });
});
