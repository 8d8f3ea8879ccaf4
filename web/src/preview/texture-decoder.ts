import type { LoadingManager } from "three";
import { dataUri } from "./model-bounds";
import type { DecodeReply, DecodeRequest } from "./texture-worker";

// What the view needs of a worker; tests stand one in.
export interface TextureWorker {
  postMessage(request: DecodeRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<DecodeReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

let startWorker = (): TextureWorker =>
  new Worker(new URL("./texture-worker.ts", import.meta.url), { type: "module", name: "textures" });

export function setTextureWorker(start: () => TextureWorker): void {
  startWorker = start;
}

type Loaded = (bitmap: ImageBitmap) => void;

// The texture loader of one shown model, in place of the glTF loader's own (which decodes on the
// page's thread, whole): every picture goes to a worker of this model's own and comes back as an
// image bitmap at most `side` pixels on its longer side. Addresses go through the model's loading
// manager as the loader's own would. Releasing ends the worker and whatever it was decoding.
export function textureDecoder(manager: LoadingManager, side: number) {
  let worker: TextureWorker | null = null;
  let released = false;
  let next = 1;
  const waiting = new Map<number, { loaded: Loaded; failed: (error: Error) => void }>();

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
      if ("bitmap" in data) request.loaded(data.bitmap);
      else request.failed(new Error(data.error));
    };
    made.onerror = (event) => end(new Error(`the texture worker failed: ${event.message}`));
    worker = made;
    return made;
  };

  // The page may fetch the loader's own blob: addresses but no data: address: those are read here.
  const read = async (url: string) => {
    const address = manager.resolveURL(url);
    if (!/^data:/i.test(address)) return (await fetch(address)).blob();
    const bytes = dataUri(address);
    if (!bytes) throw new Error("a damaged data address");
    return new Blob([bytes]);
  };

  const decode = async (url: string) => {
    const image = await read(url);
    if (image.size === 0) throw new Error("an empty texture");
    if (released) throw new Error("the view went away");
    return new Promise<ImageBitmap>((loaded, failed) => {
      const id = next++;
      waiting.set(id, { loaded, failed });
      started().postMessage({ id, image, side });
    });
  };

  const loader = {
    // The glTF loader makes the texture of what this answers, as it does for its bitmap loader.
    isImageBitmapLoader: true,
    load(url: string, onLoad: Loaded, _onProgress: unknown, onError: (error: unknown) => void) {
      decode(url).then(onLoad, onError);
    },
  };
  return {
    loader,
    release() {
      released = true;
      end(new Error("the view went away"));
    },
  };
}
