// The decoding of one model's pictures in its texture worker, with the engine stood in for: in what
// order, at what cost to the model, and what of a picture is never kept.
import { expect, it } from "vitest";
import { bandedJpeg, pngHeader } from "./test-models";
import { type DecodeReply, pictureDecoder, type PictureEngine } from "./picture-decoding";

type Size = { width: number; height: number };

// An engine that decodes every picture to `whole` (or to the size asked, where resizing is asked),
// each decode finishing when it is let through, or at once when `held` is false.
class StandIn implements PictureEngine {
  started: { options: ImageBitmapOptions; finish: () => void }[] = [];
  read: Size[] = [];
  closed = 0;
  constructor(
    private whole: Size,
    private held = false,
  ) {}
  bitmap(_image: Blob, options: ImageBitmapOptions) {
    return new Promise<ImageBitmap>((resolve) => {
      const width = options.resizeWidth ?? this.whole.width;
      const height = options.resizeHeight ?? this.whole.height;
      const finish = () => resolve({ width, height, close: () => (this.closed += 1) } as ImageBitmap);
      this.started.push({ options, finish });
      if (!this.held) finish();
    });
  }
  pixels(_bitmap: ImageBitmap, width: number, height: number) {
    this.read.push({ width, height });
    return new ArrayBuffer(width * height * 4);
  }
}

const asked = (pictures: Uint8Array[], side = 2048) =>
  pictures.map((bytes, i) => ({ id: i + 1, bytes: bytes.slice().buffer, type: "image/png", side }));
const shape = (reply: DecodeReply) => ("error" in reply ? "refused" : { width: reply.width, height: reply.height });
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

it("decodes one picture at a time, in the order they were asked for", async () => {
  const engine = new StandIn({ width: 4096, height: 4096 }, true);
  const decode = pictureDecoder(engine);
  const replies = asked([pngHeader(4096, 4096), pngHeader(4096, 4096), pngHeader(4096, 4096)]).map(decode);
  for (let i = 0; i < 3; i++) {
    await settled();
    expect(engine.started).toHaveLength(i + 1);
    engine.started[i].finish();
    expect(shape(await replies[i])).toEqual({ width: 2048, height: 2048 });
  }
  expect(engine.closed).toBe(3);
});

const EIGHT_K = pngHeader(8192, 8192);
const SHOWN = { width: 2048, height: 2048 };

it.each<[string, Uint8Array[], Size, (Size | "refused")[], number]>([
  ["a picture beyond the side any picture may have", [pngHeader(16_384, 16_384)], SHOWN, ["refused"], 0],
  ["bytes of no picture it knows", [new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8])], SHOWN, ["refused"], 0],
  // A decode the engine goes on with once the worker is gone: never started.
  ["an 8k JPEG of 20,000 scans", [bandedJpeg(8192, 20_000)], SHOWN, ["refused"], 0],
  // The decoder made more than the file said: refused before its pixels are read.
  [
    "a picture decoded larger than its file said",
    [pngHeader(64, 64)],
    { width: 16_384, height: 16_384 },
    ["refused"],
    1,
  ],
  [
    "a picture turned by its orientation",
    [pngHeader(64, 32)],
    { width: 32, height: 64 },
    [{ width: 32, height: 64 }],
    1,
  ],
  // Each 8k picture is decoded whole before it is scaled: a sixth is past what one model may decode.
  ["six 8k pictures", Array(6).fill(EIGHT_K), SHOWN, [...Array(5).fill(SHOWN), "refused"], 5],
])("%s", async (_name, pictures, whole, shown, decodes) => {
  const engine = new StandIn(whole);
  const decode = pictureDecoder(engine);
  const replies = await Promise.all(asked(pictures).map(decode));
  expect(replies.map(shape)).toEqual(shown);
  expect(engine.started).toHaveLength(decodes);
  expect(engine.read).toEqual(shown.filter((size) => size !== "refused"));
  expect(engine.closed).toBe(decodes);
});
