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

// The picture as RGBA bytes, unpremultiplied: a bitmap made in a worker cannot be uploaded by this
// WebKitGTK's WebGL (the upload fails with an invalid value), its pixels can.
export type DecodeReply =
  { id: number; width: number; height: number; pixels: ArrayBuffer } | { id: number; error: string };

// As the glTF loader's own decoding: colours as stored, alpha not premultiplied.
const AS_STORED = { premultiplyAlpha: "none", colorSpaceConversion: "none" } as const;

// The picture decoded at its shown size: straight to it where the header tells the size and the
// engine honours the resize options, else decoded whole and drawn smaller.
async function decode({ bytes, type, side }: DecodeRequest): Promise<ImageBitmap> {
  const image = new Blob([bytes], { type });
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
  return createImageBitmap(image, AS_STORED);
}

async function pixels(request: DecodeRequest) {
  const bitmap = await decode(request);
  try {
    const { width, height } = shownSize(bitmap, request.side);
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error("no 2D canvas to read a texture's pixels on");
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, 0, 0, width, height);
    return { width, height, pixels: context.getImageData(0, 0, width, height).data.buffer };
  } finally {
    bitmap.close();
  }
}

self.onmessage = ({ data }: MessageEvent<DecodeRequest>) => {
  pixels(data).then(
    (picture) => self.postMessage({ id: data.id, ...picture } satisfies DecodeReply, { transfer: [picture.pixels] }),
    (error: unknown) => self.postMessage({ id: data.id, error: String(error) } satisfies DecodeReply),
  );
};
