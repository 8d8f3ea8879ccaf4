// Answers of hostile Markdown shapes in the real web view, not a test: each answer is served as
// a finished run's history and opened from the sidebar of a settled page (reloaded with nothing
// the page remembers of earlier parses); timed from the click to the answer drawn by the
// renderer, with the longest stretch the page's main thread was held meanwhile (a zero-delay
// timer chain) and the web process's memory once it is drawn. The answer of the CONTROL shape
// (default: plain, an answer as the assistant writes them, new text each round) of the same size
// is opened beside each. The shapes named in PAGE_PARSE (default: plain) are then parsed once more
// on the page's own thread, the same blocks as the renderer cuts them, timed alone: what the
// worker's way of drawing costs beside the parse itself. Prints one JSON line per answer. Run
// inside Xvfb and a session bus (bench/answers.sh).
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { answerDrawnWhole } from "../tests/e2e/screens.js";
import { until } from "../tests/e2e/services.js";
import { emit, reportFailure, step } from "./bounded.mjs";
import { measured } from "./process_memory.mjs";
import { signedIn } from "./signed_in.mjs";

const KB = 1024;
// Paragraphs with emphasis, inline code and a link, a list, a table and a code block, in turn up
// to `n` bytes; `fresh` is written into every part, so that no round opens a text parsed before.
function written(n, fresh) {
  const part = (i) =>
    `## Step ${i} of ${fresh}\n\nThe scene has **${i % 9} lights** and a camera at \`/shots/${fresh}/shot_${i}.blend\`; the key light is too warm for the dusk plate, so its temperature comes down and the fill goes up a little to keep the faces readable.\n\n` +
    `- Lower the key light to ${4000 + i} K\n- Move the camera *two metres* back\n- Render a [preview](https://example.com/${fresh}/${i}) at half size\n\n` +
    `| object | kind | polygons |\n|---|---|--:|\n| lamp_${i} | light | 0 |\n| table_${i} | mesh | ${i * 12} |\n| chair_${i} | mesh | ${i * 7} |\n\n` +
    `\`\`\`python\nimport bpy\nlight = bpy.data.lights["key_${i}"]\nlight.energy = ${i % 500}\nlight.color = (1.0, 0.9, 0.8)\n\`\`\`\n\n`;
  let text = "";
  for (let i = 0; text.length < n; i += 1) text += part(i);
  return text;
}
const SHAPES = {
  plain: written,
  words: (n) => "word ".repeat(n / 5),
  textLine: (n) => "a ".repeat(n / 2),
  textLines: (n) => "a\n".repeat(n / 2),
  quotes: (n) => ">".repeat(n),
  lists: (n) => `${"- ".repeat(n / 2)}x`,
  emphasis: (n) => "*a".repeat(n / 2),
  brackets: (n) => "[".repeat(n),
  linkEnds: (n) => "a]".repeat(n / 2),
  paragraphs: (n) => "a\n\n".repeat(n / 3),
  instructions: (n) => "a <?".repeat(n / 4),
  declarations: (n) => "a <!A ".repeat(n / 6),
  wideRows: () => `|${" a |".repeat(2000)}\n|${" - |".repeat(2000)}\n${"x\n".repeat(500)}`,
  wideHeader: (n) => `|${" a |".repeat(n / 8)}\n|${" - |".repeat(n / 8)}\n`,
  codeSpans: (n) => "`a ".repeat(n / 3),
  emphasisParagraphs: (n) => `${"*a".repeat(2800)}\n\n`.repeat(Math.max(1, Math.round(n / 5602))),
  web: (n) => "www.a.b ".repeat(n / 8),
  mail: (n) => "a@b.c ".repeat(n / 6),
  tags: (n) => "<a ".repeat(n / 3),
  table600: () => `| name | file | power |\n|---|---|--:|\n${Array.from({ length: 600 }, (_, i) => `| **lamp ${i}** | [f](/p/${i}.blend) | 40 W |`).join("\n")}`,
  list800: () => Array.from({ length: 800 }, (_, i) => `- **item ${i}** of the scene`).join("\n"),
  code20k: () => `\`\`\`python\n${"x = 1\n".repeat(20000)}\`\`\``,
  codeLine: (n) => `\`\`\`\n${"x".repeat(n)}\n\`\`\``,
  codeLines: (n) => `\`\`\`\n${"x\n".repeat(n / 2)}\`\`\``,
};
const SIZES = (process.env.SIZES ?? "8,16,40,100,1024").split(",").map((k) => Number(k) * KB);
// The control answer of each size is opened in every round, just before the shapes of that size:
// each shape's run and that control run are one pair (ROUNDS of them, default 1).
const CONTROL = process.env.CONTROL ?? "plain";
const ONLY = [CONTROL, ...(process.env.SHAPES?.split(",") ?? Object.keys(SHAPES)).filter((s) => s !== CONTROL)];
const ROUNDS = Number(process.env.ROUNDS ?? 1);
const PAGE_PARSE = (process.env.PAGE_PARSE ?? "plain").split(",");

