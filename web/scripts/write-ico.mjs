// write-ico.mjs OUT PNG...: an icon file whose images are the given PNG files, in that order.
import fs from "node:fs";

const [out, ...inputs] = process.argv.slice(2);
const images = inputs.map((file) => {
  const png = fs.readFileSync(file);
  if (png.readUInt32BE(12) !== 0x49484452) throw new Error(`${file} is not a PNG file`);
  return { png, width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
});
const header = Buffer.alloc(6);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2);
header.writeUInt16LE(images.length, 4);
let offset = 6 + 16 * images.length;
const entries = images.map(({ png, width, height }) => {
  const entry = Buffer.alloc(16);
  entry.writeUInt8(width >= 256 ? 0 : width, 0);
  entry.writeUInt8(height >= 256 ? 0 : height, 1);
  entry.writeUInt8(0, 2);
  entry.writeUInt8(0, 3);
  entry.writeUInt16LE(1, 4);
  entry.writeUInt16LE(32, 6);
  entry.writeUInt32LE(png.length, 8);
  entry.writeUInt32LE(offset, 12);
  offset += png.length;
  return entry;
});
fs.writeFileSync(out, Buffer.concat([header, ...entries, ...images.map((i) => i.png)]));
