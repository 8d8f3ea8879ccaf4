// A self-update over https, end to end: the program installed by the packaging script into a
// temporary install root is offered a newer signed release by the stand-in service (TLS with a
// certificate made here, trusted through KORIMEL_TEST_CA_FILE, which only the test mode reads),
// downloads it with progress events, installs it and restarts into it.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { invoke, root, startProgram } from "./harness.js";
import { end, start } from "./processes.js";

const build = path.join(root, "build");
const work = mkdtempSync(path.join(tmpdir(), "korimel-e2e-update-"));
const installRoot = path.join(work, "root");
const cert = path.join(work, "cert.pem");
let service;
let serviceUrl;
let installed;
const started = [];
const releaseBase = "https://releases.invalid/korimel";
const releaseScript = path.join(root, "scripts/release.sh");
const publicKey = path.join(build, "updater/korimel.pub");

const version = JSON.parse(readFileSync(path.join(root, "web/package.json"), "utf8")).version;
// The newer release: the same program with its version text one patch level up, so that the
// restarted copy reports the new version without a second build. The text occurs once in the
// program and keeps its length.
const newer = version.replace(/(\d)$/, (d) => String(Number(d) + 1));

function release(buildDir, releaseVersion) {
  const out = path.join(work, `release-${releaseVersion}`);
  const manifest = execFileSync(
    "bash",
    [releaseScript, "package", "--base-url", releaseBase, "--build", buildDir, "--out", out, "--key",
      path.join(build, "updater/korimel.key"), "--version", releaseVersion],
    { encoding: "utf8" },
  );
  const [platform, entry] = Object.entries(JSON.parse(manifest).platforms)[0];
  const archive = path.join(out, `korimel-desktop-${releaseVersion}-${platform}.tar.gz`);
  return { archive, signature: entry.signature, url: entry.url };
}

// The script as an artist runs it: its exit status and what it wrote to stderr.
function script(...args) {
  const run = spawnSync("bash", [releaseScript, ...args], { encoding: "utf8" });
  return { status: run.status, stderr: run.stderr };
}

function post(url, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(url, { method: "POST", ca: readFileSync(cert), headers: { "content-type": "application/json" } }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", reject);
    req.end(JSON.stringify(body));
  });
}

// The pid of a program running from the install root: the restarted copy keeps its process.
function runningFromRoot() {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`).startsWith(installRoot + "/")) return { pid: Number(pid), exe: readlinkSync(`/proc/${pid}/exe`) };
    } catch {}
  }
  return null;
}

async function until(what, check, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

before(async () => {
  assert.notEqual(newer, version, "the version must end in a digit below 9");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path.join(work, "key.pem"), "-out", cert], { stdio: "ignore" });
  service = start(path.join(build, "bin/korimel-standin-service"),
    ["--port", "0", "--tls-cert", cert, "--tls-key", path.join(work, "key.pem")], { stdio: ["ignore", "pipe", "inherit"] });
  serviceUrl = await new Promise((resolve, reject) => {
    let text = "";
    service.stdout.on("data", (chunk) => {
      text += chunk;
      const found = /listening on (https:\/\/\S+)/.exec(text);
      if (found) resolve(found[1]);
    });
    service.on("exit", () => reject(new Error("the stand-in service ended")));
  });

  // The running version, installed by the script as an artist would.
  installed = release(build, version);
  execFileSync("bash", [releaseScript, "install", installed.archive, "--root", installRoot, "--pub", publicKey,
    "--no-desktop"], { stdio: "ignore" });

  // The newer version, from a copy of the build whose program says so.
  const newerBuild = path.join(work, "newer-build");
  mkdirSync(path.join(newerBuild, "bin"), { recursive: true });
  const program = readFileSync(path.join(build, "bin/korimel-desktop"));
  const at = program.indexOf(Buffer.from(`${version}\0`));
  assert.ok(at >= 0 && program.indexOf(Buffer.from(`${version}\0`), at + 1) < 0, "the version text occurs once");
  program.write(newer, at, "latin1");
  writeFileSync(path.join(newerBuild, "bin/korimel-desktop"), program, { mode: 0o755 });
  symlinkSync(path.join(build, "share"), path.join(newerBuild, "share"));
  const offered = release(newerBuild, newer);
  assert.equal(await post(`${serviceUrl}/_standin/releases`, { version: newer, ...offered }), 200);
});

after(async () => {
  for (const program of started) await program.stop().catch(() => {});
  // The restarted copy outlived its WebDriver session: end it by its pid.
  for (let left = runningFromRoot(), tries = 0; left && tries < 50; left = runningFromRoot(), tries++) {
    try {
      process.kill(left.pid, "SIGTERM");
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  await end(service);
  rmSync(work, { recursive: true, force: true });
});

test("the installed program downloads the newer signed release, installs it and restarts into it", async () => {
  const env = { KORIMEL_API_URL: serviceUrl, KORIMEL_TEST_CA_FILE: cert };
  const program = await startProgram(env, { binary: path.join(installRoot, "current/bin/korimel-desktop") });
  started.push(program);
  const { driver } = program;

  const info = await invoke(driver, "update_info");
  assert.deepEqual(info, { ok: true, value: { enabled: true, version, platform: `linux-${process.arch === "arm64" ? "aarch64" : "x86_64"}` } });
  // WebDriver's own transfer does not keep member order: read it in the page.
  const infoOrder = await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__KORIMEL_IPC__.invoke("update_info", {}).then((v) => done(Object.keys(v)));`,
  );
  assert.deepEqual(infoOrder, ["enabled", "version", "platform"]);
  const status = await invoke(driver, "update_status");
  assert.equal(status.value.update_available, true);

  await driver.executeScript(
    `window.__updates = [];
     window.__KORIMEL_IPC__.listen("korimel://update", (phase) => window.__updates.push(phase));`,
  );
  assert.deepEqual(await invoke(driver, "update_download"), { ok: true, value: null });
  const phases = await until("the ready phase", async () => {
    const seen = await driver.executeScript("return window.__updates");
    return seen.some((p) => p.phase === "ready" || p.phase === "failed") ? seen : null;
  });
  assert.deepEqual(phases.at(-1), { phase: "ready", version: newer }, JSON.stringify(phases.at(-1)));
  assert.deepEqual(phases[0], { phase: "checking" });
  const downloading = phases.filter((p) => p.phase === "downloading");
  assert.ok(downloading.length >= 2, "progress events arrived");
  assert.equal(downloading.at(-1).downloaded, downloading.at(-1).total);
  // Members in their declared order as the page reads them.
  const orders = await driver.executeScript(
    `const last = (name) => window.__updates.filter((p) => p.phase === name).at(-1);
     return [Object.keys(last("downloading")).join(), Object.keys(last("ready")).join()];`,
  );
  assert.deepEqual(orders, ["phase,version,downloaded,total", "phase,version"]);

  const before = runningFromRoot();
  assert.ok(before, "the program runs from the install root");
  // The program restarts: the session's page goes away, so the call never settles here.
  invoke(driver, "update_install").catch(() => {});
  const restarted = await until("the restart", () => {
    const now = runningFromRoot();
    return now && now.pid === before.pid && now.exe.includes(`/versions/${newer}/`) ? now : null;
  });
  assert.equal(readlinkSync(path.join(installRoot, "current")), `versions/${newer}`);

  // The restarted process runs the new version's program; the program at `current` reports
  // the new version.
  assert.ok(restarted);
  const again = await startProgram(env, { binary: path.join(installRoot, "current/bin/korimel-desktop") });
  started.push(again);
  const reported = await invoke(again.driver, "update_info");
  assert.equal(reported.value.version, newer);
});

