// What a model may make the 3D view hold, read from the file's own description before the glTF
// loader builds anything: the loader turns every node into an object and every node's mesh into
// draw calls and allocates what accessors declare, on the page's only thread, and the renderer
// draws all of it again in every frame. A file of a few megabytes can declare gigabytes. Textures
// are decoded whole in a worker and reach the page scaled to the size read here.
//
// The limits sit far above a preview model a job writes (the largest we draw in the benchmark is
// a 21 MB sheet of 440,000 triangles in one draw call) and far below what holds the page.

export const MAX_NODES = 10_000;
export const MAX_DRAWS = 2_000;
export const MAX_TRIANGLES = 5_000_000;
// The largest image decoded at all (in the texture worker, one at a time, before it is scaled).
export const MAX_TEXTURE_SIDE = 8192;
// Pixels of one model's pictures decoded whole, before each is scaled: the worker decodes them one
// after another at seconds each for an 8k picture, whatever they are shown at. Five 8k pictures
// (a material's colour, normal, roughness, occlusion and emission maps) are decoded; 1,024 of
// them, 64 Gi pixels to show 16 Mi, are not.
export const MAX_DECODED_PIXELS = 5 * MAX_TEXTURE_SIDE * MAX_TEXTURE_SIDE;
// A texture is scaled down to this on its longer side before the page sees it: the view is at
// most a window wide, and an 8k texture would otherwise be a quarter of a gigabyte to upload.
export const SHOWN_TEXTURE_SIDE = 2048;
// Decoded texture pixels of one model after scaling; a model with more textures gets smaller ones,
// down to this side, and past that is refused (about a thousand textures: each is a decode in the
// worker and an upload on the page's thread).
export const MAX_TEXTURE_PIXELS = 16 * 1024 * 1024;
export const MIN_TEXTURE_SIDE = 128;
// Points drawn (instances included): each is a small square the rasteriser sets up in every frame,
// and software GL holds hundreds of bytes for each while it draws.
export const MAX_POINTS = 1_000_000;
// Vertices of the drawn primitives as their accessors resolve them (a sparse accessor has every
// vertex it declares), times their instances: each is run through the vertex shader in every frame.
export const MAX_VERTICES = 15_000_000;
// Copies of a mesh drawn by instancing, counted once per primitive: each is a matrix kept and
// uploaded, and a draw the GPU repeats.
export const MAX_INSTANCES = 100_000;
// Bones over all skins: each is a matrix computed again in every frame drawn.
export const MAX_JOINTS = 20_000;
// Vertices times morph targets: the renderer packs every target of a primitive into one texture
// of its own, however many targets share one accessor (a face of 50,000 vertices with 100 shapes
// is 5,000,000).
export const MAX_MORPH_VERTICES = 10_000_000;
// Geometry as declared, the morph textures and instance matrices built from it, plus every texture
// as shown (scaled, RGBA, with its mipmaps).
export const MAX_MEMORY = 512 * 1024 * 1024;

const COMPONENTS: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
// The primitive mode whose every element is a point.
const POINTS = 0;
const COMPONENT_BYTES: Record<number, number> = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };

type Json = Record<string, unknown>;

const UNDECODED = ["EXT_meshopt_compression", "KHR_meshopt_compression", "KHR_texture_basisu"];

const isObject = (value: unknown): value is Json =>
  value !== null && typeof value === "object" && !Array.isArray(value);
const list = (value: unknown): unknown[] | null => (value === undefined ? [] : Array.isArray(value) ? value : null);
const count = (value: unknown): number | null =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0 ? value : null;

class Refused extends Error {}
function refuse(reason: string): never {
  throw new Refused(reason);
}

// The JSON description and the binary chunk of a binary glTF, or the description of a glTF text.
function container(bytes: Uint8Array): { json: unknown; bin: Uint8Array | null } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const decode = (part: Uint8Array) => JSON.parse(new TextDecoder().decode(part)) as unknown;
  if (bytes.length < 4 || view.getUint32(0, true) !== 0x46546c67) return { json: decode(bytes), bin: null };
  if (bytes.length < 20) refuse("a truncated binary glTF");
  const jsonLength = view.getUint32(12, true);
  if (view.getUint32(16, true) !== 0x4e4f534a || 20 + jsonLength > bytes.length) refuse("a damaged binary glTF");
  const json = decode(bytes.subarray(20, 20 + jsonLength));
  const next = 20 + jsonLength + ((4 - (jsonLength % 4)) % 4);
  if (next + 8 > bytes.length || view.getUint32(next + 4, true) !== 0x004e4942) return { json, bin: null };
  const binLength = view.getUint32(next, true);
  return { json, bin: bytes.subarray(next + 8, Math.min(bytes.length, next + 8 + binLength)) };
}

