// Binary glTF files for the desktop tests and benchmarks.

const TRIANGLE = Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer);

// A binary glTF of this description and binary chunk.
function glb(json, bin = TRIANGLE) {
  const pad = (buffer, fill) => Buffer.concat([buffer, Buffer.alloc((4 - (buffer.length % 4)) % 4, fill)]);
  const text = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const data = pad(bin, 0);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + data.length, 8);
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(body.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, body]);
  };
  return Buffer.concat([header, chunk(0x4e4f534a, text), chunk(0x004e4942, data)]);
}

// One triangle drawn by `nodes` nodes that share its mesh, the description changed by `change`.
function triangleJson(nodes = 1) {
  const ids = Array.from({ length: nodes }, (_, i) => i);
  return {
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: ids }],
    nodes: ids.map(() => ({ mesh: 0 })),
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }],
    buffers: [{ byteLength: 36 }],
  };
}

// Small on disk, an object and a draw call per node once loaded (200,000 nodes make a file of
// about 3.5 MB).
export function sharedMeshGlb(nodes) {
  return glb(triangleJson(nodes));
}

// A GIF whose logical screen is 1×1 and whose one frame is `side` pixels square, with one pixel of
// data: decoders make a picture of the frame's size.
function bigFrameGif(side) {
  return Buffer.from([
    ...Buffer.from("GIF89a"), 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
    0x2c, 0, 0, 0, 0, side & 0xff, side >> 8, side & 0xff, side >> 8, 0,
    2, 2, 0x44, 0x01, 0, 0x3b,
  ]);
}

// The triangle textured with these picture files: `textures` textures, each its own image (so
// each is decoded), the pictures used in turn; `materials` materials of `perMaterial` of them
// each, one primitive of the mesh per material.
export function texturedGlb(pictures, { textures = pictures.length, materials = 1, perMaterial = 1, mimeType = "image/png" } = {}) {
  const json = triangleJson();
  const at = [];
  let end = TRIANGLE.length;
  for (const picture of pictures) {
    at.push(end);
    end += picture.length + ((4 - (picture.length % 4)) % 4);
  }
  const bin = Buffer.concat([TRIANGLE, ...pictures.map((p) => Buffer.concat([p, Buffer.alloc((4 - (p.length % 4)) % 4)]))]);
  const slots = ["baseColorTexture", "metallicRoughnessTexture", "normalTexture", "occlusionTexture", "emissiveTexture"];
  const material = (m) => {
    const used = slots.slice(0, perMaterial).map((slot, k) => [slot, { index: (m * perMaterial + k) % textures }]);
    return { pbrMetallicRoughness: Object.fromEntries(used.slice(0, 2)), ...Object.fromEntries(used.slice(2)) };
  };
  return glb({
    ...json,
    bufferViews: [
      ...json.bufferViews,
      ...Array.from({ length: textures }, (_, i) => ({ buffer: 0, byteOffset: at[i % pictures.length], byteLength: pictures[i % pictures.length].length })),
    ],
    buffers: [{ byteLength: bin.length }],
    images: Array.from({ length: textures }, (_, i) => ({ bufferView: 1 + i, mimeType })),
    textures: Array.from({ length: textures }, (_, i) => ({ source: i })),
    materials: Array.from({ length: materials }, (_, m) => material(m)),
    meshes: [{ primitives: Array.from({ length: materials }, (_, m) => ({ attributes: { POSITION: 0 }, material: m })) }],
  }, bin);
}

// Points whose positions are a sparse accessor: `declared` vertices, `entries` of them in the
// file (16 MB for a million).
export function sparsePointsGlb(declared, entries) {
  const indices = Buffer.from(Uint32Array.from({ length: entries }, (_, i) => i * Math.floor(declared / entries)).buffer);
  const values = Buffer.from(Float32Array.from({ length: entries * 3 }, (_, i) => (i % 3 === 0 ? i / entries : (i % 7) / 7)).buffer);
  return glb({
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, mode: 0 }] }],
    accessors: [{
      componentType: 5126, count: declared, type: "VEC3", min: [0, 0, 0], max: [3, 1, 1],
      sparse: { count: entries, indices: { bufferView: 0, componentType: 5125 }, values: { bufferView: 1 } },
    }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: indices.length }, { buffer: 0, byteOffset: indices.length, byteLength: values.length }],
    buffers: [{ byteLength: indices.length + values.length }],
  }, Buffer.concat([indices, values]));
}

