import { startServices } from "./services.js";
import { startSignedIn } from "./screens.js";
import { png } from "./images.js";
import { readdirSync } from "node:fs";
const worker = readdirSync(new URL("../../web/dist/assets", import.meta.url)).find((f) => f.startsWith("texture-worker"));
const services = await startServices("dbg2-i54");
const program = await startSignedIn(services);
const { driver } = program;
try {
  const b64 = png(4, 4, [230, 120, 30]).toString("base64");
  const out = await driver.executeAsyncScript(`
    const [b64, workerFile, done] = arguments;
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const upload = (bitmap) => { const c = document.createElement('canvas'); const gl = c.getContext('webgl2'); const t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t); gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap); const e1 = gl.getError(); const fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb); gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0); const px = new Uint8Array(4); gl.readPixels(0,0,1,1,gl.RGBA,gl.UNSIGNED_BYTE,px); return [...px, e1, gl.getError(), bitmap.width, bitmap.height]; };
    (async () => {
      const r = {};
      const blob = new Blob([bytes], { type: 'image/png' });
      r.plain = upload(await createImageBitmap(blob));
      r.none = upload(await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' }));
      r.resized = upload(await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none', resizeWidth: 2, resizeHeight: 2, resizeQuality: 'high' }));
      const w = new Worker('/assets/' + workerFile, { type: 'module' });
      const ask = (side) => new Promise((res) => { w.onmessage = (e) => res(e.data); w.onerror = (e) => res({ error: String(e.message) }); const copy = bytes.slice().buffer; w.postMessage({ id: 1, bytes: copy, type: 'image/png', side }, [copy]); });
      const a = await ask(2048); r.worker = a.bitmap ? upload(a.bitmap) : a;
      const b = await ask(2); r.workerResized = b.bitmap ? upload(b.bitmap) : b;
      const img = new Image(); img.src = 'data:image/png;base64,' + b64; await img.decode(); r.img = upload(img);
      done(r);
    })().catch((e) => done({ error: String(e) }));`, b64, worker);
  console.log("RESULT", JSON.stringify(out));
} finally {
  await program.stop();
  await services.stop();
}