// The bytes of a data: address; null when it is none or damaged.
export function dataUri(uri: string): Uint8Array<ArrayBuffer> | null {
  const match = /^data:[^,]*?(;base64)?,/i.exec(uri);
  if (!match) return null;
  const payload = uri.slice(match[0].length);
  try {
    const raw = match[1] ? atob(payload) : decodeURIComponent(payload);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i) & 0xff;
    return out;
  } catch {
    return null;
  }
}

type Size = { width: number; height: number };
const sized = (width: number, height: number): Size | null => (width > 0 && height > 0 ? { width, height } : null);

// A GIF's logical screen says nothing of its frames: the decoder makes the picture as large as the
// largest frame reaches, so every frame's image descriptor is read.
function gifSize(b: Uint8Array, v: DataView): Size | null {
  let width = v.getUint16(6, true);
  let height = v.getUint16(8, true);
  const colourTable = (flags: number) => (flags & 0x80 ? 3 * 2 ** ((flags & 0x07) + 1) : 0);
  // Data sub-blocks up to their terminator; null when the file ends first.
  const skipBlocks = (at: number): number | null => {
    while (at < b.length && b[at] !== 0) at += 1 + b[at];
    return at < b.length ? at + 1 : null;
  };
  let at: number | null = 13 + colourTable(b[10]);
  while (at !== null && at < b.length && b[at] !== 0x3b) {
    if (b[at] === 0x21) at = at + 2 <= b.length ? skipBlocks(at + 2) : null;
    else if (b[at] === 0x2c) {
      if (at + 10 > b.length) return null;
      width = Math.max(width, v.getUint16(at + 1, true) + v.getUint16(at + 5, true));
      height = Math.max(height, v.getUint16(at + 3, true) + v.getUint16(at + 7, true));
      at = skipBlocks(at + 10 + colourTable(b[at + 9]) + 1);
    } else return null;
  }
  return sized(width, height);
}

// A PNG is as large as its header, or as far as an animation frame reaches, or a second header
// says: every chunk is read, as a decoder that takes either would.
function pngSize(b: Uint8Array, v: DataView): Size | null {
  if (b.length < 33 || v.getUint32(8) !== 13 || v.getUint32(12) !== 0x49484452) return null;
  let width = 0;
  let height = 0;
  for (let at = 8; at + 8 <= b.length;) {
    const length = v.getUint32(at);
    const type = v.getUint32(at + 4);
    const data = at + 8;
    if (type === 0x49454e44) break; // IEND
    if (type === 0x49484452 && length === 13 && data + 8 <= b.length) {
      width = Math.max(width, v.getUint32(data));
      height = Math.max(height, v.getUint32(data + 4));
    } else if (type === 0x6663544c && length === 26 && data + 20 <= b.length) {
      // fcTL: sequence, width, height, x offset, y offset
      width = Math.max(width, v.getUint32(data + 4) + v.getUint32(data + 12));
      height = Math.max(height, v.getUint32(data + 8) + v.getUint32(data + 16));
    }
    at = data + length + 4;
  }
  return sized(width, height);
}

// Scans of one JPEG. The decoder walks every block of a scan's components once per scan, and a
// decode it has started goes on to its end whatever becomes of the worker that asked for it: the
// scans are counted before it starts. Encoders' standard scripts write 6 scans for a grey picture
// and 10 for a colour one; scripts searched per picture, with successive approximation, a dozen
// or two. A hundred leaves that room fourfold and holds a grey 8,192 pixel picture to a hundred
// walks of its million blocks (about a second of a core; a thousand took nine, and the 20,000
// scans of a 2 MB file minutes).
export const MAX_JPEG_SCANS = 100;

// The frames of a JPEG (SOF0–SOF15 but DHT, JPG and DAC).
const isFrame = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;