// One triangle drawn `copies` times by instancing, every copy where the first is (its offsets are
// zeros no buffer holds): a few hundred bytes.
export function instancedGlb(copies) {
  const json = triangleJson();
  return glb({
    ...json,
    extensionsUsed: ["EXT_mesh_gpu_instancing"],
    accessors: [...json.accessors, { componentType: 5126, count: copies, type: "VEC3" }],
    nodes: [{ mesh: 0, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 1 } } } }],
  });
}

// `quads` blended squares, one on top of the other, in a plane the viewer's first camera sees
// edge-on (it holds the camera's direction): drawn cheaply at first, each covers most of the view
// once a drag turns the plane towards the camera.
export function edgeOnQuadsGlb(quads) {
  const unit = (v) => v.map((x) => x / Math.hypot(...v));
  const d = unit([0.6, 0.45, 0.9]);
  const n = unit([-d[2], 0, d[0]]);
  const u = [n[1] * d[2] - n[2] * d[1], n[2] * d[0] - n[0] * d[2], n[0] * d[1] - n[1] * d[0]];
  const corner = (a, b) => d.map((x, i) => a * x + b * u[i]);
  const square = [corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1), corner(1, 1), corner(-1, 1)].flat();
  const positions = new Float32Array(square.length * quads);
  for (let q = 0; q < quads; q++) positions.set(square, q * square.length);
  const lows = [0, 1, 2].map((i) => Math.min(...square.filter((_, j) => j % 3 === i)));
  const highs = [0, 1, 2].map((i) => Math.max(...square.filter((_, j) => j % 3 === i)));
  const bin = Buffer.from(positions.buffer);
  return glb({
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    materials: [{ alphaMode: "BLEND", doubleSided: true, pbrMetallicRoughness: { baseColorFactor: [1, 0.5, 0.2, 0.05] } }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 6 * quads, type: "VEC3", min: lows, max: highs }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: bin.length }],
    buffers: [{ byteLength: bin.length }],
  }, bin);
}

// Models that once held the page for minutes or took the window down, each a few bytes to a few
// megabytes: [what it is, file].
export function hostileModels() {
  const json = triangleJson();
  const draco = "KHR_draco_mesh_compression";
  const zeros = (count) => ({ componentType: 5126, count, type: "VEC3" });
  const image = bigFrameGif(16_000);
  return [
    ["a Draco-compressed mesh", glb({
      ...json,
      extensionsUsed: [draco],
      extensionsRequired: [draco],
      meshes: [{ primitives: [{ attributes: { POSITION: 0 }, extensions: { [draco]: { bufferView: 0, attributes: { POSITION: 0 } } } }] }],
    })],
    ["500 morph targets on one 200,000-vertex accessor", glb({
      ...json,
      accessors: [...json.accessors, zeros(200_000)],
      meshes: [{ primitives: [{ attributes: { POSITION: 1 }, targets: new Array(500).fill({ POSITION: 1 }) }] }],
    })],
    ["a skin of 2,000,000 joints", glb({ ...json, nodes: [{ mesh: 0, skin: 0 }], skins: [{ joints: new Array(2_000_000).fill(0) }] })],
    ["a triangle in 1,600,000 instances", instancedGlb(1_600_000)],
    ["a 1×1 GIF whose frame is 16,000 pixels square", glb({
      ...json,
      bufferViews: [...json.bufferViews, { buffer: 0, byteOffset: 36, byteLength: image.length }],
      buffers: [{ byteLength: 36 + image.length }],
      images: [{ bufferView: 1, mimeType: "image/gif" }],
      textures: [{ source: 0 }],
      materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
      meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    }, Buffer.concat([TRIANGLE, image]))],
  ];
}
