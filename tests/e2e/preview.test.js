// Files in chat on the real program: the stand-in's long answer links the scene, the picture and
// the preview model it wrote into the project folder, and a file outside it. A link opens the
// preview of its revision, whose model is drawn by the 3D view; revisions switch; "Show in
// folder" reaches the file manager's interface on the session bus (a recording stand-in here);
// "Copy path" puts the path on the X clipboard another program reads; the outside file is refused
// with the text the artist reads.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { invokeOk, programsBelow } from "./harness.js";
import { startServices, until } from "./services.js";
import { byTestId, fileLink, fileLinkMenu, reloadInto, reloadPage, startSignedIn, waitFor, watchFrameGaps } from "./screens.js";
import { hostileModels, instancedGlb, sharedMeshGlb, sparsePointsGlb, texturedGlb } from "./models.js";
import { bandedJpeg, png } from "./images.js";
import { decodePng } from "./shots.js";
import { commandOf, tree } from "./processes.js";
import { hangLimitMs } from "./hang-limit.js";

// Owns org.freedesktop.FileManager1 and prints every ShowItems call as a line of JSON.
const FILE_MANAGER = `
import json, sys
from gi.repository import Gio, GLib
XML = '<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method></interface></node>'
def call(conn, sender, path, iface, method, params, invocation):
    print(json.dumps({"method": method, "uris": params.unpack()[0]}), flush=True)
    invocation.return_value(None)
def acquired(conn, name):
    print("ready", flush=True)
def bus(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, bus, acquired, lambda *a: sys.exit(1))
GLib.MainLoop().run()
`;

let services;
let program;
let driver;
let fileManager;
const fileManagerCalls = [];

const service = (method, route, body) => services.standin.request(method, route, body);
const ok = (cmd, args) => invokeOk(driver, cmd, args);

async function startFileManager() {
  const child = spawn("/usr/bin/python3", ["-c", FILE_MANAGER], { stdio: ["ignore", "pipe", "inherit"] });
  fileManager = child;
  const lines = createInterface({ input: child.stdout });
  const ready = new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`the file manager stand-in ended (${code})`)));
    lines.on("line", (line) => (line === "ready" ? resolve() : fileManagerCalls.push(JSON.parse(line))));
  });
  await ready;
}

