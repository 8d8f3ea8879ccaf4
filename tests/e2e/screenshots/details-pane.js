// Pictures of the inspector beside a session of this computer: its computer ready, the details
// open on the receipts, artifacts and usage of two finished runs, light and dark, English and
// Arabic. Run by scripts/screenshots.sh.
import path from "node:path";
import { invokeOk, root } from "../harness.js";
import { startServices, until } from "../services.js";
import { byTestId, reloadWith, startSignedIn, waitFor } from "../screens.js";
import { camera } from "../shots.js";

const out = process.argv[2] ?? path.join(root, "docs/screenshots");

const services = await startServices("details-pane-shots");
let program;
try {
  program = await startSignedIn(services);
  const { driver } = program;
  const ok = (cmd, args) => invokeOk(driver, cmd, args);
  const { shoot } = camera(driver, out);

  await ok("workspace_create", { name: "Lantern scene" });
  await ok("executor_start", { deviceName: "Studio" });
  const status = await until("the helper connected", async () => {
    const snapshot = await ok("executor_status");
    return snapshot.state === "connected" && snapshot.device_id ? snapshot : null;
  });
  const session = await ok("api_request", {
    method: "POST",
    path: "/v1/sessions",
    body: { title: "Lantern with warm glow", device_id: status.device_id, workspace_id: status.workspace_id },
  });
  await services.standin.request("POST", `/_standin/sessions/${session.id}/history`, { runs: 2, events: 90 });

  for (const language of ["en", "ar"]) {
    for (const theme of ["light", "dark"]) {
      await driver.executeScript("localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 }));", session.id);
      await reloadWith(driver, { theme, language });
      await waitFor(driver, byTestId("tool-row"), "the session's steps");
      await until("this computer ready", () =>
        driver.executeScript("return document.querySelector('[data-testid=inspector-computer-state]')?.textContent === arguments[0]", language === "en" ? "Ready" : "جاهز"));
      await (await waitFor(driver, byTestId("inspector-details"))).click();
      await waitFor(driver, byTestId("inspector-usage"));
      await shoot(`details-pane-${language}-${theme}`);
    }
  }
} finally {
  await program?.stop();
  await services.stop();
}
