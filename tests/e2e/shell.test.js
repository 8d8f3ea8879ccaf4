// The real program driven through WebKitWebDriver: pages under their policy, the bridge, the
// grants of both windows, file drops, hiding and showing the main window, and asset fallbacks.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { binary, invoke, root, startProgram, switchToWindow } from "./harness.js";
import { hangLimitMs } from "./hang-limit.js";
import { until } from "./services.js";

const dist = path.join(root, "web/dist");
let program;
let driver;

before(async () => {
  program = await startProgram();
  driver = program.driver;
});

after(async () => {
  await program?.stop();
});

// fetch() inside the page: status, the headers we look at, and the body's SHA-256.
async function pageFetch(url) {
  return driver.executeAsyncScript(
    `const [url, done] = arguments;
     fetch(url).then(async (r) => {
       const body = new Uint8Array(await r.arrayBuffer());
       const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", body));
       done({ status: r.status, type: r.headers.get("content-type"), policy: r.headers.get("content-security-policy"),
              sha: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join(""),
              text: new TextDecoder().decode(body.slice(0, 4096)) });
     }, (e) => done({ error: String(e) }));`,
    url,
  );
}

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest();

describe("pages and policy", () => {
  test("the main page is served with the script digests in its policy", async () => {
    await switchToWindow(driver, "main");
    const page = await pageFetch("/");
    assert.equal(page.status, 200);
    assert.equal(page.type, "text/html");
    const scripts = readdirSync(path.join(dist, "assets")).filter((f) => f.endsWith(".js"));
    assert.ok(scripts.length >= 2);
    const expected = scripts.map((f) => `'sha256-${sha256(path.join(dist, "assets", f)).toString("base64")}'`);
    const scriptSrc = page.policy.split(";").map((d) => d.trim()).find((d) => d.startsWith("script-src "));
    assert.deepEqual(scriptSrc.split(" ").slice(2).sort(), expected.sort());
    assert.match(page.policy, /connect-src 'self' ipc: http:\/\/ipc\.localhost blob:/);
  });

  test("an inline script does not run", async () => {
    // An inline script runs as it is inserted; a refused one is reported to the page instead.
    const ran = await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__inlineRan = false;
      document.addEventListener("securitypolicyviolation", (e) => done({ ran: window.__inlineRan, refused: e.effectiveDirective }), { once: true });
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.head.appendChild(s);
      if (window.__inlineRan) done({ ran: true });`);
    assert.equal(ran.ran, false);
    assert.match(ran.refused, /^script-src/);
  });

  test("a fetch to a network address is refused and never arrives", async () => {
    let hits = 0;
    const server = http.createServer((_, res) => {
      hits += 1;
      res.end("reached");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const { port } = server.address();
      const result = await pageFetch(`http://127.0.0.1:${port}/`);
      assert.ok(result.error, `fetch was not refused: ${JSON.stringify(result)}`);
      assert.equal(hits, 0);
    } finally {
      server.close();
    }
  });

  test('"/", "/quick-pane" and "/favicon.ico" follow the fallback chain', async () => {
    const index = sha256(path.join(dist, "index.html")).toString("hex");
    const quick = sha256(path.join(dist, "quick-pane.html")).toString("hex");
    const cases = [
      ["/", index, "text/html"],
      ["/quick-pane", quick, "text/html"],
      ["/favicon.ico", index, "text/html"],
    ];
    for (const [url, sha, type] of cases) {
      const r = await pageFetch(url);
      assert.equal(r.status, 200, url);
      assert.equal(r.sha, sha, url);
      assert.equal(r.type, type, url);
      assert.ok(r.policy.includes("sha256-"), url);
    }
    const font = readdirSync(path.join(dist, "assets")).find((f) => f.endsWith(".woff2"));
    const served = await pageFetch(`/assets/${font}`);
    assert.equal(served.sha, sha256(path.join(dist, "assets", font)).toString("hex"));
    assert.equal(served.type, "application/font-woff");
    assert.equal(served.policy, null);
  });
});

