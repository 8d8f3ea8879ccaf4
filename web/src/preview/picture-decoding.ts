import { imageSize, MAX_DECODED_PIXELS, MAX_TEXTURE_SIDE, shownSize } from "./model-bounds";

// A model's textures, decoded off the page's thread (in `texture-worker.ts`): an 8k picture takes
// seconds to decode and a quarter of a gigabyte whole. Each is scaled here to the size the view
// shows it at, so the page only uploads a bounded picture. One picture at a time: only one is ever
// held whole. A worker serves one model: what it decodes whole is charged to that model.
export interface DecodeRequest {
  id: number;
  // The image file's bytes, handed over, and its media type.
  bytes: ArrayBuffer;
  type: string;
  // The longest side the picture may keep.
  side: number;
}

// The picture as RGBA bytes, unpremultiplied: a bitmap made in a worker cannot be uploaded by this
// WebKitGTK's WebGL (the upload fails with an invalid value), its pixels can.
export type DecodeReply =
  { id: number; width: number; height: number; pixels: ArrayBuffer } | { id: number; error: string };

// What decoding needs of the engine; tests stand it in.
export interface PictureEngine {
  bitmap(image: Blob, options: ImageBitmapOptions): Promise<ImageBitmap>;
  // The bitmap drawn at this size, as RGBA bytes.
  pixels(bitmap: ImageBitmap, width: number, height: number): ArrayBuffer;
}

// As the glTF loader's own decoding: colours as stored, alpha not premultiplied.
const AS_STORED = { premultiplyAlpha: "none", colorSpaceConversion: "none" } as const;

// The decoding of one model's pictures. Each picture's size is read from its file as the decoder
// reads it, refused past the side any picture may have, and charged whole to the model before it
// is decoded: past MAX_DECODED_PIXELS, nothing more is decoded. What the decoder then makes is
// checked before its pixels are read: a picture larger than its file said is refused.
export function pictureDecoder(engine: PictureEngine) {
  let charged = 0;
  let queue: Promise<unknown> = Promise.resolve();

  // Straight to its shown size where the engine honours the resize options, else decoded whole
  // and drawn smaller.
  const decode = async ({ bytes, type, side }: DecodeRequest) => {
    const size = imageSize(new Uint8Array(bytes));
    if (!size) throw new Error("a picture of no known size and bounded decoding");
    const { width, height } = size;
    if (Math.max(width, height) > MAX_TEXTURE_SIDE)
      throw new Error(`a picture of ${width}×${height}, at most ${MAX_TEXTURE_SIDE} a side`);
    charged += width * height;
    if (charged > MAX_DECODED_PIXELS) throw new Error(`more than ${MAX_DECODED_PIXELS} pixels decoded for one model`);
    const image = new Blob([bytes], { type });
    const wanted = shownSize(size, side);
    let bitmap: ImageBitmap | null = null;
    if (wanted.width !== width || wanted.height !== height) {
      const scaled = await engine.bitmap(image, {
        ...AS_STORED,
        resizeWidth: wanted.width,
        resizeHeight: wanted.height,
        resizeQuality: "high",
      });
      if (scaled.width === wanted.width && scaled.height === wanted.height) bitmap = scaled;
      else scaled.close();
    }
    bitmap ??= await engine.bitmap(image, AS_STORED);
    try {
      // Turned by its orientation, a picture keeps its area and its longer side.
      const made = bitmap;
      if (made.width * made.height > width * height || Math.max(made.width, made.height) > Math.max(width, height))
        throw new Error(`a picture of ${width}×${height} decoded to ${made.width}×${made.height}`);
      const shown = shownSize(made, side);
      return { ...shown, pixels: engine.pixels(made, shown.width, shown.height) };
    } finally {
      bitmap.close();
    }
  };

  return (request: DecodeRequest): Promise<DecodeReply> => {
    const reply = queue
      .then(() => decode(request))
      .then(
        (picture) => ({ id: request.id, ...picture }),
        (error: unknown) => ({ id: request.id, error: String(error) }),
      );
    queue = reply;
    return reply;
  };
}
