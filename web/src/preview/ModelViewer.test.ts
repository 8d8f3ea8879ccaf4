// @vitest-environment jsdom
// What one shown model leaves behind, with the GPU side stood in for: jsdom has no WebGL, and the
// bookkeeping of what was made and released does not need it.
import {
  Box3,
  BoxGeometry,
  BufferGeometry,
  Group,
  Line,
  LineBasicMaterial,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  type Object3D,
  type PerspectiveCamera,
  Points,
  PointsMaterial,
  Texture,
} from "three";
import type * as Controls from "three/addons/controls/OrbitControls.js";
import type * as Three from "three";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "@testing-library/react";
import { createElement } from "react";
import { framing, LOAD_LIMIT_MS, ModelViewer, PICTURE_LIMIT_MS, rendererPool, showModel } from "./ModelViewer";
import { FAIL_MS } from "./frame-size";
import { setTextureWorker, type TextureWorker } from "./texture-decoder";
import { gif, glb, pngHeader, triangleModel } from "./test-models";

const made = vi.hoisted(() => ({
  renderers: [] as {
    side: number;
    domElement: HTMLCanvasElement;
    render: ReturnType<typeof vi.fn>;
    dispose: ReturnType<typeof vi.fn>;
    lost: boolean;
    forceContextLoss(): void;
  }[],
  targets: [] as { dispose(): void; addEventListener(type: "dispose", listener: () => void): void }[],
  pmrems: [] as { dispose: ReturnType<typeof vi.fn> }[],
  loads: [] as {
    onLoad: (gltf: { scene: Object3D }) => void;
    onError: (error: unknown) => void;
    picture: () => Promise<unknown>;
  }[],
  controls: [] as {
    update(): void;
    _rotateLeft(angle: number): void;
    _dollyOut(scale: number): void;
    _panLeft(distance: number, matrix: unknown): void;
  }[],
}));

// A frame timed off screen costs, on a clock of its own, `wait` (what a busy machine adds to any
// frame) and, when the model is in it, `msPerKilopixel` of its pixels; it is spent when the view
// reads a pixel back (which waits for the drawing).
const frames = vi.hoisted(() => ({ msPerKilopixel: 0, wait: 0, clock: 0, live: 0, offScreen: 0, canvasReads: 0 }));

vi.mock("three", async (importOriginal) => {
  const three = await importOriginal<typeof Three>();
  class FakeRenderer {
    domElement = document.createElement("canvas");
    render = vi.fn((scene: Three.Scene) => {
      if (this.lost) throw new Error("a lost context");
      this.modelDrawn = scene.children.some((child) => child.visible);
    });
    dispose = vi.fn(() => {
      frames.live -= 1;
    });
    side = 0;
    ratio = 1;
    width = 0;
    modelDrawn = false;
    constructor() {
      made.renderers.push(this);
      frames.live += 1;
    }
    setPixelRatio(ratio: number) {
      this.ratio = ratio;
    }
    setSize(width: number) {
      this.width = width;
      this.side = Math.round(width * this.ratio);
      // The views are square.
      this.domElement.width = this.domElement.height = this.side;
    }
    setRenderTarget() {}
    compile() {}
    info = { programs: [{ isReady: () => true }] };
    readRenderTargetPixels(target: Three.WebGLRenderTarget) {
      frames.offScreen += 1;
      const pixels = this.modelDrawn ? (target.width * target.height * frames.msPerKilopixel) / 1000 : 0;
      frames.clock += frames.wait + pixels;
    }
    // A frame drawn for the artist is spent when a pixel of the canvas is read back.
    getContext() {
      return {
        isContextLost: () => this.lost,
        readPixels: () => {
          frames.clock += frames.wait + (this.modelDrawn ? (this.side * this.side * frames.msPerKilopixel) / 1000 : 0);
          frames.canvasReads += 1;
        },
      };
    }
    lost = false;
    clear() {}
    renderLists = { dispose() {} };
    forceContextLoss() {
      this.lost = true;
    }
  }
  class FakePMREM {
    dispose = vi.fn();
    constructor() {
      made.pmrems.push(this);
    }
    fromScene() {
      const target = new three.WebGLRenderTarget(1, 1);
      made.targets.push(target);
      return target;
    }
  }
  return { ...three, WebGLRenderer: FakeRenderer, PMREMGenerator: FakePMREM };
});

