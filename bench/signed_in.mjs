// The set-up the page benchmarks share (bench/answers.mjs, bench/timeline.mjs): a fresh home with
// a keyring and the stand-in service, the program started on it (KORIMEL_BINARY runs another
// build), its main window signed in; and the calls they make of the page and the stand-in.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { invoke, startProgram, switchToWindow } from "../tests/e2e/harness.js";
import { startKeyring, startService } from "../tests/e2e/services.js";
import { step } from "./bounded.mjs";

// `name` labels the home folder; `scriptMs` bounds each script the benchmark runs in the page.
// The returned `close()` ends everything started here, on every path; call it from `finally`.
export async function signedIn(name, scriptMs) {
  const home = mkdtempSync(path.join(tmpdir(), `korimel-bench-${name}-`));
  let keyring;
  let standin;
  let program;
  const close = async () => {
    await program?.stop().catch(() => {});
    standin?.service.kill();
    keyring?.kill();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    keyring = await startKeyring(home);
    standin = await startService(home);
    program = await step("starting the program", 120000, startProgram({ HOME: home, KORIMEL_API_URL: standin.url, LANG: "en_US.UTF-8" }, { binary: process.env.KORIMEL_BINARY }));
    const { driver } = program;
    await driver.manage().setTimeouts({ script: scriptMs });
    await step("the main window", 30000, switchToWindow(driver, "main"));
    const ok = async (cmd, args = {}) => {
      const r = await invoke(driver, cmd, args);
      if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r)}`);
      return r.value;
    };
    const hook = async (route, body) => {
      const response = await fetch(`${standin.url}${route}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
      return response.json();
    };
    const newSession = (title) => ok("api_request", { method: "POST", path: "/v1/sessions", body: { title, device_id: null, workspace_id: null } });
    await ok("auth_login", { email: "artist@korimel.test", password: "korimel-demo" });
    return { driver, ok, hook, newSession, close };
  } catch (e) {
    await close();
    throw e;
  }
}
