// The view's texture loader with the worker stood in for: what it is asked for, what it answers,
// and what is left of it when the view goes away.
import { LoadingManager } from "three";
import { afterEach, expect, it, vi } from "vitest";
import { setTextureWorker, textureDecoder, type TextureWorker } from "./texture-decoder";
import type { DecodeReply, DecodeRequest } from "./texture-worker";

class StandIn implements TextureWorker {
  static made: StandIn[] = [];
  asked: DecodeRequest[] = [];
  terminate = vi.fn();
  onmessage: ((event: MessageEvent<DecodeReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  constructor() {
    StandIn.made.push(this);
  }
  postMessage(request: DecodeRequest) {
    this.asked.push(request);
  }
  answer(reply: DecodeReply) {
    this.onmessage?.({ data: reply } as MessageEvent<DecodeReply>);
  }
}

afterEach(() => {
  StandIn.made = [];
});

const picture = "data:image/png;base64,iVBORw0KGgo=";
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

it("sends each picture to the model's worker with the side it may keep, and hands back its bitmap", async () => {
  setTextureWorker(() => new StandIn());
  const { loader, release } = textureDecoder(new LoadingManager(), 512);
  const loaded = vi.fn();
  const failed = vi.fn();
  loader.load(picture, loaded, undefined, failed);
  loader.load(picture, loaded, undefined, failed);
  await vi.waitFor(() => expect(StandIn.made[0]?.asked).toHaveLength(2));
  expect(StandIn.made).toHaveLength(1);
  const [first, second] = StandIn.made[0].asked;
  expect(first.side).toBe(512);
  expect(first.image.size).toBeGreaterThan(0);
  const bitmap = { width: 512, height: 256 } as ImageBitmap;
  StandIn.made[0].answer({ id: first.id, bitmap });
  StandIn.made[0].answer({ id: second.id, error: "not an image" });
  await settled();
  expect(loaded).toHaveBeenCalledExactlyOnceWith(bitmap);
  expect(failed).toHaveBeenCalledOnce();
  release();
  expect(StandIn.made[0].terminate).toHaveBeenCalled();
});

it("fails what is still decoding when the view goes away, and starts nothing after", async () => {
  setTextureWorker(() => new StandIn());
  const { loader, release } = textureDecoder(new LoadingManager(), 2048);
  const failed = vi.fn();
  loader.load(picture, () => {}, undefined, failed);
  await vi.waitFor(() => expect(StandIn.made[0]?.asked).toHaveLength(1));
  release();
  expect(StandIn.made[0].terminate).toHaveBeenCalled();
  await settled();
  expect(failed).toHaveBeenCalledOnce();
  loader.load(picture, () => {}, undefined, failed);
  await vi.waitFor(() => expect(failed).toHaveBeenCalledTimes(2));
  expect(StandIn.made).toHaveLength(1);
});

it("reads only what the model's loading manager lets through", async () => {
  setTextureWorker(() => new StandIn());
  const manager = new LoadingManager();
  manager.setURLModifier(() => "data:,");
  const { loader, release } = textureDecoder(manager, 2048);
  const failed = vi.fn();
  loader.load(picture, () => {}, undefined, failed);
  await vi.waitFor(() => expect(failed).toHaveBeenCalledOnce());
  expect(StandIn.made).toEqual([]);
  release();
});