vi.mock("three/addons/loaders/GLTFLoader.js", () => ({
  // The loader's parser as far as its plugins see it: one picture, a PNG in a data: address.
  GLTFLoader: class {
    plugins: ((parser: unknown) => unknown)[] = [];
    register(plugin: (parser: unknown) => unknown) {
      this.plugins.push(plugin);
    }
    parse(
      _buffer: ArrayBuffer,
      _path: string,
      onLoad: (gltf: { scene: Object3D }) => void,
      onError: (error: unknown) => void,
    ) {
      const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAYAAACp8Z5+AAAAAA==";
      const parser = {
        json: { images: [{ uri: png, mimeType: "image/png" }] },
        getDependency: () => Promise.reject(new Error("no buffer views here")),
        loadImageSource: (() => Promise.reject(new Error("no decoder"))) as (
          index: number,
          loader: unknown,
        ) => Promise<unknown>,
      };
      for (const plugin of this.plugins) plugin(parser);
      made.loads.push({ onLoad, onError, picture: () => parser.loadImageSource(0, null) });
    }
  },
}));

vi.mock("three/addons/controls/OrbitControls.js", async (importOriginal) => {
  const { OrbitControls } = await importOriginal<typeof Controls>();
  return {
    OrbitControls: class extends OrbitControls {
      constructor(...args: ConstructorParameters<typeof OrbitControls>) {
        super(...args);
        made.controls.push(this as never);
      }
    },
  };
});

const observers: { disconnect: ReturnType<typeof vi.fn> }[] = [];

beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      disconnect = vi.fn();
      constructor(public resized: () => void) {
        observers.push(this);
      }
      observe() {}
    },
  );
  vi.stubGlobal(
    "requestAnimationFrame",
    vi.fn((callback: FrameRequestCallback) => {
      animation.next += 1;
      animation.waiting.set(animation.next, callback);
      return animation.next;
    }),
  );
  vi.stubGlobal(
    "cancelAnimationFrame",
    vi.fn((id: number) => animation.waiting.delete(id)),
  );
});

// Animation frames asked for and not yet run.
const animation = { next: 0, waiting: new Map<number, FrameRequestCallback>() };
function runFrames(limit = 1000) {
  let ran = 0;
  while (animation.waiting.size > 0 && ran < limit) {
    const [[id, callback]] = animation.waiting;
    animation.waiting.delete(id);
    callback(0);
    ran += 1;
  }
  return ran;
}

// Runs the timed frames of the drawing's size (each a task of its own) until the view is drawn
// or has failed.
async function untilShown(drawn: { mock: { calls: unknown[] } }, failed: { mock: { calls: unknown[] } }) {
  while (drawn.mock.calls.length === 0 && failed.mock.calls.length === 0)
    await new Promise((next) => setTimeout(next, 0));
}

afterEach(() => {
  vi.unstubAllGlobals();
  animation.waiting.clear();
  Object.assign(frames, { msPerKilopixel: 0, wait: 0, clock: 0, live: 0, offScreen: 0, canvasReads: 0 });
  for (const list of Object.values(made)) list.length = 0;
  observers.length = 0;
  document.body.replaceChildren();
});

// A model with every kind of thing that holds GPU memory: a mesh with two materials, textures on
// them, and a line and points deeper down; each reports its own release.
function heldModel() {
  const root = new Group();
  const textures = [new Texture(), new Texture(), new Texture()];
  const mesh = new Mesh(new BoxGeometry(2, 2, 2), [
    new MeshStandardMaterial({ map: textures[0], normalMap: textures[1] }),
    new MeshBasicMaterial(),
  ]);
  const inner = new Group();
  inner.position.set(4, 0, 0);
  inner.add(
    new Line(new BufferGeometry(), new LineBasicMaterial()),
    new Points(new BoxGeometry(), new PointsMaterial({ map: textures[2] })),
  );
  root.add(mesh, inner);
  const held = [...textures];
  root.traverse((node) => {
    const drawn = node as Partial<Mesh>;
    if (drawn.geometry) held.push(drawn.geometry as never);
    if (drawn.material) held.push(...([drawn.material].flat() as never[]));
  });
  const released = new Set<unknown>();
  for (const thing of held) (thing as Texture).addEventListener("dispose", () => released.add(thing));
  return { root, held, released };
}

