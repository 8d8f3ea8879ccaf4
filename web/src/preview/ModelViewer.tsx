import { RotateCcw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  ACESFilmicToneMapping,
  Box3,
  LoadingManager,
  MathUtils,
  type Material,
  type Mesh,
  type Object3D,
  PerspectiveCamera,
  PMREMGenerator,
  type Quaternion,
  Scene,
  type Spherical,
  SRGBColorSpace,
  type Texture,
  Vector3,
  type WebGLRenderer,
  WebGLRenderTarget,
} from "three";
import { type GLTF, GLTFLoader, type GLTFLoaderPlugin, type GLTFParser } from "three/addons/loaders/GLTFLoader.js";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { RoomEnvironment } from "three/addons/environments/RoomEnvironment.js";
import { IconButton } from "./IconButton";
import { rendererPool } from "./renderer-pool";
import { FIRST_SIDE, frameSizer, overBudget, steppedDown } from "./frame-size";
import { checkModel } from "./model-bounds";
import { textureDecoder } from "./texture-decoder";

// What each part of opening a model held the page's thread, as spans of the page's own timeline
// (bench/preview.mjs reads them); the script's mark says when the viewer's script had run.
function span(part: string, start: number) {
  performance.measure?.(`korimel-preview:${part}`, { start, end: performance.now() });
}
performance.mark?.("korimel-preview:script");

const FIELD_OF_VIEW = 40;
const ENVIRONMENT_SIDE = 64;
// Per unit of the box's diagonal: above, to the right and in front of the model, close enough
// that it fills most of the square view.
const CAMERA_OFFSET = new Vector3(0.6, 0.45, 0.9);
// A load that makes no progress for this long fails, whatever the loader waits for: ten times
// what the largest model we draw takes on a loaded machine, pictures apart.
export const LOAD_LIMIT_MS = 20_000;
// A picture being decoded has a limit of its own: twice the half minute a legal 8k picture took
// on busy cores. What the engine decodes cannot be stopped; its work was bounded from the file
// before it started (the size, a JPEG's scans), so this only keeps the view from waiting on it.
export const PICTURE_LIMIT_MS = 60_000;
// What is left of a drag's glide when the view stops drawing it, in pixels all together.
const STILL_PIXELS = 0.5;
// A drawing smaller than the view is judged again after this, then twice as long each time.
const REJUDGE_FIRST_MS = 2_000;
const REJUDGE_MAX_MS = 60_000;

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

// How far the picture moved since the camera stood at `position`, turned by `turn`, in pixels of
// a drawing `height` high: the camera's turn, and its shift (a pan or a zoom) against its
// distance from what it looks at.
function pixelsMoved(camera: PerspectiveCamera, target: Vector3, position: Vector3, turn: Quaternion, height: number) {
  const distance = Math.max(camera.position.distanceTo(target), Number.MIN_VALUE);
  const radians = camera.quaternion.angleTo(turn) + camera.position.distanceTo(position) / distance;
  return (radians * height) / MathUtils.degToRad(camera.fov);
}

// Lines and points carry geometry and materials as meshes do.
function disposeTree(root: Object3D) {
  root.traverse((node) => {
    const drawn = node as Partial<Mesh>;
    if (drawn.geometry) drawn.geometry.dispose();
    if (drawn.material) for (const material of [drawn.material].flat()) disposeMaterial(material);
  });
}

const sharedRenderers = rendererPool();
export { rendererPool };