// The share of the view's pixels that differ from its corner (the box's background) by a clear
// amount: a drawn model covers a good part of it, an empty canvas none. Read from the X display,
// where the window's pixels are: what the artist sees. The engine's own picture of the page
// (WebDriver's element screenshot) stops showing a canvas that moved into another box, which the
// artist sees drawn.
// With `like`, only the drawn pixels whose [r, g, b] it accepts count.
async function drawnShare(like = () => true) {
  const x11 = (command, ...args) => {
    const r = spawnSync(command, args, { timeout: hangLimitMs, maxBuffer: 64 << 20 });
    if (r.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${r.error ?? r.stderr}`);
    return r.stdout;
  };
  const [id] = x11("xdotool", "search", "--onlyvisible", "--name", "^Korimel$").toString().trim().split("\n");
  const geometry = Object.fromEntries(
    x11("xdotool", "getwindowgeometry", "--shell", id).toString().trim().split("\n").map((line) => line.split("=")).map(([k, v]) => [k, Number(v)]),
  );
  const r = await driver.executeScript(
    "const r = document.querySelector('[data-testid=model-view]').getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height };",
  );
  const crop = `${Math.round(r.width)}x${Math.round(r.height)}+${Math.round(geometry.X + r.x)}+${Math.round(geometry.Y + r.y)}`;
  const { width, height, channels, pixels } = decodePng(x11("import", "-window", "root", "-crop", crop, "PNG24:-"));
  const corner = [...pixels.subarray((2 * width + 2) * channels, (2 * width + 2) * channels + 3)];
  let drawn = 0;
  for (let i = 0; i < width * height; i++) {
    const pixel = [...pixels.subarray(i * channels, i * channels + 3)];
    const d = Math.abs(pixel[0] - corner[0]) + Math.abs(pixel[1] - corner[1]) + Math.abs(pixel[2] - corner[2]);
    if (d > 60 && like(pixel)) drawn += 1;
  }
  return drawn / (width * height);
}

// The cores the program may run on, as its affinity lists them ("0-3,6").
function programCores() {
  const [pid] = programsBelow();
  assert.ok(pid, "the program's process");
  const list = /Cpus_allowed_list:\s*(\S+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1];
  const count = list.split(",").reduce((n, part) => {
    const [from, to = from] = part.split("-").map(Number);
    return n + to - from + 1;
  }, 0);
  return { list, count };
}

// Four busy loops for each of the program's cores, pinned to them, for as long as `work` runs
// (the load at which every frame waited its turn for tens of milliseconds); ended on every way
// out, a failed start included.
async function withBusyCores(work) {
  const { list, count } = programCores();
  const loops = [];
  try {
    for (let i = 0; i < 4 * count; i++) {
      const loop = spawn("taskset", ["-c", list, "sh", "-c", "while :; do :; done"], { stdio: "ignore" });
      loops.push(loop);
      await once(loop, "spawn");
    }
    return await work();
  } finally {
    await Promise.all(
      loops.map(async (loop) => {
        if (loop.exitCode === null && loop.signalCode === null) {
          const gone = once(loop, "exit");
          loop.kill("SIGKILL");
          await gone;
        }
      }),
    );
  }
}

// The drawing's size and the view's, in device pixels.
const drawingAndView = () =>
  driver.executeScript(
    "const view = document.querySelector('[data-testid=model-view]'); const canvas = view.querySelector('canvas'); const ratio = Math.min(devicePixelRatio, 2); return { drawing: Math.max(canvas.width, canvas.height), view: Math.round(Math.max(view.clientWidth, view.clientHeight) * ratio) };",
  );

const toastText = () => driver.executeScript("return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent).join('|')");

before(async () => {
  services = await startServices("preview");
  await startFileManager();
  await service("POST", "/_standin/timing", { speed: 8 });
  program = await startSignedIn(services);
  driver = program.driver;
});

after(async () => {
  await program?.stop();
  if (fileManager && fileManager.exitCode === null) {
    fileManager.kill();
    await once(fileManager, "exit");
  }
  await services?.stop();
});

describe("files in chat", () => {
  let folder;

  test("the long answer's links open the preview, whose model is drawn and whose revisions switch", async () => {
    const workspace = await ok("workspace_create", { name: "Preview Shot" });
    folder = workspace.path;
    // The reference picture the answer links; no run saved it.
    mkdirSync(path.join(folder, "Reference Images"), { recursive: true });
    writeFileSync(path.join(folder, "Reference Images/lantern ref.jpg"), Buffer.from(await driver.takeScreenshot(), "base64"));
    const started = await ok("executor_start", { deviceName: "E2E" });
    await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
    const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern", device_id: started.device_id, workspace_id: workspace.id } });
    await service("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "long", message: "Explain the lighting pass" });
    await reloadInto(driver, session.id);
    await until("the whole answer, the run ended", async () =>
      driver.executeScript(
        "return !document.querySelector('[data-testid=run-status], [data-testid=assistant-item][data-streaming]') && (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')",
      ));

    // The scene is one of the session's revisions: its menu offers the preview.
    await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
    const preview = await waitFor(driver, byTestId("file-preview"), "the preview");
    assert.equal(await preview.getAttribute("data-revision"), "2");
    assert.match(await preview.getText(), /Revision 2 of 2/);
    const tabs = await driver.executeScript("return [...document.querySelectorAll('[data-testid=preview-tab]')].map((t) => t.textContent)");
    assert.deepEqual(tabs, ["3D", "Front", "Side"]);

    await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), "the drawn model");
    const share = await until("a model on the canvas", async () => {
      const s = await drawnShare();
      return s > 0.02 ? s : null;
    });
    assert.ok(share < 0.95, `the whole view changed (${share}): not a model in its frame`);

    // The picture tab reads the PNG the job wrote.
    await driver.findElement(By.xpath("//*[@data-testid='preview-tab'][text()='Front']")).click();
    await waitFor(driver, byTestId("preview-image"), "the front picture");
    // The side view is no picture the preview reads: it says so rather than loading for ever.
    await driver.findElement(By.xpath("//*[@data-testid='preview-tab'][text()='Side']")).click();
    assert.match(await (await waitFor(driver, byTestId("preview-unsupported"), "the side view's note")).getText(), /can't be previewed/);

    // Only an older revision can be continued from.
    assert.equal((await driver.findElements(byTestId("preview-continue"))).length, 0);
    await driver.findElement(By.css("[data-testid=preview-revision][data-number='1']")).click();
    await until("revision 1 shown", async () => (await driver.findElement(byTestId("file-preview")).getAttribute("data-revision")) === "1");
    assert.match(await driver.findElement(byTestId("file-preview")).getText(), /Revision 1 of 2/);
    // Revision 1 has only its model: no tab strip, the 3D view straight away.
    assert.equal((await driver.findElements(byTestId("preview-tabs"))).length, 0);
    await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), "the first revision's model");

    // Continuing from it puts its prompt in front of what the artist had typed, in the composer.
    await driver.findElement(byTestId("composer-input")).sendKeys("warmer key light");
    await driver.findElement(byTestId("preview-continue")).click();
    const draft = await until("the prompt in the composer", async () => {
      const value = await driver.executeScript("return document.querySelector('[data-testid=composer-input]').value");
      return value.startsWith("Continue") ? value : null;
    });
    assert.match(draft, /^Continue from revision 1 \(.*scenes\/lantern_v001\.blend\): warmer key light$/);
    assert.equal(await driver.executeScript("return document.activeElement?.dataset.testid"), "composer-input");
  });

  test("the stand-in's model is drawn at the view's size while the program's cores are busy", async () => {
    assert.ok(folder, "needs the session of the test before");
    // Revision 1's view, drawn on a quiet machine, is the control: the same model, the same view.
    await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), "the first revision's model");
    // A moment's noise on a machine busy with other work may keep the first drawing smaller; it
    // is judged again two seconds later.
    let quiet = await drawingAndView();
    await until("the drawing at the view's size on a quiet machine", async () => {
      quiet = await drawingAndView();
      return quiet.drawing === quiet.view;
    }).catch((e) => assert.fail(`${e.message}: drawn at ${quiet.drawing} of ${quiet.view} pixels`));
    const busy = await withBusyCores(async () => {
      await driver.findElement(By.css("[data-testid=preview-revision][data-number='2']")).click();
      await until("revision 2 shown", async () => (await driver.findElement(byTestId("file-preview")).getAttribute("data-revision")) === "2");
      await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), "the model drawn on busy cores");
      const first = await drawingAndView();
      // A drawing kept smaller by a moment's noise grows back while the cores stay busy.
      let last = first;
      await until("the drawing at the view's size on busy cores", async () => {
        last = await drawingAndView();
        return last.drawing === last.view;
      }).catch((e) => assert.fail(`${e.message}: drawn at ${last.drawing} of ${last.view} pixels`));
      return { ...last, first: first.drawing };
    });
    console.log(`# busy cores: drawn at ${busy.first}, then ${busy.drawing} of ${busy.view} pixels; ${quiet.drawing} of ${quiet.view} when quiet`);
    assert.equal(busy.view, quiet.view, "the same view");
  });

  test("thirty openings and closings of the 3D view lose no WebGL context, leave one canvas and each show the model", async () => {
    assert.ok(folder, "needs the session of the first test");
    // The second revision has the tabs to leave the 3D view by, whatever the test before left shown.
    await driver.findElement(By.css("[data-testid=preview-revision][data-number='2']")).click();
    await until("revision 2 shown", async () => (await driver.findElement(byTestId("file-preview")).getAttribute("data-revision")) === "2");
    // Every WebGL context the page makes from here on is kept, to count and to ask whether it
    // still lives.
    await driver.executeScript(
      "window.__contexts = []; const make = HTMLCanvasElement.prototype.getContext; HTMLCanvasElement.prototype.getContext = function (...args) { const context = make.apply(this, args); if (context && /webgl/.test(args[0]) && !window.__contexts.includes(context)) window.__contexts.push(context); return context; };",
    );
    for (let i = 0; i < 30; i++) {
      await driver.findElement(By.xpath("//*[@data-testid='preview-tab'][text()='Front']")).click();
      await waitFor(driver, byTestId("preview-image"), "the front picture");
      await driver.findElement(By.xpath("//*[@data-testid='preview-tab'][text()='3D']")).click();
      await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), `the model drawn, opening ${i + 1}`);
      // What the window shows, not only what the page says it drew.
      let share = 0;
      await until(`the model on screen, opening ${i + 1}`, async () => ((share = await drawnShare()) > 0.02 ? true : null)).catch(
        async (e) => assert.fail(`${e.message}: ${share} of the view drawn, ${JSON.stringify(await drawingAndView())}`),
      );
    }
    const { made, lost, canvases } = await driver.executeScript(
      "return { made: window.__contexts.length, lost: window.__contexts.filter((c) => c.isContextLost()).length, canvases: document.querySelectorAll('canvas').length };",
    );
    console.log(`# thirty openings: ${made} contexts made, ${lost} lost, ${canvases} canvas`);
    assert.deepEqual({ lost, canvases }, { lost: 0, canvases: 1 });
  });

  test("show in folder reaches the file manager, the model link previews its scene, a picture no scene holds previews on its own, copy path the clipboard", async () => {
    assert.ok(folder, "needs the session of the test before");
    await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-reveal");
    const call = await until("the file manager's ShowItems", async () => fileManagerCalls[0]);
    assert.equal(call.method, "ShowItems");
    assert.equal(call.uris.length, 1);
    assert.match(decodeURIComponent(call.uris[0]), /^file:\/\/.*\/scenes\/lantern_v002\.blend$/);

    // The preview model the answer links previews its scene's revision.
    await fileLinkMenu(driver, "/previews/lantern_v002.glb", "openable", "file-link-preview");
    await until("the model's revision shown", async () => (await driver.findElement(byTestId("file-preview")).getAttribute("data-revision")) === "2");

    // A picture that belongs to no saved scene previews on its own.
    await fileLinkMenu(driver, "ref.jpg", "openable", "file-link-preview");
    await waitFor(driver, byTestId("preview-image"), "the reference picture");
    const single = await driver.findElement(byTestId("file-preview"));
    assert.equal(await single.getAttribute("data-revision"), null);
    assert.equal(await driver.executeScript("return document.querySelector('[data-testid=preview-title]').textContent"), "lantern ref.jpg");

    const shown = await driver.executeScript("return arguments[0].getAttribute('href')", await fileLink(driver, "/previews/lantern_v002.glb", "openable"));
    await fileLinkMenu(driver, "/previews/lantern_v002.glb", "openable", "file-link-copy");
    let read = null;
    const copied = await until("the path on the clipboard", async () => {
      read = spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 10000 });
      return read.stdout === shown ? read.stdout : null;
    }).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify([shown, read?.stdout, read?.stderr, await toastText()])}`));
    assert.match(copied, /^\/.*\/previews\/lantern_v002\.glb$/);
  });

  test("a file outside the project folders is refused with the text the artist reads", async () => {
    // Whether a file outside exists is not told to the page: it looks like a missing one.
    const outside = await fileLink(driver, "/var/tmp/korimel-old-render.png", "missing");
    assert.equal(await outside.getAttribute("aria-disabled"), "true");
    await outside.click();
    await until("the refusal toast", async () => (await toastText()).includes("Only files in your project folders can be opened from chat."));
  });

  test("a model of 200,000 nodes fails at once with the text the artist reads, and the page goes on drawing", async () => {
    assert.ok(folder, "needs the session of the first test");
    const model = path.join(folder, "previews/lantern_v002.glb");
    // The run's model replaced by `bytes`, which the service could just as well have written, and
    // the page reloaded so that it keeps none of the old bytes: how long from the preview's
    // opening until `outcome` shows, and the longest gap between two frames meanwhile (the
    // longest the page froze).
    const opened = async (bytes, outcome) => {
      writeFileSync(model, bytes);
      await reloadPage(driver);
      await until("the answer again", async () =>
        driver.executeScript("return (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')"));
      const longestGap = await watchFrameGaps(driver);
      await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
      const started = Date.now();
      const shown = await until(outcome, async () => (await driver.findElements(By.css(outcome)))[0]);
      const took = Date.now() - started;
      const gap = await longestGap();
      return { shown, took, gap };
    };
    // The control, in this run: the stand-in's own model (the first revision's), drawn.
    const control = await opened(readFileSync(path.join(folder, "previews/lantern_v001.glb")), "[data-testid=model-view][data-drawn=yes]");
    const nodes = await opened(sharedMeshGlb(200_000), "[data-testid=model-failed]");
    assert.equal(await nodes.shown.getText(), "The preview model couldn't be displayed.");
    console.log(`# 200,000 nodes: failed after ${nodes.took} ms, longest frame gap ${Math.round(nodes.gap)} ms; the stand-in's model drawn after ${control.took} ms, ${Math.round(control.gap)} ms`);
    // The model held the page for minutes. Its refusal comes about when the stand-in's model is
    // drawn and holds the page less; on a loaded machine both take longer alike. Let through
    // (its counts unchecked), it came after the load limit, 20 s, the page held for 13.5 s,
    // against the control's 3.8 s and 2.3 s.
    assert.ok(nodes.took < Math.max(3 * control.took, control.took + 10000), `the failure came after ${nodes.took} ms (the control drawn after ${control.took} ms)`);
    assert.ok(nodes.gap < Math.max(3 * control.gap, control.gap + 5000), `the page froze for ${Math.round(nodes.gap)} ms (the control ${Math.round(control.gap)} ms)`);
  });

  test("models that name a missing decoder or make three.js build too much fail with the text the artist reads, and the page answers", async () => {
    assert.ok(folder, "needs the session of the first test");
    for (const [name, bytes] of hostileModels()) {
      writeFileSync(path.join(folder, "previews/lantern_v002.glb"), bytes);
      await reloadPage(driver);
      await until("the answer again", async () =>
        driver.executeScript("return (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')"));
      await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
      const failed = await until(`the failure text for ${name}`, async () => (await driver.findElements(byTestId("model-failed")))[0]);
      assert.equal(await failed.getText(), "The preview model couldn't be displayed.", name);
      // The page is not held: a click on another view of the revision is answered.
      await driver.findElement(By.xpath("//*[@data-testid='preview-tab'][text()='Front']")).click();
      await waitFor(driver, byTestId("preview-image"), `the front picture after ${name}`);
    }
  });

  test("heavy models load while the page answers clicks as it does for the unchanged model, and the 8k texture is drawn", async () => {
    assert.ok(folder, "needs the session of the first test");
    const model = path.join(folder, "previews/lantern_v002.glb");
    const ORANGE = [230, 120, 30];
    // The first revision's model is the stand-in's own, as the second was before the tests above.
    const unchanged = readFileSync(path.join(folder, "previews/lantern_v001.glb"));
    const models = [
      ["the unchanged model", unchanged],
      ["an 8,192 pixel square PNG texture", texturedGlb([png(8192, 8192, ORANGE)])],
      ["9,995 textures of 64 pixels on 1,999 materials", texturedGlb([png(64, 64, ORANGE)], { textures: 9_995, materials: 1_999, perMaterial: 5 })],
      ["a sparse accessor of 10 M points, 1 M in the file", sparsePointsGlb(10_000_000, 1_000_000)],
      ["100,000 instances of a triangle", instancedGlb(100_000)],
    ];
    const slowest = new Map();
    for (const [name, bytes] of models) {
      writeFileSync(model, bytes);
      await reloadPage(driver);
      await until("the answer again", async () =>
        driver.executeScript("return (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')"));
      await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
      // Clicks into the composer while the model loads: each comes back once the page took it.
      const composer = await driver.findElement(byTestId("composer-input"));
      const started = Date.now();
      let longest = 0;
      const shown = await until(`${name} drawn or failed`, async () => {
        const outcome = await driver.executeScript(
          "return document.querySelector('[data-testid=model-view][data-drawn=yes]') ? 'drawn' : document.querySelector('[data-testid=model-failed]') ? 'failed' : null");
        const clicked = Date.now();
        await composer.click();
        longest = Math.max(longest, Date.now() - clicked);
        return outcome;
      });
      slowest.set(name, longest);
      console.log(`# ${name}: ${shown} after ${Date.now() - started} ms, the slowest click answered in ${longest} ms`);
      if (name === models[0][0]) assert.equal(shown, "drawn", "the unchanged model is drawn");
      if (name === models[1][0]) {
        assert.equal(shown, "drawn", "the 8k texture model is drawn");
        // Its one colour, lit: a good share of the view is orange (red over green over blue).
        const share = await until("the textured triangle on the canvas", async () => {
          const s = await drawnShare(([r, g, b]) => r > g + 30 && g > b + 30);
          return s > 0.02 ? s : null;
        });
        console.log(`# the 8k texture drawn on ${(share * 100).toFixed(1)} % of the view`);
      }
    }
    // The page may be as busy as with the unchanged model, a few times that on a loaded machine,
    // never held for the seconds a whole 8k decode or a frame of 100,000 copies costs.
    const control = slowest.get(models[0][0]);
    for (const [name] of models.slice(1))
      assert.ok(slowest.get(name) <= 5 * control + 3000, `${name}: a click waited ${slowest.get(name)} ms, ${control} ms with the unchanged model`);
  });

  test("a texture whose decode would hold a core for minutes fails with the text the artist reads, and the web process is idle once the preview closed", async () => {
    assert.ok(folder, "needs the session of the first test");
    const model = path.join(folder, "previews/lantern_v002.glb");
    // CPU time of the program's web processes, in seconds.
    const webCpu = () =>
      tree(process.pid)
        .filter((p) => path.basename(commandOf(p).split(" ")[0]) === "WebKitWebProcess")
        .reduce((sum, p) => {
          const fields = readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ");
          return sum + (Number(fields[11]) + Number(fields[12])) / 100;
        }, 0);
    // The model opened until `outcome` shows and the preview closed; then, after a window as long
    // as the control's own opening, the cores the web processes keep busy over such windows.
    const openAndClose = async (bytes, outcome, window) => {
      writeFileSync(model, bytes);
      await reloadPage(driver);
      await until("the answer again", async () =>
        driver.executeScript("return (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')"));
      await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
      const started = Date.now();
      const shown = await until(outcome, async () => (await driver.findElements(By.css(outcome)))[0]);
      const text = await shown.getText();
      const took = Date.now() - started;
      await driver.findElement(byTestId("preview-close")).click();
      await until("the preview closed", async () => (await driver.findElements(byTestId("file-preview"))).length === 0);
      const span = window ?? Math.max(took, 2000);
      // Windows of the control's length, sampled: no signal marks the end of work that should not be.
      const pause = () => new Promise((resolve) => setTimeout(resolve, span));
      await pause();
      // The least of three windows: what the page still does after a load dies away, a decode
      // left running holds its core through all of them (it ran on for 45 s and more).
      let cores = Infinity;
      for (let i = 0; i < 3; i++) {
        const before = webCpu();
        await pause();
        cores = Math.min(cores, (webCpu() - before) / (span / 1000));
      }
      return { text, took, span, cores };
    };
    const control = await openAndClose(readFileSync(path.join(folder, "previews/lantern_v001.glb")), "[data-testid=model-view][data-drawn=yes]");
    // 8,192 pixels square, its AC band sent 20,000 times: let through, the engine walked its
    // million blocks once per scan for minutes, on after the preview closed.
    const hostile = await openAndClose(texturedGlb([bandedJpeg(8192, 20_000)], { mimeType: "image/jpeg" }), "[data-testid=model-failed]", control.span);
    console.log(
      `# the 20,000-scan picture: failed after ${hostile.took} ms, then ${hostile.cores.toFixed(2)} cores busy; the unchanged model drawn after ${control.took} ms, then ${control.cores.toFixed(2)} cores (windows of ${control.span} ms)`,
    );
    assert.equal(hostile.text, "The preview model couldn't be displayed.");
    // A decode going on holds a core through the window; a closed preview leaves the page idle.
    assert.ok(hostile.cores < control.cores + 0.5, `${hostile.cores} cores busy after closing, ${control.cores} after the unchanged model`);
  });

  test("a model rewritten on disk since its preview was open shows as it is now", async () => {
    assert.ok(folder, "needs the session of the first test");
    const model = path.join(folder, "previews/lantern_v002.glb");
    const ORANGE = [230, 120, 30];
    const orange = ([r, g, b]) => r > g + 30 && g > b + 30;
    const opened = async (what) => {
      await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
      await waitFor(driver, By.css("[data-testid=model-view][data-drawn=yes]"), what);
    };
    writeFileSync(model, readFileSync(path.join(folder, "previews/lantern_v001.glb")));
    await reloadPage(driver);
    await until("the answer again", async () =>
      driver.executeScript("return (document.querySelector('[data-testid=assistant-item]')?.textContent ?? '').includes('Everything else is as you left it.')"));
    await opened("the unchanged model");
    const before = await drawnShare(orange);
    await driver.findElement(byTestId("preview-close")).click();
    await until("the preview closed", async () => (await driver.findElements(byTestId("file-preview"))).length === 0);
    // Rewritten with an orange triangle and opened again at once, well within the minute the page
    // keeps what it read, and with no reload.
    writeFileSync(model, texturedGlb([png(64, 64, ORANGE)]));
    await opened("the rewritten model");
    const share = await until("the orange triangle on the canvas", async () => {
      const s = await drawnShare(orange);
      return s > 0.02 ? s : null;
    }).catch((e) => assert.fail(`${e.message}: the old model still shown (${before} orange before)`));
    console.log(`# the rewritten model: ${(share * 100).toFixed(1)} % of the view orange, ${(before * 100).toFixed(1)} % before`);
  });
});

