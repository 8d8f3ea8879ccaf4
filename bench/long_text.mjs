// Scrolling past answers in the real web view, not a test: a session of one long text answer
// (ten megabytes, of short lines, of short lines with a long one in every piece (a log), or on
// one line: past what is drawn as Markdown) and, as the
// control, a session of ordinary written answers, each scrolled SCREENS screens down (one screen
// a frame) from a place where a rest of the text, or the answers, are under the view. Measured:
// the web process's processor time per screen (its rate at rest just before, once settled, with
// no field focused, taken off), how many screens the view moved, the wall time, and the longest
// gap between frames; how long the page was held from the reload until the answer was drawn; and
// the web process's resident memory once the answer was drawn and settled, and after the scroll.
// Also measures the tallest box the engine lays out. Prints one JSON line per case and round. Run inside Xvfb and a session bus (bench/long_text.sh).
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { commandOf, tree } from "../tests/e2e/processes.js";
import { answerDrawnWhole } from "../tests/e2e/screens.js";
import { until } from "../tests/e2e/services.js";
import { emit, reportFailure, step } from "./bounded.mjs";
import { measured } from "./process_memory.mjs";
import { signedIn } from "./signed_in.mjs";

const MB = 1024 * 1024;
const SCREENS = Number(process.env.SCREENS ?? 30);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
// The control: answers as the assistant writes them (a paragraph, a list, a table and code),
// enough of them for every screen scrolled.
const ordinary = (i) =>
  `The key light is too warm for the dusk plate, so its temperature comes down and the fill goes up a little to keep the faces readable (${i}).\n\n` +
  `- Lower the key light to ${4000 + i} K\n- Move the camera *two metres* back\n- Render a preview at half size\n\n` +
  `| object | kind | polygons |\n|---|---|--:|\n| lamp_${i} | light | 0 |\n| table_${i} | mesh | ${i * 12} |\n\n` +
  `\`\`\`python\nimport bpy\nlight = bpy.data.lights["key_${i}"]\nlight.energy = ${i % 500}\n\`\`\`\n\n` +
  // The wait for the last answer drawn looks for its last paragraph, as for the long texts.
  `END`;
// Short lines with a line of 75 characters after every 4,000 of them: one in every piece.
const log = `${"a\n".repeat(4000)}an occasional long line of the log, with its request and what it answered\n`;
// [name, history of the session, where scrolling starts: the top of the answer, of the text past
// its Markdown part, or of the timeline].
const CASES = [
  ["answers", { runs: 60, answer: ordinary(1) }, "timeline"],
  ["textLines, its Markdown part", { runs: 1, answer: `${"a\n".repeat(5 * MB)}\n\nEND` }, "answer"],
  ["textLines, past its Markdown part", { runs: 1, answer: `${"a\n".repeat(5 * MB)}\n\nEND` }, "rest"],
  ["textLog, past its Markdown part", { runs: 1, answer: `${log.repeat(Math.ceil((10 * MB) / log.length))}\n\nEND` }, "rest"],
  ["textLine, past its Markdown part", { runs: 1, answer: `${"a ".repeat(5 * MB)}\n\nEND` }, "rest"],
].filter(([name]) => !process.env.CASES || process.env.CASES.split(",").some((c) => name.startsWith(c)));

function webCpuMs() {
  const web = tree(process.pid).find((pid) => /WebKitWebProcess/.test(commandOf(pid)));
  if (!web) throw new Error("no web process");
  const stat = readFileSync(`/proc/${web}/stat`, "utf8");
  const [utime, stime] = stat.slice(stat.lastIndexOf(")") + 2).split(" ").slice(11, 13).map(Number);
  return (utime + stime) * 10;
}

// After a session opens the web process works on for a while (drawing, the history's rest):
// waits, for at most 30 s, until its rate over half a second is near nothing or has stopped
// falling for two windows in a row.
async function settle() {
  let floor = Infinity;
  let flat = 0;
  for (const started = Date.now(); Date.now() - started < 30000 && flat < 2; ) {
    const at = Date.now();
    const cpu = webCpuMs();
    await new Promise((r) => setTimeout(r, 500));
    const rate = (webCpuMs() - cpu) / (Date.now() - at);
    if (rate < 0.03) return;
    if (rate < floor * 0.8) [floor, flat] = [rate, 0];
    else flat += 1;
  }
}

