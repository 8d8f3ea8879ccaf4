// A self-update over https, end to end: the program installed by the packaging script into a
// temporary install root is offered a newer signed release by the stand-in service (TLS with a
// certificate made here, trusted through KORIMEL_TEST_CA_FILE, which only the test mode reads),
// downloads it with progress events, installs it and restarts into it. Then the page's own flow
// on the restarted version: it finds the next release, downloads it by itself and installs it
// only once the artist's run has ended; and a request the service refuses as too old opens the
// required-update dialog, which cannot be closed while no release is there to install.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readlinkSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { invoke, invokeOk } from "./harness.js";
import { byTestId, present, reloadPage, signIn, signedInFrame, waitFor } from "./screens.js";
import { ARTIST, until } from "./services.js";
import { bump, publicKey, releaseScript, startUpdateRig, version } from "./update-rig.js";

const releaseBase = "https://releases.invalid/korimel";
const newer = bump(version);
const newest = bump(version, 2);
let rig;
let work;
let installRoot;
let installed;

// The script as an artist runs it: its exit status and what it wrote to stderr.
function script(...args) {
  const run = spawnSync("bash", [releaseScript, ...args], { encoding: "utf8" });
  return { status: run.status, stderr: run.stderr };
}

const call = (method, route, body) => rig.call(method, route, body);

// The one program running from the install root, before it restarts. A process the program
// forks on its way to starting another one shows the program's binary until its exec, and one
// whose forking parent already ended is no child of the program any more: a moment's second
// process is waited out, a second program is not.
async function onlyFromRoot() {
  let running = [];
  try {
    return await until("one program from the install root", () => {
      running = rig.runningFromRoot();
      return running.length === 1 ? running[0] : null;
    });
  } catch {
    assert.fail(`programs from the install root: ${JSON.stringify(running)}`);
  }
}

const restartedInto = (pid, to) =>
  until(`the restart into ${to}`, () => rig.runningFromRoot().find((p) => p.pid === pid && p.exe.includes(`/versions/${to}/`)));

async function signedIn(driver) {
  const screen = await until("a first screen", async () =>
    (await present(driver, byTestId("panels"))) ? "frame" : (await present(driver, byTestId("sign-in"))) ? "sign-in" : null);
  if (screen === "sign-in") await signIn(driver, ARTIST.email, ARTIST.password);
  await signedInFrame(driver);
}

before(async () => {
  assert.notEqual(newest, bump(version), "the version must end in a digit below 8");
  rig = await startUpdateRig("update");
  ({ work, installRoot, installed } = rig);
});

after(async () => {
  await rig?.stop();
});

