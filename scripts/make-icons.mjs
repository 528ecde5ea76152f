// Draws the page's four 128×128 icons from vector shapes and writes them as
// PNG files into web/icons/. No dependencies: shapes are rasterised with 4×4
// supersampling and the PNG is written with node:zlib and our own CRC-32.
//
//   node scripts/make-icons.mjs [output folder]

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const size = 128;
const samples = 4; // per axis, so 16 samples per pixel

// --- shapes: each is a test (x, y) → inside, in a 128-unit square ---------

const roundedRect = (x0, y0, x1, y1, r) => (x, y) => {
  const dx = Math.max(x0 + r - x, 0, x - (x1 - r));
  const dy = Math.max(y0 + r - y, 0, y - (y1 - r));
  return x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= r * r;
};

const ellipse = (cx, cy, rx, ry, angle = 0) => {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  return (x, y) => {
    const u = (x - cx) * c + (y - cy) * s;
    const v = -(x - cx) * s + (y - cy) * c;
    return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1;
  };
};

const circle = (cx, cy, r) => ellipse(cx, cy, r, r);

// Even-odd fill of a closed polygon.
const polygon = (points) => (x, y) => {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i, i += 1) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
};

function segmentDistance(x, y, [ax, ay], [bx, by]) {
  const vx = bx - ax;
  const vy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy || 1)));
  return Math.hypot(x - (ax + t * vx), y - (ay + t * vy));
}

// A stroked polyline with round joins and caps.
const stroke = (points, width, closed = false) => (x, y) => {
  const last = closed ? points.length : points.length - 1;
  for (let i = 0; i < last; i += 1) {
    if (segmentDistance(x, y, points[i], points[(i + 1) % points.length]) <= width / 2) return true;
  }
  return false;
};

const union = (...shapes) => (x, y) => shapes.some((shape) => shape(x, y));

// The classic heart curve (x² + y² − 1)³ − x²y³ ≤ 0, centred and scaled.
const heart = (cx, cy, scale) => (x, y) => {
  const u = (x - cx) / scale;
  const v = -(y - cy) / scale;
  const a = u * u + v * v - 1;
  return a * a * a - u * u * v * v * v <= 0;
};

// Points along a quadratic curve, for outlines with a curved edge.
function quadratic(p0, p1, p2, steps = 12) {
  const out = [];
  for (let i = 0; i <= steps; i += 1) {
    const t = i / steps;
    const a = (1 - t) * (1 - t);
    const b = 2 * (1 - t) * t;
    const c = t * t;
    out.push([a * p0[0] + b * p1[0] + c * p2[0], a * p0[1] + b * p1[1] + c * p2[1]]);
  }
  return out;
}

// --- colours ---------------------------------------------------------------

const hex = (value) => [
  parseInt(value.slice(1, 3), 16),
  parseInt(value.slice(3, 5), 16),
  parseInt(value.slice(5, 7), 16),
  255,
];

// --- the icons: layers painted back to front ---------------------------------

const paw = [
  // main pad: a soft rounded triangle made of three overlapping ellipses
  ellipse(64, 82, 25, 20),
  ellipse(52, 88, 15, 13, -0.5),
  ellipse(76, 88, 15, 13, 0.5),
  // toes
  ellipse(34, 58, 10, 13, -0.35),
  ellipse(52, 41, 10.5, 14, -0.12),
  ellipse(76, 41, 10.5, 14, 0.12),
  ellipse(94, 58, 10, 13, 0.35),
];

const shirtOutline = [
  [46, 22],
  [22, 32],
  [7, 56],
  [25, 68],
  [33, 60],
  [33, 110],
  [95, 110],
  [95, 60],
  [103, 68],
  [121, 56],
  [106, 32],
  [82, 22],
  ...quadratic([82, 22], [64, 44], [46, 22]).slice(1, -1),
];

const pulse = [
  [18, 64],
  [44, 64],
  [52, 50],
  [62, 80],
  [72, 42],
  [80, 64],
  [110, 64],
];