const small = (() => {
  const { json, bin } = triangleModel();
  return glb(json, bin);
})();

function show(bytes = small) {
  const box = document.createElement("div");
  document.body.append(box);
  for (const side of ["clientWidth", "clientHeight"]) Object.defineProperty(box, side, { value: 300 });
  const failed = vi.fn();
  const drawn = vi.fn();
  const shown = showModel(box, bytes, failed, drawn, rendererPool());
  return { box, failed, drawn, shown, renderer: made.renderers[0], target: made.targets[0] };
}

describe("the 3D viewer's release", () => {
  it("releases everything a shown model made, and keeps its renderer for the next view", async () => {
    const { box, shown, renderer, target, drawn, failed } = show();
    const targetReleased = vi.fn();
    target.addEventListener("dispose", targetReleased);
    const { root, held, released } = heldModel();
    made.loads[0].onLoad({ scene: root });
    await untilShown(drawn, failed);
    expect(renderer.render).toHaveBeenCalled();
    expect(box.contains(renderer.domElement)).toBe(true);
    // A frame is due (the reset asks for one) when the view goes.
    shown.reset();
    const [due] = animation.waiting.keys();

    shown.release();
    expect(held.filter((thing) => !released.has(thing))).toEqual([]);
    expect(targetReleased).toHaveBeenCalled();
    expect(made.pmrems[0].dispose).toHaveBeenCalled();
    expect(box.contains(renderer.domElement)).toBe(false);
    expect(observers[0].disconnect).toHaveBeenCalled();
    expect(cancelAnimationFrame).toHaveBeenCalledWith(due);
    expect(animation.waiting.size).toBe(0);
    // Its drawing is cleared, and it is the renderer the next view takes.
    expect(renderer.side).toBe(1);
    expect(frames.live).toBe(1);
  });

  it("makes a new renderer where the kept one lost its context, and ends the lost one", () => {
    const pool = rendererPool();
    const first = pool.take() as unknown as (typeof made.renderers)[number];
    pool.giveBack(first as never);
    expect(pool.take()).toBe(first);
    pool.giveBack(first as never);
    first.forceContextLoss();
    expect(pool.take()).not.toBe(first);
    expect(first.dispose).toHaveBeenCalled();
  });

  it("keeps one renderer: another given back beside it (two views were open) gives its context back at once", () => {
    type Made = (typeof made.renderers)[number];
    const pool = rendererPool();
    const [a, b] = [pool.take(), pool.take()] as unknown as Made[];
    expect(b).not.toBe(a);
    pool.giveBack(a as never);
    pool.giveBack(b as never);
    expect([a.lost, a.dispose.mock.calls.length, b.lost]).toEqual([true, 1, false]);
    expect(pool.take()).toBe(b);
  });

  it("releases a model that arrives after its view went away, and draws nothing of it", () => {
    const { shown, renderer } = show();
    shown.release();
    const { root, held, released } = heldModel();
    made.loads[0].onLoad({ scene: root });
    expect(held.filter((thing) => !released.has(thing))).toEqual([]);
    expect(root.parent).toBeNull();
    expect(renderer.render).not.toHaveBeenCalled();
  });

  it("shows the failure only while the view is there", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const first = show();
      made.loads[0].onError(new Error("needs a decoder"));
      expect(first.failed).toHaveBeenCalledOnce();
      first.shown.release();
      const lateFailed = vi.fn();
      const second = showModel(document.createElement("div"), small, lateFailed, () => {}, rendererPool());
      second.release();
      made.loads[1].onError(new Error("late"));
      expect(lateFailed).not.toHaveBeenCalled();
    } finally {
      warn.mockRestore();
    }
  });
});

