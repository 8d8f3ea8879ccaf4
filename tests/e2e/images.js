// Real image files for the tests that attach them.
import { deflateSync } from "node:zlib";

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A real width x height RGB PNG: a gradient, so that the thumbnail has something to show, or all
// of one colour ([r, g, b]).
export function png(width, height, colour = null) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const stride = 1 + width * 3;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    if (colour && y > 0) {
      pixels.copy(pixels, y * stride, 0, stride);
      continue;
    }
    for (let x = 0; x < width; x++)
      pixels.set(colour ?? [(x * 255) / width, (y * 255) / height, 128], y * stride + 1 + x * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A grayscale progressive JPEG of `side` pixels square, every coefficient zero: its DC scan, then
// the AC band sent `bands` times over. Each band is a few dozen bytes (runs of 32,767 empty
// blocks) that make a decoder walk every block of the picture again.
export function bandedJpeg(side, bands) {
  const segment = (code, body) => Buffer.from([0xff, code, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body]);
  // Bits into bytes, a stuffed zero after each FF, the last byte filled with ones.
  const coded = (write) => {
    const out = [];
    let bits = 0;
    let count = 0;
    const put = (value, length) => {
      for (let i = length - 1; i >= 0; i--) {
        bits = (bits << 1) | ((value >> i) & 1);
        if (++count === 8) {
          out.push(bits);
          if (bits === 0xff) out.push(0);
          bits = 0;
          count = 0;
        }
      }
    };
    write(put);
    if (count > 0) put(0xff, 8 - count);
    return Buffer.from(out);
  };
  const blocks = Math.ceil(side / 8) ** 2;
  const scan = (first, last) => segment(0xda, [1, 1, 0, first, last, 0]);
  // DC: one code, "0", for a difference of nothing. AC: "0" for a run of 2^14 empty blocks and as
  // many more as its 14 bits say; five bits, 10000 up, for runs of 2^n (n from 0 to 13) and n bits.
  const runs = Array.from({ length: 14 }, (_, n) => n << 4);
  const lengths = (n) => Array.from({ length: 16 }, (_, i) => n[i + 1] ?? 0);
  const tables = segment(0xc4, [0x00, ...lengths({ 1: 1 }), 0, 0x10, ...lengths({ 1: 1, 5: 14 }), 0xe0, ...runs]);
  const dc = coded((put) => {
    for (let i = 0; i < blocks; i++) put(0, 1);
  });
  const band = coded((put) => {
    let left = blocks;
    for (; left >= 16_384; left -= Math.min(left, 32_767)) put(Math.min(left, 32_767) - 16_384, 15);
    if (left > 0) {
      const n = Math.floor(Math.log2(left));
      put(16 + n, 5);
      put(left - 2 ** n, n);
    }
  });
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xdb, [0, ...Array(64).fill(1)]),
    segment(0xc2, [8, side >> 8, side & 0xff, side >> 8, side & 0xff, 1, 1, 0x11, 0]),
    tables,
    scan(0, 0),
    dc,
    ...Array.from({ length: bands }, () => [scan(1, 63), band]).flat(),
    Buffer.from([0xff, 0xd9]),
  ]);
}
