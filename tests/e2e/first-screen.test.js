// The program asked to report its first screen (as the run command does before its picture) says
// so only once the page's first screen is on the display: a picture of the display taken on that
// line shows the page, where one taken when the page had loaded showed a black display on a busy
// machine.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { binary } from "./harness.js";
import { hangLimitMs } from "./hang-limit.js";
import { bounded, end, start } from "./processes.js";
import { startKeyring, startService } from "./services.js";

let home;
let keyring;
let standin;

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), "korimel-e2e-first-screen-"));
  keyring = await startKeyring(home);
  standin = await startService(home);
});

after(async () => {
  await Promise.all([end(standin?.service), end(keyring)]);
  rmSync(home, { recursive: true, force: true });
});

// How many colours a picture of the whole display holds.
const displayColours = () =>
  Number(execFileSync("sh", ["-c", "import -window root png:- | identify -format %k -"], { encoding: "utf8" }));

test("the first screen is reported once it is on the display", async (t) => {
  // The empty display, the control: one colour.
  assert.equal(displayColours(), 1);
  const data = path.join(home, "program");
  const program = start(binary, ["--report-first-screen"], {
    env: {
      ...process.env,
      XDG_DATA_HOME: path.join(data, "data"),
      XDG_STATE_HOME: path.join(data, "state"),
      XDG_CONFIG_HOME: path.join(data, "config"),
      XDG_CACHE_HOME: path.join(data, "cache"),
      KORIMEL_API_URL: standin.url,
      // What a picture of the display needs of WebKit under Xvfb, as the run command sets it.
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  t.after(() => end(program));
  let said = "";
  const reported = new Promise((resolve, reject) => {
    program.stderr.on("data", (chunk) => {
      said += chunk;
      if (said.includes("first screen shown")) resolve();
    });
    program.on("exit", (code, signal) => reject(new Error(`the program ended (${signal ?? code}): ${said}`)));
  });
  await bounded(reported, hangLimitMs, "the first screen's report");
  assert.ok(displayColours() > 1, "the display was of one colour when the first screen was reported");
});
