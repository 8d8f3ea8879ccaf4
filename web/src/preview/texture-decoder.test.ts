// The view's texture decoding with the worker stood in for: what it is handed, what the loader
// gets back, and what is left of it when the view goes away.
import type { Texture } from "three";
import type { GLTFParser } from "three/addons/loaders/GLTFLoader.js";
import { afterEach, expect, it, vi } from "vitest";
import { setTextureWorker, textureDecoder, type TextureWorker } from "./texture-decoder";
import type { DecodeReply, DecodeRequest } from "./picture-decoding";

class StandIn implements TextureWorker {
  static made: StandIn[] = [];
  asked: DecodeRequest[] = [];
  terminate = vi.fn();
  onmessage: ((event: MessageEvent<DecodeReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  constructor() {
    StandIn.made.push(this);
  }
  // Handed over as to a real worker: the sender's buffers are gone after.
  postMessage(request: DecodeRequest, transfer: Transferable[]) {
    this.asked.push(structuredClone(request, { transfer }));
  }
  answer(reply: DecodeReply) {
    this.onmessage?.({ data: reply } as MessageEvent<DecodeReply>);
  }
}

afterEach(() => {
  StandIn.made = [];
  vi.restoreAllMocks();
});

// A parser with these images, whose one buffer view (kept, as the loader keeps it) holds 8 bytes.
function parser(images: object[]) {
  const view = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer;
  const parsed = {
    json: { images },
    getDependency: async () => view,
    loadImageSource: (...source: [number, unknown]): Promise<Texture> =>
      Promise.reject(new Error(`the loader's own decoding of image ${source[0]}`)),
  };
  return { view, load: (index: number) => parsed.loadImageSource(index, null), parsed };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

it("hands each image's bytes once to the model's worker, with the side it may keep, and makes textures of the pixels", async () => {
  setTextureWorker(() => new StandIn());
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const decoder = textureDecoder(512);
  const { view, load, parsed } = parser([
    { bufferView: 0, mimeType: "image/png" },
    { uri: "data:image/png;base64,AQID" },
  ]);
  decoder.plugin(parsed as unknown as GLTFParser);
  const first = load(0);
  const again = load(0);
  const second = load(1);
  await vi.waitFor(() => expect(StandIn.made[0]?.asked).toHaveLength(2));
  expect(StandIn.made).toHaveLength(1);
  const [fromView, fromAddress] = [...StandIn.made[0].asked].sort((a, b) => b.bytes.byteLength - a.bytes.byteLength);
  expect([...new Uint8Array(fromView.bytes)]).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  expect([...new Uint8Array(fromAddress.bytes)]).toEqual([1, 2, 3]);
  expect(fromView).toMatchObject({ type: "image/png", side: 512 });
  // The loader's view is still whole for whatever else reads it.
  expect(view.byteLength).toBe(8);

  const pixels = new Uint8Array(2 * 1 * 4).fill(7).buffer;
  StandIn.made[0].answer({ id: fromView.id, width: 2, height: 1, pixels });
  StandIn.made[0].answer({ id: fromAddress.id, error: "not an image" });
  const texture = await first;
  expect(texture.image).toMatchObject({ width: 2, height: 1, data: new Uint8Array(pixels) });
  expect((await again).image).toBe(texture.image);
  await expect(second).rejects.toThrow("not an image");
  decoder.release();
  expect(StandIn.made[0].terminate).toHaveBeenCalled();
});

it("fails what is still decoding when the view goes away, and starts nothing after", async () => {
  setTextureWorker(() => new StandIn());
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const decoder = textureDecoder(2048);
  const { load, parsed } = parser([{ bufferView: 0 }, { bufferView: 0 }]);
  decoder.plugin(parsed as unknown as GLTFParser);
  const pending = load(0);
  await vi.waitFor(() => expect(StandIn.made[0]?.asked).toHaveLength(1));
  decoder.release();
  expect(StandIn.made[0].terminate).toHaveBeenCalled();
  await expect(pending).rejects.toThrow();
  await expect(load(1)).rejects.toThrow();
  await settled();
  expect(StandIn.made).toHaveLength(1);
});

it("never reads an image outside the model's file", async () => {
  setTextureWorker(() => new StandIn());
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const fetched = vi.spyOn(globalThis, "fetch");
  const decoder = textureDecoder(2048);
  const { load, parsed } = parser([{ uri: "file:///etc/passwd" }, { uri: "https://example.com/wood.png" }]);
  decoder.plugin(parsed as unknown as GLTFParser);
  await expect(load(0)).rejects.toThrow();
  await expect(load(1)).rejects.toThrow();
  expect(fetched).not.toHaveBeenCalled();
  expect(StandIn.made).toEqual([]);
  decoder.release();
});
