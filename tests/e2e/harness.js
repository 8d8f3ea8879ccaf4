// Starts WebKitWebDriver and a WebDriver session on the real program (started by the driver
// with --automation), in the Xvfb display and session bus the caller provides.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder, Capabilities } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
export const binary = process.env.KORIMEL_BINARY ?? path.join(root, "build/bin/korimel-desktop");

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function waitForPort(port, ms = 10000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.end();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// A fresh program with its own data and log folders, `extraEnv` added to its environment.
// Returns { driver, env, stop }.
export async function startProgram(extraEnv = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "korimel-e2e-"));
  const env = {
    ...process.env,
    ...extraEnv,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
  };
  const port = await freePort();
  const webdriver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "inherit", "inherit"],
  });
  await waitForPort(port);
  const capabilities = new Capabilities();
  capabilities.set("browserName", "Korimel");
  capabilities.set("webkitgtk:browserOptions", { binary, args: ["--automation", "--test-hooks"] });
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  } catch (e) {
    webdriver.kill();
    throw e;
  }
  await driver.wait(() => driver.executeScript("return !!window.__KORIMEL_IPC__ && document.readyState === 'complete'"), 10000);
  return {
    driver,
    env,
    home,
    async stop() {
      try {
        await driver.quit();
      } finally {
        webdriver.kill();
      }
    },
  };
}

// Runs a command through the page's bridge and reports how it settled.
export async function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__KORIMEL_IPC__.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (error) => done(error instanceof Error
         ? { ok: false, error: true, message: error.message }
         : { ok: false, error: false, value: error,
             keys: error && typeof error === "object" ? Object.keys(error) : null }));`,
    cmd,
    args,
  );
}

// Switches to the window whose page reports `label`; returns its handle.
export async function switchToWindow(driver, label) {
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    const current = await driver.executeScript("return window.__KORIMEL_IPC__ ? window.__KORIMEL_IPC__.window : null");
    if (current === label) return handle;
  }
  throw new Error(`no window ${label}`);
}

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

// gnome-keyring serving the Secret Service on the session bus dbus-run-session gave us.
export async function startKeyring(home) {
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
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

