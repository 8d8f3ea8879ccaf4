// Answers parsed once: a hostile answer above a plain one holds the plain one at most once.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startServices, until } from "./services.js";
import { answerDrawnWhole, createSession, reloadInto, startSignedIn } from "./screens.js";

let services;
let program;
let driver;

before(async () => {
  services = await startServices("parsed-once");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

const KB = 1024;

// What the parser made of an answer is kept for the page by block text, and a parse that overran
// is not run again; answers are parsed newest first, each within a total parser time (30 s in
// the page). A session with a hostile answer above a plain one: the plain one is drawn as
// Markdown within the hostile answer's time plus a plain parse (the control: the plain answer
// alone, opened in this run), at once after its row was scrolled away and back, and after a
// reload without waiting for the hostile answer's parse again.
describe("answers parsed once", () => {
  const ANSWER_MS = 30000;
  const plain = `A **plain** answer with \`code\`.\n\n${"Some words of the answer. ".repeat(40)}\n\n- one\n- two\n\nEND`;
  const hostile = `${"a <?".repeat(25 * KB)}\n\nEND`;
  // The plain answer is the last one: drawn as Markdown, its parses settled.
  const PLAIN_DRAWN = `const items = document.querySelectorAll('[data-testid=assistant-item]');
    const a = items[items.length - 1];
    return !!a && a.querySelector('strong')?.textContent === 'plain' && (${answerDrawnWhole})(a);`;

  // From the reload into the session until the plain answer is drawn, in ms.
  async function reloadTimed(sessionId) {
    const started = Date.now();
    await reloadInto(driver, sessionId);
    await until("the plain answer drawn as Markdown", () => driver.executeScript(PLAIN_DRAWN), 180000);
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
    assert.ok(first < ANSWER_MS + alone, `opened: the plain answer drawn after ${first} ms (alone ${alone} ms)`);
    await until("the hostile answer drawn as its text", () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=assistant-item]')].some((a) => a.querySelector('[data-testid=md-plain]')?.textContent.startsWith('a <?a <?') && !a.querySelector('[data-testid=md-pending]'))",
      ),
    180000);

    // Away to the top, until neither answer is drawn; then back to the end, watching every
    // answer as its row is drawn again.
    const away = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const el = document.querySelector('[data-testid=timeline]');
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const shown = () => [...el.querySelectorAll('[data-testid=assistant-item]')].some((a) => a.textContent.includes('plain') || a.textContent.startsWith('a <?'));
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
    const again = away.seen.filter((a) => isPlain(a) || a.text.startsWith("a <?"));
    assert.ok(again.some(isPlain), "the plain answer drawn again");
    for (const a of again) assert.equal(a.pending, false, `drawn again pending: ${a.text}`);
    assert.ok(again.filter(isPlain).every((a) => a.strong === "plain"));

    const reloaded = await reloadTimed(session.id);
    t.diagnostic(`plain answer drawn, ms: alone ${alone}, under the hostile one ${first}, after a reload ${reloaded}`);
    // The hostile answer's parse would cost its whole limit again (20 s a parse); within half
    // of it, it was not run.
    assert.ok(reloaded < alone + 10000, `reloaded: the plain answer drawn after ${reloaded} ms (alone ${alone} ms)`);
  });
});
