// A program that updates itself, for the desktop tests and the pictures of its update screens:
// the build installed by the packaging script into a temporary install root, a stand-in service
// over TLS (a certificate made here, trusted through KORIMEL_TEST_CA_FILE, which only the test
// mode reads) with the stand-in's artist, a keyring, and signed releases of newer versions to
// offer. `stop()` ends what it started and removes the folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { root, startProgram, switchToWindow } from "./harness.js";
import { end, endAll, start } from "./processes.js";
import { ARTIST, startKeyring } from "./services.js";

const build = path.join(root, "build");
export const releaseScript = path.join(root, "scripts/release.sh");
export const publicKey = path.join(build, "updater/korimel.pub");
export const version = JSON.parse(readFileSync(path.join(root, "web/package.json"), "utf8")).version;
// A version some patch levels up: a copy of the program with its version text changed, so that
// it reports the new version without a second build. The text occurs once and keeps its length.
export const bump = (v, by = 1) => v.replace(/(\d)$/, (d) => String(Number(d) + by));

export async function startUpdateRig(name) {
  const work = mkdtempSync(path.join(tmpdir(), `korimel-e2e-${name}-`));
  const installRoot = path.join(work, "root");
  const cert = path.join(work, "cert.pem");
  const programs = [];
  let keyring;
  let service;
  let url;

  // The programs running from the install root: a restarted copy keeps its process. A process
  // the program started from its own binary (the keeper of a child process, or its fork before it
  // becomes one) is the program's, not another program, and is left out unless `all` is asked.
  function runningFromRoot({ all = false } = {}) {
    const found = [];
    for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
      try {
        const exe = readlinkSync(`/proc/${pid}/exe`);
        if (!exe.startsWith(installRoot + "/")) continue;
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        // The keeper of a child process: the program's binary started again with this flag.
        const keeper = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[1] === "--korimel-process-keeper";
        found.push({ pid: Number(pid), exe, parent, keeper });
      } catch {}
    }
    const pids = new Set(found.map((p) => p.pid));
    return found.filter((p) => all || !(p.keeper || pids.has(p.parent))).map(({ pid, exe }) => ({ pid, exe }));
  }

  // A restarted program outlived its WebDriver session: it is ended by its pid, and gone (not only
  // sent SIGKILL) once this resolves, so that the next program's start does not meet it.
  const endRestarted = (pid) => endAll(runningFromRoot({ all: true }).some((p) => p.pid === pid) ? [pid] : []);

  async function stop() {
    for (const program of programs) await program.stop().catch(() => {});
    await endAll(runningFromRoot({ all: true }).map((p) => p.pid));
    await end(service);
    await end(keyring);
    rmSync(work, { recursive: true, force: true });
  }

  function release(buildDir, releaseVersion) {
    const out = path.join(work, `release-${releaseVersion}`);
    const manifest = execFileSync(
      "bash",
      [releaseScript, "package", "--base-url", "https://releases.invalid/korimel", "--build", buildDir, "--out", out, "--key",
        path.join(build, "updater/korimel.key"), "--version", releaseVersion],
      { encoding: "utf8" },
    );
    const [platform, entry] = Object.entries(JSON.parse(manifest).platforms)[0];
    const archive = path.join(out, `korimel-desktop-${releaseVersion}-${platform}.tar.gz`);
    return { archive, signature: entry.signature, url: entry.url };
  }

  // The build as the release `to`, packaged and signed.
  function releaseAs(to) {
    const dir = path.join(work, `build-${to}`);
    mkdirSync(path.join(dir, "bin"), { recursive: true });
    const program = readFileSync(path.join(build, "bin/korimel-desktop"));
    const at = program.indexOf(Buffer.from(`${version}\0`));
    assert.ok(at >= 0 && program.indexOf(Buffer.from(`${version}\0`), at + 1) < 0, "the version text occurs once");
    program.write(to, at, "latin1");
    writeFileSync(path.join(dir, "bin/korimel-desktop"), program, { mode: 0o755 });
    symlinkSync(path.join(build, "share"), path.join(dir, "share"));
    return { version: to, ...release(dir, to) };
  }

  // One route of the stand-in: the status and the parsed answer. No connection is kept: the
  // stand-in closes each one after its answer.
  function call(method, route, body) {
    return new Promise((resolve, reject) => {
      const req = https.request(`${url}${route}`, { method, agent: false, ca: readFileSync(cert), headers: { "content-type": "application/json" } }, (res) => {
        let text = "";
        res.on("data", (d) => {
          text += d;
        });
        res.on("end", () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : null }));
      });
      req.on("error", reject);
      req.end(body === undefined ? undefined : JSON.stringify(body));
    });
  }

  // The program at `current`, with this rig's keyring, its main page current.
  async function startInstalled() {
    const env = { HOME: work, KORIMEL_API_URL: url, KORIMEL_TEST_CA_FILE: cert, LANG: "en_US.UTF-8" };
    const program = await startProgram(env, { binary: path.join(installRoot, "current/bin/korimel-desktop") });
    programs.push(program);
    await switchToWindow(program.driver, "main");
    return program;
  }

  try {
    execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
      "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path.join(work, "key.pem"), "-out", cert], { stdio: "ignore" });
    keyring = await startKeyring(work);
    service = start(path.join(build, "bin/korimel-standin-service"),
      ["--port", "0", "--tls-cert", cert, "--tls-key", path.join(work, "key.pem"), "--state", path.join(work, "standin.json"),
        "--account", `${ARTIST.email}:${ARTIST.password}`], { stdio: ["ignore", "pipe", "inherit"] });
    url = await new Promise((resolve, reject) => {
      let text = "";
      service.stdout.on("data", (chunk) => {
        text += chunk;
        const found = /listening on (https:\/\/\S+)/.exec(text);
        if (found) resolve(found[1]);
      });
      service.on("exit", () => reject(new Error("the stand-in service ended")));
    });
    // The running version, installed by the script as an artist would.
    const installed = release(build, version);
    execFileSync("bash", [releaseScript, "install", installed.archive, "--root", installRoot, "--pub", publicKey, "--no-desktop"], { stdio: "ignore" });
    return { work, installRoot, installed, call, release, releaseAs, runningFromRoot, endRestarted, startInstalled, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