// A model whose positions are also a texture's bytes: a PNG header of the given size follows the
// triangle in the binary chunk.
function textured(sides: [number, number][]) {
  const { json, bin } = triangleModel(1, {});
  const parts = [bin, ...sides.map(([w, h]) => pngHeader(w, h))];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  const views = parts.map((p) => {
    out.set(p, at);
    at += p.length;
    return { buffer: 0, byteOffset: at - p.length, byteLength: p.length };
  });
  return glb(
    {
      ...json,
      bufferViews: views,
      buffers: [{ byteLength: out.length }],
      images: sides.map((_, i) => ({ bufferView: i + 1, mimeType: "image/png" })),
    },
    out,
  );
}

const dataUri = (type: string, bytes: Uint8Array) => `data:${type};base64,${btoa(String.fromCharCode(...bytes))}`;
const dataPng = (w: number, h: number) => dataUri("image/png", pngHeader(w, h));
const dataGif = (...args: Parameters<typeof gif>) => dataUri("image/gif", gif(...args));

describe("what the viewer takes", () => {
  const model = (
    nodes: number,
    change: (json: ReturnType<typeof triangleModel>["json"]) => object = (json) => json,
  ) => {
    const { json, bin } = triangleModel(nodes);
    return glb(change(json), bin);
  };

  const DRACO = "KHR_draco_mesh_compression";
  const dracoMesh = {
    primitives: [
      { attributes: { POSITION: 0 }, extensions: { [DRACO]: { bufferView: 0, attributes: { POSITION: 0 } } } },
    ],
  };
  // The targets all move the positions of one accessor of `vertices` zeros.
  const morphed = (vertices: number, targets: number) =>
    model(1, (json) => ({
      ...json,
      accessors: [...json.accessors, { componentType: 5126, count: vertices, type: "VEC3" }],
      meshes: [{ primitives: [{ attributes: { POSITION: 1 }, targets: new Array(targets).fill({ POSITION: 1 }) }] }],
    }));
  const skinned = (joints: number) =>
    model(1, (json) => ({
      ...json,
      nodes: [{ mesh: 0, skin: 0 }],
      skins: [{ joints: new Array<number>(joints).fill(0) }],
    }));
  const instanced = (copies: number) =>
    model(1, (json) => ({
      ...json,
      extensionsUsed: ["EXT_mesh_gpu_instancing"],
      accessors: [...json.accessors, { componentType: 5126, count: copies, type: "VEC3" }],
      nodes: [{ mesh: 0, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 1 } } } }],
    }));

  it.each<[string, Uint8Array]>([
    ["200,000 nodes sharing one mesh", model(200_000)],
    ["2,001 nodes drawing one mesh", model(2_001)],
    ["a node that is its own child", model(1, (json) => ({ ...json, nodes: [{ mesh: 0, children: [0] }] }))],
    [
      "a huge declared accessor count",
      model(1, (json) => ({
        ...json,
        accessors: [...json.accessors, { componentType: 5126, count: 1_000_000_000, type: "VEC3" }],
      })),
    ],
    [
      "a triangle drawn in 6,000,000 instances",
      model(1, (json) => ({
        ...json,
        accessors: [...json.accessors, { componentType: 5126, count: 6_000_000, type: "VEC3" }],
        nodes: [{ mesh: 0, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 1 } } } }],
      })),
    ],
    ["a 16,384 pixel wide texture", textured([[16384, 16]])],
    ["an image of no known kind", model(1, (json) => ({ ...json, images: [{ uri: "data:image/png;base64,AAAA" }] }))],
    [
      "a mesh compressed with Draco",
      model(1, (json) => ({ ...json, extensionsUsed: [DRACO], extensionsRequired: [DRACO], meshes: [dracoMesh] })),
    ],
    ["a mesh that offers Draco besides its plain data", model(1, (json) => ({ ...json, extensionsUsed: [DRACO] }))],
    [
      "a model that requires meshopt",
      model(1, (json) => ({ ...json, extensionsRequired: ["EXT_meshopt_compression"] })),
    ],
    ["500 morph targets on one 200,000-vertex accessor", morphed(200_000, 500)],
    ["a skin of 2,000,000 joints", skinned(2_000_000)],
    ["a triangle drawn in 1,600,000 instances", instanced(1_600_000)],
    [
      "a GIF of 1×1 whose first frame is 16,000 pixels square",
      model(1, (json) => ({ ...json, images: [{ uri: dataGif(1, 1, [[0, 0, 16_000, 16_000]]) }] })),
    ],
    [
      "a GIF whose second frame reaches past 8,192 pixels",
      model(1, (json) => ({
        ...json,
        images: [
          {
            uri: dataGif(64, 64, [
              [0, 0, 64, 64],
              [8_190, 0, 64, 64],
            ]),
          },
        ],
      })),
    ],
    ["no glTF at all", new TextEncoder().encode("<html>")],
  ])("refuses %s before building anything", (_name, bytes) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const started = performance.now();
      const { failed } = show(bytes);
      expect(failed).toHaveBeenCalledOnce();
      // The measure reads the description once: a walk that went over a node's subtree again for
      // each node takes minutes on 200,000 nodes. The one read takes well under a second, a few
      // on a machine loaded to five times its cores.
      expect(performance.now() - started).toBeLessThan(10_000);
      expect(made.loads).toEqual([]);
      expect(made.renderers).toEqual([]);
    } finally {
      warn.mockRestore();
    }
  });

  it.each<[string, Uint8Array]>([
    ["2,000 nodes drawing one mesh", model(2_000)],
    [
      "two 8,192 pixel square textures, decoded one at a time and shown smaller",
      model(1, (json) => ({ ...json, images: [{ uri: dataPng(8192, 8192) }, { uri: dataPng(8192, 8192) }] })),
    ],
    [
      "one 8,192 pixel square texture and a 4,096 one",
      textured([
        [8192, 8192],
        [4096, 4096],
      ]),
    ],
    [
      "a texture outside the file, which it never reads",
      model(1, (json) => ({ ...json, images: [{ uri: "file:///etc/passwd" }, { uri: "https://example.com/a.png" }] })),
    ],
    ["100 morph targets on a 50,000-vertex face", morphed(50_000, 100)],
    ["a skin of 500 joints", skinned(500)],
    ["a triangle drawn in 100,000 instances", instanced(100_000)],
    [
      "an animated GIF whose frames stay within it",
      model(1, (json) => ({
        ...json,
        images: [
          {
            uri: dataGif(512, 512, [
              [0, 0, 512, 512],
              [256, 256, 256, 256],
            ]),
          },
        ],
      })),
    ],
  ])("loads %s", (_name, bytes) => {
    const { failed, shown } = show(bytes);
    expect(failed).not.toHaveBeenCalled();
    expect(made.loads).toHaveLength(1);
    shown.release();
  });

  it("ends a load that never finishes in the failure, and releases what arrives after it", () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const { failed, shown, renderer } = show();
      vi.advanceTimersByTime(LOAD_LIMIT_MS - 1);
      expect(failed).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(failed).toHaveBeenCalledOnce();
      const { root, held, released } = heldModel();
      made.loads[0].onLoad({ scene: root });
      made.loads[0].onError(new Error("late"));
      expect(held.filter((thing) => !released.has(thing))).toEqual([]);
      expect(renderer.render).not.toHaveBeenCalled();
      expect(failed).toHaveBeenCalledOnce();
      shown.release();
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });
});

