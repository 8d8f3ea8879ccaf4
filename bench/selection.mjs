// Select All and Copy of a whole answer in the real web view, not a test: the engine lays out what
// a selection covers, the parts of a long text it skipped while they were away from the view
// included. Each answer is served as a finished run's history and opened; the answer is given the
// focus, then Ctrl+A and Ctrl+C are pressed on the X display (the window's accelerators run them
// as the engine's editing commands). Timed in the page from the engine's `selectstart` (and its
// `copy`) to the second frame after it, with the longest gap between frames from the key to a
// second after; `chars` is what the engine selected (an answer holding a long text is selected
// whole by the page, only what stands in view by the engine) and `copied` what the clipboard
// then holds; the CONTROL answer (default: written, 8 KB) is timed the same way in each round.
// FOCUS=none leaves the focus on the page's body instead, as a click on blank space does: Select
// All then selects nothing, and Ctrl+C (nothing to copy) is not pressed.
// Prints one JSON line per answer. Run inside Xvfb and a session bus (bench/selection.sh).
import { spawnSync } from "node:child_process";
import { loadavg } from "node:os";
import { answerDrawnWhole } from "../tests/e2e/screens.js";
import { until } from "../tests/e2e/services.js";
import { emit, reportFailure, step } from "./bounded.mjs";
import { signedIn } from "./signed_in.mjs";

const KB = 1024;
// An answer as the assistant writes them: paragraphs, a list, a table and code, in turn.
function written(n) {
  const part = (i) =>
    `## Step ${i}\n\nThe scene has **${i % 9} lights** and a camera at \`/shots/shot_${i}.blend\`; the key light is too warm for the dusk plate, so its temperature comes down.\n\n` +
    `- Lower the key light to ${4000 + i} K\n- Move the camera *two metres* back\n\n` +
    `| object | kind | polygons |\n|---|---|--:|\n| lamp_${i} | light | 0 |\n| table_${i} | mesh | ${i * 12} |\n\n` +
    `\`\`\`python\nimport bpy\nlight = bpy.data.lights["key_${i}"]\nlight.energy = ${i % 500}\n\`\`\`\n\n`;
  let text = "";
  for (let i = 0; text.length < n; i += 1) text += part(i);
  return text;
}
const SHAPES = {
  written,
  // Long text: short lines past the Markdown bound, drawn in pieces laid out near the view.
  textLines: (n) => "a line of the log, as the tool printed it\n".repeat(Math.ceil(n / 42)),
  words: (n) => "word ".repeat(n / 5),
};
const CASES = (process.env.CASES ?? "written:100,written:1024,textLines:1024,textLines:10240").split(",").map((c) => {
  const [shape, kb] = c.split(":");
  return [shape, Number(kb) * KB];
});
const CONTROL = (process.env.CONTROL ?? "written:8").split(":");
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const FOCUSED = process.env.FOCUS !== "none";

function xdotool(...args) {
  const r = spawnSync("xdotool", args, { encoding: "utf8", timeout: 30000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
}

// Starts watching for the engine's `event` in the page: the time from it to the second frame
// after it, and the longest gap between frames from now until a second after that frame.
const WATCH = `
  const [event] = arguments;
  const w = (window.__watch = { longest: 0, ms: null, done: false });
  let last = performance.now(), at = null, frames = 0;
  const frame = (now) => {
    w.longest = Math.max(w.longest, now - last);
    last = now;
    if (at !== null && ++frames === 2) w.ms = now - at;
    if (w.ms !== null && now - at > w.ms + 1000) { w.done = true; return; }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  addEventListener(event, () => { at ??= performance.now(); }, { capture: true, once: true });`;

let page;
try {
  page = await signedIn("selection", 600000);
  const { driver, hook, newSession } = page;
  const [id] = xdotool("search", "--onlyvisible", "--name", "^Korimel$").split("\n");
  const measure = async (event, key) => {
    await driver.executeScript(WATCH, event);
    xdotool("windowfocus", "--sync", id);
    xdotool("key", "--clearmodifiers", key);
    return step(`${key} settled`, 600000, () => until(`${key} settled`, () => driver.executeScript("return window.__watch.done && window.__watch"), 600000));
  };
  const open = async (shape, size, round) => {
    const session = await newSession(`${shape} ${size}`);
    // Its first words are new in every round, so no round opens a session drawn before.
    await hook(`/_standin/sessions/${session.id}/history`, { runs: 1, answer: `Round ${round}\n\n${SHAPES[shape](size)}\n\nEND` });
    await driver.executeScript("sessionStorage.clear(); localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 })); location.reload();", session.id);
    await step(`opening ${shape} ${size}`, 600000, () =>
      until("the answer drawn whole", () => driver.executeScript(`const a = document.querySelector('[data-testid=assistant-item]'); return (${answerDrawnWhole})(a) && a.textContent.startsWith('Round ' + arguments[0])`, round), 600000));
    if (FOCUSED)
      await until("the answer focused", () => driver.executeScript("const a = document.querySelector('[data-testid=assistant-item]'); a?.focus(); getSelection().removeAllRanges(); return !!a && document.activeElement === a;"), 600000);
    else
      await until("the focus on the body", () => driver.executeScript("document.activeElement?.blur(); getSelection().removeAllRanges(); return document.activeElement === document.body;"), 600000);
  };
  for (let round = 1; round <= ROUNDS; round += 1) {
    for (const [shape, size] of [[CONTROL[0], Number(CONTROL[1]) * KB], ...CASES]) {
      await open(shape, size, round);
      const load = Math.round(loadavg()[0] * 10) / 10;
      const select = await measure("selectstart", "ctrl+a");
      const chars = await driver.executeScript("return getSelection().toString().length");
      const copy = chars > 0 ? await measure("copy", "ctrl+c") : null;
      const copied = copy && (spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 60000, maxBuffer: 256 * 1024 * 1024 }).stdout?.length ?? null);
      emit({ round, shape, bytes: size, control: shape === CONTROL[0] && size === Number(CONTROL[1]) * KB, load, chars, copied, selectMs: Math.round(select.ms), selectLongestMs: Math.round(select.longest), copyMs: copy && Math.round(copy.ms), copyLongestMs: copy && Math.round(copy.longest) });
    }
  }
} catch (e) {
  reportFailure(e);
} finally {
  await page?.close();
}
