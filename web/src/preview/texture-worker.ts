import { type DecodeRequest, type PictureEngine, pictureDecoder } from "./picture-decoding";

// The worker of one shown model's textures: the engine's decoder and a 2D canvas to read pixels on.
const engine: PictureEngine = {
  bitmap: (image, options) => createImageBitmap(image, options),
  pixels(bitmap, width, height) {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error("no 2D canvas to read a texture's pixels on");
    context.imageSmoothingQuality = "high";
    context.drawImage(bitmap, 0, 0, width, height);
    return context.getImageData(0, 0, width, height).data.buffer;
  },
};

const decode = pictureDecoder(engine);
self.onmessage = ({ data }: MessageEvent<DecodeRequest>) => {
  void decode(data).then((reply) => self.postMessage(reply, { transfer: "pixels" in reply ? [reply.pixels] : [] }));
};