it("fails a model that cannot be framed, and draws nothing of it", () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  try {
    const { failed, shown, renderer } = show();
    const { root, held, released } = heldModel();
    root.updateWorldMatrix = () => {
      throw new TypeError("a broken matrix");
    };
    expect(() => made.loads[0].onLoad({ scene: root })).not.toThrow();
    expect(failed).toHaveBeenCalledOnce();
    expect(renderer.render).not.toHaveBeenCalled();
    shown.reset();
    shown.release();
    expect(held.filter((thing) => !released.has(thing))).toEqual([]);
  } finally {
    warn.mockRestore();
  }
});

describe("resetting the view", () => {
  it("puts the camera back where the model was framed, and keeps it there", () => {
    const { shown } = show();
    const { root } = heldModel();
    made.loads[0].onLoad({ scene: root });
    const camera = (made.controls[0] as unknown as Controls.OrbitControls).object as PerspectiveCamera;
    const place = framing(new Box3().setFromObject(root));
    const controls = made.controls[0];
    // Orbit, zoom and pan as the pointer would, then let a few frames go by mid-glide.
    controls._rotateLeft(1.2);
    controls._dollyOut(3);
    controls._panLeft(2, camera.matrix);
    for (let i = 0; i < 3; i++) controls.update();
    expect(camera.position.distanceTo(place.position)).toBeGreaterThan(0.5);

    shown.reset();
    // The frames after the reset must not carry on the glide of before.
    for (let i = 0; i < 30; i++) controls.update();
    camera.position.toArray().forEach((value, i) => expect(value).toBeCloseTo(place.position.getComponent(i), 6));
    expect(camera.near).toBeCloseTo(place.near, 9);
    expect(camera.far).toBeCloseTo(place.far, 6);
    shown.release();
  });
});

