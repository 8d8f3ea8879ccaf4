// The inspector and the session transcripts on the real program and the stand-in service: the
// pane follows the open session (its computer, receipts and usage), and both transcripts reach
// the system clipboard as another program reads it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { bounded, end, start } from "./processes.js";
import { startServices, until } from "./services.js";
import { byTestId, createSession, openSession as openSessionRow, present, reloadPage, startSignedIn, waitFor } from "./screens.js";
import { hangLimitMs } from "./hang-limit.js";

let services;
let program;
let driver;

const service = (method, route, body) => services.standin.request(method, route, body);

// The CLIPBOARD selection as another X client reads it.
async function readClipboard() {
  const xclip = start("xclip", ["-o", "-selection", "clipboard"]);
  try {
    let text = "";
    xclip.stdout.setEncoding("utf8").on("data", (chunk) => (text += chunk));
    const code = await bounded(new Promise((resolve) => xclip.once("close", resolve)), hangLimitMs, "reading the clipboard");
    return code === 0 ? text : null;
  } finally {
    await end(xclip);
  }
}

async function openSession(id) {
  await openSessionRow(driver, id);
  await waitFor(driver, byTestId("tool-row"), "the session's conversation");
}

const toastSaying = (text) =>
  until(`the toast "${text}"`, () => driver.executeScript("return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes(arguments[0]))", text));

before(async () => {
  services = await startServices("details-pane");
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  await services?.stop();
});

describe("the inspector and the transcripts", () => {
  let lantern;
  let empty;

  test("the inspector shows the open session, and only it", async () => {
    lantern = await createSession(driver, "Lantern");
    empty = await createSession(driver, "Empty");
    await service("POST", `/_standin/sessions/${lantern.id}/history`, { runs: 1 });
    await reloadPage(driver);
    await waitFor(driver, byTestId("inspector-empty"), "the inspector without a session");

    await openSession(lantern.id);
    await waitFor(driver, byTestId("inspector"), "the inspector of the open session");
    assert.equal(await present(driver, byTestId("inspector-empty")), false);
    const summary = () =>
      driver.executeScript(`
        const text = (id) => document.querySelector('[data-testid=' + id + ']')?.textContent ?? null;
        return {
          session: document.querySelector('[data-testid=inspector]')?.dataset.session,
          computer: text('inspector-computer-title'),
          state: text('inspector-computer-state'),
          details: document.querySelector('[data-testid=inspector-details]').getAttribute('aria-expanded'),
          receipts: [...document.querySelectorAll('[data-testid=inspector-receipt]')].map((r) => r.innerText.replace(/\\s+/g, ' ').trim()),
          artifacts: [...document.querySelectorAll('[data-testid=inspector-artifact]')].map((a) => [a.textContent, a.title]),
          usage: text('inspector-usage'),
        };`);
    assert.deepEqual(await summary(), {
      session: lantern.id,
      computer: "No apps",
      state: "Plan and explain only",
      details: "false",
      receipts: [],
      artifacts: [],
      usage: null,
    });

    await (await driver.findElement(byTestId("inspector-details"))).click();
    const open = await summary();
    assert.equal(open.details, "true");
    assert.equal(open.receipts.length, 1);
    assert.match(open.receipts[0], /^blender\.script Done Job job_req_h1_\w+ Verification PASSED Duration 1\.5 s$/);
    // The step's result reference, with its operation as the tooltip.
    const request = open.receipts[0].match(/job_(req_h1_\w+)/)[1];
    assert.deepEqual(open.artifacts, [[`res_${request}`, "blender.script"]]);
    assert.equal(open.usage, "Last run2 model calls · 1 tool calls");

    // Another session: its own pane, with the details closed again.
    await driver.executeScript(`document.querySelector('[data-testid=session-row][data-session-id="${empty.id}"]').click()`);
    await until("the other session's inspector", async () => (await summary()).session === empty.id);
    assert.equal((await summary()).details, "false");
    assert.equal(await driver.findElement(byTestId("copy-transcript")).getAttribute("disabled"), "true");
  });

  test("both transcripts of the open session reach the clipboard", async () => {
    await openSession(lantern.id);
    const copy = await driver.findElement(byTestId("copy-transcript"));
    await until("the copy button enabled", async () => (await copy.getAttribute("disabled")) === null);
    await copy.click();
    await toastSaying("Transcript copied");
    assert.equal(
      await readClipboard(),
      "# Lantern\n\n## You\n\nTidy up the scene and light it.\n\n## Korimel\n\nI tidied the outliner and added a key light.\n\n" +
        "- Creating 3D model in Blender — Done\n\n The scene is ready for a first render.\n",
    );

    const clean = await readClipboard();

    // The More actions menu, opened with the pointer, then its item chosen by a click or by Enter
    // (the first item has the focus); each choice replaces the clean transcript with the diagnostic.
    const copyDiagnostic = async (choose) => {
      await copy.click();
      await until("the clean transcript on the clipboard again", async () => (await readClipboard()) === clean);
      await (await driver.findElement(byTestId("session-more"))).click();
      const item = await waitFor(driver, byTestId("copy-diagnostic"), "the More actions menu");
      await until("the first item focused", () => driver.executeScript("return document.activeElement?.dataset?.testid === 'copy-diagnostic'"));
      await choose(item);
      await until("the menu closed", async () => !(await present(driver, byTestId("session-more-menu"))));
      return until("the diagnostic transcript on the clipboard", async () => {
        const text = await readClipboard();
        return text?.includes("- Session: ") ? text : null;
      });
    };
    const clicked = await copyDiagnostic((item) => item.click());
    const diagnostic = await copyDiagnostic(() => driver.actions().sendKeys(Key.ENTER).perform());
    assert.equal(clicked.replace(/- Exported: .*/, ""), diagnostic.replace(/- Exported: .*/, ""));
    assert.ok(diagnostic.startsWith(`# Lantern\n\n- Session: \`${lantern.id}\`\n- Exported: `), diagnostic);
    assert.match(diagnostic, /\n\n### Tool: `blender\.script` — execution succeeded\n\n- Application: blender\n- Request: `req_h1_[^`]+`\n- Started: /);
    assert.match(diagnostic, /\n\n\*\*Summary:\*\* Step 1 done\.\n\n\*\*Receipt\*\*\n```json\n\{\n {2}"seconds": 1\.5,/);
    assert.ok(diagnostic.endsWith("\n\n---\n\nUsage (last run): 2 model calls, 1 tool calls, 6100 input / 420 output tokens\n"), diagnostic);
  });
});
