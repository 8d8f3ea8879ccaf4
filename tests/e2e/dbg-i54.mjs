import { writeFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { startServices, until } from "./services.js";
import { fileLinkMenu, reloadPage, startSignedIn } from "./screens.js";
import { lanternAnswerShown, lanternSession } from "./shots.js";
import { texturedGlb, instancedGlb, sparsePointsGlb, sharedMeshGlb } from "./models.js";
import { png } from "./images.js";

const services = await startServices("dbg-i54");
const program = await startSignedIn(services);
const { driver } = program;
try {
  const ws = await lanternSession(driver, services, png(64, 64));
  await reloadPage(driver);
  await lanternAnswerShown(driver);
  const model = path.join(ws.path, "previews/lantern_v002.glb");
  const models = { unchanged: readFileSync(path.join(ws.path, "previews/lantern_v001.glb")), t8k: texturedGlb([png(8192, 8192, [230, 120, 30])]), many: texturedGlb([png(64, 64, [230, 120, 30])], { textures: 9_995, materials: 1_999, perMaterial: 5 }), inst: instancedGlb(100_000), plain: sharedMeshGlb(1), t64: texturedGlb([png(64, 64, [230, 120, 30])]), t4k: texturedGlb([png(4096, 1024, [230, 120, 30])]), sparse: sparsePointsGlb(10_000_000, 1_000_000) };
  for (const name of (process.env.WHICH ?? "unchanged,t8k").split(",")) {
    writeFileSync(model, models[name]);
    await reloadPage(driver);
    await lanternAnswerShown(driver);
    await driver.executeScript(`
      window.__log = [];
      const t0 = performance.now();
      for (const k of ["warn", "error", "log"]) { const o = console[k]; console[k] = (...a) => { window.__log.push([Math.round(performance.now() - t0), k, a.map(String).join(" ")]); o(...a); }; }
      window.__gap = 0; let last = performance.now(); const tick = (now) => { window.__gap = Math.max(window.__gap, now - last); last = now; requestAnimationFrame(tick); }; requestAnimationFrame(tick);
      window.__gl = {};
      for (const C of [WebGLRenderingContext, WebGL2RenderingContext]) for (const m of ["linkProgram", "compileShader", "getProgramParameter", "getShaderParameter", "texImage2D", "texSubImage2D", "generateMipmap", "drawElements", "drawArrays", "drawArraysInstanced", "bufferData", "getProgramInfoLog", "getParameter", "getExtension", "clear", "texStorage2D"]) { const f = C.prototype[m]; if (!f) continue; C.prototype[m] = function(...a) { const s = performance.now(); try { return f.apply(this, a); } finally { const d = performance.now() - s; const e = (window.__gl[m] ??= [0, 0, 0]); e[0] += d; e[1] += 1; e[2] = Math.max(e[2], d); } }; }
      window.__long = []; new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__long.push([Math.round(e.startTime), Math.round(e.duration)]); }).observe({ type: "longtask", buffered: false });
      const rp = WebGLRenderingContext.prototype.readPixels; WebGLRenderingContext.prototype.readPixels = function(...a) { const s = performance.now(); rp.apply(this, a); window.__log.push([Math.round(performance.now() - t0), "readPixels", Math.round(performance.now() - s), this.drawingBufferWidth]); };
      const rp2 = WebGL2RenderingContext.prototype.readPixels; WebGL2RenderingContext.prototype.readPixels = function(...a) { const s = performance.now(); rp2.apply(this, a); window.__log.push([Math.round(performance.now() - t0), "rp", Math.round(performance.now() - s), this.drawingBufferWidth]); };
    `);
    const t = Date.now();
    await fileLinkMenu(driver, "/scenes/lantern_v002.blend", "openable", "file-link-preview");
    const shown = await until("drawn or failed", () => driver.executeScript("return document.querySelector('[data-testid=model-view][data-drawn=yes]') ? 'drawn' : document.querySelector('[data-testid=model-failed]') ? 'failed' : null"), 90000).catch(() => "neither");
    console.log(name, shown, Date.now() - t, JSON.stringify(await driver.executeScript("return { gap: window.__gap, gl: Object.fromEntries(Object.entries(window.__gl).map(([k, v]) => [k, v.map(Math.round)])), long: window.__long, log: window.__log, probe: window.__textureProbe ?? null }")));
    await new Promise((r) => setTimeout(r, 1500));
    const { By } = await import("selenium-webdriver");
    writeFileSync(`/tmp/i54-${name}.png`, Buffer.from(await (await driver.findElement(By.css("[data-testid=file-preview]"))).takeScreenshot(), "base64"));
  }
} finally {
  await program.stop();
  await services.stop();
}