// The renderer's cutting and parser, bundled for the page's own thread.
const PAGE_PARSER = `
import { groupBlocks, markdownBlocks, proseParagraph } from "./blocks";
import { MAX_RUN } from "./bounds";
import { parseBlocks } from "./tree";
window.__parsedGroups = (text) =>
  groupBlocks([], markdownBlocks(text))
    .map((group) => group.filter((block) => block.length > MAX_RUN || proseParagraph(block) === null))
    .filter((group) => group.length > 0);
window.__pageParse = (text) => {
  const started = performance.now();
  for (const group of groupBlocks([], markdownBlocks(text))) {
    const parsed = group.filter((block) => block.length > MAX_RUN || proseParagraph(block) === null);
    if (parsed.length > 0) parseBlocks(parsed);
  }
  return performance.now() - started;
};`;
// A worker of the page's own script, started afresh: the time until it is ready, then the same
// groups parsed in it one after the other, each timed from its request to its reply (trees
// copied back included).
const WORKER_PARSE = `
  const [text, done] = [arguments[0], arguments[arguments.length - 1]];
  const url = new URL(arguments[1], location.href).href;
  const groups = window.__parsedGroups(text);
  const started = performance.now();
  const worker = new Worker(url, { type: 'module' });
  let readyMs = null, parseMs = 0, sentAt = 0, next = 0;
  const send = () => {
    if (next === groups.length) { worker.terminate(); done({ readyMs, parseMs }); return; }
    sentAt = performance.now();
    worker.postMessage({ id: next + 1, blocks: groups[next++] });
  };
  worker.onmessage = ({ data }) => {
    if (data.id === 0) readyMs = performance.now() - started;
    else parseMs += performance.now() - sentAt;
    send();
  };
  worker.onerror = () => done({ error: 'the worker failed' });`;
// The worker's script as the program serves it (the pages it embeds are web/dist).
const workerScript = `/assets/${readdirSync(new URL("../web/dist/assets/", import.meta.url)).find((name) => /^worker-.*\.js$/.test(name))}`;
const pageParser = execFileSync(
  new URL("../web/node_modules/.bin/esbuild", import.meta.url).pathname,
  ["--bundle", "--format=iife", "--platform=browser", "--log-level=error"],
  { cwd: new URL("../web/src/timeline/markdown/", import.meta.url).pathname, input: PAGE_PARSER, maxBuffer: 64 * 1024 * 1024 },
).toString();

let page;

const watch = `
  const [sessionId, done] = arguments;
  const row = document.querySelector('[data-testid=session-row][data-session-id="' + sessionId + '"]');
  if (!row) { done({ error: 'no row for the session' }); return; }
  const drawnWhole = ${answerDrawnWhole};
  const start = performance.now();
  let last = start, longest = 0, itemMs = null;
  row.click();
  // A fault of this script ends the wait at once, named: thrown in a timer, it would only reach
  // the page's console, and the case would wait out the script's whole bound.
  const tick = () => {
    try {
      look();
    } catch (e) {
      done({ error: 'the watch failed: ' + e.message });
    }
  };
  const look = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (now - start > 300000) { done({ error: 'not drawn within 300 s' }); return; }
    const item = document.querySelector('[data-testid=assistant-item]');
    if (item && itemMs === null) itemMs = now - start;
    if (drawnWhole(item)) {
      done({ ms: now - start, itemMs, longestMs: longest, crashed: false });
      return;
    }
    if (document.querySelector('[data-testid=crash-screen]')) { done({ ms: now - start, longestMs: longest, crashed: true }); return; }
    setTimeout(tick, 0);
  };
  setTimeout(tick, 0);`;

try {
  page = await signedIn("answers", 320000);
  const { driver, ok, hook, newSession } = page;
  const rounds = Array.from({ length: ROUNDS }, (_, round) => SIZES.flatMap((size) => ONLY.map((shape) => [shape, size, round + 1])));
  const cases = [["warm-up", 1024, 0], ...rounds.flat()];
  for (const [shape, size, round] of cases) {
    // Made just before it is opened: the newest session's row is at the top of the sidebar.
    const session = await newSession(`${shape} ${size}`);
    const text = shape === "warm-up" ? "**warm**" : SHAPES[shape](size, `r${round}s${size / KB}`);
    await hook(`/_standin/sessions/${session.id}/history`, { runs: 1, answer: `${text}\n\nEND` });
    // What the page remembers for its tab across a reload (the blocks whose parse overran) goes
    // too: every answer is opened as for the first time.
    await driver.executeScript("sessionStorage.clear(); localStorage.removeItem('korimel-last-session'); location.reload();");
    const row = `[data-testid=session-row][data-session-id="${session.id}"]`;
    await until("the session's row", () => driver.executeScript(`return document.querySelector('${row}') !== null`), 60000);
    await new Promise((r) => setTimeout(r, 1000));
    const load = loadavg()[0];
    const watched = await step(`opening ${shape} ${size}`, 330000, driver.executeAsyncScript(watch, session.id));
    const webMiB = Math.round((measured(process.pid).web?.pssKiB ?? 0) / 1024);
    if (shape === "warm-up" && watched.error) throw new Error(`the warm-up: ${watched.error}`);
    let pageParseMs;
    let worker = {};
    if (PAGE_PARSE.includes(shape) && !watched.error) {
      await driver.executeScript(pageParser);
      pageParseMs = Math.round(await step(`parsing ${shape} ${size} on the page`, 330000, driver.executeScript("return window.__pageParse(arguments[0]);", `${text}\n\nEND`)));
      worker = await step(`parsing ${shape} ${size} in a new worker`, 330000, driver.executeAsyncScript(WORKER_PARSE, `${text}\n\nEND`, workerScript));
    }
    if (shape !== "warm-up") emit({ round, shape, control: shape === CONTROL, bytes: size, load: Math.round(load * 10) / 10, webMiB, ...watched, ms: Math.round(watched.ms ?? -1), itemMs: Math.round(watched.itemMs ?? -1), longestMs: Math.round(watched.longestMs ?? -1), pageParseMs, workerReadyMs: worker.readyMs && Math.round(worker.readyMs), workerParseMs: worker.parseMs && Math.round(worker.parseMs), workerError: worker.error });
  }
} catch (e) {
  reportFailure(e);
} finally {
  await page?.close();
}
