// The pages outside the program, on their demo back-end, in Debian's Chromium: signing in with
// any address, the example sessions, a message answered by the scripted run, Arabic, and every
// main screen and dialog walked with the keyboard alone and checked with axe-core in both themes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { axeProblems, byTestId, openPage, signIn, startDemo, tabTo } from "./page.js";

let demo;
before(async () => {
  demo = await startDemo();
});
after(async () => {
  await demo?.stop();
});

// Runs `body` on a fresh page and closes it whatever happens; page errors fail the case.
async function withPage(options, body) {
  const opened = await openPage(demo, options);
  try {
    await body(opened.page);
    assert.deepEqual(opened.errors, []);
  } finally {
    await opened.close();
  }
}

// Scrolls the open timeline to its top or its bottom.
const scrollTimeline = (page, end) =>
  byTestId(page, "timeline").evaluate((el, top) => {
    const box = [el, ...el.querySelectorAll("*")].find((e) => e.scrollHeight > e.clientHeight && getComputedStyle(e).overflowY !== "visible");
    box.scrollTop = top ? 0 : box.scrollHeight;
  }, end === "top");

const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName);

// A closed dialog gives the focus back on a timer after it leaves the page (and the focus keeper
// may place it for a moment before that): waits for the focus to arrive, and fails naming where
// it stayed.
async function focusReturnsTo(page, testId) {
  await page
    .waitForFunction((id) => document.activeElement?.getAttribute("data-testid") === id, testId)
    .catch(async () => assert.fail(`the focus went to ${await focused(page)}, not ${testId}`));
}

// Opens the settings from the account menu. The menu moves its focus on a timer after the key,
// so each press waits for the focus to move before the next is chosen: a press read too early
// went past the settings item, and the menu does not wrap.
async function openSettings(page) {
  await tabTo(page, { testId: "account-row" });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.activeElement?.closest('[role="menu"]'));
  for (let presses = 0, at = await focused(page); at !== "account-menu-settings"; presses++) {
    if (presses === 20) throw new Error(`ArrowDown did not reach the settings item; the focus is on ${at}`);
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction((before) => (document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName) !== before, at);
    at = await focused(page);
  }
  await page.keyboard.press("Enter");
  await byTestId(page, "pane-general").waitFor();
}

// Opens a pane of the settings from its button in the pane list.
async function openPane(page, pane) {
  await tabTo(page, { testId: `pane-${pane}` });
  await page.keyboard.press("Enter");
  await page.waitForFunction((id) => document.querySelector(`[data-testid="${id}"]`)?.getAttribute("aria-current") === "page", `pane-${pane}`);
}