describe("bridge", () => {
  test("greet answers through the bridge", async () => {
    await switchToWindow(driver, "main");
    const r = await invoke(driver, "greet", { name: "Ada" });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.match(r.value, /Ada/);
  });

  test("the bridge carries the platform that shell:os.platform answers", async () => {
    await switchToWindow(driver, "main");
    const carried = await driver.executeScript("return window.__KORIMEL_IPC__.platform");
    const asked = await invoke(driver, "shell:os.platform");
    assert.equal(asked.ok, true, JSON.stringify(asked));
    assert.equal(carried, asked.value);
    assert.equal(carried, "linux");
  });

  test("a KorimelError arrives as a plain value with all its members", async () => {
    const r = await invoke(driver, "link_open_web", { url: "not a url" });
    assert.equal(r.ok, false);
    assert.equal(r.error, false, `rejected with an Error: ${r.message}`);
    assert.deepEqual(r.keys, ["code", "details", "kind", "message", "status"]);
    assert.equal(r.value.kind, "validation");
    assert.equal(r.value.message, "This link is malformed.");
    assert.equal(r.value.status, null);
    assert.equal(r.value.code, null);
    assert.deepEqual(r.value.details, []);
  });

  test("results and errors keep their declared member order", async () => {
    // Object.keys is taken inside the page, from the value the bridge handed it.
    const keysOf = (cmd, args) =>
      driver.executeAsyncScript(
        `const [cmd, args, done] = arguments;
         const keys = (v) => (v && typeof v === "object" ? Object.keys(v) : null);
         window.__KORIMEL_IPC__.invoke(cmd, args).then(
           (v) => done({ ok: true, keys: keys(v) }),
           (e) => done({ ok: false, keys: e instanceof Error ? String(e.message) : keys(e) }));`,
        cmd,
        args,
      );
    const cases = [
      ["connection_info", {}, true, ["api_url", "portal_url", "development"]],
      ["load_preferences", {}, true, ["theme", "quick_pane_shortcut", "language", "run_notifications"]],
      ["load_emergency_data", { filename: "../bad" }, false, ["type", "message"]],
      // the one sorted form
      ["link_open_web", { url: "not a url" }, false, ["code", "details", "kind", "message", "status"]],
    ];
    await switchToWindow(driver, "main");
    for (const [cmd, args, ok, keys] of cases)
      assert.deepEqual(await keysOf(cmd, args), { ok, keys }, cmd);
  });

  test("bad arguments and unknown commands answer their text as the error value, not an Error", async () => {
    const bad = await invoke(driver, "greet", { name: 42 });
    assert.equal(bad.error, false, `rejected with an Error: ${bad.message}`);
    assert.match(bad.value, /^invalid args `name` for command `greet`/);
    const unknown = await invoke(driver, "no_such_command");
    assert.deepEqual([unknown.ok, unknown.error, unknown.value], [false, false, "Command no_such_command not found"]);
  });

  test("pages emit events to each other", async () => {
    await switchToWindow(driver, "main");
    await driver.executeScript(`
      window.__themes = [];
      window.__KORIMEL_IPC__.listen("theme-changed", (p) => window.__themes.push(p));`);
    await switchToWindow(driver, "quick-pane");
    const sent = await invoke(driver, "shell:event.emit", { event: "theme-changed", payload: { theme: "light" } });
    assert.equal(sent.ok, true);
    await switchToWindow(driver, "main");
    await driver.wait(() => driver.executeScript("return window.__themes.length === 1"), hangLimitMs);
    assert.deepEqual(await driver.executeScript("return window.__themes"), [{ theme: "light" }]);
  });
});

