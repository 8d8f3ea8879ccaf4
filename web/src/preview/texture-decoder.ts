import { DataTexture, type Texture } from "three";
import type { GLTFLoaderPlugin, GLTFParser } from "three/addons/loaders/GLTFLoader.js";
import { dataUri } from "./model-bounds";
import type { DecodeReply, DecodeRequest } from "./picture-decoding";

// What the view needs of a worker; tests stand one in.
export interface TextureWorker {
  postMessage(request: DecodeRequest, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<DecodeReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

let startWorker = (): TextureWorker =>
  new Worker(new URL("./texture-worker.ts", import.meta.url), { type: "module", name: "textures" });

export function setTextureWorker(start: () => TextureWorker): void {
  startWorker = start;
}

type ImageDef = { uri?: unknown; bufferView?: number; mimeType?: string };
// The parts of the glTF loader's parser the decoder takes over or reads.
type Parser = {
  json: { images?: ImageDef[] };
  getDependency(type: "bufferView", index: number): Promise<ArrayBuffer>;
  loadImageSource(index: number, loader: unknown): Promise<Texture>;
};

// An image's file: its buffer view's bytes (a copy, handed to the worker: the loader keeps the
// view for whatever else reads it), or a data: address's. An address outside the file is never
// read, as the loader's own loading manager reads none.
async function imageBytes(parser: Parser, image: ImageDef): Promise<ArrayBuffer> {
  if (image.bufferView !== undefined) return (await parser.getDependency("bufferView", image.bufferView)).slice(0);
  const bytes = typeof image.uri === "string" ? dataUri(image.uri) : null;
  if (!bytes) throw new Error("an image outside the model's file, never read");
  return bytes.buffer;
}

// The textures of one shown model, decoded in a worker of the model's own instead of by the glTF
// loader on the page's thread (whole, where the upload decodes it): each image comes back as the
// RGBA pixels of a picture at most `side` pixels on its longer side, uploaded as they are. `plugin` hands the loader's image sources to
// it; releasing ends the worker and whatever it was decoding.
export function textureDecoder(side: number) {
  let worker: TextureWorker | null = null;
  let released = false;
  let next = 1;
  const waiting = new Map<number, { loaded: (texture: Texture) => void; failed: (error: Error) => void }>();

  const end = (error: Error) => {
    worker?.terminate();
    worker = null;
    for (const { failed } of waiting.values()) failed(error);
    waiting.clear();
  };
  const started = () => {
    if (worker) return worker;
    const made = startWorker();
    made.onmessage = ({ data }) => {
      const request = waiting.get(data.id);
      if (!request) return;
      waiting.delete(data.id);
      if ("pixels" in data) request.loaded(new DataTexture(new Uint8Array(data.pixels), data.width, data.height));
      else request.failed(new Error(data.error));
    };
    made.onerror = (event) => end(new Error(`the texture worker failed: ${event.message}`));
    worker = made;
    return made;
  };

  const decode = (bytes: ArrayBuffer, type: string) =>
    new Promise<Texture>((loaded, failed) => {
      if (released) return failed(new Error("the view went away"));
      if (bytes.byteLength === 0) return failed(new Error("an empty image"));
      const id = next++;
      waiting.set(id, { loaded, failed });
      started().postMessage({ id, bytes, type, side }, [bytes]);
    });

  // NOTE: the loader's `loadImageSource` is replaced on its parser (three r181): it is where the
  // loader reads an image and decodes it, and what every texture of the file goes through. Each
  // image is decoded once; a second texture of it gets a copy sharing the bitmap, as the loader
  // does itself (a copy sharing the pixels).
  const plugin = (gltfParser: GLTFParser): GLTFLoaderPlugin => {
    const parser = gltfParser as unknown as Parser;
    const sources = new Map<number, Promise<Texture>>();
    parser.loadImageSource = (index) => {
      const known = sources.get(index);
      if (known) return known.then((texture) => texture.clone());
      const image = parser.json.images?.[index] ?? {};
      const made = imageBytes(parser, image)
        .then((bytes) => decode(bytes, image.mimeType ?? ""))
        .then((texture) => {
          // The loader sets the sampler, the colour space and the orientation after.
          texture.needsUpdate = true;
          texture.userData.mimeType = image.mimeType;
          return texture;
        });
      made.catch((error: unknown) => console.warn("Preview model texture left out", index, error));
      sources.set(index, made);
      return made;
    };
    return { name: "korimel_texture_worker" };
  };

  return {
    plugin,
    release() {
      released = true;
      end(new Error("the view went away"));
    },
  };
}
