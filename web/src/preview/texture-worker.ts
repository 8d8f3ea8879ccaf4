import { imageSize, shownSize } from "./model-bounds";

// A model's textures, decoded off the page's thread: an 8k picture takes seconds to decode and a
// quarter of a gigabyte whole. Each is scaled here to the size the view shows it at, so the page
// only uploads a bounded picture. One picture at a time: only one is ever held whole.
export interface DecodeRequest {
  id: number;
  // The image file's bytes, handed over, and its media type.
  bytes: ArrayBuffer;
  type: string;
  // The longest side the picture may keep.
  side: number;
}

export type DecodeReply = { id: number; bitmap: ImageBitmap } | { id: number; error: string };

// As the glTF loader's own decoding: colours as stored, alpha not premultiplied.
const AS_STORED = { premultiplyAlpha: "none", colorSpaceConversion: "none" } as const;

async function decode({ bytes, type, side }: DecodeRequest): Promise<ImageBitmap> {
  const image = new Blob([bytes], { type });
  // Decoded straight to its shown size where the header tells the size.
  const size = imageSize(new Uint8Array(bytes));
  const wanted = size && shownSize(size, side);
  if (size && wanted && (wanted.width !== size.width || wanted.height !== size.height)) {
    const scaled = await createImageBitmap(image, {
      ...AS_STORED,
      resizeWidth: wanted.width,
      resizeHeight: wanted.height,
      resizeQuality: "high",
    });
    if (scaled.width === wanted.width && scaled.height === wanted.height) return scaled;
    scaled.close();
  }
  const whole = await createImageBitmap(image, AS_STORED);
  const { width, height } = shownSize(whole, side);
  if (width === whole.width && height === whole.height) return whole;
  try {
    // An engine that ignores the resize options answers the picture whole: scaled on a canvas.
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no 2D canvas to scale a texture on");
    context.imageSmoothingQuality = "high";
    context.drawImage(whole, 0, 0, width, height);
    return canvas.transferToImageBitmap();
  } finally {
    whole.close();
  }
}

self.onmessage = ({ data }: MessageEvent<DecodeRequest>) => {
  decode(data).then(
    (bitmap) => self.postMessage({ id: data.id, bitmap } satisfies DecodeReply, { transfer: [bitmap] }),
    (error: unknown) => self.postMessage({ id: data.id, error: String(error) } satisfies DecodeReply),
  );
};
