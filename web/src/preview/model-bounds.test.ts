// Models that passed the description's bounds and then held the page, each on its side of them:
// declared counts are what the bounds read, so the files stay a few bytes where they can.
import { describe, expect, it } from "vitest";
import {
  checkModel,
  imageSize,
  MAX_JPEG_SCANS,
  MAX_TEXTURE_PIXELS,
  SHOWN_TEXTURE_SIDE,
  shownSize,
} from "./model-bounds";
import { bandedJpeg, ENCODED, glb, jpegHeader, jpegSegment, pngHeader, triangleModel } from "./test-models";

const TRIANGLE = triangleModel();

const SLOTS = ["baseColorTexture", "metallicRoughnessTexture", "normalTexture", "occlusionTexture", "emissiveTexture"];

// The triangle, its positions followed in the binary chunk by these pictures, and `materials`
// materials on primitives of its one mesh that use the textures in turn, `perMaterial` each; each
// image also has the members of `image`.
function textured(pictures: Uint8Array[], textures: number, materials = 1, perMaterial = 1, image = {}) {
  const parts = [TRIANGLE.bin, ...pictures];
  const bin = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  const views = [];
  let at = 0;
  for (const part of parts) {
    bin.set(part, at);
    views.push({ buffer: 0, byteOffset: at, byteLength: part.length });
    at += part.length;
  }
  const material = (m: number) => {
    const used = SLOTS.slice(0, perMaterial).map((slot, k) => [slot, { index: (m * perMaterial + k) % textures }]);
    return { pbrMetallicRoughness: Object.fromEntries(used.slice(0, 2)), ...Object.fromEntries(used.slice(2)) };
  };
  return glb(
    {
      ...TRIANGLE.json,
      bufferViews: views,
      buffers: [{ byteLength: bin.length }],
      // Every image is the picture of the view after the positions' one, or its own.
      images: Array.from({ length: textures }, (_, i) => ({
        bufferView: 1 + Math.min(i, pictures.length - 1),
        mimeType: "image/png",
        ...image,
      })),
      textures: Array.from({ length: textures }, (_, i) => ({ source: i })),
      materials: Array.from({ length: materials }, (_, m) => material(m)),
      meshes: [
        {
          primitives: Array.from({ length: materials }, (_, m) => ({ attributes: { POSITION: 0 }, material: m })),
        },
      ],
    },
    bin,
  );
}

// One mesh of points whose POSITION is `accessor` (added after the triangle's own).
const points = (accessor: object, more: object[] = []) =>
  glb(
    {
      ...TRIANGLE.json,
      accessors: [...TRIANGLE.json.accessors, accessor, ...more],
      meshes: [
        {
          primitives: [{ attributes: { POSITION: 1, ...(more.length ? { COLOR_0: 2 } : {}) }, mode: 0 }],
        },
      ],
    },
    TRIANGLE.bin,
  );

const instances = (copies: number) =>
  glb(
    {
      ...TRIANGLE.json,
      extensionsUsed: ["EXT_mesh_gpu_instancing"],
      accessors: [...TRIANGLE.json.accessors, { componentType: 5126, count: copies, type: "VEC3" }],
      nodes: [{ mesh: 0, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 1 } } } }],
    },
    TRIANGLE.bin,
  );

// JPEG markers and segments, and a file of them after its start.
const segment = jpegSegment;
const frame = (width: number, height: number, code = 0xc0) =>
  segment(code, [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0]);
// A scan's header and coded data holding a stuffed zero.
const SCAN = [...segment(0xda, [1, 1, 0, 0, 63, 0]), 0x12, 0xff, 0x00, 0x34];
const EOI = [0xff, 0xd9];
const jpeg = (...parts: number[][]) => new Uint8Array([0xff, 0xd8, ...parts.flat()]);

// The frame a reader that takes FF 00 for a segment of its own finds is 64 × 64, inside an APP1
// segment the decoder skips; the decoder's frame comes after it.
const LYING_JPEG = jpeg(
  [0xff, 0x00, 0x00, 0x08],
  segment(0xe1, [0, 0, ...frame(64, 64), 0]),
  frame(16_384, 16_384),
  SCAN,
  EOI,
);

