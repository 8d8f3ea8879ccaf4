// Models that passed the description's bounds and then held the page, each on its side of them:
// declared counts are what the bounds read, so the files stay a few bytes where they can.
import { describe, expect, it } from "vitest";
import { checkModel, MAX_TEXTURE_PIXELS, SHOWN_TEXTURE_SIDE, shownSize } from "./model-bounds";
import { glb, jpegHeader, pngHeader, triangleModel } from "./test-models";

const TRIANGLE = triangleModel();

const SLOTS = ["baseColorTexture", "metallicRoughnessTexture", "normalTexture", "occlusionTexture", "emissiveTexture"];

// The triangle, its positions followed in the binary chunk by these pictures, and `materials`
// materials on primitives of its one mesh that use the textures in turn, `perMaterial` each.
function textured(pictures: Uint8Array[], textures: number, materials = 1, perMaterial = 1) {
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

describe("the bounds of a preview model", () => {
  it.each<[string, Uint8Array, number | "refused"]>([
    ["the unchanged triangle", glb(TRIANGLE.json, TRIANGLE.bin), SHOWN_TEXTURE_SIDE],
    ["an 8,192 pixel square PNG texture", textured([pngHeader(8192, 8192)], 1), SHOWN_TEXTURE_SIDE],
    ["the same as a baseline JPEG", textured([jpegHeader(8192, 8192)], 1), SHOWN_TEXTURE_SIDE],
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
