// An approval answered while the service hangs: the stand-in is frozen (SIGSTOP: it keeps its
// connections and answers nothing) once the card shows; Approve, Stop and a reload go out into
// the freeze, and the program's requests wait until their idle limit gives up on them; then the
// service is resumed. Several rounds in one program, since what goes wrong is what an answer that
// came after so long lets go of: the program must stay up through every round, and the card and
// the run must end, neither left waiting nor spinning. KORIMEL_HANG_ROUNDS sets how many rounds
// (scripts/hang-rounds.sh runs more of them on a sanitizer build).
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { after, before, test } from "node:test";
import { programLog, programsBelow } from "./harness.js";
import { ended } from "./processes.js";
import { byTestId, fill, present, reloadPage, startSignedIn, waitFor } from "./screens.js";
import { startServices, until } from "./services.js";

const rounds = Number(process.env.KORIMEL_HANG_ROUNDS) || 3;

let services;
let program;
let driver;
let programPid;

before(async () => {
  services = await startServices("hung-approval");
  program = await startSignedIn(services);
  driver = program.driver;
  const found = programsBelow();
  assert.equal(found.length, 1, `one program below this test: ${found}`);
  programPid = found[0];
});

after(async () => {
  // A frozen stand-in would not see the signal that ends it.
  if (services?.standin?.service.pid) process.kill(services.standin.service.pid, "SIGCONT");
  await program?.stop();
  await services?.stop();
});

// The program's own process is still there; a process that ended shows in every later failure.
function assertProgramUp(when) {
  assert.ok(!ended(programPid), `the program's process ${programPid} ended ${when}`);
}

// Warnings reach the log file as they are logged: the program's requests that gave up on the
// frozen service are counted there.
const gaveUp = () => (programLog(program).match(/No data received for \d+ ms/g) ?? []).length;

// A new session on this computer, made in the dialog as the artist makes it (which links this
// computer's executor), with the scene change asked for.
async function newSessionWithCard(round) {
  await (await waitFor(driver, byTestId("new-session"), "the New session button")).click();
  await waitFor(driver, byTestId("new-session-dialog"));
  await fill(driver, "session-title", `Lantern ${round}`);
  await (await driver.findElement(byTestId("create-session"))).click();
  await until("the dialog to close", async () => !(await present(driver, byTestId("new-session-dialog"))));
  const field = await waitFor(driver, byTestId("composer-input"), "the message field");
  await field.sendKeys("Add a lantern to the table");
  // Sent by its button once the session it goes to is known (Enter before that keeps the draft).
  const send = await waitFor(driver, byTestId("send"), "the send button");
  await until("the send button enabled", () => send.isEnabled());
  await send.click();
  const card = await until("the approval card", async () => (await driver.findElements(By.css("[data-testid=tool-row] [data-testid=approval-card]")))[0]);
  return card.findElement(By.xpath("ancestor::*[@data-testid='tool-row']")).getAttribute("data-step");
}

// The step row's status and its card as the page draws them now.
const stepState = (step) =>
  driver.executeScript(
    `const row = document.querySelector("[data-testid=tool-row][data-step='" + arguments[0] + "']");
     const approve = row?.querySelector("[data-testid=approval-approve]");
     return { status: row?.dataset.status ?? null, text: row?.innerText ?? "",
              answerable: !!approve && !approve.disabled, busy: !!row?.querySelector(".animate-spin"),
              running: !!document.querySelector("[data-testid=stop]") };`,
    step,
  );

const unsettled = new Set(["queued", "running", "awaiting_approval"]);

test(`approvals answered into a frozen service, ${rounds} rounds: the program stays up and every run ends`, async () => {
  const standin = services.standin;
  for (let round = 1; round <= rounds; round++) {
    const step = await newSessionWithCard(round);
    const before = gaveUp();
    process.kill(standin.service.pid, "SIGSTOP");
    try {
      const approve = await driver.findElement(By.css(`[data-testid=tool-row][data-step='${step}'] [data-testid=approval-approve]`));
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", approve);
      await approve.click();
      const stop = await waitFor(driver, byTestId("stop"), "the stop button");
      await stop.click();
      if (await present(driver, byTestId("stop-confirm"))) await (await driver.findElement(byTestId("stop-confirm"))).click();
      await reloadPage(driver);
      // The answers that come late are the ones that gave up on the frozen service.
      await until("the program to give up on the frozen service", () => gaveUp() > before);
      assertProgramUp(`in round ${round}, while the service was frozen`);
    } finally {
      process.kill(standin.service.pid, "SIGCONT");
    }
    // The run ends on the service by itself: its step, the card and the composer follow it, in
    // the page loaded during the freeze.
    const settled = await until(`round ${round}'s run to end`, async () => {
      const s = await stepState(step);
      return s.status && !unsettled.has(s.status) && !s.running ? s : null;
    }).catch((e) => {
      assertProgramUp(`in round ${round}, after the service came back`);
      throw e;
    });
    assert.equal(settled.answerable, false, `round ${round}: the card still takes an answer: ${JSON.stringify(settled)}`);
    assert.equal(settled.busy, false, `round ${round}: the step still spins: ${JSON.stringify(settled)}`);
    assertProgramUp(`in round ${round}`);
    assert.equal(await driver.executeScript("return 1 + 1"), 2);
  }
});
