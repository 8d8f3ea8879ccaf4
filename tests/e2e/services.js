// What the end-to-end tests start beside the program: a keyring on the test's session bus and
// the stand-in service; and the bounded wait they poll with.
import { spawn, spawnSync } from "node:child_process";
import path from "node:path";
import { root } from "./harness.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, check, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// gnome-keyring serving the Secret Service on the session bus dbus-run-session gave us; it
// replaces a locked daemon that the bus started on its own when an earlier program asked.
export async function startKeyring(home) {
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--replace", "--unlock", "--components=secrets"], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_RUNTIME_DIR: home },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("test-password");
  await until("the keyring", () => {
    const r = spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { encoding: "utf8" });
    return r.stdout.includes("boolean true");
  });
  return daemon;
}

// The stand-in service on a free port; `output()` is what it has written so far (its log, where
// verification codes appear as they would in an e-mail).
export async function startService(home) {
  const service = spawn(path.join(root, "build/bin/korimel-standin-service"),
    ["--port", "0", "--state", path.join(home, "standin.json"), "--account", "artist@korimel.test:korimel-demo"],
    { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  service.stdout.on("data", (d) => { out += d; });
  const url = await until("the stand-in service", () => out.match(/listening on (http:\/\/\S+)/)?.[1]);
  return { service, url, output: () => out };
}
