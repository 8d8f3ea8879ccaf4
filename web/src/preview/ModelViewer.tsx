import { RotateCcw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  ACESFilmicToneMapping,
  Box3,
  LoadingManager,
  type Material,
  type Mesh,
  type Object3D,
  PerspectiveCamera,
  PMREMGenerator,
  Scene,
  type Spherical,
  SRGBColorSpace,
  type Texture,
  Vector3,
  WebGLRenderer,
} from "three";
import { type GLTF, GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { RoomEnvironment } from "three/addons/environments/RoomEnvironment.js";
import { IconButton } from "./IconButton";
import { frameSizer } from "./frame-size";
import { checkModel } from "./model-bounds";
import { textureDecoder } from "./texture-decoder";

const FIELD_OF_VIEW = 40;
// Per unit of the box's diagonal: above, to the right and in front of the model, close enough
// that it fills most of the square view.
const CAMERA_OFFSET = new Vector3(0.6, 0.45, 0.9);
// Every model is drawn or failed by then, whatever the loader waits for. Ten times what the
// largest model we draw takes on a loaded machine.
export const LOAD_LIMIT_MS = 20_000;

// The loader asks for nothing outside the file: only what it carries itself (data: addresses,
// and the blob: addresses it makes for embedded images) is read. Anything else is an empty data
// address, which fails at once, so a texture naming a file or a server is simply missing.
function sealedManager() {
  const manager = new LoadingManager();
  manager.setURLModifier((url) => (/^(data|blob):/i.test(url) ? url : "data:,"));
  return manager;
}

// Where the camera goes for a model of this bounding box: a point or an empty scene counts as
// size 1, so the planes never collapse onto each other.
export function framing(box: Box3) {
  const size = box.isEmpty() ? 0 : box.getSize(new Vector3()).length();
  const scale = size === 0 ? 1 : size;
  const centre = box.isEmpty() ? new Vector3() : box.getCenter(new Vector3());
  return {
    centre,
    near: scale / 100,
    far: scale * 100,
    position: centre.clone().addScaledVector(CAMERA_OFFSET, scale),
  };
}

function disposeMaterial(material: Material) {
  for (const value of Object.values(material)) if (value && (value as Texture).isTexture) (value as Texture).dispose();
  material.dispose();
}

// The controls keep the rest of a drag's motion and hand it out over the frames that follow (the
// damping): a reset in mid-glide must drop it, or the camera drifts off the framing again.
function stopGlide(controls: OrbitControls) {
  const motion = controls as unknown as { _sphericalDelta: Spherical; _panOffset: Vector3; _scale: number };
  motion._sphericalDelta.set(0, 0, 0);
  motion._panOffset.set(0, 0, 0);
  motion._scale = 1;
}

// Lines and points carry geometry and materials as meshes do.
function disposeTree(root: Object3D) {
  root.traverse((node) => {
    const drawn = node as Partial<Mesh>;
    if (drawn.geometry) drawn.geometry.dispose();
    if (drawn.material) for (const material of [drawn.material].flat()) disposeMaterial(material);
  });
}

// Everything one shown model made, released together.
export function showModel(box: HTMLDivElement, bytes: Uint8Array, failed: () => void, drawn: () => void) {
  let released = false;
  let settled = false;
  let frame = 0;
  // A model beyond what the view can hold is refused from its description, before anything
  // of it is built.
  const check = checkModel(bytes);
  if (check.refused !== null) {
    console.warn("Preview model failed to load", check.refused);
    failed();
    return { reset() {}, release() {} };
  }
  let renderer: WebGLRenderer;
  try {
    renderer = new WebGLRenderer({ antialias: true, alpha: true });
  } catch (error) {
    console.warn("Preview model failed to load", error);
    failed();
    return { reset() {}, release() {} };
  }
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1;
  renderer.domElement.className = "block h-full w-full";
  box.appendChild(renderer.domElement);

  const scene = new Scene();
  const pmrem = new PMREMGenerator(renderer);
  const room = new RoomEnvironment();
  const environment = pmrem.fromScene(room, 0.04);
  room.dispose();
  scene.environment = environment.texture;

  const camera = new PerspectiveCamera(FIELD_OF_VIEW, 1, 0.001, 1000);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = true;
  controls.screenSpacePanning = true;

  // The longest side the drawing may have, in pixels, once the first frames were timed.
  let longest = Infinity;
  const resize = () => {
    const { clientWidth: width, clientHeight: height } = box;
    if (width === 0 || height === 0) return;
    renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2, longest / Math.max(width, height)));
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
  };
  const observer = new ResizeObserver(resize);
  observer.observe(box);
  resize();

  let frameModel = () => {};
  const loop = () => {
    controls.update();
    renderer.render(scene, camera);
    frame = requestAnimationFrame(loop);
  };
  // Frames of growing size, each timed to its end (a pixel read waits for the drawing), each in a
  // task of its own, so that the page takes a click between two of them and is never held for
  // more than the slowest one: none is more than four times the pixels of one within the budget.
  // The loop then draws at the size chosen.
  let sizing = 0;
  const sizeFrames = () => {
    const fullSide = Math.max(box.clientWidth, box.clientHeight) * Math.min(window.devicePixelRatio, 2);
    // A view hidden at zero width has no size to time: drawn as it comes.
    if (fullSide === 0) {
      drawn();
      return loop();
    }
    const sizer = frameSizer(fullSide);
    const gl = renderer.getContext();
    const pixel = new Uint8Array(4);
    const finish = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    // The first frame also uploads the textures and compiles the shaders: the faster of the two
    // frames of a size is what counts.
    // A frame that throws is this model failing, as one thrown while it was framed.
    const timed = () => {
      if (released) return;
      longest = sizer.side;
      resize();
      const started = performance.now();
      try {
        renderer.render(scene, camera);
        finish();
      } catch (error) {
        frameModel = () => {};
        return giveUp(error);
      }
      const step = sizer.took(performance.now() - started);
      if (step === "next") {
        sizing = window.setTimeout(timed, 0);
        return;
      }
      longest = sizer.side;
      resize();
      if (step === "failed") return giveUp(`a frame at ${sizer.side} pixels takes longer than the view can wait`);
      drawn();
      loop();
    };
    timed();
  };
  // A copy of its own: the parser may keep the buffer, and the shared bytes stay untouched.
  const buffer = bytes.slice().buffer;
  const manager = sealedManager();
  const textures = textureDecoder(check.textureSide);
  const giveUp = (error: unknown) => {
    console.warn("Preview model failed to load", error);
    if (!released) failed();
  };
  const limit = setTimeout(() => fail(`not loaded after ${LOAD_LIMIT_MS / 1000} s`), LOAD_LIMIT_MS);
  const fail = (error: unknown) => {
    clearTimeout(limit);
    if (settled) return;
    settled = true;
    giveUp(error);
  };
  // The loader throws at once for some files (one that mentions an extension it has no decoder
  // for), and framing a model it built may throw too: either is this model failing, never the
  // page.
  const loaded = (gltf: GLTF) => {
    clearTimeout(limit);
    // Every texture is in: the worker and what it holds of the pictures go now.
    textures.release();
    // A model that arrives after its view went away or gave up never joins a scene: released
    // here alone.
    if (released || settled) return disposeTree(gltf.scene);
    try {
      scene.add(gltf.scene);
      const place = framing(new Box3().setFromObject(gltf.scene));
      frameModel = () => {
        stopGlide(controls);
        controls.target.copy(place.centre);
        camera.near = place.near;
        camera.far = place.far;
        camera.position.copy(place.position);
        camera.updateProjectionMatrix();
        controls.update();
      };
      frameModel();
      sizeFrames();
    } catch (error) {
      cancelAnimationFrame(frame);
      frameModel = () => {};
      return fail(error);
    }
    settled = true;
  };
  try {
    const loader = new GLTFLoader(manager);
    loader.register(textures.plugin);
    loader.parse(buffer, "", loaded, fail);
  } catch (error) {
    fail(error);
  }

  return {
    reset: () => frameModel(),
    release() {
      released = true;
      clearTimeout(limit);
      clearTimeout(sizing);
      textures.release();
      cancelAnimationFrame(frame);
      observer.disconnect();
      controls.dispose();
      disposeTree(scene);
      environment.dispose();
      pmrem.dispose();
      renderer.dispose();
      renderer.domElement.remove();
    },
  };
}