describe("the drawing's size", () => {
  // Per case: what the model's pixels cost and what every frame waits, in ms.
  it.each([
    ["a cheap model at the full size", 0.01, 0, "drawn at 600"],
    ["a cheap model at the full size on a machine whose cores are busy", 0.01, 150, "drawn at 600"],
    ["a model whose frames cost by their pixels at the largest size within the budget", 0.5, 0, "drawn at 256"],
    ["the failure for a model whose smallest frame is over four budgets", 100_000, 0, "failed"],
  ])("gives %s", async (_name, msPerKilopixel, wait, outcome) => {
    Object.assign(frames, { msPerKilopixel, wait });
    vi.spyOn(performance, "now").mockImplementation(() => frames.clock);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const box = document.createElement("div");
    for (const side of ["clientWidth", "clientHeight"]) Object.defineProperty(box, side, { value: 600 });
    const failed = vi.fn();
    const drawn = vi.fn();
    const shown = showModel(box, small, failed, drawn, rendererPool());
    try {
      made.loads[0].onLoad({ scene: heldModel().root });
      await untilShown(drawn, failed);
      expect(failed.mock.calls.length ? "failed" : `drawn at ${made.renderers[0].side}`).toBe(outcome);
    } finally {
      shown.release();
      warn.mockRestore();
      vi.mocked(performance.now).mockRestore();
    }
  });

  it("grows back once frames got cheaper", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    Object.assign(frames, { msPerKilopixel: 2 });
    vi.spyOn(performance, "now").mockImplementation(() => frames.clock);
    const { shown, drawn, renderer } = show();
    try {
      made.loads[0].onLoad({ scene: heldModel().root });
      while (drawn.mock.calls.length === 0) vi.advanceTimersToNextTimer();
      const first = renderer.side;
      expect(first).toBeLessThan(300);
      frames.msPerKilopixel = 0.01;
      for (let i = 0; i < 100 && renderer.side < 300; i++) vi.advanceTimersToNextTimer();
      expect([first, renderer.side]).toEqual([first, 300]);
      // Drawn at the view's size, it is judged no more.
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      shown.release();
      warn.mockRestore();
      vi.mocked(performance.now).mockRestore();
      vi.useRealTimers();
    }
  });
  it("steps down after a frame drawn for the artist comes over the budget, and is judged again later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    Object.assign(frames, { msPerKilopixel: 0.01 });
    vi.spyOn(performance, "now").mockImplementation(() => frames.clock);
    const { shown, drawn, renderer } = show();
    try {
      made.loads[0].onLoad({ scene: heldModel().root });
      while (drawn.mock.calls.length === 0) vi.advanceTimersToNextTimer();
      // The first frame at a size, which also makes its drawing buffer, is not judged, however long.
      const offScreen = frames.offScreen;
      frames.msPerKilopixel = 5;
      runFrames();
      expect([renderer.side, frames.offScreen]).toEqual([300, offScreen]);
      frames.msPerKilopixel = 0.01;
      // A cheap frame drawn for the artist is timed, and draws no control beside it.
      shown.reset();
      expect(runFrames()).toBe(1);
      expect(frames.offScreen).toBe(offScreen);
      // Turned to a side whose pixels cost: 450 ms at 300, one frame, then a control and a step down
      // to the floor (82 ms).
      frames.msPerKilopixel = 5;
      const reads = frames.canvasReads;
      shown.reset();
      runFrames();
      expect(frames.offScreen).toBe(offScreen + 1);
      expect(renderer.side).toBe(128);
      // The frame at the new size was drawn, within what the sizing allows below its floor.
      expect(frames.canvasReads).toBe(reads + 2);
      const before = frames.clock;
      shown.reset();
      runFrames();
      expect(frames.clock - before).toBeLessThanOrEqual(FAIL_MS);
      // Judged upward again later: cheap once more, it grows back to the view's size.
      frames.msPerKilopixel = 0.01;
      for (let i = 0; i < 100 && renderer.side < 300; i++) vi.advanceTimersToNextTimer();
      expect(renderer.side).toBe(300);
    } finally {
      shown.release();
      vi.mocked(performance.now).mockRestore();
      vi.useRealTimers();
    }
  });
});

