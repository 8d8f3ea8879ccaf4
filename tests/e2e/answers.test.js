// Answers whose Markdown shape costs the parser far more than their size, served as a finished
// run's history: the page that opens such a session at start (the last open session is opened
// again at every start) must draw it and still take a click about as fast as after a plain answer
// (the first case, the control), never reaching the crash screen.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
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
    await until("the answer drawn", () => driver.executeScript(DRAWN_WHOLE), 120000);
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
