// What the browser tests and the web benchmark share: the bundled P6
// pictures, PNG files both ways, a static server for the site, and finding
// Chromium.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";

function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function parsePpm(bytes) {
  const header = bytes.toString("latin1", 0, 64).match(/^P6\n(\d+) (\d+)\n255\n/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  return { width, height, rgb: bytes.subarray(header[0].length, header[0].length + width * height * 3) };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
  return n >>> 0;
});
export function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export function pngChunk(type, data) {
  const chunk = Buffer.alloc(12 + data.length);
  chunk.writeUInt32BE(data.length, 0);
  chunk.write(type, 4, "latin1");
  data.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + data.length)), 8 + data.length);
  return chunk;
}

// An RGB PNG, no profile and no gamma unless chunks are given (placed after
// IHDR); with depth 16, rgb holds two big-endian bytes a sample.
export function encodePng(width, height, rgb, { depth = 8, chunks = [] } = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([depth, 2, 0, 0, 0], 8);
  const stride = width * 3 * (depth / 8);
  const rows = Buffer.alloc(height * (1 + stride));
  for (let y = 0; y < height; y++)
    Buffer.from(rgb.buffer, rgb.byteOffset + y * stride, stride).copy(rows, y * (1 + stride) + 1);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk("IHDR", header),
    ...chunks.map(([type, data]) => pngChunk(type, data)),
    pngChunk("IDAT", zlib.deflateSync(rows, { level: 1 })), pngChunk("IEND", Buffer.alloc(0))]);
}

// The RGB samples of an 8-bit RGB or RGBA PNG without interlacing.
export function decodePng(bytes) {
  let at = 8;
  let width, height, channels;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
      check(body[8] === 8 && (body[9] === 2 || body[9] === 6) && body[12] === 0, "unexpected PNG kind");
      channels = body[9] === 6 ? 4 : 3;
    }
    if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      };
      const predictor = [0, a, b, (a + b) >> 1, filter === 4 ? paeth() : 0][filter];
      pixels[y * stride + x] = (value + predictor) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) pixels.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}

// A static server for the site.  With isolate, it sends the cross-origin
// isolation headers itself, as a configured host would; without, the page's
// service worker has to give them.  server.served counts the bytes sent.
export function serve(folder, { isolate = true } = {}) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
    ".wasm": "application/wasm", ".svg": "image/svg+xml", ".webmanifest": "application/manifest+json" };
  const isolation = isolate ? { "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp" } : {};
  const server = http.createServer((request, response) => {
    if (server.down) {
      request.socket.destroy();  // as a machine off the network would
      return;
    }
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(folder, name === "/" ? "index.html" : name);
    if (!file.startsWith(folder) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream",
      ...isolation });
    server.served += fs.statSync(file).size;
    fs.createReadStream(file).pipe(response);
  });
  server.served = 0;
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function findChromium() {
  const named = process.env.CHROMIUM || process.env.PUPPETEER_EXECUTABLE_PATH;
  if (named) return fs.existsSync(named) ? named : null;
  for (const folder of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const file = path.join(folder, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}


// Headless Chromium as this machine allows it: without the sandbox only as
// root, with nothing that reaches the network, on a fresh profile.
export function launchChromium(puppeteer, executablePath, profile) {
  return puppeteer.launch({
    executablePath,
    headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []), "--disable-gpu",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--no-first-run", `--user-data-dir=${profile}`],
  });
}