// Puts the start of the case under the view's top and lets the page draw it.
const PLACE = `
  const [from, done] = arguments;
  const t = document.querySelector('[data-testid=timeline]');
  const at = { timeline: null, answer: '[data-testid=assistant-item]', rest: '[data-testid=md-plain]' }[from];
  const el = at && document.querySelector(at);
  if (at && !el) { done({ error: 'nothing at ' + from }); return; }
  document.activeElement?.blur();
  t.scrollTop = el ? t.scrollTop + el.getBoundingClientRect().top - t.getBoundingClientRect().top : 0;
  let frames = 0;
  const next = () => (++frames < 30 ? requestAnimationFrame(next) : done({ height: t.scrollHeight, view: t.clientHeight, top: t.scrollTop }));
  requestAnimationFrame(next);`;

// One screen a frame; each step waits for the frame after it is drawn.
const SCROLL = `
  const [screens, done] = arguments;
  const t = document.querySelector('[data-testid=timeline]');
  const started = performance.now();
  let last = started, longest = 0, left = screens;
  const frame = (now) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (left-- === 0) { done({ ms: performance.now() - started, longestMs: longest, top: t.scrollTop }); return; }
    t.scrollTop += t.clientHeight;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// The tallest box the engine lays out: a box asked to be far taller is laid out at it.
const TALLEST = `
  const box = document.createElement('div');
  box.style.cssText = 'position:absolute;visibility:hidden;width:1px;height:100000000px';
  document.body.append(box);
  const height = box.getBoundingClientRect().height;
  box.remove();
  return height;`;

let page;
try {
  page = await signedIn("long-text", 300000);
  const { driver, hook, newSession } = page;
  emit({ tallestBoxPx: await driver.executeScript(TALLEST) });
  for (let round = 1; round <= ROUNDS; round += 1) {
    for (const [name, history, from] of CASES) {
      const session = await newSession(name);
      await hook(`/_standin/sessions/${session.id}/history`, history);
      const opened = Date.now();
      await driver.executeScript(
        "localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();",
        session.id,
      );
      // The last answer: the session opens at its end, and answers away from the view wait.
      await until("the answer drawn", () => driver.executeScript(`return (${answerDrawnWhole})([...document.querySelectorAll('[data-testid=assistant-item]')].at(-1));`), 300000);
      const heldMs = Date.now() - opened;
      // Placed once the page is at rest: placed while it still draws, the timeline could be held at
      // its end and the scroll then moved nothing.
      await settle();
      const placed = await step(`placing ${name}`, 300000, driver.executeAsyncScript(PLACE, from));
      // Counted as failed, as a case whose view does not move: the rounds after it still run.
      if (placed.error) {
        emit({ error: `${name}, round ${round}: ${placed.error}` });
        continue;
      }
      await settle();
      const webMiB = () => Math.round((measured(process.pid).web?.rssKiB ?? 0) / 1024);
      const openedMiB = webMiB();
      // The rate at rest, over about as long as a scroll takes.
      const restStarted = Date.now();
      const restCpu = webCpuMs();
      await new Promise((r) => setTimeout(r, 2000));
      const restRate = (webCpuMs() - restCpu) / (Date.now() - restStarted);
      const load = loadavg()[0];
      const cpu = webCpuMs();
      const scrolled = await step(`scrolling ${name}`, 300000, driver.executeAsyncScript(SCROLL, SCREENS));
      const spent = webCpuMs() - cpu - restRate * scrolled.ms;
      const scrolledMiB = webMiB();
      const moved = (scrolled.top - placed.top) / placed.view;
      if (moved < SCREENS - 1) {
        emit({ error: `${name}, round ${round}: the view moved ${moved.toFixed(1)} of ${SCREENS} screens` });
        continue;
      }
      emit({ round, case: name, load: Math.round(load * 10) / 10, screens: SCREENS, view: placed.view, heightPx: placed.height, cpuMsPerScreen: Math.round(spent / SCREENS), scrolledScreens: Math.round(moved * 10) / 10, restCores: Math.round(restRate * 100) / 100, msPerScreen: Math.round(scrolled.ms / SCREENS), longestFrameMs: Math.round(scrolled.longestMs), heldMs, openedMiB, scrolledMiB });
    }
  }
} catch (e) {
  reportFailure(e);
} finally {
  await page?.close();
}