test("the packaging script offers https downloads only, and its installer trusts the signature, not the file name", () => {
  assert.equal(installed.url, `${releaseBase}/${path.basename(installed.archive)}`);
  for (const base of [[], ["--base-url", "http://releases.invalid/korimel"]]) {
    const refused = script("package", ...base, "--out", path.join(work, "refused"));
    assert.notEqual(refused.status, 0, base.join(" "));
    assert.match(refused.stderr, /https/);
    assert.ok(!existsSync(path.join(work, "refused")), "nothing was packaged");
  }

  // A signed release renamed to a newer version installs as the version it was signed as.
  const renamed = path.join(work, "renamed", `korimel-desktop-9.9.9-${path.basename(installed.archive).split("-").slice(-2).join("-")}`);
  mkdirSync(path.dirname(renamed));
  copyFileSync(installed.archive, renamed);
  copyFileSync(`${installed.archive}.minisig`, `${renamed}.minisig`);
  const scriptRoot = path.join(work, "script-root");
  assert.equal(script("install", renamed, "--root", scriptRoot, "--pub", publicKey, "--no-desktop").status, 0);
  assert.equal(readlinkSync(path.join(scriptRoot, "current")), `versions/${version}`);
  assert.deepEqual(readdirSync(path.join(scriptRoot, "versions")), [version]);

  // The same version again: a folder of its own, the tree that was current left whole.
  assert.equal(script("install", renamed, "--root", scriptRoot, "--pub", publicKey, "--no-desktop").status, 0);
  assert.equal(readlinkSync(path.join(scriptRoot, "current")), `versions/${version}~2`);
  assert.ok(existsSync(path.join(scriptRoot, "versions", version, "bin/korimel-desktop")));

  // Without a signature, or without the key to check it, nothing is installed unless asked.
  const bare = path.join(work, "bare", path.basename(renamed));
  mkdirSync(path.dirname(bare));
  copyFileSync(installed.archive, bare);
  const bareRoot = path.join(work, "bare-root");
  for (const [what, args] of [
    ["no signature", [bare, "--pub", publicKey]],
    ["no key", [renamed, "--pub", path.join(work, "nowhere.pub")]],
  ]) {
    const refused = script("install", ...args, "--root", bareRoot, "--no-desktop");
    assert.notEqual(refused.status, 0, what);
    assert.ok(!existsSync(path.join(bareRoot, "current")), what);
  }
  assert.match(script("install", bare, "--root", bareRoot, "--no-desktop").stderr, /--unsigned/);
  assert.equal(script("install", bare, "--root", bareRoot, "--unsigned", "--no-desktop").status, 0);
  assert.equal(readlinkSync(path.join(bareRoot, "current")), "versions/9.9.9");
});
