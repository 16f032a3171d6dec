// The page: takes a picture, crops and scales it to 168 x 160 as the user
// places it, converts it in a worker and offers the files.
"use strict";

const WIDTH = 168;
const HEIGHT = 160;
const CELL_LINES = 80;
const PREVIEW_WIDTH = 200;
// Larger pictures are refused before they are decoded: the browser would
// need gigabytes for them, and a tab can run out of memory.
const MAX_PIXELS = 100e6;
const MAX_SIDE = 16384;
const MAX_FILE_BYTES = 256 * 1024 * 1024;
const MAX_ZOOM = 8;

const $ = (id) => document.getElementById(id);
const ui = {
  file: $("file"), zoom: $("zoom"), zoomValue: $("zoom-value"), convert: $("convert"),
  cancel: $("cancel"), progress: $("progress"), progressLabel: $("progress-label"),
  status: $("status"), error: $("error"), picture: $("picture"), preview: $("preview"),
  cropHint: $("crop-hint"), downloadsEmpty: $("downloads-empty"), groups: $("download-groups"),
  screenFiles: $("screen-files"), pictureFiles: $("picture-files"),
  programFiles: $("program-files"), programNote: $("program-note"), allFiles: $("all-files"),
  pngScale: $("png-scale"), pictureNote: $("picture-note"), previewNote: $("preview-note"),
  paletteFile: $("palette-file"), paletteChoice: $("palette-choice"), paletteName: $("palette-name"),
};

// The picture and where the 168 x 160 window sits on it: the window's centre
// in the picture's pixels, and the zoom over the scale that just fills it.
const state = {
  image: null, name: "picture", width: 0, height: 0,
  centreX: 0, centreY: 0, zoom: 1,
  worker: null, job: 0, running: false, files: null, expansionKb: 0, urls: [],
};

// The palette chosen: "A" or "B" (the editions), another bundled palette's
// name, or "file" for the palette file read last (state.paletteFile).
function edition() {
  return document.querySelector('input[name="edition"]:checked').value;
}

function paletteWords() {
  const chosen = edition();
  if (chosen === "A" || chosen === "B") return `edition ${chosen}`;
  return `palette ${chosen === "file" ? state.paletteFile.name : chosen}`;
}

function showError(message) {
  ui.error.textContent = message;
  ui.error.hidden = !message;
}

function setStatus(message) {
  ui.status.textContent = message;
}

function setProgress(lines, label) {
  ui.progress.value = lines;
  ui.progressLabel.textContent = label;
}

// ---- The picture and its crop ----

function scale() {
  return Math.max(WIDTH / state.width, HEIGHT / state.height) * state.zoom;
}

function clampCrop() {
  const halfWidth = WIDTH / scale() / 2;
  const halfHeight = HEIGHT / scale() / 2;
  state.centreX = Math.min(Math.max(state.centreX, halfWidth), state.width - halfWidth);
  state.centreY = Math.min(Math.max(state.centreY, halfHeight), state.height - halfHeight);
}

// Draws the window of the picture at 168 x 160: this canvas's pixels are what
// gets converted.  A picture of exactly that size is copied pixel for pixel.
function drawPicture() {
  const context = ui.picture.getContext("2d");
  context.fillStyle = "#000";  // transparent parts are shown on black
  context.fillRect(0, 0, WIDTH, HEIGHT);
  if (!state.image) return;
  clampCrop();
  const s = scale();
  const sourceWidth = WIDTH / s;
  const sourceHeight = HEIGHT / s;
  // At one pixel for one, the window starts on whole pixels, which are copied.
  const exact = s === 1;
  const left = exact ? Math.round(state.centreX - WIDTH / 2) : state.centreX - sourceWidth / 2;
  const top = exact ? Math.round(state.centreY - HEIGHT / 2) : state.centreY - sourceHeight / 2;
  context.imageSmoothingEnabled = !exact;
  context.imageSmoothingQuality = "high";
  context.drawImage(state.image, left, top, sourceWidth, sourceHeight, 0, 0, WIDTH, HEIGHT);
  const movable = state.width * s > WIDTH + 0.5 || state.height * s > HEIGHT + 0.5;
  ui.cropHint.textContent = movable ? "— drag to move the crop" : "";
}

let drawPending = false;
function redraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawPicture();
  });
}

