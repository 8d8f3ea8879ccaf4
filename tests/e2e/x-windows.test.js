// Windows looked up on the display while others open and close: xdotool's own walk of the window
// tree fails with an X error when a window it reaches goes away under it (a desktop test once
// failed so, as the engine's menu closed), and the tests' search walks it again instead.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import { findWindows } from "./harness.js";
import { hangLimitMs } from "./hang-limit.js";
import { end, start } from "./processes.js";
import { until } from "./services.js";

// Ten small windows opened, and closed again, every few milliseconds.
const CHURN = `
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
shown = []
def step():
    for w in shown: w.destroy()
    shown.clear()
    for _ in range(10):
        w = Gtk.Window(title="gone")
        w.show()
        shown.append(w)
    return True
GLib.timeout_add(5, step)
Gtk.main()
`;

test("a window is found while others open and close around it", async () => {
  const kept = start("xmessage", ["-title", "kept window", "kept"], { stdio: "ignore" });
  const churn = start("/usr/bin/python3", ["-c", CHURN], { stdio: "ignore" });
  try {
    const search = ["--onlyvisible", "--name", "^kept window$"];
    const id = await until("the kept window", () => findWindows(...search)[0]);
    // Goes on until xdotool's plain search has been seen failing three times under this churn.
    let broken = 0;
    const deadline = Date.now() + hangLimitMs;
    while (broken < 3) {
      assert.ok(Date.now() < deadline, `the plain search failed ${broken} times only`);
      const plain = spawnSync("xdotool", ["search", ...search], { encoding: "utf8", timeout: hangLimitMs });
      if (/X Error/.test(plain.stderr)) broken++;
      assert.deepEqual(findWindows(...search), [id]);
    }
  } finally {
    await end(churn);
    await end(kept);
  }
});
