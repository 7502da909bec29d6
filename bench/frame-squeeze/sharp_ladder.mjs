// The same ladder with sharp, for comparison: qualities 0.8 to 0.2, then
// 0.75 size steps (truncated, at least 1), at most 8 sizes, 819,200 bytes.
//   node sharp_ladder.mjs WIDTH HEIGHT < frame.raw > out.jpg
import { createRequire } from 'node:module';
import { readFileSync, writeSync } from 'node:fs';

const require = createRequire(process.env.SHARP_DIR ? process.env.SHARP_DIR + '/' : import.meta.url);
const sharp = require('sharp');
const [width, height] = process.argv.slice(2).map(Number);
const input = readFileSync(0);
if (input.length !== width * height * 4) process.exit(1);

// sharp takes RGB(A) order; premultiplied colour over black is the colour.
let rgb = Buffer.allocUnsafe(width * height * 3);
for (let i = 0, j = 0; i < input.length; i += 4, j += 3) {
  rgb[j] = input[i + 2];
  rgb[j + 1] = input[i + 1];
  rgb[j + 2] = input[i];
}
let w = width, h = height;
for (let step = 0; step < 8; ++step) {
  if (step > 0) {
    const nw = Math.max(1, Math.trunc(w * 0.75)), nh = Math.max(1, Math.trunc(h * 0.75));
    rgb = await sharp(rgb, { raw: { width: w, height: h, channels: 3 } })
      .resize(nw, nh, { fit: 'fill' })
      .raw()
      .toBuffer();
    w = nw;
    h = nh;
  }
  for (const q of [0.8, 0.65, 0.5, 0.35, 0.2]) {
    const jpeg = await sharp(rgb, { raw: { width: w, height: h, channels: 3 } })
      .jpeg({ quality: Math.round(q * 100) })
      .toBuffer();
    if (jpeg.length <= 819200) {
      writeSync(1, jpeg);
      process.exit(0);
    }
  }
}
process.exit(1);