function pictureRgb() {
  drawPicture();
  const rgba = ui.picture.getContext("2d").getImageData(0, 0, WIDTH, HEIGHT).data;
  const rgb = new Uint8Array(WIDTH * HEIGHT * 3);
  for (let source = 0, target = 0; source < rgba.length; source += 4, target += 3) {
    rgb[target] = rgba[source];
    rgb[target + 1] = rgba[source + 1];
    rgb[target + 2] = rgba[source + 2];
  }
  return rgb;
}

function baseName(fileName) {
  const base = fileName.replace(/\.[^.]*$/, "").replace(/[^\w.-]+/g, "_");
  return base || "picture";
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("undecodable"));
    image.src = url;
  });
}

async function takeFile(file) {
  if (!file) return;
  showError("");
  const shown = `“${file.name}”`;
  if (file.size > MAX_FILE_BYTES) {
    showError(`${shown} is too large: ${(file.size / 1048576).toFixed(0)} MB. ` +
      `The page takes files up to ${MAX_FILE_BYTES / 1048576} MB.`);
    return;
  }
  const url = URL.createObjectURL(file);
  let image;
  try {
    image = await loadImage(url);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    if (width * height > MAX_PIXELS || width > MAX_SIDE || height > MAX_SIDE) {
      showError(`${shown} is too large: ${width} × ${height} pixels. The page takes pictures ` +
        `up to ${MAX_PIXELS / 1e6} megapixels and ${MAX_SIDE} pixels a side.`);
      return;
    }
    await image.decode();
    if (!width || !height) throw new Error("empty");
  } catch {
    showError(`${shown} is not a picture this browser can read. ` +
      "Try a PNG, JPEG, GIF or WebP file.");
    return;
  } finally {
    URL.revokeObjectURL(url);
  }
  cancel(false);
  ui.preview.getContext("2d").clearRect(0, 0, PREVIEW_WIDTH, HEIGHT);
  ui.previewNote.hidden = false;
  ui.groups.hidden = true;
  ui.downloadsEmpty.hidden = false;
  state.files = null;
  Object.assign(state, {
    image, name: baseName(file.name), width: image.naturalWidth, height: image.naturalHeight,
    centreX: image.naturalWidth / 2, centreY: image.naturalHeight / 2, zoom: 1,
  });
  ui.zoom.value = "1";
  ui.zoom.disabled = false;
  ui.pictureNote.hidden = true;
  ui.convert.disabled = false;
  updateZoomText();
  setStatus(`${file.name}: ${state.width} × ${state.height} pixels`);
  drawPicture();
  convert();
}

// Moves the window by (dx, dy) pixels of the 168 x 160 picture.
function moveCrop(dx, dy) {
  const s = scale();
  state.centreX -= dx / s;
  state.centreY -= dy / s;
  clampCrop();
  redraw();
}

function setZoom(zoom) {
  state.zoom = Math.min(Math.max(zoom, 1), MAX_ZOOM);
  ui.zoom.value = String(state.zoom);
  updateZoomText();
  redraw();
}

function updateZoomText() {
  ui.zoomValue.textContent = `${Number(state.zoom).toFixed(2)}×`;
}

// A change of crop or zoom converts again once the user pauses.
let settleTimer = 0;
function convertSoon() {
  clearTimeout(settleTimer);
  settleTimer = setTimeout(convert, 350);
}

// ---- Converting ----

function cannotStart() {
  finish();
  setProgress(0, "Not converted");
  setStatus("");
  showError("The converter could not be started" + (location.protocol === "file:"
    ? ": browsers do not run it in a page opened as a file. Open the page from a web server."
    : "."));
  state.worker = null;
}

function startWorker() {
  const worker = new Worker("worker.js");
  worker.onmessage = (event) => onWorkerMessage(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    cannotStart();
  };
  return worker;
}

function convert() {
  clearTimeout(settleTimer);
  if (!state.image) return;
  if (state.running) cancel(false);
  try {
    state.worker = state.worker || startWorker();
  } catch {
    cannotStart();  // a page opened as a file may not start workers at all
    return;
  }
  state.job += 1;
  state.running = true;
  state.startedAt = performance.now();
  const rgb = pictureRgb();
  showError("");
  setStatus(`Converting with ${paletteWords()}…`);
  for (const shown of [ui.preview, ui.groups]) shown.classList.add("stale");
  setProgress(0, `Cell line 0 of ${CELL_LINES}`);
  ui.cancel.disabled = false;
  const file = edition() === "file" ? state.paletteFile : null;
  state.worker.postMessage({ id: state.job, rgb: rgb.buffer, palette: file ? file.name : edition(),
    paletteText: file ? file.text : undefined }, [rgb.buffer]);
}

