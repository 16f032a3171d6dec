// What the emulator tests read from a captured frame: where the picture sits
// in it, when to take it, and the PNG's pixels.
'use strict';
const zlib = require('zlib');

// Autostart has typed RUN and the program is up well before this frame.
const FRAMES = 400;
// The picture's top left in the frame; a VIC pixel is two frame pixels wide.
const ORIGIN = {pal: [48, 48], ntsc: [32, 22]};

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

module.exports = {decodePng, ORIGIN, FRAMES};