// A JPEG walked as its decoder walks it, from the start to the end of the picture: between
// segments and in the coded data after a scan's header, every byte up to the next FF is skipped,
// FF FF is fill, FF 00 a stuffed data byte, RST0–7, TEM and SOI stand alone; any other marker has a
// length. A picture has one frame: a second one, wherever it is, makes the size no longer known
// (a decoder refuses it, or takes one we cannot tell), and so does a length that is no length.
// A picture of more than MAX_JPEG_SCANS scans is none we decode.
function jpegSize(b: Uint8Array, v: DataView): Size | null {
  let frame: Size | null = null;
  let scans = 0;
  let at = 2;
  for (;;) {
    let marker = b.indexOf(0xff, at);
    if (marker < 0) break;
    while (b[marker] === 0xff) marker += 1;
    if (marker >= b.length) break;
    const code = b[marker];
    at = marker + 1;
    if (code === 0xd9) break;
    if (code === 0x00 || code === 0x01 || code === 0xd8 || (code >= 0xd0 && code <= 0xd7)) continue;
    if (at + 2 > b.length) break;
    const length = v.getUint16(at);
    if (length < 2) return null;
    if (code === 0xda && ++scans > MAX_JPEG_SCANS) return null;
    if (isFrame(code)) {
      if (frame || at + 7 > b.length) return null;
      frame = sized(v.getUint16(at + 5), v.getUint16(at + 3));
      if (!frame) return null;
    }
    at += length;
  }
  return frame;
}

// A BMP's info header: 16-bit sides in the oldest, signed 32-bit ones (a negative height is a
// picture stored top down) in every later one.
function bmpSize(b: Uint8Array, v: DataView): Size | null {
  if (b.length < 26) return null;
  const header = v.getUint32(14, true);
  if (header === 12) return sized(v.getUint16(18, true), v.getUint16(20, true));
  if (header < 16 || header > 124) return null;
  return sized(v.getInt32(18, true), Math.abs(v.getInt32(22, true)));
}

// A WebP's size: the canvas of the extended format (its frames lie within it, or it is not
// decoded), else the lossy frame's header after its start code, or the lossless one's after its
// signature.
function webpSize(b: Uint8Array, v: DataView, ascii: (at: number, text: string) => boolean): Size | null {
  if (ascii(12, "VP8X") && b.length >= 30)
    return sized(1 + (b[24] | (b[25] << 8) | (b[26] << 16)), 1 + (b[27] | (b[28] << 8) | (b[29] << 16)));
  if (ascii(12, "VP8 ") && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a)
    return sized(v.getUint16(26, true) & 0x3fff, v.getUint16(28, true) & 0x3fff);
  if (ascii(12, "VP8L") && b.length >= 25 && b[20] === 0x2f)
    return {
      width: 1 + (((b[22] & 0x3f) << 8) | b[21]),
      height: 1 + (((b[24] & 0x0f) << 10) | (b[23] << 2) | ((b[22] & 0xc0) >> 6)),
    };
  return null;
}

// Width and height of a PNG, JPEG, WebP, GIF or BMP picture as its decoder will make it, read
// from the file alone; null for anything else, whenever that size is not certain, or for a
// picture whose decoding is not bounded by its size (a JPEG of too many scans). The
// decoder picks the format from these first bytes, whatever the media type says.
export function imageSize(b: Uint8Array): Size | null {
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const ascii = (at: number, text: string) =>
    b.length >= at + text.length && [...text].every((c, i) => b[at + i] === c.charCodeAt(0));
  if (b.length >= 8 && b[0] === 0x89 && ascii(1, "PNG\r\n\x1a\n")) return pngSize(b, v);
  if (b.length >= 13 && (ascii(0, "GIF87a") || ascii(0, "GIF89a"))) return gifSize(b, v);
  if (ascii(0, "RIFF") && ascii(8, "WEBP")) return webpSize(b, v, ascii);
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return jpegSize(b, v);
  if (ascii(0, "BM")) return bmpSize(b, v);
  return null;
}