function finish() {
  state.running = false;
  ui.cancel.disabled = true;
}

// Stops the conversion in progress: the worker is ended (it cannot be
// interrupted inside the module) and a fresh one starts with the next.
function cancel(say = true) {
  clearTimeout(settleTimer);
  if (!state.running) return;
  state.worker.terminate();
  state.worker = null;
  state.job += 1;
  finish();
  if (say) {
    setStatus("Conversion cancelled.");
    setProgress(0, "Cancelled");
  }
}

function onWorkerMessage(message) {
  if (message.id !== state.job) return;  // from a conversion since replaced
  if (message.type === "line") {
    setProgress(message.line, `Cell line ${message.line + 1} of ${CELL_LINES}`);
  } else if (message.type === "done") {
    finish();
    const seconds = (performance.now() - state.startedAt) / 1000;
    setProgress(CELL_LINES, `All ${CELL_LINES} cell lines done`);
    setStatus(`Converted with ${paletteWords()} in ${seconds.toFixed(2)} s.`);
    ui.status.dataset.convertMs = message.milliseconds.toFixed(1);
    showResult(message.files, message.expansionKb);
  } else if (message.type === "failed") {
    finish();
    setProgress(0, "Failed");
    showError(`The conversion failed: ${message.reason}.`);
  }
}

// ---- The result ----

function showResult(files, expansionKb) {
  state.files = Object.fromEntries(files.map((file) => [file.name, file.bytes]));
  const preview = state.files["preview.ppm"];
  const header = `P6\n${PREVIEW_WIDTH} ${HEIGHT}\n255\n`.length;
  const pixels = new ImageData(PREVIEW_WIDTH, HEIGHT);
  for (let source = header, target = 0; target < pixels.data.length; source += 3, target += 4) {
    pixels.data[target] = preview[source];
    pixels.data[target + 1] = preview[source + 1];
    pixels.data[target + 2] = preview[source + 2];
    pixels.data[target + 3] = 255;
  }
  ui.preview.getContext("2d").putImageData(pixels, 0, 0);
  ui.previewNote.hidden = true;
  for (const shown of [ui.preview, ui.groups]) shown.classList.remove("stale");
  state.expansionKb = expansionKb;
  offerDownloads();
}

function fileLink(list, name, bytes, note) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  state.urls.push(url);
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.textContent = name;
  item.append(link, ` ${note}`);
  list.append(item);
}

function previewPng(times) {
  const canvas = document.createElement("canvas");
  canvas.width = PREVIEW_WIDTH * times;
  canvas.height = HEIGHT * times;
  const context = canvas.getContext("2d");
  context.imageSmoothingEnabled = false;
  context.drawImage(ui.preview, 0, 0, canvas.width, canvas.height);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), "image/png"));
}

async function offerDownloads() {
  const job = state.job;
  const png = new Uint8Array(await (await previewPng(Number(ui.pngScale.value))).arrayBuffer());
  if (job !== state.job) return;
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
  for (const list of [ui.screenFiles, ui.pictureFiles, ui.programFiles, ui.allFiles])
    list.replaceChildren();
  const f = state.files;
  const size = (bytes) => `(${bytes.length} bytes)`;
  for (const name of ["bitmap.bin", "colour.bin", "900e.bin", "900f.bin"])
    fileLink(ui.screenFiles, name, f[name], size(f[name]));
  fileLink(ui.pictureFiles, "preview.png", png, "the VIC-20 preview");
  fileLink(ui.pictureFiles, "picture.ppm", f["picture.ppm"], "the 168 × 160 picture converted");
  const programs = {};
  if (f["pal.prg"]) {
    programs[`${state.name}.prg`] = f["pal.prg"];
    programs[`${state.name}-ntsc.prg`] = f["ntsc.prg"];
    fileLink(ui.programFiles, `${state.name}.prg`, f["pal.prg"], "for a PAL VIC-20");
    fileLink(ui.programFiles, `${state.name}-ntsc.prg`, f["ntsc.prg"], "for an NTSC VIC-20");
    ui.programNote.textContent = `Needs a +${state.expansionKb}K RAM expansion: LOAD, then RUN; ` +
      "any key resets.";
  }
  const everything = {
    "bitmap.bin": f["bitmap.bin"], "colour.bin": f["colour.bin"], "900e.bin": f["900e.bin"],
    "900f.bin": f["900f.bin"], "preview.png": png, "picture.ppm": f["picture.ppm"], ...programs,
  };
  const zip = zipFiles(state.name, everything);
  fileLink(ui.allFiles, `${state.name}.zip`, zip, `every file, in a folder ${state.name}/`);
  ui.downloadsEmpty.hidden = true;
  ui.groups.hidden = false;
}

