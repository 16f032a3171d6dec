// Frames of the emulator in VIC colour numbers: the PNG decoder, VICE's
// palettes, where the centred picture sits, and the checks of a frame.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const WIDTH = 168;
const HEIGHT = 160;

// VICE's palettes, colour numbers 0-15; NTSC's measured by showing each colour.
const PALETTES = {
  pal: ['000000', 'ffffff', '8b3518', '78d1ff', 'aa43a9', '63d17d', '4f2ea9', 'd1e75b',
        'ab7616', 'e2b5b1', 'd5a1c2', 'bdf8de', 'd3aafb', 'c0efa1', 'a2a3d9', 'fef5be'],
  ntsc: ['000000', 'ffffff', '6b381b', '95c8e5', '8a5062', '76b09e', '372e6b', 'd1da9d',
         '916e3e', 'e4ae98', 'd59a9c', 'b3eeec', 'd3a8d5', 'bde8bb', '8096ce', 'fff2ba'],
};
// The picture's top left in the frame; a VIC pixel is two frame pixels wide.
const ORIGIN = {pal: [56, 62], ntsc: [32, 36]};
// Autostart has typed RUN and the program is up well before this frame.
const FRAMES = 400;

// An 8-bit RGB or RGBA PNG, as {width, height, rgb(x, y)}.
function decodePng(bytes) {
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  const [depth, type] = [bytes[24], bytes[25]];
  if (depth !== 8 || (type !== 2 && type !== 6)) throw new Error('unexpected PNG kind');
  const channels = type === 6 ? 4 : 3;
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') {
      chunks.push(bytes.subarray(at + 8, at + 8 + length));
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; ++i) {
      const x = raw[y * (stride + 1) + 1 + i];
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + i] = (x + predicted) & 0xFF;
    }
  }
  const rgb = (x, y) => pixels.toString('hex', y * stride + x * channels, y * stride + x * channels + 3);
  return {width, height, rgb};
}

// The colours the KERNAL's screen uses: white, cyan and blue.
const KERNAL_COLOURS = [1, 3, 6];

// A frame against the picture (`expected`: a colour number per picture
// pixel) whose screen data is in `folder`:
//   differing           picture pixels not in the expected colour
//   frameColoursWrong   pixels above and below the picture not in cell line
//                       0's border colour
//   foreign             pixels of the frame in none of cell line 0's border
//                       and background colours and the KERNAL's: a frame
//                       with none is the machine's own screen or a blank one
//                       (the background shows for a moment where the
//                       program blanks the screen in mid-frame)
function pictureCheck(frame, expected, standard, folder) {
  const numbers = new Map(PALETTES[standard].map((hex, n) => [hex, n]));
  const colour = (x, y) => numbers.get(frame.rgb(x, y));
  const first = fs.readFileSync(path.join(folder, '900f.bin'))[0];
  const border = first & 7;
  const quiet = [border, first >> 4, ...KERNAL_COLOURS];
  const [left, top] = ORIGIN[standard];
  let differing = 0;
  for (let y = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x) {
      const want = expected[y * WIDTH + x];
      if (colour(left + 2 * x, top + y) !== want || colour(left + 2 * x + 1, top + y) !== want) {
        ++differing;
      }
    }
  }
  let frameColoursWrong = 0;
  let foreign = 0;
  for (let y = 0; y < frame.height; ++y) {
    for (let x = 0; x < frame.width; ++x) {
      const shown = colour(x, y);
      if ((y < top || y >= top + HEIGHT) && shown !== border) ++frameColoursWrong;
      if (!quiet.includes(shown)) ++foreign;
    }
  }
  return {differing, frameColoursWrong, foreign};
}

module.exports = {decodePng, pictureCheck, ORIGIN, FRAMES};