describe("demo mode", () => {
  it("signs in any address, says it is a demo, and shows the example sessions", async () => {
    await withPage({}, async (page) => {
      assert.match(await byTestId(page, "auth-footer").innerText(), /Demo mode/);
      await signIn(page, "no-such-person@example.invalid");
      assert.match(await byTestId(page, "account-row").innerText(), /no-such-person/);
      const titles = await byTestId(page, "session-row").evaluateAll((rows) => rows.map((row) => row.title));
      // A row's tooltip is its title and, for a session with an application, that application.
      assert.deepEqual(titles, [
        "Courtyard props · Blender",
        "Smoke study · Houdini",
        "Hanging lantern · Blender",
        "Gear mechanism rig · Maya",
        "USD handoff check · Blender",
      ]);

      // The timeline draws only what is in view: each end is checked in its turn.
      const timeline = byTestId(page, "timeline");
      await byTestId(page, "session-row").filter({ hasText: "Hanging lantern" }).click();
      await timeline.getByText(/Stopped at your session limit, which resets/).waitFor();
      await scrollTimeline(page, "top");
      await byTestId(page, "plan").waitFor();
      await timeline.getByText("Model a hanging lantern with a glass body and a chain, hanging from the porch beam.").waitFor();
      await timeline.getByText("Needs revision").waitFor();

      await byTestId(page, "session-row").filter({ hasText: "Courtyard props" }).click();
      await byTestId(page, "library-none").waitFor();
      await scrollTimeline(page, "top");
      await timeline.getByText("Wine Barrel 01").first().waitFor();
      // The drawings of the candidates arrive from the demo's library.
      await byTestId(page, "asset-thumbnail").first().waitFor();

      await byTestId(page, "session-row").filter({ hasText: "Gear mechanism rig" }).click();
      await byTestId(page, "timeline-empty").waitFor();
    });
  });

  for (const theme of ["light", "dark"]) {
    it(`walks every main screen and dialog with the keyboard alone, with no serious problem for axe (${theme})`, async () => {
      await withPage({ theme }, async (page) => {
        const check = async (screen) => assert.deepEqual(await axeProblems(page), [], `${screen} (${theme})`);
        await check("sign-in");

        // Registering goes to the code screen and back.
        await tabTo(page, { text: "Create an account" });
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.activeElement?.getAttribute("type") === "email");
        await check("register");
        await tabTo(page, { text: "Back to sign in" });
        await page.keyboard.press("Enter");
        await signIn(page);
        await check("no session open");

        await tabTo(page, { testId: "session-row", text: "Hanging lantern" });
        await page.keyboard.press("Enter");
        await byTestId(page, "plan").waitFor();
        await tabTo(page, { testId: "tool-row-button" }, { limit: 80 });
        await page.keyboard.press("Enter");
        await byTestId(page, "tool-details").first().waitFor();
        await check("a session with every kind of item");

        await tabTo(page, { testId: "session-row", text: "Courtyard props" }, { backwards: true, limit: 80 });
        await page.keyboard.press("Enter");
        await byTestId(page, "library-card").first().waitFor();
        await check("a session with ready-made assets");

        await tabTo(page, { testId: "nav-apps" }, { backwards: true });
        await page.keyboard.press("Enter");
        await byTestId(page, "app-row").first().waitFor();
        await check("apps");

        await tabTo(page, { testId: "apps-setup-again" });
        await page.keyboard.press("Enter");
        await byTestId(page, "setup-flow").waitFor();
        await check("setup");
        await page.keyboard.press("Escape");
        await byTestId(page, "setup-flow").waitFor({ state: "detached" });

        await page.keyboard.press("Control+K");
        await byTestId(page, "command-palette-input").waitFor();
        await check("command palette");
        await page.keyboard.press("Escape");
        await byTestId(page, "command-palette").waitFor({ state: "detached" });

        await tabTo(page, { testId: "new-session" }, { backwards: true });
        await page.keyboard.press("Enter");
        const dialog = page.getByRole("dialog");
        await dialog.waitFor();
        await check("new session dialog");
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        await focusReturnsTo(page, "new-session");

        // Delete from the row's key, then keep it.
        await tabTo(page, { testId: "session-row", text: "Smoke study" });
        await page.keyboard.press("Delete");
        await byTestId(page, "delete-confirm").waitFor();
        await check("delete dialog");
        await page.keyboard.press("Escape");
        await byTestId(page, "delete-confirm").waitFor({ state: "detached" });

        await tabTo(page, { testId: "account-row" });
        await page.keyboard.press("Enter");
        await page.getByRole("menu").waitFor();
        await check("account menu");
        await page.keyboard.press("Escape");
        await openSettings(page);
        for (const pane of ["general", "appearance", "account", "about"]) {
          await openPane(page, pane);
          await check(`settings: ${pane}`);
        }
        await page.keyboard.press("Escape");
        await byTestId(page, "pane-general").waitFor({ state: "detached" });
        await focusReturnsTo(page, "account-row");
      });
    });
  }

  it("answers a message with the scripted run: approve, decline after choosing to build, and stop while it waits", async () => {
    await withPage({}, async (page) => {
      const timeline = byTestId(page, "timeline");
      const send = async (text) => {
        await tabTo(page, { testId: "composer-input" }, { limit: 80 });
        await page.keyboard.type(text);
        await page.keyboard.press("Enter");
      };
      const answer = async (button) => {
        await byTestId(page, button).waitFor();
        await tabTo(page, { testId: button }, { backwards: true, limit: 80 });
        await page.keyboard.press("Enter");
      };
      const runEnded = () => byTestId(page, "stop").waitFor({ state: "detached" });

      await signIn(page);
      await tabTo(page, { testId: "new-session" });
      await page.keyboard.press("Enter");
      await page.getByRole("dialog").waitFor();
      await page.keyboard.type("Chimney smoke");
      await page.keyboard.press("Enter");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await byTestId(page, "composer-input").waitFor();

      await send("Add smoke to the chimney");
      await byTestId(page, "approval-approve").waitFor();
      assert.deepEqual(await axeProblems(page), [], "a scene change waiting for approval");
      await answer("approval-approve");
      await timeline.getByText("Done. Everything stays editable in Houdini.").waitFor();
      await runEnded();

      await send("Put an old barrel by the well");
      await answer("asset-question-build");
      await timeline.getByText("Understood, I will build it.").waitFor();
      await answer("approval-deny");
      await timeline.getByText("Understood. I left the scene unchanged.").waitFor();
      await runEnded();
      assert.equal(await page.locator('[data-testid="tool-row"][data-status="denied"]').count(), 1);

      await send("Add fog below the roof");
      await byTestId(page, "approval-approve").waitFor();
      // Escape in the composer asks before stopping the run.
      await tabTo(page, { testId: "composer-input" }, { limit: 80 });
      await page.keyboard.press("Escape");
      await byTestId(page, "stop-dialog").waitFor();
      assert.deepEqual(await axeProblems(page), [], "the stop dialog");
      await tabTo(page, { testId: "stop-confirm" });
      await page.keyboard.press("Enter");
      await runEnded();
      await byTestId(page, "approval-approve").waitFor({ state: "detached" });
      assert.equal(await page.locator('[data-testid="tool-row"][data-status="cancelled"]').count(), 1);
    });
  });

  it("switches to Arabic from the settings, right to left", async () => {
    await withPage({}, async (page) => {
      await signIn(page);
      await openSettings(page);
      await openPane(page, "appearance");
      await tabTo(page, { testId: "language-select" });
      // The arrow keys walk the choices in order; each one stays shown although a page outside
      // the program has no preferences to save it in.
      const select = byTestId(page, "language-select");
      const order = await select.evaluate((el) => [...el.options].map((o) => o.value));
      for (const value of order.slice(1, order.indexOf("ar") + 1)) {
        await page.keyboard.press("ArrowDown");
        await page.waitForFunction((wanted) => document.documentElement.lang === wanted, value);
        assert.equal(await select.inputValue(), value);
      }
      await page.waitForFunction(() => document.documentElement.dir === "rtl" && document.documentElement.lang === "ar");
      await page.keyboard.press("Escape");
      await tabTo(page, { testId: "session-row", text: "Hanging lantern" }, { backwards: true });
      await page.keyboard.press("Enter");
      await byTestId(page, "plan").waitFor();
      assert.match(await byTestId(page, "sidebar").innerText(), /[\u0600-\u06FF]/);
      assert.deepEqual(await axeProblems(page), []);
    });
  });
});