describe("log records", () => {
  // The page's console as a test sees it: console.info, warn and error collected in order.
  const captureConsole = () =>
    driver.executeScript(`
      window.__consoleLines = [];
      for (const method of ["info", "warn", "error", "debug", "log"]) {
        console[method] = (...args) => window.__consoleLines.push(method + " " + args.join(" "));
      }`);
  const consoleLines = () => driver.executeScript("return window.__consoleLines");

  test("reach the main page's console as their log lines, from info up", async () => {
    await switchToWindow(driver, "main");
    await captureConsole();
    for (const [level, message] of [[2, "relay debug"], [3, "relay info\nsecond line"], [4, "relay warn"], [5, "relay error"]]) {
      assert.equal((await invoke(driver, "shell:log.log", { level, message })).ok, true);
    }
    const lines = await until("the records in the console", async () => {
      const seen = (await consoleLines()).filter((l) => l.includes("relay "));
      return seen.length >= 3 ? seen : null;
    });
    const form = (method, level, text) =>
      new RegExp(`^${method} \\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\]\\[webview\\]\\[${level}\\] ${text}$`);
    assert.equal(lines.length, 3, lines.join("\n"));
    assert.match(lines[0], form("info", "INFO", "relay info\\\\nsecond line"));
    assert.match(lines[1], form("warn", "WARN", "relay warn"));
    assert.match(lines[2], form("error", "ERROR", "relay error"));
  });

  test("do not reach the quick pane", async () => {
    await switchToWindow(driver, "quick-pane");
    await captureConsole();
    await switchToWindow(driver, "main");
    await captureConsole();
    assert.equal((await invoke(driver, "shell:log.log", { level: 3, message: "relay main only" })).ok, true);
    await until("the record in main", async () => (await consoleLines()).some((l) => l.includes("relay main only")));
    await switchToWindow(driver, "quick-pane");
    assert.deepEqual((await consoleLines()).filter((l) => l.includes("relay ")), []);
    await switchToWindow(driver, "main");
  });
});

describe("channels", () => {
  test("messages sent from a runtime thread arrive in order", async () => {
    await switchToWindow(driver, "main");
    const result = await driver.executeAsyncScript(`
      const done = arguments[0];
      const bridge = window.__KORIMEL_IPC__;
      const got = [];
      const id = bridge.openChannel((m) => {
        got.push(m.n);
        if (got.length === 200) done({ got, accepted });
      });
      let accepted = null;
      bridge.invoke("test:channel", { channel: { __korimel_channel__: id }, count: 200 })
        .then((n) => { accepted = n; if (got.length === 200) done({ got, accepted }); }, (e) => done({ error: String(e) }));`);
    assert.equal(result.error, undefined, result.error);
    assert.deepEqual(result.got, Array.from({ length: 200 }, (_, i) => i));
  });

  test("a burst arrives whole and in order", async () => {
    await switchToWindow(driver, "main");
    const count = 20000;
    const result = await driver.executeAsyncScript(`
      const [count, done] = arguments;
      const bridge = window.__KORIMEL_IPC__;
      let next = 0, misplaced = 0;
      const id = bridge.openChannel((m) => {
        if (m.n !== next) misplaced += 1;
        next += 1;
        if (next === count) done({ next, misplaced });
      });
      bridge.invoke("test:channel", { channel: { __korimel_channel__: id }, count })
        .catch((e) => done({ error: String(e) }));`, count);
    assert.equal(result.error, undefined, result.error);
    assert.equal(result.next, count);
    assert.equal(result.misplaced, 0);
  });

  test("the native side learns that the page dropped its channel", async () => {
    await switchToWindow(driver, "main");
    const id = await driver.executeScript("return window.__KORIMEL_IPC__.openChannel(() => {})");
    await driver.executeScript("window.__KORIMEL_IPC__.closeChannel(arguments[0])", id);
    // The first send is accepted and answered "unknown channel" by the page; later ones fail.
    const r = await invoke(driver, "test:channel", { channel: { __korimel_channel__: id }, count: 3, interval_ms: 300 });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(r.value, 1);
  });
});

describe("malformed messages", () => {
  test("are refused through the real handler and the bridge keeps working", async () => {
    await switchToWindow(driver, "main");
    const answers = await driver.executeAsyncScript(`
      const done = arguments[0];
      const post = (m) => window.webkit.messageHandlers.korimel.postMessage(m)
        .then((v) => ({ value: v }), (e) => ({ refused: String(e.message ?? e) }));
      (async () => {
        const out = [];
        for (const m of ["not json", "[1]", '{"t":1}', '{"t":"foreign","p":"x","cmd":"greet"}', 42,
                         "[".repeat(100000) + "]".repeat(100000)])
          out.push(await post(m));
        out.push({ after: await window.__KORIMEL_IPC__.invoke("shell:app.name", {}) });
        done(out);
      })();`);
    const refusals = answers.slice(0, 6).map((a) => a.refused);
    assert.deepEqual(refusals.slice(0, 5), Array(5).fill("message refused: not from this window's page"));
    assert.equal(refusals[5], "message refused: nested too deeply");
    assert.equal(typeof answers[6].after, "string");
  });
});