test("the installed program downloads the newer signed release, installs it and restarts into it", async () => {
  const { driver } = await rig.startInstalled();

  const info = await invoke(driver, "update_info");
  assert.deepEqual(info, { ok: true, value: { enabled: true, version, platform: `linux-${process.arch === "arm64" ? "aarch64" : "x86_64"}` } });
  // WebDriver's own transfer does not keep member order: read it in the page.
  const infoOrder = await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__KORIMEL_IPC__.invoke("update_info", {}).then((v) => done(Object.keys(v)));`,
  );
  assert.deepEqual(infoOrder, ["enabled", "version", "platform"]);

  // The page checks as it starts and finds nothing; the release offered after that is
  // downloaded here by command, every phase event seen.
  await until("the page's first status check", async () => ((await call("GET", "/_standin/requests")).body.counts["GET /v1/app/status"] ?? 0) >= 1);
  await driver.executeScript(
    `window.__updates = [];
     window.__KORIMEL_IPC__.listen("korimel://update", (phase) => window.__updates.push(phase));`,
  );
  assert.equal((await call("POST", "/_standin/releases", rig.releaseAs(newer))).status, 200);
  const status = await invoke(driver, "update_status");
  assert.equal(status.value.update_available, true);

  assert.deepEqual(await invoke(driver, "update_download"), { ok: true, value: null });
  const phases = await until("the ready phase", async () => {
    const seen = await driver.executeScript("return window.__updates");
    return seen.some((p) => p.phase === "ready" || p.phase === "failed") ? seen : null;
  });
  assert.deepEqual(phases.at(-1), { phase: "ready", version: newer }, JSON.stringify(phases.at(-1)));
  assert.deepEqual(phases[0], { phase: "checking" });
  const downloading = phases.filter((p) => p.phase === "downloading");
  assert.ok(downloading.length >= 2, "progress events arrived");
  assert.equal(downloading.at(-1).downloaded, downloading.at(-1).total);
  // Members in their declared order as the page reads them.
  const orders = await driver.executeScript(
    `const last = (name) => window.__updates.filter((p) => p.phase === name).at(-1);
     return [Object.keys(last("downloading")).join(), Object.keys(last("ready")).join()];`,
  );
  assert.deepEqual(orders, ["phase,version,downloaded,total", "phase,version"]);
  // An optional update is not installed by the page on its own.
  assert.equal(await present(driver, byTestId("required-update")), false);

  const before = await onlyFromRoot();
  // The program restarts: the session's page goes away, so the call never settles here.
  invoke(driver, "update_install").catch(() => {});
  await restartedInto(before.pid, newer);
  assert.equal(readlinkSync(path.join(installRoot, "current")), `versions/${newer}`);
  await rig.endRestarted(before.pid);
});

test("the page downloads the next release by itself and installs it once the run has ended", async () => {
  assert.equal((await call("POST", "/_standin/releases", rig.releaseAs(newest))).status, 200);
  const { driver } = await rig.startInstalled();
  // The program at `current` is the version installed before.
  assert.equal((await invoke(driver, "update_info")).value.version, newer);
  const program = await onlyFromRoot();
  await signedIn(driver);

  const session = await invokeOk(driver, "api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern", device_id: null, workspace_id: null } });
  const run = (await call("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "deltas", deltas: 100000, perSecond: 20 })).body;
  await reloadPage(driver);
  const row = `[data-testid=session-row][data-session-id="${session.id}"]`;
  await until("the session's row", () => driver.executeScript(`return document.querySelector('${row}') !== null`));
  await driver.executeScript(`document.querySelector('${row}').click()`);
  await waitFor(driver, By.css("[data-testid=run-status][data-state=working]"), "the run going on");

  // Downloaded without being asked; during the run the control offers to wait for its end.
  await until("the downloaded update", () => present(driver, By.css("[data-testid=update-control][data-state=ready]")));
  await (await driver.findElement(byTestId("update-control"))).click();
  await (await waitFor(driver, byTestId("update-after-run"), "the update menu")).click();
  await waitFor(driver, By.css("[data-testid=update-control][data-state=scheduled]"), "the update after the run");
  assert.ok((await onlyFromRoot()).exe.includes(`/versions/${newer}/`), "nothing is installed while the run goes on");

  await invokeOk(driver, "api_request", { method: "POST", path: `/v1/runs/${run.id}/cancel`, body: {} });
  await restartedInto(program.pid, newest);
  assert.equal(readlinkSync(path.join(installRoot, "current")), `versions/${newest}`);
  await rig.endRestarted(program.pid);
});

test("a request refused as too old opens the required-update dialog, which stays while no release is there", async () => {
  const { driver } = await rig.startInstalled();
  await signedIn(driver);
  assert.equal((await call("POST", "/_standin/switches", { updateRequired: true })).status, 204);
  try {
    // Every request of the reloaded page is refused with 426; the status still says not required.
    await reloadPage(driver);
    const dialog = await waitFor(driver, By.css("[data-testid=required-update][data-reason=minimum_version]"), "the required-update dialog");
    // The newest release is the one running: the download finds nothing to install.
    const failure = await waitFor(driver, byTestId("required-update-failure"), "the failed download");
    assert.equal(await failure.getText(), "No update is available for this computer yet.");
    await dialog.sendKeys(Key.ESCAPE);
    assert.equal(await present(driver, byTestId("required-update")), true);
    assert.equal(await present(driver, byTestId("required-update-close")), false);
    for (const id of ["required-update-retry", "required-update-website", "required-update-quit"]) assert.equal(await present(driver, byTestId(id)), true, id);
  } finally {
    await call("POST", "/_standin/switches", { reset: true });
  }
});

test("the packaging script offers https downloads only, and its installer trusts the signature, not the file name", () => {
  assert.equal(installed.url, `${releaseBase}/${path.basename(installed.archive)}`);
  for (const base of [[], ["--base-url", "http://releases.invalid/korimel"]]) {
    const refused = script("package", ...base, "--out", path.join(work, "refused"));
    assert.notEqual(refused.status, 0, base.join(" "));
    assert.match(refused.stderr, /https/);
    assert.ok(!existsSync(path.join(work, "refused")), "nothing was packaged");
  }

  // A signed release renamed to a newer version installs as the version it was signed as.
  const renamed = path.join(work, "renamed", `korimel-desktop-9.9.9-${path.basename(installed.archive).split("-").slice(-2).join("-")}`);
  mkdirSync(path.dirname(renamed));
  copyFileSync(installed.archive, renamed);
  copyFileSync(`${installed.archive}.minisig`, `${renamed}.minisig`);
  const scriptRoot = path.join(work, "script-root");
  assert.equal(script("install", renamed, "--root", scriptRoot, "--pub", publicKey, "--no-desktop").status, 0);
  assert.equal(readlinkSync(path.join(scriptRoot, "current")), `versions/${version}`);
  assert.deepEqual(readdirSync(path.join(scriptRoot, "versions")), [version]);

  // The same version again: a folder of its own, the tree that was current left whole.
  assert.equal(script("install", renamed, "--root", scriptRoot, "--pub", publicKey, "--no-desktop").status, 0);
  assert.equal(readlinkSync(path.join(scriptRoot, "current")), `versions/${version}~2`);
  assert.ok(existsSync(path.join(scriptRoot, "versions", version, "bin/korimel-desktop")));

  // Without a signature, or without the key to check it, nothing is installed unless asked.
  const bare = path.join(work, "bare", path.basename(renamed));
  mkdirSync(path.dirname(bare));
  copyFileSync(installed.archive, bare);
  const bareRoot = path.join(work, "bare-root");
  for (const [what, args] of [
    ["no signature", [bare, "--pub", publicKey]],
    ["no key", [renamed, "--pub", path.join(work, "nowhere.pub")]],
  ]) {
    const refused = script("install", ...args, "--root", bareRoot, "--no-desktop");
    assert.notEqual(refused.status, 0, what);
    assert.ok(!existsSync(path.join(bareRoot, "current")), what);
  }
  assert.match(script("install", bare, "--root", bareRoot, "--no-desktop").stderr, /--unsigned/);
  assert.equal(script("install", bare, "--root", bareRoot, "--unsigned", "--no-desktop").status, 0);
  assert.equal(readlinkSync(path.join(bareRoot, "current")), "versions/9.9.9");
});
