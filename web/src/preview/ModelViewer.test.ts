// @vitest-environment jsdom
// What one shown model leaves behind, with the GPU side stood in for: jsdom has no WebGL, and the
// bookkeeping of what was made and released does not need it.
import { Box3, BoxGeometry, BufferGeometry, Group, Line, LineBasicMaterial, Mesh, MeshBasicMaterial, MeshStandardMaterial, type Object3D, type PerspectiveCamera, Points, PointsMaterial, Texture } from "three";
import type * as Controls from "three/addons/controls/OrbitControls.js";
import type * as Three from "three";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { framing, showModel } from "./ModelViewer";

const made = vi.hoisted(() => ({
  renderers: [] as { domElement: HTMLCanvasElement; render: ReturnType<typeof vi.fn>; dispose: ReturnType<typeof vi.fn> }[],
  targets: [] as { dispose(): void; addEventListener(type: "dispose", listener: () => void): void }[],
  pmrems: [] as { dispose: ReturnType<typeof vi.fn> }[],
  loads: [] as { onLoad: (gltf: { scene: Object3D }) => void; onError: (error: unknown) => void }[],
  controls: [] as { update(): void; _rotateLeft(angle: number): void; _dollyOut(scale: number): void; _panLeft(distance: number, matrix: unknown): void }[],
}));

vi.mock("three", async (importOriginal) => {
  const three = await importOriginal<typeof Three>();
  class FakeRenderer {
    domElement = document.createElement("canvas");
    render = vi.fn();
    dispose = vi.fn();
    constructor() {
      made.renderers.push(this);
    }
    setPixelRatio() {}
    setSize() {}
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
  GLTFLoader: class {
    parse(_buffer: ArrayBuffer, _path: string, onLoad: (gltf: { scene: Object3D }) => void, onError: (error: unknown) => void) {
      made.loads.push({ onLoad, onError });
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
      constructor() {
        observers.push(this);
      }
      observe() {}
    },
  );
  vi.stubGlobal("requestAnimationFrame", vi.fn(() => 7));
  vi.stubGlobal("cancelAnimationFrame", vi.fn());
});

afterEach(() => {
  vi.unstubAllGlobals();
  for (const list of Object.values(made)) list.length = 0;
  observers.length = 0;
  document.body.replaceChildren();
});

// A model with every kind of thing that holds GPU memory: a mesh with two materials, textures on
// them, and a line and points deeper down; each reports its own release.
function model() {
  const root = new Group();
  const textures = [new Texture(), new Texture(), new Texture()];
  const mesh = new Mesh(new BoxGeometry(2, 2, 2), [new MeshStandardMaterial({ map: textures[0], normalMap: textures[1] }), new MeshBasicMaterial()]);
  const inner = new Group();
  inner.position.set(4, 0, 0);
  inner.add(new Line(new BufferGeometry(), new LineBasicMaterial()), new Points(new BoxGeometry(), new PointsMaterial({ map: textures[2] })));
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

function show() {
  const box = document.createElement("div");
  document.body.append(box);
  const failed = vi.fn();
  const shown = showModel(box, new Uint8Array([1, 2, 3]), failed, () => {});
  return { box, failed, shown, renderer: made.renderers[0], target: made.targets[0] };
}

describe("the 3D viewer's release", () => {
  it("releases everything a shown model made", () => {
    const { box, shown, renderer, target } = show();
    const targetReleased = vi.fn();
    target.addEventListener("dispose", targetReleased);
    const { root, held, released } = model();
    made.loads[0].onLoad({ scene: root });
    expect(renderer.render).toHaveBeenCalled();
    expect(box.contains(renderer.domElement)).toBe(true);

    shown.release();
    expect(held.filter((thing) => !released.has(thing))).toEqual([]);
    expect(targetReleased).toHaveBeenCalled();
    expect(made.pmrems[0].dispose).toHaveBeenCalled();
    expect(renderer.dispose).toHaveBeenCalled();
    expect(box.contains(renderer.domElement)).toBe(false);
    expect(observers[0].disconnect).toHaveBeenCalled();
    expect(cancelAnimationFrame).toHaveBeenCalledWith(7);
  });

  it("releases a model that arrives after its view went away, and draws nothing of it", () => {
    const { shown, renderer } = show();
    shown.release();
    const { root, held, released } = model();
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
      const second = showModel(document.createElement("div"), new Uint8Array(), lateFailed, () => {});
      second.release();
      made.loads[1].onError(new Error("late"));
      expect(lateFailed).not.toHaveBeenCalled();
    } finally {
      warn.mockRestore();
    }
  });
});

describe("resetting the view", () => {
  it("puts the camera back where the model was framed, and keeps it there", () => {
    const { shown, renderer } = show();
    const { root } = model();
    made.loads[0].onLoad({ scene: root });
    const camera = renderer.render.mock.calls[0][1] as PerspectiveCamera;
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