describe("grants", () => {
  const cases = [
    // [operation, args, allowed from main, allowed from quick-pane]
    ["shell:os.platform", {}, true, false],
    ["shell:os.locale", {}, true, false],
    ["shell:log.log", { level: 3, message: "from a page" }, true, false],
    ["shell:window.is_visible", {}, true, true],
    ["shell:window.hide", {}, false, true],
    ["shell:window.set_focus", {}, true, true],
    ["shell:window.unmaximize", {}, false, false],
    ["shell:window.set_size", {}, false, false],
    ["shell:fs.read_file", { path: "/etc/hostname" }, false, false],
    ["shell:process.restart", {}, false, false],
  ];
  for (const label of ["main", "quick-pane"]) {
    test(`the grants of "${label}"`, async () => {
      await switchToWindow(driver, label);
      for (const [op, args, main, quick] of cases) {
        const allowed = label === "main" ? main : quick;
        const r = await invoke(driver, op, args);
        if (allowed) assert.equal(r.ok, true, `${op} from ${label}: ${JSON.stringify(r)}`);
        else assert.match(r.message ?? "", /not allowed on window/, `${op} from ${label}: ${JSON.stringify(r)}`);
      }
    });
  }
  test("the program's own commands are open to both windows", async () => {
    for (const label of ["main", "quick-pane"]) {
      await switchToWindow(driver, label);
      const r = await invoke(driver, "greet", { name: "x" });
      assert.notEqual(r.error, true, `${label}: ${JSON.stringify(r)}`);
    }
  });
});

describe("file drops", () => {
  test("a drop of 25 files announces 20 cleaned names", async () => {
    await switchToWindow(driver, "main");
    const paths = Array.from({ length: 25 }, (_, i) => `/home/artist/shot_${i}.exr`);
    paths[1] = "/home/artist/renders/";
    paths[2] = "/";
    paths[3] = "/tmp/ bell\u0007.png ";
    // NOTE: synthesised through the test-only operation: a real XDND drag needs a drag source
    // on the display. It runs the same handling as a drop on the window.
    const events = await driver.executeAsyncScript(
      `const [paths, done] = arguments;
       const seen = [];
       const bridge = window.__KORIMEL_IPC__;
       const off1 = bridge.listen("korimel://files-dragging", (n) => seen.push(["dragging", n]));
       const off2 = bridge.listen("korimel://files-dropped", (p) => {
         seen.push(["dropped", p]);
         off1(); off2();
         done(seen);
       });
       bridge.invoke("test:drop", { paths });`,
      paths,
    );
    assert.deepEqual(events.slice(0, 2), [["dragging", 25], ["dragging", 0]]);
    const [, dropped] = events[2];
    assert.deepEqual(Object.keys(dropped), ["drop_id", "names"]);
    assert.match(dropped.drop_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(dropped.names.length, 20);
    assert.deepEqual(dropped.names.slice(0, 5), ["shot_0.exr", "renders", "attachment", "bell.png", "shot_4.exr"]);
  });
});

describe("main window life", () => {
  test("closing main hides it and a second launch shows it again", async () => {
    await switchToWindow(driver, "main");
    assert.equal((await invoke(driver, "shell:window.close")).ok, true);
    await driver.wait(async () => (await invoke(driver, "shell:window.is_visible")).value === false, hangLimitMs);

    const second = spawnSync(binary, [], { env: program.env, timeout: hangLimitMs });
    assert.equal(second.status, 0, String(second.stderr));
    await driver.wait(async () => (await invoke(driver, "shell:window.is_visible")).value === true, hangLimitMs);
  });
});
