// Pictures of a session row's menu, the desktop's own, opened from the keyboard (Shift+F10) in
// the real program: the whole screen, since the menu is a window of its own that the web view's
// pictures leave out; light and dark, English and Arabic. Run by scripts/screenshots.sh.
import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { findWindows, invokeOk, root } from "../harness.js";
import { startServices, until } from "../services.js";
import { byTestId, reloadWith, startSignedIn, waitFor } from "../screens.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");
mkdirSync(out, { recursive: true });
const services = await startServices("session-menu-shots");
const program = await startSignedIn(services);
const { driver } = program;

const run = (command, ...args) => {
  const r = spawnSync(command, args, { encoding: "utf8", timeout: 10000 });
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
};
const visibleWindows = () => findWindows("--onlyvisible", "--class", "");

try {
  for (const title of ["Forest clearing at dusk", "Lantern with warm glow", "Smoke study"])
    await invokeOk(driver, "api_request", { method: "POST", path: "/v1/sessions", body: { title, device_id: null, workspace_id: null } });
  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await reloadWith(driver, { theme, language });
      const row = await waitFor(driver, byTestId("session-row"), "a session row");
      await driver.executeScript("arguments[0].focus()", row);
      const [main] = findWindows("--onlyvisible", "--name", "^Korimel$");
      run("xdotool", "windowfocus", "--sync", main);
      run("xdotool", "mousemove", "0", "0");
      const before = new Set(visibleWindows());
      run("xdotool", "key", "--clearmodifiers", "shift+F10");
      await until("the menu on the screen", () => visibleWindows().some((id) => !before.has(id)));
      await driver.sleep(300); // the menu's first frame
      const name = `session-menu-${language}-${theme}.png`;
      run("import", "-window", "root", path.join(out, name));
      console.log(name);
      run("xdotool", "key", "Escape");
      await until("the menu gone", () => visibleWindows().every((id) => before.has(id)));
    }
  }
} finally {
  await program.stop();
  await services.stop();
}