const icons = {
  'brand.png': [
    [roundedRect(0, 0, 128, 128, 28), hex('#2556ce')],
    [union(...paw), hex('#ffffff')],
  ],
  'shirt.png': [
    [polygon(shirtOutline), hex('#e8effd')],
    [stroke(shirtOutline, 7, true), hex('#2556ce')],
    [stroke([[33, 60], [33, 70]], 7), hex('#2556ce')],
    [stroke([[95, 60], [95, 70]], 7), hex('#2556ce')],
  ],
  'health.png': [
    [heart(64, 70, 49), hex('#2f9a6a')],
    [stroke(pulse, 8), hex('#ffffff')],
  ],
  'behavior.png': [
    // back bubble, upper right
    [roundedRect(44, 14, 122, 70, 18), hex('#ffc98a')],
    [polygon([[98, 66], [112, 66], [114, 84]]), hex('#ffc98a')],
    // front bubble, lower left
    [roundedRect(6, 44, 92, 104, 20), hex('#f0801e')],
    [polygon([[20, 98], [40, 98], [14, 122]]), hex('#f0801e')],
    [union(circle(30, 74, 6.5), circle(49, 74, 6.5), circle(68, 74, 6.5)), hex('#ffffff')],
  ],
};

// Renders at `width` pixels square; shapes are drawn in 128 units.
function render(layers, width = size) {
  const pixels = Buffer.alloc(width * width * 4);
  const scale = size / width;
  const step = 1 / samples;
  for (let py = 0; py < width; py += 1) {
    for (let px = 0; px < width; px += 1) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < samples; sy += 1) {
        for (let sx = 0; sx < samples; sx += 1) {
          const x = (px + (sx + 0.5) * step) * scale;
          const y = (py + (sy + 0.5) * step) * scale;
          let colour = null;
          for (const [shape, fill] of layers) if (shape(x, y)) colour = fill;
          if (colour) {
            r += colour[0];
            g += colour[1];
            b += colour[2];
            a += 255;
          }
        }
      }
      const offset = (py * width + px) * 4;
      const covered = a / 255;
      pixels[offset] = covered ? Math.round(r / covered) : 0;
      pixels[offset + 1] = covered ? Math.round(g / covered) : 0;
      pixels[offset + 2] = covered ? Math.round(b / covered) : 0;
      pixels[offset + 3] = Math.round(a / (samples * samples));
    }
  }
  return pixels;
}

// --- PNG ---------------------------------------------------------------------

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function png(pixels, width = size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(width, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  header[10] = 0; // deflate
  header[11] = 0; // adaptive filtering
  header[12] = 0; // no interlace
  const rows = Buffer.alloc(width * (width * 4 + 1));
  for (let y = 0; y < width; y += 1) {
    rows[y * (width * 4 + 1)] = 0; // filter: none
    pixels.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The Windows application icon: the brand drawing in six PNG-compressed sizes.
function ico(layers) {
  const sizes = [16, 32, 48, 64, 128, 256];
  const images = sizes.map((width) => png(render(layers, width), width));
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(0, 0); // reserved
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((width, i) => {
    const entry = 6 + 16 * i;
    header[entry] = width === 256 ? 0 : width; // 0 means 256
    header[entry + 1] = width === 256 ? 0 : width;
    header[entry + 2] = 0; // no palette
    header[entry + 3] = 0;
    header.writeUInt16LE(1, entry + 4); // planes
    header.writeUInt16LE(32, entry + 6); // bits per pixel
    header.writeUInt32LE(images[i].length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += images[i].length;
  });
  return Buffer.concat([header, ...images]);
}

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2] ?? join(root, 'web', 'icons');
if (process.argv[2] === undefined) {
  const target = join(root, 'app', 'tovelmarro.ico');
  writeFileSync(target, ico(icons['brand.png']));
  console.log(target);
}
mkdirSync(out, { recursive: true });
for (const [name, layers] of Object.entries(icons)) {
  writeFileSync(join(out, name), png(render(layers)));
  console.log(join(out, name));
}
