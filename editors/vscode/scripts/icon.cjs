// The extension's icon, drawn here rather than kept as a binary: a byte word,
// "8b", in a 5 by 7 pixel face on a dark tile, written as a 128 by 128 PNG.
// Usage: node scripts/icon.cjs OUT.png
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");

const Size = 128;
const Glyphs = {
  8: ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
  b: ["10000", "10000", "11110", "10001", "10001", "10001", "11110"],
};
const Tile = [0x1e, 0x2a, 0x38];
const Ink = [0xf0, 0xa0, 0x30];
const Scale = 10;

const pixels = Buffer.alloc(Size * Size * 4); // RGBA, transparent outside the tile
function put(x, y, [r, g, b]) {
  const i = (y * Size + x) * 4;
  pixels[i] = r;
  pixels[i + 1] = g;
  pixels[i + 2] = b;
  pixels[i + 3] = 0xff;
}
// The tile, its corners rounded.
const radius = 20;
for (let y = 0; y < Size; y++) {
  for (let x = 0; x < Size; x++) {
    const dx = Math.max(radius - x, x - (Size - 1 - radius), 0);
    const dy = Math.max(radius - y, y - (Size - 1 - radius), 0);
    if (dx * dx + dy * dy <= radius * radius) put(x, y, Tile);
  }
}
const text = "8b";
const width = text.length * 5 * Scale + (text.length - 1) * Scale;
let left = (Size - width) >> 1;
const top = (Size - 7 * Scale) >> 1;
for (const c of text) {
  Glyphs[c].forEach((row, gy) => {
    [...row].forEach((bit, gx) => {
      if (bit !== "1") return;
      for (let y = 0; y < Scale; y++) for (let x = 0; x < Scale; x++) put(left + gx * Scale + x, top + gy * Scale + y, Ink);
    });
  });
  left += 6 * Scale;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(Size, 0); // width
header.writeUInt32BE(Size, 4); // height
header[8] = 8; // bits per channel
header[9] = 6; // RGBA
const rows = Buffer.alloc(Size * (Size * 4 + 1)); // each row after its filter byte, 0: none
for (let y = 0; y < Size; y++) pixels.copy(rows, y * (Size * 4 + 1) + 1, y * Size * 4, (y + 1) * Size * 4);
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", header),
  chunk("IDAT", zlib.deflateSync(rows, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
const out = process.argv[2];
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, png);