// The camera's distance from where `control` put it, in pixels of a drawing 300 high.
function pixelsApart(camera: PerspectiveCamera, control: PerspectiveCamera, target: Three.Vector3) {
  const radians =
    camera.quaternion.angleTo(control.quaternion) +
    camera.position.distanceTo(control.position) / camera.position.distanceTo(target);
  return (radians * 300) / ((camera.fov * Math.PI) / 180);
}

describe("drawing on demand", () => {
  async function shownModel() {
    const view = show();
    const n = made.loads.length - 1;
    made.loads[n].onLoad({ scene: heldModel().root });
    await untilShown(view.drawn, view.failed);
    runFrames();
    const renderer = made.renderers[n];
    const camera = renderer.render.mock.calls[0][1] as PerspectiveCamera;
    return { ...view, renderer, camera, controls: made.controls[n] as unknown as Controls.OrbitControls };
  }

  it("draws nothing while the view is still, and each change once", async () => {
    const { renderer, shown } = await shownModel();
    const drawnSoFar = renderer.render.mock.calls.length;
    expect(animation.waiting.size).toBe(0);
    shown.reset();
    expect(runFrames()).toBe(1);
    (observers[0] as unknown as { resized: () => void }).resized();
    expect(runFrames()).toBe(1);
    expect(renderer.render.mock.calls.length).toBe(drawnSoFar + 2);
    shown.release();
  });

  it("draws a drag and its glide to where drawing every frame takes it, then stops", async () => {
    // The same model in a second view, released, whose controls are then updated as a loop that
    // draws every frame would.
    const other = await shownModel();
    other.shown.release();
    const { camera, controls, shown } = await shownModel();
    const { camera: still, controls: control } = other;
    const drag = (on: Controls.OrbitControls, view: PerspectiveCamera) => {
      const motion = on as unknown as (typeof made.controls)[number];
      motion._rotateLeft(0.8);
      motion._panLeft(0.3, view.matrix);
      motion._dollyOut(1.5);
    };
    controls.dispatchEvent({ type: "start" });
    drag(controls, camera);
    drag(control, still);
    // While the pointer holds the view, every frame is drawn.
    for (let i = 0; i < 5; i++) expect(runFrames(1)).toBe(1);
    controls.dispatchEvent({ type: "end" });
    expect(runFrames()).toBeLessThan(1000);
    expect(animation.waiting.size).toBe(0);
    for (let i = 0; i < 2000; i++) control.update();
    expect(pixelsApart(camera, still, control.target)).toBeLessThan(1);
    // What was left of the glide is gone: a frame drawn later does not move the model.
    const where = camera.position.clone();
    controls.update();
    expect(camera.position.distanceTo(where)).toBeLessThan(1e-9);
    shown.release();
  });
});

