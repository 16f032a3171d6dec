// Reads pictures for the page with libvips (wasm-vips), in the steps
// tessaline-convert takes, so that the same file, crop and fit give the same
// 168 x 160 picture byte for byte:
//
//   decode (a damaged file fails) -> colour-manage to 8-bit sRGB -> flatten
//   onto the background -> three bands -> the crop -> fitted to 168 x 160
//
// Messages in: {type: "open", id, bytes, name} decodes a file and keeps it;
// {type: "fit", id, crop, fit} gives the kept picture's 168 x 160 RGB.  Out:
// "opened" (size and a view of the whole picture for the page to show),
// "fitted" (the RGB bytes), or "failed" with the reason in words.
"use strict";

importScripts("vips.js");

const WIDTH = 168;
const HEIGHT = 160;
const VIEW_SIDE = 1024;  // the largest side of the picture the page shows
const BACKGROUND = [0, 0, 0];  // tessaline-convert's default --background

const ready = Vips({
  dynamicLibraries: [],  // no HEIF, JPEG XL or SVG: the page reads what the README lists
  locateFile: (file) => file,
  mainScriptUrlOrBlob: "vips.js",  // for its threads: not this worker's script
  print: () => {},
  printErr: () => {},
});

let kept = null;  // the decoded picture, 8-bit sRGB with three bands

// The first line of libvips' error text, as tessaline-convert gives it (after
// the line of the copy this worker asks for, which the program does not make).
function firstLine(text) {
  const lines = String(text).split("\n").filter((line) => line && !line.startsWith("unable to copy to memory"));
  return (lines[0] || String(text).split("\n")[0]).replace(/[ .]+$/, "");
}

// Runs body with a list that every image made is put on, and deletes them
// all afterwards but the one kept.
function withImages(body) {
  const made = [];
  try {
    return body((image) => (made.push(image), image));
  } finally {
    for (const image of made) if (image !== kept) image.delete();
  }
}

function toSrgb(image, made) {
  if (image.getTypeof("icc-profile-data") !== 0) {
    image = made(image.iccTransform("srgb", { embedded: true, intent: "perceptual", depth: 8 }));
  }
  if (image.interpretation !== "srgb" || image.format !== "uchar") image = made(image.colourspace("srgb"));
  if (image.hasAlpha()) image = made(image.flatten({ background: BACKGROUND }));
  if (image.bands > 3) image = made(image.extractBand(0, { n: 3 }));
  if (image.format !== "uchar") image = made(image.cast("uchar"));
  return image;
}

function fitted(image, fit, made) {
  if (image.width === WIDTH && image.height === HEIGHT) return image;
  if (fit === "pad") {
    return made(made(image.thumbnailImage(WIDTH, { height: HEIGHT, size: "both" }))
      .gravity("centre", WIDTH, HEIGHT, { extend: "background", background: BACKGROUND }));
  }
  if (fit === "stretch") return made(image.thumbnailImage(WIDTH, { height: HEIGHT, size: "force" }));
  return made(image.thumbnailImage(WIDTH, { height: HEIGHT, size: "both", crop: "centre" }));
}

function rgbaOf(rgb, pixels) {
  const rgba = new Uint8ClampedArray(pixels * 4);
  for (let source = 0, target = 0; target < rgba.length; source += 3, target += 4) {
    rgba[target] = rgb[source];
    rgba[target + 1] = rgb[source + 1];
    rgba[target + 2] = rgb[source + 2];
    rgba[target + 3] = 255;
  }
  return rgba;
}

// A PAM file (P7), which this libvips does not read (tessaline-convert reads
// it in the same way, in C++): its samples as an image of the same bands and depth.
const PAM_KINDS = { GRAYSCALE: [1, "b-w"], GRAYSCALE_ALPHA: [2, "b-w"], RGB: [3, "srgb"], RGB_ALPHA: [4, "srgb"] };
function pamImage(vips, bytes, made) {
  const text = new TextDecoder("latin1").decode(bytes.subarray(0, Math.min(bytes.length, 1024)));
  const end = text.indexOf("ENDHDR\n");
  if (!text.startsWith("P7\n") || end < 0) return null;
  const fields = {};
  for (const line of text.slice(3, end).split("\n")) {
    const [key, value] = line.trim().split(/\s+/);
    if (key && !key.startsWith("#")) fields[key] = value;
  }
  const [width, height, depth, maxval] = ["WIDTH", "HEIGHT", "DEPTH", "MAXVAL"].map((key) => Number(fields[key]));
  const kind = PAM_KINDS[fields.TUPLTYPE];
  if (!kind || kind[0] !== depth || !(width > 0 && height > 0) || (maxval !== 255 && maxval !== 65535))
    throw new Error(`a PAM file of this kind (${fields.TUPLTYPE || "no tuple type"}, maximum value ${fields.MAXVAL}) is not read here`);
  const wide = maxval === 65535;
  const size = width * height * depth * (wide ? 2 : 1);
  const start = end + "ENDHDR\n".length;
  if (bytes.length < start + size) throw new Error("the PAM file is shorter than its header announces");
  let samples = bytes.slice(start, start + size);
  if (wide) {
    for (let i = 0; i < samples.length; i += 2) [samples[i], samples[i + 1]] = [samples[i + 1], samples[i]];
  }
  const image = made(vips.Image.newFromMemory(samples, width, height, depth, wide ? "ushort" : "uchar"));
  const interpretation = wide ? (kind[1] === "srgb" ? "rgb16" : "grey16") : kind[1];
  return made(image.copy({ interpretation }));
}

function open(vips, { bytes, limits }) {
  if (kept) kept.delete();
  kept = null;
  return withImages((made) => {
    let image;
    try {
      const file = new Uint8Array(bytes);
      image = pamImage(vips, file, made);
      if (!image) {
        const source = made(vips.Source.newFromMemory(file));
        image = made(vips.Image.newFromSource(source, "", { access: "sequential", fail_on: "warning" }));
      }
    } catch (error) {
      return { type: "failed", kind: "unreadable", reason: firstLine(error.message) };
    }
    const { width, height } = image;
    if (width * height > limits.pixels || width > limits.side || height > limits.side)
      return { type: "failed", kind: "too-large", width, height };
    try {
      // Decoding happens here, so a file that is broken inside fails here.
      kept = toSrgb(image, made).copyMemory();
    } catch (error) {
      return { type: "failed", kind: "unreadable", reason: firstLine(error.message) };
    }
    const view = made(kept.thumbnailImage(VIEW_SIDE, { height: VIEW_SIDE }));
    const rgba = rgbaOf(view.writeToMemory(), view.width * view.height);
    return { type: "opened", width, height, view: { width: view.width, height: view.height, rgba } };
  });
}

function fit(vips, { crop, fit: how }) {
  if (!kept) return { type: "failed", kind: "no-picture", reason: "no picture" };
  return withImages((made) => {
    const part = crop ? made(kept.extractArea(crop.left, crop.top, crop.width, crop.height)) : kept;
    const rgb = new Uint8Array(fitted(part, how, made).writeToMemory());
    return { type: "fitted", rgb };
  });
}

onmessage = async (event) => {
  const message = event.data;
  let answer;
  try {
    const vips = await ready;
    answer = message.type === "open" ? open(vips, message) : fit(vips, message);
  } catch (error) {
    answer = { type: "failed", kind: "internal", reason: firstLine(error && error.message ? error.message : error) };
  }
  const transfer = [];
  if (answer.view) transfer.push(answer.view.rgba.buffer);
  if (answer.rgb) transfer.push(answer.rgb.buffer);
  postMessage({ ...answer, id: message.id }, transfer);
};
