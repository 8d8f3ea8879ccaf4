// Pictures of the Apps screen in the real program: the rows while the helper still looks, then
// one row in each state (ready with two versions, an icon and a passed test; not found; too old;
// turned off; a failed test), then a located install gone and a test under way, light and dark,
// English and Arabic. Run by scripts/screenshots.sh.
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { invokeOk, root } from "../harness.js";
import { ARTIST, startServices, until } from "../services.js";
import { byTestId, present, reloadWith, signIn, startMain, waitFor, signedInFrame } from "../screens.js";
import { camera } from "../shots.js";

const executorDir = path.join(root, "build/share/korimel/executor");
const helperScript = path.join(executorDir, "helper.json");
const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("apps-shots");
const program = await startMain(services);
const { driver } = program;
const ok = (cmd, args) => invokeOk(driver, cmd, args);
const { shoot } = camera(driver, out);

// An executable the helper can name, under the test's home folder.
function executable(folder, name) {
  const file = path.join(services.home, "opt", folder, name);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, "#!/bin/sh\n");
  chmodSync(file, 0o755);
  return { executable: file, location: path.dirname(file) };
}
const install = (version, folder, name, extra = {}) => ({ version, ...executable(folder, name), source: "standard", supported: true, ...extra });

const blender = [install("4.2.1", "blender-4.2", "blender"), install("3.6.9", "blender-3.6", "blender")];
const listing = {
  apps: [
    { id: "maya", name: "Maya", vendor: "Autodesk", installs: [] },
    { id: "blender", name: "Blender", vendor: "Blender Foundation", installs: blender },
    { id: "houdini", name: "Houdini", vendor: "SideFX", installs: [install("18.5.759", "hfs18.5/bin", "houdini", { supported: false })] },
    { id: "nuke", name: "Nuke", vendor: "Foundry", installs: [install("15.1v3", "Nuke15.1", "Nuke15.1")] },
    { id: "unreal", name: "Unreal Engine", vendor: "Epic Games", installs: [install("5.4.4", "UnrealEngine-5.4/Engine/Binaries/Linux", "UnrealEditor")] },
  ],
};

// Maya located by the artist in a folder that has gone since: the helper echoes the choice.
const mayaGone = { apps: [{ ...listing.apps[0], chosen: path.join(services.home, "opt/autodesk/maya2024/bin/maya") }, ...listing.apps.slice(1)] };

// The helper answers the listing (after a pause long enough to see the rows looking, unless
// `quick`), and every test with `result`, or a test that goes on until it is cancelled.
function scriptHelper(result, { answer = listing, quick = false } = {}) {
  const test = result
    ? [{ progress: "starting_app" }, { progress: "building_scene" }, { progress: "saving" }, { result }]
    : [{ progress: "starting_app" }, { progress: "building_scene" }, { wait_stop: 60000 }];
  writeFileSync(helperScript, JSON.stringify({ apps: [...(quick ? [] : [{ sleep_ms: 2500 }]), { line: answer }], test }));
}

const texts = (language) => JSON.parse(readFileSync(path.join(root, "web/src/locales", `${language}.json`), "utf8"));

const rowOf = (id, state) => By.css(`[data-testid=app-row][data-app-id=${id}]${state ? `[data-state=${state}]` : ""}`);

async function testFromMenu(id) {
  await (await waitFor(driver, By.css(`[data-app-id=${id}] [data-testid=app-more]`))).click();
  await (await waitFor(driver, byTestId("app-menu-test"), "the row's menu")).click();
}

// Made once; the pages after it show it.
let iconMade = false;
try {
  scriptHelper({ ok: true, version: "4.2.1", seconds: 3.4, preview: true });
  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await reloadWith(driver, { theme, language });
      const screen = await until("a first screen", async () =>
        (await present(driver, byTestId("panels"))) ? "frame" : (await present(driver, byTestId("sign-in"))) ? "sign-in" : null);
      if (screen === "sign-in") await signIn(driver, ARTIST.email, ARTIST.password);
      // A new account meets the first-run setup: put off, as the artist may.
      await signedInFrame(driver);
      if (!iconMade) {
        await ok("workspace_create", { name: "Lantern scene" });
        await ok("apps_set_enabled", { id: "nuke", enabled: false });
        await ok("executor_start", { deviceName: "Studio" });
        // Blender's desktop entry names an icon: a test's preview picture stands in for it.
        const preview = await driver.executeAsyncScript(`
          const done = arguments[0];
          const channel = window.__KORIMEL_IPC__.openChannel(() => {});
          window.__KORIMEL_IPC__.invoke("apps_test", { id: "blender", onStage: { __korimel_channel__: channel } }).then((r) => done(r.preview), () => done(null));`);
        const icon = path.join(program.home, "blender.png");
        writeFileSync(icon, Buffer.from(preview.split(",")[1], "base64"));
        mkdirSync(path.join(program.home, "data", "applications"), { recursive: true });
        writeFileSync(path.join(program.home, "data", "applications", "blender-shots.desktop"),
          `[Desktop Entry]\nType=Application\nName=Blender\nExec=${blender[0].executable} %f\nIcon=${icon}\n`);
        iconMade = true;
      }
      await (await waitFor(driver, byTestId("nav-apps"))).click();
      await waitFor(driver, rowOf("unreal", "looking"), "the rows looking");
      await shoot(`apps-looking-${language}-${theme}`);
      await waitFor(driver, rowOf("blender", "ready"), "the listing");
      await waitFor(driver, By.css("[data-testid=computer-row][data-state=ready]"), "this computer ready");

      scriptHelper({ ok: true, version: "4.2.1", seconds: 3.4, preview: true });
      await testFromMenu("blender");
      await waitFor(driver, By.css("[data-app-id=blender] [data-testid=app-test]"), "the passed test");
      await until("the passed test", () => driver.executeScript("return /\\d/.test(document.querySelector('[data-app-id=blender] [data-testid=app-test]').textContent)"));
      scriptHelper({ ok: false, version: "5.4.4", seconds: null, preview: null, reason: "no_licence" });
      await testFromMenu("unreal");
      await waitFor(driver, rowOf("unreal", "problem"), "the failed test");
      await driver.executeScript("document.activeElement?.blur()");
      await shoot(`apps-${language}-${theme}`);

      // The located Maya gone, and a test under way.
      scriptHelper(null, { answer: mayaGone, quick: true });
      await (await waitFor(driver, byTestId("apps-look-again"))).click();
      await waitFor(driver, rowOf("maya", "problem"), "the located Maya gone");
      await testFromMenu("blender");
      await waitFor(driver, byTestId("app-cancel-test"), "the test under way");
      const stage = texts(language)["ko.apps.stage.building_scene"].replace("{{app}}", "Blender");
      await until("the test's stage", async () =>
        (await driver.executeScript("return document.querySelector('[data-app-id=blender] [data-testid=app-test]')?.textContent")) === stage);
      await driver.executeScript("document.activeElement?.blur()");
      await shoot(`apps-problems-${language}-${theme}`);
      await (await driver.findElement(byTestId("app-cancel-test"))).click();
      await waitFor(driver, rowOf("blender", "ready"), "the test cancelled");
      scriptHelper({ ok: true, version: "4.2.1", seconds: 3.4, preview: true });
      await ok("auth_logout");
    }
  }
} finally {
  rmSync(helperScript, { force: true });
  await program.stop();
  await services.stop();
}