function measure(json: unknown, bin: Uint8Array | null): number {
  if (!isObject(json)) refuse("no glTF description");
  const part = (name: string) => list(json[name]) ?? refuse(`"${name}" is not a list`);
  const nodes = part("nodes");
  const meshes = part("meshes");
  const accessors = part("accessors");
  const bufferViews = part("bufferViews");
  const buffers = part("buffers");
  const images = part("images");
  const scenes = part("scenes");
  if (nodes.length > MAX_NODES) refuse(`${nodes.length} nodes, at most ${MAX_NODES}`);
  // The view has no decoder for compressed meshes or textures; the loader cannot even start on a
  // file that merely mentions Draco.
  const used = [...(list(json.extensionsUsed) ?? []), ...(list(json.extensionsRequired) ?? [])];
  const required = list(json.extensionsRequired) ?? [];
  if (used.includes("KHR_draco_mesh_compression")) refuse("Draco-compressed meshes");
  for (const name of UNDECODED) if (required.includes(name)) refuse(`${name} is required`);

  // Every accessor is made once and uploaded once, whoever shares it.
  let memory = 0;
  const elements = accessors.map((accessor, i) => {
    const n = isObject(accessor) ? count(accessor.count) : null;
    const size = isObject(accessor)
      ? (COMPONENTS[accessor.type as string] ?? 0) * (COMPONENT_BYTES[accessor.componentType as number] ?? 0)
      : 0;
    if (n === null || size === 0) refuse(`accessor ${i} is damaged`);
    memory += n * size;
    return n;
  });
  if (memory > MAX_MEMORY) refuse(`${memory} bytes of geometry, at most ${MAX_MEMORY}`);
  const elementsOf = (index: unknown) =>
    index === undefined ? 0 : (elements[count(index) ?? -1] ?? refuse(`no accessor ${String(index)}`));

  // Each primitive's morph targets become one texture of four floats per vertex, target and kind
  // of attribute moved (position, normal, colour), whether or not the targets share accessors.
  let morphed = 0;
  for (const mesh of meshes) {
    for (const primitive of isObject(mesh) ? (list(mesh.primitives) ?? []) : []) {
      if (!isObject(primitive)) continue;
      const targets = (list(primitive.targets) ?? []).filter(isObject);
      if (targets.length === 0) continue;
      const position = isObject(primitive.attributes) ? primitive.attributes.POSITION : undefined;
      const vertices = elementsOf(position) * targets.length;
      const kinds = new Set(targets.flatMap((target) => Object.keys(target))).size;
      morphed += vertices;
      if (morphed > MAX_MORPH_VERTICES) refuse(`more than ${MAX_MORPH_VERTICES} morphed vertices`);
      memory += vertices * Math.max(1, kinds) * 16;
    }
  }
  if (memory > MAX_MEMORY) refuse(`more than ${MAX_MEMORY} bytes with the morph targets`);

  // One skeleton per skin, its bones recomputed in every frame.
  let joints = 0;
  for (const skin of list(json.skins) ?? refuse(`"skins" is not a list`)) {
    joints += isObject(skin) ? (list(skin.joints)?.length ?? 0) : 0;
    if (joints > MAX_JOINTS) refuse(`more than ${MAX_JOINTS} joints`);
  }

  // The default scene and every other one are built; a node is an object each time a tree
  // reaches it, and a drawn mesh costs a draw call per primitive.
  let visits = 0;
  let draws = 0;
  let drawn = 0;
  let points = 0;
  let vertices = 0;
  let copies = 0;
  const stack: unknown[] = scenes.flatMap((scene) => (isObject(scene) ? (list(scene.nodes) ?? []) : []));
  while (stack.length > 0) {
    const node = nodes[count(stack.pop()) ?? -1];
    if (!isObject(node)) refuse("a scene names a node that is not there");
    visits += 1;
    if (visits > MAX_NODES) refuse(`more than ${MAX_NODES} nodes in the scenes`);
    for (const child of list(node.children) ?? []) stack.push(child);
    if (node.mesh === undefined) continue;
    const mesh = meshes[count(node.mesh) ?? -1];
    if (!isObject(mesh)) refuse("a node names a mesh that is not there");
    const instancing = isObject(node.extensions) ? node.extensions.EXT_mesh_gpu_instancing : undefined;
    const attributes =
      isObject(instancing) && isObject(instancing.attributes) ? Object.values(instancing.attributes) : [];
    const instances = attributes.length > 0 ? Math.max(...attributes.map(elementsOf)) : 1;
    for (const primitive of list(mesh.primitives) ?? []) {
      if (!isObject(primitive)) continue;
      draws += 1;
      if (attributes.length > 0) copies += instances;
      const position = isObject(primitive.attributes) ? primitive.attributes.POSITION : undefined;
      const elements = instances * elementsOf(primitive.indices ?? position);
      if (count(primitive.mode) === POINTS) points += elements;
      else drawn += elements;
      vertices += instances * elementsOf(position);
    }
    if (draws > MAX_DRAWS) refuse(`more than ${MAX_DRAWS} draw calls`);
    if (copies > MAX_INSTANCES) refuse(`more than ${MAX_INSTANCES} instances`);
    if (drawn > 3 * MAX_TRIANGLES) refuse(`more than ${MAX_TRIANGLES} triangles`);
    if (points > MAX_POINTS) refuse(`more than ${MAX_POINTS} points`);
    if (vertices > MAX_VERTICES) refuse(`more than ${MAX_VERTICES} vertices drawn`);
  }

  // Textures are decoded whole: their size is read from the image's own header.
  const decoded = new Map<number, Uint8Array | null>();
  const bufferBytes = (index: number): Uint8Array | null => {
    if (!decoded.has(index)) {
      const buffer = buffers[index];
      const uri = isObject(buffer) ? buffer.uri : undefined;
      decoded.set(
        index,
        uri === undefined ? (index === 0 ? bin : null) : typeof uri === "string" ? dataUri(uri) : null,
      );
    }
    return decoded.get(index) ?? null;
  };
  memory += copies * 64;
  if (memory > MAX_MEMORY) refuse(`more than ${MAX_MEMORY} bytes with the instances`);
  // Read as the texture decoder reads an image: its buffer view when it names one, else a data:
  // address; a file or server it names is never read, and a KTX2 image no decoder takes is only
  // the option of a texture that falls back to another image.
  const sizes: Size[] = [];
  let wholePixels = 0;
  images.forEach((image, i) => {
    if (!isObject(image)) refuse(`image ${i} is damaged`);
    const uri = typeof image.uri === "string" ? image.uri : null;
    let source: Uint8Array | null;
    if (image.bufferView !== undefined) {
      const view = bufferViews[count(image.bufferView) ?? -1];
      if (!isObject(view)) refuse(`image ${i} has no data`);
      const whole = bufferBytes(count(view.buffer) ?? -1);
      const start = count(view.byteOffset ?? 0) ?? 0;
      source = whole && whole.subarray(start, start + (count(view.byteLength) ?? 0));
    } else if (uri !== null && /^data:/i.test(uri)) source = dataUri(uri);
    else return;
    const size = source && imageSize(source);
    const ktx2 = image.mimeType === "image/ktx2" || (uri !== null && /\.ktx2$/i.test(uri));
    if (!size && ktx2) return;
    if (!size) refuse(`image ${i} is no image of known size and bounded decoding`);
    if (size.width > MAX_TEXTURE_SIDE || size.height > MAX_TEXTURE_SIDE)
      refuse(`image ${i} of ${size.width}×${size.height}, at most ${MAX_TEXTURE_SIDE} a side`);
    wholePixels += size.width * size.height;
    if (wholePixels > MAX_DECODED_PIXELS) refuse(`more than ${MAX_DECODED_PIXELS} texture pixels to decode`);
    sizes.push(size);
  });
  const side = textureSide(sizes);
  memory += Math.ceil((shownPixels(sizes, side) * 4 * 4) / 3);
  if (memory > MAX_MEMORY) refuse(`more than ${MAX_MEMORY} bytes with the textures`);
  return side;
}

