// Pictures of the program's page as the artist sees it, for the screenshot scripts
// (scripts/screenshots.sh runs screenshots.js, then every script in screenshots/).
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { crc32, deflateSync, inflateSync } from "node:zlib";
import { invokeOk } from "./harness.js";
import { byTestId, waitFor } from "./screens.js";
import { until } from "./services.js";

// The pixels of a PNG (8 bits per channel, not interlaced), its rows unfiltered and packed.
export function decodePng(png) {
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    chunks.push({ type: png.toString("latin1", at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const header = Buffer.from(chunks.find((c) => c.type === "IHDR").data);
  const [width, height, depth, colour] = [header.readUInt32BE(0), header.readUInt32BE(4), header[8], header[9]];
  if (depth !== 8 || header[12] !== 0) throw new Error("an 8-bit, not interlaced PNG was expected");
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colour];
  const stride = width * channels;
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === "IDAT").map((c) => c.data)));
  const pixels = Buffer.alloc(stride * height);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = pixels.subarray(y * stride, (y + 1) * stride);
    raw.copy(line, 0, y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x += 1) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      line[x] = (line[x] + [0, a, b, (a + b) >> 1, paeth][filter]) & 0xff;
    }
    previous = line;
  }
  return { header, width, height, channels, pixels };
}

// The top `height` rows of a PNG (8 bits per channel, not interlaced), as a PNG of their own.
export function pngTop(png, height) {
  const { header, width, channels, pixels } = decodePng(png);
  const stride = width * channels;
  // The kept rows are written again unfiltered.
  const rows = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y += 1) pixels.copy(rows, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  header.writeUInt32BE(height, 4);
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, "latin1"), data])));
    return Buffer.concat([length, Buffer.from(type, "latin1"), data, crc]);
  };
  return Buffer.concat([png.subarray(0, 8), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// Takes pictures of the driver's window into the folder `out`: `shoot(name)` the whole window,
// `shootTitleBar(name)` the title bar alone (element screenshots come out black on this display).
export function camera(driver, out) {
  mkdirSync(out, { recursive: true });
  const settle = () =>
    // Let fonts and transitions settle before the picture.
    driver.executeAsyncScript("const done = arguments[0]; document.fonts.ready.then(() => setTimeout(done, 400));");
  const save = (name, png) => {
    writeFileSync(path.join(out, `${name}.png`), png);
    console.log(`${name}.png`);
  };
  return {
    async shoot(name) {
      await settle();
      save(name, Buffer.from(await driver.takeScreenshot(), "base64"));
    },
    async shootTitleBar(name) {
      const bar = await waitFor(driver, byTestId("title-bar"));
      const { height } = await bar.getRect();
      await settle();
      const ratio = await driver.executeScript("return window.devicePixelRatio");
      save(name, pngTop(Buffer.from(await driver.takeScreenshot(), "base64"), Math.round(height * ratio)));
    },
  };
}

// Picks a value of a select as the artist would, so that its change handler runs.
export async function choose(driver, locator, value) {
  await driver.executeScript(
    `const [select, value] = arguments;
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    await waitFor(driver, locator),
    value,
  );
}

// A new project folder, selected, with this computer's executor started and connected in it;
// answers the folder and the executor's status.
export async function connectedFolder(driver, name) {
  const ok = (cmd, args) => invokeOk(driver, cmd, args);
  const folder = await ok("workspace_create", { name });
  await ok("workspace_select", { id: folder.id });
  await ok("executor_start", { deviceName: "Studio" });
  const status = await until("the executor connected", async () => {
    const value = await ok("executor_status");
    return value.state === "connected" ? value : null;
  });
  return { folder, status };
}

// A project with this computer's executor connected, opened on a session whose "long" answer
// (played at once) links files of the project, among them "Reference Images/lantern ref.jpg",
// which no run saves: `reference` holds its bytes. Answers the project folder. Reload the page to
// see the session.
export async function lanternSession(driver, services, reference) {
  const ok = (cmd, args) => invokeOk(driver, cmd, args);
  const workspace = await ok("workspace_create", { name: "Lantern scene" });
  mkdirSync(path.join(workspace.path, "Reference Images"), { recursive: true });
  writeFileSync(path.join(workspace.path, "Reference Images/lantern ref.jpg"), reference);
  const started = await ok("executor_start", { deviceName: "Studio" });
  await until("the executor connected", async () => (await ok("executor_status")).state === "connected");
  const session = await ok("api_request", { method: "POST", path: "/v1/sessions", body: { title: "Lantern on the table", device_id: started.device_id, workspace_id: workspace.id } });
  await services.standin.request("POST", "/_standin/timing", { speed: 0 });
  await services.standin.request("POST", `/_standin/sessions/${session.id}/runs`, { scenario: "long", message: "Explain the lighting pass" });
  await driver.executeScript("localStorage.setItem('korimel-last-session', JSON.stringify({ state: { activeSessionId: arguments[0] }, version: 0 }));", session.id);
  return workspace;
}

// Waits until that session's answer is drawn in full.
export async function lanternAnswerShown(driver) {
  await waitFor(driver, byTestId("timeline"));
  await until("the answer", () => driver.executeScript("return !document.querySelector('[data-testid=working],[data-streaming]') && !!document.querySelector('[data-testid=assistant-item] table')"));
}
