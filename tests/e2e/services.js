// What the end-to-end tests start beside the program: a keyring on the test's session bus and
// the stand-in service; and the bounded wait they poll with.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root } from "./harness.js";
import { hangLimitMs } from "./hang-limit.js";
import { end, processState, start } from "./processes.js";

// KORIMEL_STANDIN_SERVICE puts another program in the stand-in's place (the runner's own test).
const standinProgram = process.env.KORIMEL_STANDIN_SERVICE ?? path.join(root, "build/bin/korimel-standin-service");

// The one account the stand-in service starts with.
export const ARTIST = { email: "artist@korimel.test", password: "korimel-demo" };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A wait for what must come: it only guards against a hang, so it takes the suites' one limit. A
// shorter `ms` is for an attempt that a caller tries again.
export async function until(what, check, ms = hangLimitMs) {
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
  const daemon = start("gnome-keyring-daemon", ["--foreground", "--replace", "--unlock", "--components=secrets"], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data"), XDG_RUNTIME_DIR: home },
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("test-password");
  try {
    await until("the keyring", () => {
      const r = spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { encoding: "utf8", timeout: 10000 });
      return r.stdout.includes("boolean true");
    });
  } catch (e) {
    await end(daemon);
    throw e;
  }
  return daemon;
}

// The stand-in service on a free port; `output()` is what it has written so far (its log, where
// verification codes appear as they would in an e-mail); `request` calls one of its routes and
// answers the parsed body (null for 204); `restart()` ends it and starts it again on the same
// port, with its accounts and devices but none of its sessions and runs, as a restarted service.
// `port` (default: any free one) starts it again where it was, with the state it kept.
export async function startService(home, port = 0) {
  const service = start(standinProgram,
    ["--port", String(port), "--state", path.join(home, "standin.json"), "--account", `${ARTIST.email}:${ARTIST.password}`],
    { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  service.stdout.on("data", (d) => { out += d; });
  // A service that could not be started or ended before listening fails the wait at once.
  let failed = null;
  service.on("error", (e) => { failed ??= e.message; });
  service.on("exit", (code, signal) => { failed ??= `it ended with ${signal ?? `status ${code}`}`; });
  let url;
  try {
    url = await until("the stand-in service", () => {
      if (failed) throw new Error(`the stand-in service did not start: ${failed}`);
      return out.match(/listening on (http:\/\/\S+)/)?.[1];
    });
  } catch (e) {
    e.message += ` (its process: ${processState(service.pid)})`;
    await end(service);
    throw e;
  }
  async function request(method, route, body) {
    const response = await fetch(`${url}${route}`, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return response.status === 204 ? null : response.json();
  }
  const standin = { service, url, output: () => out, request };
  standin.restart = async () => {
    await end(standin.service);
    const again = await startService(home, Number(new URL(url).port));
    Object.assign(standin, { service: again.service, output: again.output });
  };
  return standin;
}

// A fresh home folder with its own keyring and stand-in service; `stop()` ends both (the service
// as `standin` then names it, so one started again in its place too) and removes the folder
// (await it: the test process ends only once they did).
export async function startServices(name) {
  const services = { home: mkdtempSync(path.join(tmpdir(), `korimel-e2e-${name}-`)), keyring: null, standin: null };
  services.stop = async () => {
    await Promise.all([end(services.standin?.service), end(services.keyring)]);
    rmSync(services.home, { recursive: true, force: true });
  };
  try {
    services.keyring = await startKeyring(services.home);
    services.standin = await startService(services.home);
  } catch (e) {
    await services.stop();
    throw e;
  }
  return services;
}
