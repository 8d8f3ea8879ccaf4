// Answers whose Markdown shape costs the parser far more than their size, served as a finished
// run's history: the page that opens such a session at start (the last open session is opened
// again at every start) must draw it and still take a click about as fast as after a plain answer
// (the first case, the control), never reaching the crash screen.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startServices, until } from "./services.js";
import { byTestId, createSession, reloadInto, startSignedIn, waitFor } from "./screens.js";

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
      // Drawn by the renderer (not the text shown while its script loads), ending in its last word.
      await until("the answer drawn", () =>
        driver.executeScript(
          "const a = document.querySelector('[data-testid=assistant-item]'); return !!a && !a.querySelector(':scope > p') && a.textContent.trimEnd().endsWith('END');",
        ),
      );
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