// A PNG of these chunks (their checksums left at zero).
const u32 = (n: number) => [n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
function png(...chunks: [string, number[]][]) {
  const bytes = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  for (const [type, data] of chunks)
    bytes.push(...u32(data.length), ...[...type].map((c) => c.charCodeAt(0)), ...data, 0, 0, 0, 0);
  return new Uint8Array(bytes);
}

describe("the size a picture is decoded at", () => {
  const SMALL = { width: 6, height: 4 };
  it.each<[string, Uint8Array, { width: number; height: number } | null]>([
    ["a progressive JPEG as an encoder writes it", ENCODED.jpeg, { width: 24, height: 16 }],
    ["a PNG", ENCODED.png, SMALL],
    ["a GIF", ENCODED.gif, SMALL],
    ["a lossless WebP", ENCODED.lossless, SMALL],
    ["a lossy WebP", ENCODED.lossy, SMALL],
    ["an extended WebP", ENCODED.extended, SMALL],
    ["a BMP", ENCODED.bmp, SMALL],
    ["a JPEG whose readable frame hides behind a stuffed zero", LYING_JPEG, { width: 16_384, height: 16_384 }],
    [
      "a JPEG with fill bytes before its markers",
      jpeg([0xff, 0xff], segment(0xe0, [0]), [0xff, 0xff, 0xff], frame(100, 50), SCAN, EOI),
      { width: 100, height: 50 },
    ],
    // Restart markers and TEM have no length: a reader that takes one skips the frame after it.
    [
      "a JPEG with a second frame after restart markers in its coded data",
      jpeg(frame(64, 64), SCAN, [0xff, 0xd0, 0x56, 0xff, 0xd7, 0x9a, 0xff, 0x01], frame(16_384, 16_384), SCAN, EOI),
      null,
    ],
    ["a JPEG with two frames before its scan", jpeg(frame(64, 64), frame(16_384, 16_384), SCAN, EOI), null],
    [
      "a JPEG with bytes and a frame after its end",
      jpeg(frame(32, 32), SCAN, EOI, [0, 2], frame(16_384, 16_384)),
      { width: 32, height: 32 },
    ],
    ["a JPEG cut inside its frame", jpeg(frame(64, 64)).subarray(0, 10), null],
    // Each scan is a walk of every block the decoder cannot be stopped in: a 2 MB file of 20,000
    // held a core for minutes. Real encoders write a few, and a picture with that many is decoded.
    ["an 8k grey JPEG whose AC band is sent 20,000 times", bandedJpeg(8192, 20_000), null],
    ["a JPEG of one scan more than decoded", bandedJpeg(64, MAX_JPEG_SCANS), null],
    ["a JPEG of as many scans as are decoded", bandedJpeg(64, MAX_JPEG_SCANS - 1), { width: 64, height: 64 }],
    ["a grey progressive JPEG as an encoder writes it", ENCODED.greyJpeg, { width: 16, height: 16 }],
    ["a CMYK progressive JPEG as an encoder writes it", ENCODED.cmykJpeg, { width: 16, height: 16 }],
    ["a JPEG with no frame", jpeg(SCAN, EOI), null],
    ["a JPEG segment shorter than its length", jpeg([0xff, 0xe0, 0, 1], frame(64, 64), SCAN, EOI), null],
    ["a PNG cut in its header", ENCODED.png.subarray(0, 24), null],
    [
      "an animated PNG whose frame reaches past its header",
      png(
        ["IHDR", [...u32(64), ...u32(64), 8, 6, 0, 0, 0]],
        ["fcTL", [...u32(0), ...u32(16_384), ...u32(16_384), ...u32(0), ...u32(0), 0, 1, 0, 1, 0, 0]],
        ["IEND", []],
      ),
      { width: 16_384, height: 16_384 },
    ],
  ])("%s", (_name, bytes, size) => {
    expect(imageSize(bytes)).toEqual(size);
  });

  // Every frame of the standard but DHT (C4), JPG (C8) and DAC (CC), which are not frames.
  const codes = Array.from({ length: 16 }, (_, i) => 0xc0 + i);
  it.each(codes)("reads the frame of marker %i, and only of a frame", (code) => {
    const isFrame = ![0xc4, 0xc8, 0xcc].includes(code);
    expect(imageSize(jpeg(frame(16_384, 8, code), frame(40, 30), SCAN, EOI))).toEqual(
      isFrame ? null : { width: 40, height: 30 },
    );
    expect(imageSize(jpeg(frame(40, 30, code), SCAN, EOI))).toEqual(isFrame ? { width: 40, height: 30 } : null);
  });
});

describe("the bounds of a preview model", () => {
  it.each<[string, Uint8Array, number | "refused"]>([
    ["the unchanged triangle", glb(TRIANGLE.json, TRIANGLE.bin), SHOWN_TEXTURE_SIDE],
    ["an 8,192 pixel square PNG texture", textured([pngHeader(8192, 8192)], 1), SHOWN_TEXTURE_SIDE],
    ["the same as a baseline JPEG", textured([jpegHeader(8192, 8192)], 1), SHOWN_TEXTURE_SIDE],
    ["a JPEG the decoder reads as 16,384 pixels square", textured([LYING_JPEG], 1), "refused"],
    ["an 8k JPEG of 20,000 scans", textured([bandedJpeg(8192, 20_000)], 1), "refused"],
    // Each is decoded whole before it is scaled: five are a material's maps, six too many.
    ["five 8,192 pixel square pictures", textured([pngHeader(8192, 8192)], 5, 1, 5), 1831],
    ["six 8,192 pixel square pictures", textured([pngHeader(8192, 8192)], 6, 2, 3), "refused"],
    // The decoder reads an image's buffer view, whatever else the image says.
    [
      "a buffer view's 16,384 pixel picture, also named by a file",
      textured([pngHeader(16_384, 16_384)], 1, 1, 1, { uri: "wood.png" }),
      "refused",
    ],
    ["the same, typed as KTX2", textured([pngHeader(16_384, 16_384)], 1, 1, 1, { mimeType: "image/ktx2" }), "refused"],
    [
      "a KTX2 image, never decoded",
      textured([new Uint8Array([0xab, 0x4b, 0x54, 0x58, 0x20, 0x32, 0x30, 0xbb, 0x0d, 0x0a, 0x1a, 0x0a])], 1, 1, 1, {
        mimeType: "image/ktx2",
      }),
      SHOWN_TEXTURE_SIDE,
    ],
    // 40.9 M pixels, too many even at the smallest side a texture is shown at.
    ["9,995 textures of 64 × 64 on 1,999 materials", textured([pngHeader(64, 64)], 9_995, 1_999, 5), "refused"],
    // Shown smaller, so that all of them stay within the bound.
    ["1,000 textures of 512 × 512", textured([pngHeader(512, 512)], 1_000, 200, 5), 129],
    [
      "a sparse accessor declaring 10 M vertices, drawn as points",
      points({
        componentType: 5126,
        count: 10_000_000,
        type: "VEC3",
        sparse: {
          count: 1_000_000,
          indices: { bufferView: 0, componentType: 5125 },
          values: { bufferView: 0 },
        },
      }),
      "refused",
    ],
    ["100,000 instances of one triangle", instances(100_000), SHOWN_TEXTURE_SIDE],
    ["15 M points with no buffer", points({ componentType: 5126, count: 15_000_000, type: "VEC3" }), "refused"],
    [
      "a 4 M point cloud with its colours",
      points({ bufferView: 0, componentType: 5126, count: 4_000_000, type: "VEC3" }, [
        { bufferView: 0, componentType: 5121, normalized: true, count: 4_000_000, type: "VEC3" },
      ]),
      "refused",
    ],
  ])("%s", (_name, bytes, expected) => {
    const check = checkModel(bytes);
    if (expected === "refused") expect(check.refused).toEqual(expect.any(String));
    else expect(check).toEqual({ refused: null, textureSide: expected });
  });

  it("shows the textures of many at a side that keeps them together within the bound", () => {
    const check = checkModel(textured([pngHeader(512, 512)], 1_000, 200, 5));
    if (check.refused !== null) throw new Error(check.refused);
    const shown = (side: number) => {
      const { width, height } = shownSize({ width: 512, height: 512 }, side);
      return 1_000 * width * height;
    };
    expect(shown(check.textureSide)).toBeLessThanOrEqual(MAX_TEXTURE_PIXELS);
    expect(shown(check.textureSide + 1)).toBeGreaterThan(MAX_TEXTURE_PIXELS);
  });

  it.each([
    [{ width: 8192, height: 8192 }, 2048, { width: 2048, height: 2048 }],
    [{ width: 8192, height: 2048 }, 2048, { width: 2048, height: 512 }],
    [{ width: 1024, height: 4096 }, 2048, { width: 512, height: 2048 }],
    [{ width: 64, height: 64 }, 2048, { width: 64, height: 64 }],
    [{ width: 16_000, height: 1 }, 2048, { width: 2048, height: 1 }],
  ])("shows %o within %i pixels as %o", (size, side, shown) => {
    expect(shownSize(size, side)).toEqual(shown);
  });
});