// A stand-in for the texture worker: it takes requests, and answers when told to.
function standInWorker() {
  const workers: (TextureWorker & { requests: { id: number }[]; terminate: ReturnType<typeof vi.fn> })[] = [];
  setTextureWorker(() => {
    const worker = {
      requests: [] as { id: number }[],
      postMessage(request: { id: number }) {
        worker.requests.push(request);
      },
      terminate: vi.fn(),
      onmessage: null,
      onerror: null,
    } as (typeof workers)[number];
    workers.push(worker);
    return worker;
  });
  const answer = () => {
    for (const worker of workers)
      for (const { id } of worker.requests.splice(0))
        worker.onmessage?.({ data: { id, width: 1, height: 1, pixels: new ArrayBuffer(4) } } as MessageEvent);
  };
  return { workers, answer };
}

describe("the texture worker", () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, (view: ReturnType<typeof show>, answer: () => void) => Promise<void> | void]>([
    [
      "the model is drawn",
      (_view, answer) => {
        answer();
        made.loads[0].onLoad({ scene: heldModel().root });
      },
    ],
    ["the model fails", () => made.loads[0].onError(new Error("damaged"))],
    [
      "the model is framed and fails",
      () => {
        const { root } = heldModel();
        root.updateWorldMatrix = () => {
          throw new TypeError("a broken matrix");
        };
        made.loads[0].onLoad({ scene: root });
      },
    ],
    [
      "the load makes no progress",
      async (_view, answer) => {
        answer();
        await vi.advanceTimersByTimeAsync(LOAD_LIMIT_MS);
      },
    ],
    ["the view goes while it decodes", (view) => view.shown.release()],
  ])("ends when %s", async (_name, wayOut) => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { workers, answer } = standInWorker();
    const view = show();
    try {
      void made.loads[0].picture().catch(() => {});
      await vi.waitFor(() => expect(workers[0]?.requests).toHaveLength(1));
      await wayOut(view, answer);
      await vi.advanceTimersByTimeAsync(0);
      expect(workers.map((worker) => worker.terminate.mock.calls.length)).toEqual([1]);
    } finally {
      view.shown.release();
      warn.mockRestore();
    }
  });
});

describe("the load limit", () => {
  it("waits for a picture being decoded as long as the picture's own limit, and starts again after it", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { workers, answer } = standInWorker();
    const { failed, shown } = show();
    try {
      const asked = Date.now();
      void made.loads[0].picture().catch(() => {});
      await vi.waitFor(() => expect(workers[0]?.requests).toHaveLength(1));
      await vi.advanceTimersByTimeAsync(PICTURE_LIMIT_MS - 1 - (Date.now() - asked));
      expect(failed).not.toHaveBeenCalled();
      answer();
      await vi.advanceTimersByTimeAsync(LOAD_LIMIT_MS - 1);
      expect(failed).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(failed).toHaveBeenCalledOnce();
    } finally {
      shown.release();
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it("fails a picture that is not decoded within its limit, and ends its worker", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { workers } = standInWorker();
    const { failed, shown } = show();
    try {
      const asked = Date.now();
      void made.loads[0].picture().catch(() => {});
      await vi.waitFor(() => expect(workers[0]?.requests).toHaveLength(1));
      await vi.advanceTimersByTimeAsync(PICTURE_LIMIT_MS - 1 - (Date.now() - asked));
      expect(failed).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(failed).toHaveBeenCalledOnce();
      expect(workers[0].terminate).toHaveBeenCalledOnce();
    } finally {
      shown.release();
      warn.mockRestore();
      vi.useRealTimers();
    }
  });
});

it("takes the one WebGL context and canvas again on every opening: thirty openings leave one", () => {
  const view = render(createElement(ModelViewer, { bytes: small }));
  for (let i = 0; i < 30; i++) view.rerender(createElement(ModelViewer, { bytes: small.slice() }));
  expect([frames.live, document.querySelectorAll("canvas").length]).toEqual([1, 1]);
  view.unmount();
  expect([frames.live, document.querySelectorAll("canvas").length]).toEqual([1, 0]);
  expect(made.renderers).toHaveLength(1);
});