// The size a texture is shown at when its longer side may be at most `side`.
export function shownSize({ width, height }: Size, side: number): Size {
  const scale = Math.min(1, side / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

const shownPixels = (sizes: Size[], side: number) =>
  sizes.reduce((sum, size) => {
    const { width, height } = shownSize(size, side);
    return sum + width * height;
  }, 0);

// The longest side the model's textures are shown at: SHOWN_TEXTURE_SIDE, or less (not below
// MIN_TEXTURE_SIDE) where that keeps all of them together within MAX_TEXTURE_PIXELS.
function textureSide(sizes: Size[]): number {
  let fits = MIN_TEXTURE_SIDE;
  let over = SHOWN_TEXTURE_SIDE + 1;
  if (shownPixels(sizes, fits) > MAX_TEXTURE_PIXELS)
    refuse(`${sizes.length} textures, more than ${MAX_TEXTURE_PIXELS} pixels at ${MIN_TEXTURE_SIDE} a side`);
  while (over - fits > 1) {
    const side = Math.floor((fits + over) / 2);
    if (shownPixels(sizes, side) <= MAX_TEXTURE_PIXELS) fits = side;
    else over = side;
  }
  return fits;
}

// What the view may do with a model: refuse it (and why), or draw it with its textures shown at
// most `textureSide` pixels on their longer side.
export type ModelCheck = { refused: string } | { refused: null; textureSide: number };

export function checkModel(bytes: Uint8Array): ModelCheck {
  try {
    const { json, bin } = container(bytes);
    return { refused: null, textureSide: measure(json, bin) };
  } catch (error) {
    return { refused: error instanceof Refused ? error.message : `not a glTF model (${String(error)})` };
  }
}