// ---- A zip of stored (uncompressed) files ----

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function zipFiles(folder, files) {
  const encoder = new TextEncoder();
  const now = new Date();
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, bytes] of Object.entries(files)) {
    const path = encoder.encode(`${folder}/${name}`);
    const crc = crc32(bytes);
    const local = new DataView(new ArrayBuffer(30));
    const entry = new DataView(new ArrayBuffer(46));
    local.setUint32(0, 0x04034b50, true);
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    // The fields local and central headers share: version 2.0, no flags,
    // stored, time, date, CRC, both sizes, name length.
    const shared = [[20, 2], [0, 2], [0, 2], [time, 2], [date, 2], [crc, 4],
      [bytes.length, 4], [bytes.length, 4], [path.length, 2]];
    let at = 4;
    for (const [value, width] of shared) {
      for (const [view, base] of [[local, at], [entry, at + 2]]) {
        if (width === 2) view.setUint16(base, value, true);
        else view.setUint32(base, value, true);
      }
      at += width;
    }
    entry.setUint32(42, offset, true);
    parts.push(new Uint8Array(local.buffer), path, bytes);
    central.push(new Uint8Array(entry.buffer), path);
    offset += 30 + path.length + bytes.length;
  }
  const centralSize = central.reduce((sum, part) => sum + part.length, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, Object.keys(files).length, true);
  end.setUint16(10, Object.keys(files).length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, new Uint8Array(end.buffer)]);
}

// ---- Wiring ----

ui.file.addEventListener("change", () => {
  takeFile(ui.file.files[0]);
  ui.file.value = "";  // choosing the same file again reloads it
});

document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (!event.relatedTarget) document.body.classList.remove("dragging");
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  const file = event.dataTransfer && event.dataTransfer.files[0];
  if (file) takeFile(file);
  else showError("Nothing to read there: drop a picture file.");
});

for (const radio of document.querySelectorAll('input[name="edition"]'))
  radio.addEventListener("change", convert);
// A palette file is read here and parsed by the converter, which names the
// line of any fault.
ui.paletteFile.addEventListener("change", async () => {
  const file = ui.paletteFile.files[0];
  if (!file) return;
  state.paletteFile = { name: file.name, text: await file.text() };
  ui.paletteName.textContent = file.name;
  ui.paletteChoice.disabled = false;
  ui.paletteChoice.checked = true;
  convert();
});
ui.convert.addEventListener("click", convert);
ui.cancel.addEventListener("click", () => cancel());
ui.pngScale.addEventListener("change", () => state.files && offerDownloads());
ui.zoom.addEventListener("input", () => {
  setZoom(Number(ui.zoom.value));
  convertSoon();
});

// Dragging the picture moves the crop, in steps of the 168 x 160 picture's
// pixels as the canvas shows them.
let drag = null;
ui.picture.addEventListener("pointerdown", (event) => {
  if (!state.image) return;
  drag = { x: event.clientX, y: event.clientY };
  ui.picture.setPointerCapture(event.pointerId);
  ui.picture.focus();
});
ui.picture.addEventListener("pointermove", (event) => {
  if (!drag) return;
  const shown = ui.picture.clientWidth / WIDTH;
  moveCrop((event.clientX - drag.x) / shown, (event.clientY - drag.y) / shown);
  drag = { x: event.clientX, y: event.clientY };
});
for (const type of ["pointerup", "pointercancel"]) {
  ui.picture.addEventListener(type, () => {
    if (!drag) return;
    drag = null;
    convertSoon();
  });
}
ui.picture.addEventListener("keydown", (event) => {
  if (!state.image) return;
  const step = event.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step],
    ArrowDown: [0, -step] };
  if (moves[event.key]) {
    moveCrop(...moves[event.key]);
  } else if (event.key === "+" || event.key === "=") {
    setZoom(state.zoom * 1.1);
  } else if (event.key === "-") {
    setZoom(state.zoom / 1.1);
  } else {
    return;
  }
  event.preventDefault();
  convertSoon();
});

drawPicture();
