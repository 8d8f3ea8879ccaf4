// @vitest-environment jsdom
// The real glTF loader on models that name things outside their file: it asks for none of them,
// and the model is drawn without them at once. Only the GPU side is stood in for.
import type * as Three from "three";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { showModel } from "./ModelViewer";
import { glb, triangleModel } from "./test-models";

vi.mock("three", async (importOriginal) => {
  const three = await importOriginal<typeof Three>();
  class FakeRenderer {
    domElement = document.createElement("canvas");
    render() {}
    dispose() {}
    setPixelRatio() {}
    setSize() {}
    setRenderTarget() {}
    readRenderTargetPixels() {}
    compile() {}
    info = { programs: [] };
    clear() {}
    renderLists = { dispose() {} };
    getContext() {
      return { isContextLost: () => false, readPixels() {} };
    }
  }
  class FakePMREM {
    fromScene = () => new three.WebGLRenderTarget(1, 1);
    dispose() {}
  }
  return { ...three, WebGLRenderer: FakeRenderer, PMREMGenerator: FakePMREM };
});

const asked: string[] = [];

beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal("requestAnimationFrame", () => 1);
  vi.stubGlobal("cancelAnimationFrame", () => {});
  // What the loader reads goes through fetch; an image is decoded from what it read.
  const real = globalThis.fetch;
  vi.stubGlobal("fetch", (url: string, init?: RequestInit) => {
    asked.push(String(url));
    return /^data:/.test(String(url)) ? real(url, init) : Promise.reject(new TypeError("no network here"));
  });
  vi.stubGlobal("createImageBitmap", () => Promise.reject(new Error("not an image")));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  asked.length = 0;
});

it.each([
  ["a texture naming a file", { images: [{ uri: "file:///etc/passwd" }] }],
  ["a texture on a server", { images: [{ uri: "https://example.com/wood.png" }] }],
  ["a texture next to the page", { images: [{ uri: "../../etc/passwd" }] }],
])("draws a model with %s and asks for nothing outside it", async (_name, extra) => {
  const { json, bin } = triangleModel(1);
  const model = glb(
    {
      ...json,
      ...extra,
      textures: [{ source: 0 }],
      materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
      meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    },
    bin,
  );
  let shown: ReturnType<typeof showModel> | undefined;
  const outcome = await new Promise<string>((resolve) => {
    shown = showModel(
      document.createElement("div"),
      model,
      () => resolve("failed"),
      () => resolve("drawn"),
    );
    setTimeout(() => resolve("neither"), 5000);
  });
  shown?.release();
  expect(outcome).toBe("drawn");
  expect(asked.filter((url) => !/^(data|blob):/.test(url))).toEqual([]);
});

it("fails a model the loader throws on at once, without throwing itself", async () => {
  // Past the size checks, which refuse this file before the loader sees it.
  vi.doMock("./model-bounds", () => ({ checkModel: () => ({ refused: null, textureSide: 2048 }) }));
  vi.resetModules();
  try {
    const { showModel: unchecked } = await import("./ModelViewer");
    const { json, bin } = triangleModel(1);
    const draco = "KHR_draco_mesh_compression";
    const model = glb({ ...json, extensionsUsed: [draco], extensionsRequired: [draco] }, bin);
    const failed = vi.fn();
    const shown = unchecked(document.createElement("div"), model, failed, () => {});
    expect(failed).toHaveBeenCalledOnce();
    shown.release();
  } finally {
    vi.doUnmock("./model-bounds");
    vi.resetModules();
  }
});
