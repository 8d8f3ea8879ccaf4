// The composer on the real program, the stand-in service and the stand-in executor: the empty
// session's example prompt fills the draft; the place line names the folder and, with the
// computer in trouble, says so and opens the Apps view; a message
// with a file picked in the real file dialog and an image pasted from the system clipboard goes
// out as the service receives it; a run started elsewhere is stopped from the page; a usage
// refusal blocks sending with the billing sentence and gives the text back.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { promisify } from "node:util";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { png } from "./images.js";
import { startServices, until } from "./services.js";
import { findWindowsLater, invoke, invokeOk } from "./harness.js";
import { byTestId, fill, present, reloadPage, startSignedIn, waitFor, watchFrameGaps } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

let services;
let program;
let driver;
let session;

const service = (method, route, body) => services.standin.request(method, route, body);
const js = (script, ...args) => driver.executeScript(script, ...args);
const chips = () => js("return [...document.querySelectorAll('[data-testid=attachment-chip]')].map((c) => ({ name: c.querySelector('span span').textContent, state: c.dataset.state }))");
const sendButton = () => js("const b = document.querySelector('[data-testid=send]'); return b && { disabled: b.disabled, title: b.title }");
const draft = () => js("return document.querySelector('[data-testid=composer-input]').value");

// Runs an X tool and answers what it wrote; `signal` ends it early.
const x = async (tool, args, signal) => (await promisify(execFile)(tool, args, { timeout: hangLimitMs, signal })).stdout;
const xdotool = async (...args) => (await x("xdotool", args)).trim();