// A model file's bytes in an orbiting 3D view.
export function ModelViewer({ bytes }: { bytes: Uint8Array }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const reset = useRef(() => {});
  const [failed, setFailed] = useState(false);
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (!box.current) return;
    const shown = showModel(
      box.current,
      bytes,
      () => setFailed(true),
      () => setDrawn(true),
    );
    reset.current = shown.reset;
    return () => {
      reset.current = () => {};
      shown.release();
    };
  }, [bytes]);
  if (failed) {
    return (
      <p className="py-6 text-center text-xs text-ink-faint" data-testid="model-failed">
        {t("ko.preview.modelFailed")}
      </p>
    );
  }
  return (
    <div
      className="relative aspect-square w-full overflow-hidden rounded-md border border-line bg-surface-muted"
      data-testid="model-view"
      data-drawn={drawn ? "yes" : undefined}
    >
      <div ref={box} className="absolute inset-0" />
      <IconButton
        label={t("ko.preview.resetView")}
        onClick={() => reset.current()}
        className="absolute end-1.5 top-1.5"
        testId="model-reset"
      >
        <RotateCcw className="h-3.5 w-3.5" aria-hidden />
      </IconButton>
      <p className="pointer-events-none absolute bottom-1.5 start-2 text-[10px] text-ink-faint">
        {t("ko.preview.controls")}
      </p>
    </div>
  );
}

export default ModelViewer;