// Everything one shown model made, released together.
export function showModel(
  box: HTMLDivElement,
  bytes: Uint8Array,
  failed: () => void,
  drawn: () => void,
  renderers = sharedRenderers,
) {
  let released = false;
  let settled = false;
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
    renderer = renderers.take();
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
  const lit = performance.now();
  // The room's light and reflections at 64 pixels a cube face: its default of 256 held the page
  // 10-15 s on a loaded machine's software GL (each of its mip levels is filtered with hundreds
  // of samples a pixel), and a preview's reflections of a blurred room show little of the rest.
  const environment = pmrem.fromScene(room, 0.04, 0.1, 100, { size: ENVIRONMENT_SIDE });
  span("environment", lit);
  room.dispose();
  scene.environment = environment.texture;

  const camera = new PerspectiveCamera(FIELD_OF_VIEW, 1, 0.001, 1000);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = true;
  controls.screenSpacePanning = true;

  // The longest side the drawing may have, in pixels, once frames were timed.
  let longest = Infinity;
  // What the artist sees is drawn only once the model is framed and its size chosen.
  let showing = false;
  const fullSide = () => Math.max(box.clientWidth, box.clientHeight) * Math.min(window.devicePixelRatio, 2);

  // What every frame costs at this moment, as the last control said.
  let lastControl = 0;
  const pixel = new Uint8Array(4);
  let controlTarget: WebGLRenderTarget | null = null;
  // The model at the smallest size, drawn off screen and timed as the frame it is a control for.
  const timeControl = () => {
    controlTarget ??= new WebGLRenderTarget(FIRST_SIDE, FIRST_SIDE, { samples: 4 });
    renderer.setRenderTarget(controlTarget);
    try {
      const started = performance.now();
      renderer.render(scene, camera);
      renderer.readRenderTargetPixels(controlTarget, 0, 0, 1, 1, pixel);
      return performance.now() - started;
    } finally {
      renderer.setRenderTarget(null);
    }
  };
  // A frame drawn for the artist over what the last control allows is judged beside a control
  // taken now; one over its budget then steps the drawing down, to be judged upward again later.
  let drawnSide = 0;
  const judgeDrawn = (took: number) => {
    const side = drawnSide;
    const full = fullSide();
    if (!overBudget(side, full, took, lastControl)) return;
    // One control is one sample of a loaded machine's wait, which a quick one understates: the
    // larger of it and the last one is what the frame is judged beside.
    const control = timeControl();
    const down = steppedDown(side, full, took, Math.max(control, lastControl));
    lastControl = control;
    if (down === null) return;
    // A walk upward under way judged the model from another side: it ends here.
    clearTimeout(sizing);
    endSizing();
    longest = down;
    resize();
  };

  // A frame is drawn when something changed (the controls moved, the glide of a drag goes on, the
  // view was resized, framed again or drawn at another size) and none while the view is still: a
  // still model of 20,000 blended quads otherwise holds more than a core for as long as it is
  // shown.
  let frame = 0;
  let first = true;
  let engaged = false;
  const request = () => {
    if (showing && frame === 0 && !released) frame = requestAnimationFrame(draw);
  };
  const draw = () => {
    const position = camera.position.clone();
    const turn = camera.quaternion.clone();
    // Its own 'change' finds this frame still pending and asks for no other.
    controls.update();
    const started = performance.now();
    renderer.render(scene, camera);
    // Timed to its end as the sizing's frames are: a pixel read waits for the drawing.
    const gl = renderer.getContext();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    const took = performance.now() - started;
    if (first) span("first-frame", started);
    first = false;
    frame = 0;
    // The first frame at a size also makes its drawing buffer, which no control pays: it is not
    // judged. A step down asks for the frame at its new size.
    const side = Math.max(renderer.domElement.width, renderer.domElement.height);
    if (side === drawnSide) judgeDrawn(took);
    drawnSide = side;
    const moved = pixelsMoved(camera, controls.target, position, turn, renderer.domElement.height);
    // The glide ends where what is left of it all together stays under half a pixel: it is
    // dropped then, so no later frame jumps by it.
    if (engaged || moved > STILL_PIXELS * controls.dampingFactor) request();
    else stopGlide(controls);
  };
  controls.addEventListener("change", request);
  controls.addEventListener("start", () => {
    engaged = true;
    request();
  });
  controls.addEventListener("end", () => {
    engaged = false;
    request();
  });

  const resize = () => {
    const { clientWidth: width, clientHeight: height } = box;
    if (width === 0 || height === 0) return;
    renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2, longest / Math.max(width, height)));
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    request();
    if (longest < fullSide()) judgeLater();
  };
  const observer = new ResizeObserver(resize);
  observer.observe(box);

  let frameModel = () => {};
  // Frames of growing size, each drawn off screen and timed to its end (a pixel read waits for
  // the drawing), each in a task of its own, so that the page takes a click between two of them
  // and is never held for more than the slowest one. What the artist sees is untouched meanwhile.
  let model: Object3D | null = null;
  let sizing = 0;
  let judging: ReturnType<typeof frameSizer> | null = null;
  let endSizing = () => {};
  const sizeFrames = (from: number) => {
    const full = fullSide();
    // A view hidden at zero width has no size to time: drawn as it comes.
    if (full === 0) return chosen();
    const sizer = frameSizer(full, from);
    judging = sizer;
    const targets = new Map<number, WebGLRenderTarget>();
    const target = (side: number) => {
      let made = targets.get(side);
      if (!made) targets.set(side, (made = new WebGLRenderTarget(side, side, { samples: 4 })));
      return made;
    };
    const done = () => {
      for (const made of targets.values()) made.dispose();
      targets.clear();
      judging = null;
      endSizing = () => {};
    };
    endSizing = done;
    // A frame that throws is this model failing, as one thrown while it was framed.
    const timed = () => {
      if (released) return done();
      const { side, empty } = sizer.frame();
      const into = target(side);
      let took: number;
      try {
        if (model) model.visible = !empty;
        renderer.setRenderTarget(into);
        const started = performance.now();
        renderer.render(scene, camera);
        renderer.readRenderTargetPixels(into, 0, 0, 1, 1, pixel);
        took = performance.now() - started;
        span("sizing-frame", started);
      } catch (error) {
        done();
        frameModel = () => {};
        showing = false;
        return giveUp(error);
      } finally {
        if (model) model.visible = true;
        renderer.setRenderTarget(null);
      }
      const step = sizer.took(took);
      if (step === "next") {
        sizing = window.setTimeout(timed, 0);
        return;
      }
      done();
      if (step === "failed") return giveUp(`a frame at ${sizer.side} pixels takes longer than the view can wait`);
      longest = sizer.side;
      lastControl = sizer.control;
      chosen();
    };
    timed();
  };
  // Drawn smaller than the view, the model is judged again later, less and less often: a machine
  // that was busy at load may be quiet now, or the view larger.
  let later = 0;
  let wait = REJUDGE_FIRST_MS;
  const judgeLater = () => {
    if (later !== 0 || judging || !showing || released) return;
    later = window.setTimeout(() => {
      later = 0;
      if (released || !showing || longest >= fullSide()) return;
      wait = Math.min(2 * wait, REJUDGE_MAX_MS);
      sizeFrames(Math.max(FIRST_SIDE + 1, Math.min(longest, fullSide())));
    }, wait);
  };
  const chosen = () => {
    const first = !showing;
    showing = true;
    resize();
    if (first) drawn();
  };
  // A copy of its own: the parser may keep the buffer, and the shared bytes stay untouched.
  const buffer = bytes.slice().buffer;
  const manager = sealedManager();
  const textures = textureDecoder(check.textureSide);
  const giveUp = (error: unknown) => {
    console.warn("Preview model failed to load", error);
    if (!released) failed();
  };
  // The limit counts only the time the model makes no progress, and starts again from each
  // picture that came in: while pictures are decoded (one at a time) it is the picture's own.
  let limit = 0;
  let pictures = 0;
  const waitForProgress = () => {
    clearTimeout(limit);
    const ms = pictures === 0 ? LOAD_LIMIT_MS : PICTURE_LIMIT_MS;
    if (!settled) limit = window.setTimeout(() => fail(`no progress in ${ms / 1000} s`), ms);
  };
  const fail = (error: unknown) => {
    clearTimeout(limit);
    // Whatever the worker still decodes is of no use now.
    textures.release();
    if (settled) return;
    settled = true;
    giveUp(error);
  };
  // Every picture the loader asks for, whoever decodes it, is progress once it came (or failed).
  const pictureProgress = (gltfParser: GLTFParser): GLTFLoaderPlugin => {
    const parser = gltfParser as unknown as { loadImageSource(index: number, loader: unknown): Promise<Texture> };
    const load = parser.loadImageSource.bind(parser);
    parser.loadImageSource = (index, loader) => {
      pictures += 1;
      if (pictures === 1) waitForProgress();
      const picture = load(index, loader);
      const arrived = () => {
        pictures -= 1;
        waitForProgress();
      };
      picture.then(arrived, arrived);
      return picture;
    };
    return { name: "korimel_picture_progress" };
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
      model = gltf.scene;
      const place = framing(new Box3().setFromObject(gltf.scene));
      frameModel = () => {
        stopGlide(controls);
        controls.target.copy(place.centre);
        camera.near = place.near;
        camera.far = place.far;
        camera.position.copy(place.position);
        camera.updateProjectionMatrix();
        controls.update();
        request();
      };
      frameModel();
      // The shaders are compiled before the first frame and not waited on: where the engine links
      // them off the page's thread, the sizing starts once they are linked; elsewhere a task
      // later, so the page takes input between the compiling and the frames.
      const compiling = performance.now();
      renderer.compile(scene, camera);
      span("shaders", compiling);
      const linked = () => {
        if (released) return;
        const programs = (renderer.info.programs ?? []) as unknown as { isReady(): boolean }[];
        if (!programs.every((program) => program.isReady())) {
          sizing = window.setTimeout(linked, 10);
          return;
        }
        span("shaders-linked", compiling);
        sizeFrames(FIRST_SIDE);
      };
      sizing = window.setTimeout(linked, 0);
    } catch (error) {
      frameModel = () => {};
      return fail(error);
    }
    settled = true;
  };
  resize();
  waitForProgress();
  try {
    const loader = new GLTFLoader(manager);
    loader.register(textures.plugin);
    loader.register(pictureProgress);
    loader.parse(buffer, "", loaded, fail);
  } catch (error) {
    fail(error);
  }

  return {
    reset: () => frameModel(),
    release() {
      released = true;
      showing = false;
      clearTimeout(limit);
      clearTimeout(sizing);
      clearTimeout(later);
      endSizing();
      controlTarget?.dispose();
      textures.release();
      cancelAnimationFrame(frame);
      observer.disconnect();
      controls.dispose();
      disposeTree(scene);
      environment.dispose();
      pmrem.dispose();
      renderers.giveBack(renderer);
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