// Types the path into the open file dialog's location field and accepts it, as the artist
// would. Keys that reach the dialog before it is ready to take them are lost, and the dialog
// accepts whatever the field holds: the field is read back before Return is pressed. Ctrl+A
// selects the focused field's whole text, which becomes the X primary selection; typed keys
// replace it, and a first "/" opens the field. (Ctrl+L would hide a focused field again.) The
// field's completion popup takes a Return for itself, and the dialog's Open button wakes only
// once it has looked the typed path up: Return is pressed until the dialog has gone.
// A round's steps talk to the dialog, and one that meets it closing may never be answered
// (xclip waits on the selection's owner without a bound of its own): the dialog is looked for
// all along a round, and its going ends the round's step at once.
async function answerFileDialog(title, file) {
  const search = ["--onlyvisible", "--name", `^${title}$`];
  const open = async () => (await findWindowsLater(...search)).includes(id);
  const [id] = await findWindowsLater("--sync", ...search);
  let seen = "";
  let step = "";
  await until("the file dialog answered", async () => {
    if (!(await open())) return true;
    const round = new AbortController();
    const gone = (async () => {
      while (!round.signal.aborted) {
        if (!(await open().catch(() => true))) return round.abort();
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    // Keys are never cut short: an xdotool ended between a key's press and its release leaves
    // that key (Ctrl, say) held in the X server for every test after this one. Sending keys
    // waits on nothing.
    const run = async (tool, ...args) => {
      step = `${tool} ${args.join(" ")}`;
      const sendsKeys = tool === "xdotool" && (args[0] === "key" || args[0] === "type");
      const out = await x(tool, args, sendsKeys ? undefined : round.signal);
      return tool === "xclip" ? out : out.trim();
    };
    // A dialog that closes between two steps makes the rest fail: the next look sees it gone.
    try {
      // Without a window manager the pointer's window may take the focus back: the pointer goes
      // into the dialog, and no key is sent while another window has the focus.
      await run("xdotool", "mousemove", "--window", id, "40", "40");
      await run("xdotool", "windowfocus", "--sync", id);
      if ((await run("xdotool", "getwindowfocus")) !== id) return false;
      await run("xdotool", "key", "--clearmodifiers", "ctrl+a");
      // xclip exits with 1 when nothing holds the selection. Before the field has focus, the
      // selection is whatever another window left: anything but the path is typed over.
      seen = await run("xclip", "-o", "-selection", "primary").catch((e) => (e.code === 1 ? "" : Promise.reject(e)));
      if (seen === file) await run("xdotool", "key", "Return");
      else await run("xdotool", "type", "--delay", "20", file);
      step = "";
    } catch {
      // looked at again on the next round
    } finally {
      round.abort();
      await gone;
    }
    return false;
  }).catch((e) => {
    throw new Error(`${e.message}; the location field held ${JSON.stringify(seen.slice(0, 300))}${step ? `, and "${step}" had not ended` : ""}`);
  });
}

// Holds a file's content on the system clipboard (an image, or text without a type) for as long
// as `work` runs, then ends the owner.
async function withClipboard(file, work, type = null) {
  const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", ...(type ? ["-t", type] : []), "-i", file], { stdio: "ignore" });
  try {
    await once(owner, "spawn");
    // xclip takes the selection some time after it started (on a loaded machine, after a paste
    // had found nothing). Held, the clipboard offers xclip's own two targets and no others.
    const targets = `TARGETS\n${type ?? "UTF8_STRING"}`;
    await until("the clipboard held", async () =>
      (await promisify(execFile)("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"], { timeout: 10000 }).catch(() => ({ stdout: "" }))).stdout.trim() === targets);
    return await work();
  } finally {
    if (owner.exitCode === null && owner.signalCode === null) {
      owner.kill();
      await once(owner, "exit");
    }
  }
}

const messageRequests = async () =>
  (await service("GET", "/_standin/received")).received.filter((r) => r.method === "POST" && r.target.endsWith(`/sessions/${session.id}/messages`));

before(async () => {
  services = await startServices("composer");
  program = await startSignedIn(services);
  driver = program.driver;
  // A session with a new project folder on this computer: the executor connects for it.
  await (await waitFor(driver, byTestId("new-session"))).click();
  await waitFor(driver, byTestId("new-session-dialog"));
  await fill(driver, "session-title", "Hero plate");
  await (await driver.findElement(byTestId("create-session"))).click();
  await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
  session = (await service("GET", "/_standin/sessions")).find((s) => s.title === "Hero plate");
  await waitFor(driver, byTestId("composer-input"), "the composer");
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

const text = (id) => js("return document.querySelector(`[data-testid=${arguments[0]}]`)?.textContent ?? null", id);
const emitStatus = async (payload) => {
  const answer = await invoke(driver, "shell:event.emit", { event: "korimel://executor-status", payload });
  assert.ok(answer.ok, JSON.stringify(answer));
};

describe("the composer", () => {
  test("the empty session's example prompt becomes the draft", async () => {
    const hint = await (await waitFor(driver, byTestId("empty-hint"), "the empty session")).getText();
    assert.match(hint, /^Describe the result you want/);
    const examples = await js("return [...document.querySelectorAll('[data-testid=example-prompt]')].map((b) => b.textContent)");
    assert.ok(examples.length >= 1 && examples.length <= 4, JSON.stringify(examples));
    await driver.findElement(byTestId("composer-input")).sendKeys("my own words");
    await (await driver.findElement(byTestId("example-prompt"))).click();
    await until("the prompt as the draft", async () => (await draft()) === examples[0]);
    const field = await driver.findElement(byTestId("composer-input"));
    await field.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await until("the draft emptied", async () => (await draft()) === "");
  });

  test("a paste of ten megabytes of text keeps what a message holds, says so, and leaves the page quick", async () => {
    const field = await driver.findElement(byTestId("composer-input"));
    // The artist's own Ctrl+V, through the window's Paste (a paste the driver makes up shows the
    // page no clipboard types), of `text`: how long until it is in the field, and the longest gap
    // between two frames meanwhile. The field is emptied after.
    const paste = async (name, text) => {
      const file = path.join(services.home, name);
      writeFileSync(file, text);
      return withClipboard(file, async () => {
        const [main] = await findWindowsLater("--onlyvisible", "--name", "^Korimel$");
        await xdotool("windowfocus", "--sync", main);
        await js("arguments[0].focus()", field);
        const longestGap = await watchFrameGaps(driver);
        const started = Date.now();
        await xdotool("key", "--clearmodifiers", "ctrl+v");
        await until("the text in the field", async () => (await js("return document.querySelector('[data-testid=composer-input]').value.length")) > 0);
        const took = Date.now() - started;
        const gap = await longestGap();
        return { took, gap, value: await draft() };
      });
    };
    const empty = async () => {
      await field.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
      await until("the draft emptied", async () => (await draft()) === "");
    };
    const kept = "0123456789\n".repeat(9091).slice(0, 100_000);
    // The control, in this run: a paste of what a message holds.
    const control = await paste("kept.txt", kept);
    assert.equal(control.value, kept);
    await empty();
    const big = await paste("log.txt", "0123456789\n".repeat(1024 * 1024));
    console.log(`# 10 MB paste: in the field after ${big.took} ms, longest frame gap ${Math.round(big.gap)} ms; what a message holds: ${control.took} ms, ${Math.round(control.gap)} ms`);
    // Ten megabytes in the field held the page for minutes. Carried from the clipboard and cut,
    // they cost about what the control costs, both longer alike on a loaded machine.
    const bound = (ms) => Math.max(5 * ms, ms + 10000);
    assert.ok(big.took < bound(control.took), `the paste took ${big.took} ms (the control ${control.took} ms)`);
    assert.ok(big.gap < bound(control.gap), `the page froze for ${Math.round(big.gap)} ms (the control ${Math.round(control.gap)} ms)`);
    assert.equal(big.value, kept);
    await until("the line to the artist", async () =>
      (await js("return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent).join('|')")).includes(
        "A message holds at most 100,000 characters: the rest of what you pasted was left out. Attach longer text as a file.",
      ));
    await empty();
  });

  test("the place line follows the computer, and its trouble offers the Apps view", async () => {
    const status = await until("the executor connected", async () => {
      const value = await invokeOk(driver, "executor_status");
      return value.state === "connected" ? value : null;
    });
    // A line that never names the folder says what it held instead, beside what the program holds.
    await until("the folder in the place line", async () => /^On this computer, in /.test((await text("composer-place")) ?? "")).catch(async (e) => {
      const now = await invokeOk(driver, "executor_status");
      const folders = await invokeOk(driver, "workspace_list");
      throw new Error(`${e.message}: the line read ${JSON.stringify(await text("composer-place"))}; the executor ${now.state} in ${now.workspace_id}, the session's folder ${session.workspace_id} ${folders.workspaces.some((w) => w.id === session.workspace_id) ? "listed" : "not listed"}`);
    });
    try {
      await emitStatus({ ...status, state: "error", last_error: { code: "executor_crashed", message: "ended" } });
      await until("the trouble in the place line", async () => (await text("composer-place")) === "Korimel can't reach the apps on this computer.");
      await (await driver.findElement(byTestId("composer-open-apps"))).click();
      await waitFor(driver, byTestId("apps-title"), "the Apps view");
    } finally {
      await emitStatus(await invokeOk(driver, "executor_status"));
      await js("document.querySelector(`[data-testid=session-row][data-session-id=\"${arguments[0]}\"]`)?.click()", session.id);
    }
    await waitFor(driver, byTestId("composer-input"), "the session back");
    await until("the folder again", async () => /^On this computer, in /.test((await text("composer-place")) ?? ""));
  });

  test("a picked file and a pasted image go out with the message, which shows at once", async () => {
    const picked = path.join(services.home, "Hero plate.png");
    const pasted = path.join(services.home, "screenshot.png");
    writeFileSync(picked, png(320, 180));
    writeFileSync(pasted, png(64, 64));

    await until("attaching allowed", () => js("return document.querySelector('[data-testid=attach]')?.disabled === false"));
    await js("document.querySelector('[data-testid=attach]').click()");
    await answerFileDialog("Attach files", picked);
    await until("the picked file prepared", async () => JSON.stringify(await chips()) === JSON.stringify([{ name: "Hero plate.png", state: "ready" }])).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await chips())} ${await js("return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent).join('|')")}`);
    });

    const field = await driver.findElement(byTestId("composer-input"));
    await withClipboard(pasted, async () => {
      await field.click();
      await driver.actions().keyDown(Key.CONTROL).sendKeys("v").keyUp(Key.CONTROL).perform();
      await until("the pasted image prepared", async () => (await chips()).filter((c) => c.state === "ready").length === 2).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await chips())}`);
      });
    }, "image/png");
    const names = (await chips()).map((c) => c.name);
    assert.equal(names[0], "Hero plate.png");

    await field.sendKeys("Light the hero plate", Key.ENTER);
    const [request] = await until("the message at the service", async () => ((await messageRequests()).length ? messageRequests() : null));
    const body = JSON.parse(request.body);
    assert.equal(body.message, "Light the hero plate");
    assert.equal("model" in body, false);
    assert.deepEqual(body.attachments.map((a) => a.name), names);
    assert.deepEqual(body.attachments.map((a) => [a.media_type, a.meta.width]), [["image/png", 320], ["image/png", 64]]);

    await until("the sent message in the timeline, its files no longer pending", async () =>
      js("return document.querySelector('[data-testid=user-item]')?.textContent.includes('Light the hero plate') && !document.querySelector('[data-testid=attachment-chip]')"));
    assert.equal(await draft(), "");
    // This run ends here, so the next test starts without one. It is stopped through the service:
    // a click on the stop button can land on whatever the page draws over it as the run ends.
    const sent = (await service("GET", "/_standin/sessions")).find((s) => s.id === session.id);
    assert.ok(sent?.run_ids?.length, JSON.stringify(sent));
    await invoke(driver, "api_request", { method: "POST", path: `/v1/runs/${sent.run_ids.at(-1)}/cancel`, body: {} });
    await waitFor(driver, byTestId("send"), "the send button back");
  });

  test("Escape stops a run this page did not start, after its confirmation", async () => {
    const run = await service("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "deltas", deltas: 3000, perSecond: 15 });
    assert.ok(run.id, JSON.stringify(run));
    await reloadPage(driver);
    const stop = await waitFor(driver, byTestId("stop"), "the stop button of the running run");
    assert.equal(await stop.getAttribute("aria-label"), "Stop run");
    await js("document.querySelector('[data-testid=composer-input]').focus()");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await (await waitFor(driver, byTestId("stop-confirm"), "the stop confirmation")).click();
    await waitFor(driver, byTestId("send"), "the send button after the stop");
    const cancels = (await service("GET", "/_standin/received")).received.filter((r) => r.target === `/v1/runs/${run.id}/cancel`);
    assert.equal(cancels.length, 1);
  });

  test("a usage refusal blocks sending with the billing sentence and gives the text back", async () => {
    // The limit is reached by the message itself: a summary the page fetched before the send
    // cannot know it, so the send goes out and the service's refusal is what the page answers.
    await service("POST", "/_standin/billing", { limitReachedAtMessage: "session_limit" });
    try {
      const field = await driver.findElement(byTestId("composer-input"));
      await field.sendKeys("One more shot", Key.ENTER);
      await until("the send blocked", async () => (await sendButton())?.disabled && (await sendButton()).title.startsWith("You’ve used this session’s allowance"));
      assert.equal(await draft(), "One more shot");
      assert.equal((await messageRequests()).filter((r) => JSON.parse(r.body).message === "One more shot").length, 1);
    } finally {
      await service("POST", "/_standin/billing", { reset: true });
    }
  });
});
