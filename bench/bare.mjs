// The bare WebKitGTK program (bench/minimal_webkit.c, its path in BARE), with the hidden quick-entry
// panel the program keeps, showing either (BARE_PAGES=screen, the default) the screen a run of the
// program left in SNAPSHOT: that screen as it stood, scripts taken out, with the built styles,
// served from that folder; or (BARE_PAGES=live) the program's own built pages, scripts and all.
// Neither is the program's work: the live pages, without the program's bridge, never get past
// their loading screen (its spinner turns for ever); the saved screen is what the artist sees
// with no script behind it.
import { spawn } from "node:child_process";
import { cpSync, writeFileSync } from "node:fs";
import { end } from "../tests/e2e/processes.js";
import { step } from "./bounded.mjs";

// Leaves the driver's page as it stands in SNAPSHOT, for the bare program to show.
export async function saveSnapshot(driver) {
  const html = await driver.executeScript(
    "const d = document.documentElement.cloneNode(true); d.querySelectorAll('script, link[rel=modulepreload]').forEach((s) => s.remove()); return '<!doctype html>' + d.outerHTML;");
  cpSync(new URL("../web/dist", import.meta.url).pathname, process.env.SNAPSHOT, { recursive: true });
  writeFileSync(`${process.env.SNAPSHOT}/index.html`, html);
}

// Runs `measure(pid)` on the bare program once it loaded the snapshot and settled for `settleMs`,
// and ends it on every path.
export async function withBare(settleMs, measure) {
  const child = spawn(process.env.BARE, [], {
    env: { ...process.env, BENCH_HOLD: "1", BENCH_PAGES: process.env.BARE_PAGES === "live" ? new URL("../web/dist", import.meta.url).pathname : process.env.SNAPSHOT },
    stdio: ["ignore", "ignore", "pipe"],
  });
  try {
    await step("the bare program's first load", 60000, new Promise((resolve, reject) => {
      child.stderr.on("data", (d) => String(d).includes("first load finished") && resolve());
      child.on("exit", (code) => reject(new Error(`the bare program ended (${code})`)));
    }));
    await new Promise((r) => setTimeout(r, settleMs));
    return await measure(child.pid);
  } finally {
    await end(child);
  }
}
