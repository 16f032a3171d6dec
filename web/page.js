// The page: reads a picture with libvips in one worker (as tessaline-convert
// does), converts it in another as the settings change, shows the result as
// an artist needs to see it and offers the files, named for their palette.
"use strict";

const WIDTH = 168;
const HEIGHT = 160;
const CELL_LINES = 80;
const CELLS = 21;
const PREVIEW_WIDTH = 200;
// Larger pictures are refused before they are decoded: the browser would
// need gigabytes for them, and a tab can run out of memory.
const LIMITS = { pixels: 100e6, side: 16384 };
const MAX_FILE_BYTES = 256 * 1024 * 1024;
const MAX_ZOOM = 8;
// How long a setting must rest before the picture is converted again.
const SETTLE_MS = 120;
const COLOUR_NAMES = ["black", "white", "red", "cyan", "purple", "green", "blue", "yellow",
  "orange", "light orange", "pink", "light cyan", "light purple", "light green", "light blue",
  "light yellow"];
const ADJUSTMENTS = ["brightness", "contrast", "saturation", "gamma"];
// The bundled palettes by the value of their choice: the converter's name for
// each, the words the page uses, the tessaline-convert option that picks it
// and the tag download names carry.
const BUNDLED = {
  A: { name: "a", words: "edition A", option: ["-e", "A"], tag: "A" },
  B: { name: "b", words: "edition B", option: ["-e", "B"], tag: "B" },
  "vice-pal": { name: "vice-pal", words: "palette vice-pal", option: ["--palette", "vice-pal"], tag: "vice-pal" },
  "vice-ntsc": { name: "vice-ntsc", words: "palette vice-ntsc", option: ["--palette", "vice-ntsc"], tag: "vice-ntsc" },
};
// The converter refuses longer palette files; the page says so before reading one.
const MAX_PALETTE_BYTES = 1024 * 1024;

const $ = (id) => document.getElementById(id);
const ui = {
  file: $("file"), notice: $("notice"), zoom: $("zoom"), zoomValue: $("zoom-value"),
  fit: $("fit"), convert: $("convert"), cancel: $("cancel"), progress: $("progress"),
  progressLabel: $("progress-label"), status: $("status"), error: $("error"),
  picture: $("picture"), pictureNote: $("picture-note"), cropHint: $("crop-hint"),
  source: $("source"), sourceCaption: $("source-caption"), preview: $("preview"),
  previewNote: $("preview-note"), previewCaption: $("preview-caption"),
  other: $("preview-other"), otherFigure: $("result-other"), otherCaption: $("other-caption"),
  overlay: $("overlay"), overlayLayer: $("overlay-layer"), overlayLegend: $("overlay-legend"),
  compare: $("compare"), viewSize: $("view-size"), viewport: $("viewport"), results: $("results"),
  cellInfo: $("cell-info"), reset: $("reset"), command: $("command"), commandBox: $("command-box"),
  downloadsEmpty: $("downloads-empty"), downloadsStale: $("downloads-stale"),
  groups: $("download-groups"), screenFiles: $("screen-files"), pictureFiles: $("picture-files"),
  programFiles: $("program-files"), programNote: $("program-note"), allFiles: $("all-files"),
  pngScale: $("png-scale"), machineExpansion: $("machine-expansion"),
  paletteFile: $("palette-file"), paletteChoice: $("palette-choice"), paletteName: $("palette-name"),
  compareName: $("compare-name"),
};
for (const name of ADJUSTMENTS) {
  ui[name] = $(name);
  ui[`${name}Value`] = $(`${name}-value`);
}

const state = {
  source: null,  // {fileName, name, width, height, view: canvas of the whole picture}
  centreX: 0, centreY: 0, zoom: 1, moved: false,
  job: 0,          // the settings' generation: answers for an older one are dropped
  running: false,  // a conversion of the current job is under way
  fitted: null,    // the current job's 168 x 160 RGB, once the reader gave it
  shown: null,     // the result shown: {settings, files, expansionKb, name, colours}
  paletteFile: null,  // the palette file read last: {name, text}
  urls: [],
};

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

// The palette chosen: a bundled one, or "file" for the palette file read last.
function paletteOf(choice) {
  if (choice !== "file") return { choice, ...BUNDLED[choice] };
  const { name, text } = state.paletteFile;
  // A bundled palette's name wins over a file of that name on the command
  // line, and a name starting "-" would be an option: both take "./".
  const argument = /^(a|b|vice-pal|vice-ntsc)$/i.test(name) || name.startsWith("-") ? `./${name}` : name;
  return { choice, name, text, words: `palette ${name}`, option: ["--palette", argument], tag: baseName(name) };
}

function chosenPalette() {
  return paletteOf(document.querySelector('input[name="edition"]:checked').value);
}

// What the result is compared with side by side: edition A, the default, or
// edition B when A is the palette chosen.
function comparedWith(palette) {
  return paletteOf(palette.choice === "A" ? "B" : "A");
}

function capitalised(words) {
  return words[0].toUpperCase() + words.slice(1);
}

function adjustments() {
  return {
    brightness: Number(ui.brightness.value), contrast: Number(ui.contrast.value),
    saturation: Number(ui.saturation.value), gamma: Math.round(Number(ui.gamma.value) * 100),
  };
}

// ---- Starting: the service worker, cross-origin isolation, the workers ----

// wasm-vips runs threads, which need SharedArrayBuffer, which needs the page
// to be cross-origin isolated.  The service worker adds the headers for that
// on any static host; the first visit reloads once to come under it.
async function startUp() {
  if (location.protocol === "file:") {
    ui.notice.innerHTML = "This page was opened as a file, and browsers run its converter only " +
      "from a web server. Serve its folder, for instance with " +
      "<code>python3 -m http.server --bind 127.0.0.1 -d build-web/web 8000</code>, and open " +
      "<code>http://localhost:8000/</code>.";
    ui.notice.hidden = false;
    ui.file.disabled = true;
    return false;
  }
  // The manifest is linked here: a page opened as a file may not fetch it.
  const manifest = document.createElement("link");
  manifest.rel = "manifest";
  manifest.href = "manifest.webmanifest";
  document.head.append(manifest);
  if ("serviceWorker" in navigator) {
    try {
      await navigator.serviceWorker.register("service-worker.js");
      if (!navigator.serviceWorker.controller) {
        await Promise.race([
          new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true })),
          new Promise((resolve) => setTimeout(resolve, 15000)),
        ]);
      }
    } catch {
      // No service worker (a private window may refuse it): the page still
      // works where the host sends the isolation headers itself.
    }
  }
  if (!self.crossOriginIsolated) {
    if (navigator.serviceWorker && navigator.serviceWorker.controller &&
        !sessionStorage.getItem("tessaline-reloaded")) {
      sessionStorage.setItem("tessaline-reloaded", "1");
      location.reload();
      return false;
    }
    ui.notice.textContent = "This browser does not let the page run its picture reader here: it " +
      "needs cross-origin isolation, which the page's service worker gives where the browser " +
      "allows service workers. Open it over https:// or http://localhost, not in a private window.";
    ui.notice.hidden = false;
    ui.file.disabled = true;
    return false;
  }
  sessionStorage.removeItem("tessaline-reloaded");
  return true;
}

// The reader keeps the decoded picture; it is started once.
let reader = null;
const readerWaits = new Map();  // id -> resolve
let readerId = 0;
function readerAsk(message, transfer = []) {
  const id = ++readerId;
  return new Promise((resolve) => {
    readerWaits.set(id, resolve);
    reader.postMessage({ ...message, id }, transfer);
  });
}
function startReader() {
  reader = new Worker("picture-worker.js");
  reader.onmessage = (event) => {
    const resolve = readerWaits.get(event.data.id);
    readerWaits.delete(event.data.id);
    if (resolve) resolve(event.data);
  };
  reader.onerror = (event) => {
    event.preventDefault();
    for (const resolve of readerWaits.values()) resolve({ type: "failed", kind: "internal", reason: "the picture reader stopped" });
    readerWaits.clear();
  };
}

// Conversions: one worker per result shown ("main", and "other" for the
// comparison), kept for the page's life.  The page stops a conversion in
// place: each worker has a word of shared memory holding the id of the job
// the page wants from it, and a worker whose job is no longer wanted stops
// it before its next cell line and takes the next message.  A converting
// worker is never ended: ending one that runs threads, again and again as a
// dragged crop does, can leave the browser stuck.
const converters = new Map();  // "main" or "other" -> {worker, control}
const running = new Set();  // the roles converting the current job
// Threads for each conversion: one per processor up to MAX_THREADS where the
// page is cross-origin isolated (it always is once it runs: its picture
// reader needs that too), else one; index.html?threads=N asks for N (1 to
// the search's sixteen).  The bytes are the same for every count.
const MAX_THREADS = 8;
const THREADS = Math.max(1, Math.min(16, Number(new URLSearchParams(location.search).get("threads")) ||
  (self.crossOriginIsolated ? Math.min(navigator.hardwareConcurrency || 1, MAX_THREADS) : 1)));
const converterScript = `worker.js?threads=${THREADS}`;
function converter(role) {
  if (!converters.has(role)) {
    converters.set(role, { worker: new Worker(converterScript),
      control: new Int32Array(new SharedArrayBuffer(4)) });
  }
  return converters.get(role);
}
function threadsText(threads) {
  if (threads > 1) return `${threads} threads`;
  return THREADS > 1 ? "1 thread (the page is not cross-origin isolated)" : "1 thread";
}
function stopConversions() {
  for (const role of running) {
    const stopped = converters.get(role);
    if (stopped) Atomics.store(stopped.control, 0, 0);
  }
  running.clear();
  state.running = false;
  ui.cancel.disabled = true;
}

// ---- The picture and its crop ----

function scale() {
  return Math.max(WIDTH / state.source.width, HEIGHT / state.source.height) * state.zoom;
}

function clampCrop() {
  const halfWidth = WIDTH / scale() / 2;
  const halfHeight = HEIGHT / scale() / 2;
  const { width, height } = state.source;
  state.centreX = Math.min(Math.max(state.centreX, halfWidth), width - halfWidth);
  state.centreY = Math.min(Math.max(state.centreY, halfHeight), height - halfHeight);
}

// The crop in whole pixels of the picture, as tessaline-convert's --crop
// takes it, or null for the whole picture (the crop was never moved or zoomed).
function cropArea() {
  if (!state.source || (!state.moved && state.zoom === 1)) return null;
  if (ui.fit.value !== "crop") return null;
  clampCrop();
  const { width, height } = state.source;
  const s = scale();
  const w = Math.min(width, Math.max(1, Math.round(WIDTH / s)));
  const h = Math.min(height, Math.max(1, Math.round(HEIGHT / s)));
  const left = Math.min(Math.max(Math.round(state.centreX - w / 2), 0), width - w);
  const top = Math.min(Math.max(Math.round(state.centreY - h / 2), 0), height - h);
  if (w === width && h === height) return null;
  return { left, top, width: w, height: h };
}

function settings() {
  return { palette: chosenPalette(), fit: ui.fit.value, crop: cropArea(), adjustments: adjustments() };
}

// The part of the picture the crop takes, in its pixels, for the views.
function shownArea() {
  const crop = cropArea();
  if (crop) return crop;
  const { width, height } = state.source;
  if (ui.fit.value !== "crop") return { left: 0, top: 0, width, height };
  const s = Math.max(WIDTH / width, HEIGHT / height);
  const w = WIDTH / s;
  const h = HEIGHT / s;
  return { left: (width - w) / 2, top: (height - h) / 2, width: w, height: h };
}

// While the crop moves, the picture is drawn from the view at once; the
// reader's exact pixels replace it when they come.
function drawPictureSketch() {
  const context = ui.picture.getContext("2d");
  context.fillStyle = "#000";
  context.fillRect(0, 0, WIDTH, HEIGHT);
  if (!state.source) return;
  const view = state.source.view;
  const k = view.width / state.source.width;
  const area = shownArea();
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  if (ui.fit.value === "pad") {
    const s = Math.min(WIDTH / state.source.width, HEIGHT / state.source.height);
    const w = state.source.width * s;
    const h = state.source.height * s;
    context.drawImage(view, (WIDTH - w) / 2, (HEIGHT - h) / 2, w, h);
  } else {
    context.drawImage(view, area.left * k, area.top * k, area.width * k, area.height * k, 0, 0, WIDTH, HEIGHT);
  }
}

function drawRgb(canvas, rgb, width, height) {
  const pixels = new ImageData(width, height);
  for (let source = 0, target = 0; target < pixels.data.length; source += 3, target += 4) {
    pixels.data[target] = rgb[source];
    pixels.data[target + 1] = rgb[source + 1];
    pixels.data[target + 2] = rgb[source + 2];
    pixels.data[target + 3] = 255;
  }
  canvas.getContext("2d").putImageData(pixels, 0, 0);
}

// The whole picture, the part converted framed and the rest dimmed.
function drawSource() {
  const canvas = ui.source;
  const context = canvas.getContext("2d");
  if (!state.source) return;
  const view = state.source.view;
  canvas.width = view.width;
  canvas.height = view.height;
  context.drawImage(view, 0, 0);
  const k = view.width / state.source.width;
  const area = shownArea();
  const [x, y, w, h] = [area.left * k, area.top * k, area.width * k, area.height * k];
  context.fillStyle = "rgba(0, 0, 0, 0.55)";
  context.fillRect(0, 0, canvas.width, y);
  context.fillRect(0, y + h, canvas.width, canvas.height - y - h);
  context.fillRect(0, y, x, h);
  context.fillRect(x + w, y, canvas.width - x - w, h);
  context.strokeStyle = "#f0b43c";
  context.lineWidth = Math.max(2, canvas.width / 300);
  context.strokeRect(x, y, w, h);
}

let drawPending = false;
function redraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawPictureSketch();
    drawSource();
    showCommand();
  });
}

function baseName(fileName) {
  const base = fileName.replace(/\.[^.]*$/, "").replace(/[^\w.-]+/g, "_");
  return base || "picture";
}

// The view of the whole picture the reader made, as a canvas.
function viewCanvas(view) {
  const canvas = document.createElement("canvas");
  canvas.width = view.width;
  canvas.height = view.height;
  canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(view.rgba), view.width, view.height), 0, 0);
  return canvas;
}

async function takeFile(file) {
  if (!file || !reader) return;
  showError("");
  const shown = `“${file.name}”`;
  if (file.size > MAX_FILE_BYTES) {
    showError(`${shown} is too large: ${(file.size / 1048576).toFixed(0)} MB. ` +
      `The page takes files up to ${MAX_FILE_BYTES / 1048576} MB.`);
    return;
  }
  setStatus(`Reading ${file.name}…`);
  const bytes = await file.arrayBuffer();
  const answer = await readerAsk({ type: "open", bytes, limits: LIMITS }, [bytes]);
  if (answer.type === "failed") {
    setStatus("");
    if (answer.kind === "too-large") {
      showError(`${shown} is too large: ${answer.width} × ${answer.height} pixels. The page takes ` +
        `pictures up to ${LIMITS.pixels / 1e6} megapixels and ${LIMITS.side} pixels a side.`);
    } else {
      showError(`${shown} is not a picture that can be read: ${answer.reason}. ` +
        "Try a PNG, JPEG, GIF, WebP, TIFF or PPM file.");
    }
    // The picture that was there before is kept, and so is its result.
    return;
  }
  stopConversions();
  state.job += 1;
  state.shown = null;
  clearResult();
  Object.assign(state, {
    source: { fileName: file.name, name: baseName(file.name), width: answer.width, height: answer.height,
      view: viewCanvas(answer.view) },
    centreX: answer.width / 2, centreY: answer.height / 2, zoom: 1, moved: false,
  });
  ui.zoom.value = "1";
  ui.zoom.disabled = ui.fit.value !== "crop";
  ui.pictureNote.hidden = true;
  ui.convert.disabled = false;
  updateZoomText();
  ui.sourceCaption.textContent = `${file.name}, ${answer.width} × ${answer.height} pixels`;
  setStatus(`${file.name}: ${answer.width} × ${answer.height} pixels`);
  redraw();
  convert();
}

// Moves the window by (dx, dy) pixels of the 168 x 160 picture.
function moveCrop(dx, dy) {
  const s = scale();
  state.centreX -= dx / s;
  state.centreY -= dy / s;
  state.moved = true;
  clampCrop();
  showCommand();
  redraw();
}

function setZoom(zoom) {
  state.zoom = Math.min(Math.max(zoom, 1), MAX_ZOOM);
  ui.zoom.value = String(state.zoom);
  updateZoomText();
  if (state.source) clampCrop();
  showCommand();
  redraw();
}

function updateZoomText() {
  ui.zoomValue.textContent = `${Number(state.zoom).toFixed(2)}×`;
}

// ---- The command line that repeats the result ----

function shellWord(word) {
  return /^[\w./:=,+-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;
}

function commandLine(s) {
  const words = ["tessaline-convert", ...s.palette.option];
  if (s.fit !== "crop") words.push(`--fit=${s.fit}`);
  if (s.crop) words.push(`--crop=${s.crop.left},${s.crop.top},${s.crop.width},${s.crop.height}`);
  const a = s.adjustments;
  for (const name of ["brightness", "contrast", "saturation"])
    if (a[name] !== 0) words.push(`--${name}=${a[name]}`);
  if (a.gamma !== 100) words.push(`--gamma=${(a.gamma / 100).toFixed(2)}`);
  words.push("-o", `${state.source.name}-${s.palette.tag}`, state.source.fileName);
  return words.map(shellWord).join(" ");
}

function showCommand() {
  if (!state.source) return;
  ui.commandBox.hidden = false;
  ui.command.textContent = commandLine(settings());
}

// ---- Converting ----

// A change of a setting converts again once it rests.
let settleTimer = 0;
function convertSoon() {
  clearTimeout(settleTimer);
  if (!state.source) return;
  markStale();
  ui.cancel.disabled = false;
  settleTimer = setTimeout(convert, SETTLE_MS);
}

function markStale() {
  for (const shown of [ui.preview, ui.other, ui.overlayLayer]) shown.classList.add("stale");
  ui.groups.classList.add("disabled");
  for (const link of ui.groups.querySelectorAll("a")) link.removeAttribute("href");
  if (state.shown) ui.downloadsStale.hidden = false;
}

async function convert() {
  clearTimeout(settleTimer);
  settleTimer = 0;
  if (!state.source) return;
  stopConversions();
  const job = ++state.job;
  const wanted = settings();
  state.running = true;
  state.startedAt = performance.now();
  showError("");
  markStale();
  showCommand();
  setStatus(`Converting with ${wanted.palette.words}…`);
  setProgress(0, `Cell line 0 of ${CELL_LINES}`);
  ui.cancel.disabled = false;
  const answer = await readerAsk({ type: "fit", crop: wanted.crop, fit: wanted.fit });
  if (job !== state.job) return;
  if (answer.type === "failed") {
    finish();
    setProgress(0, "Failed");
    showError(`The picture could not be fitted: ${answer.reason}.`);
    return;
  }
  drawRgb(ui.picture, answer.rgb, WIDTH, HEIGHT);
  // The result's conversion, and the comparison's beside it.
  const palettes = new Map([["main", wanted.palette]]);
  if (ui.compare.checked) palettes.set("other", comparedWith(wanted.palette));
  const results = new Map();
  for (const [role, palette] of palettes) {
    const { worker, control } = converter(role);
    running.add(role);
    Atomics.store(control, 0, job);
    const rgb = answer.rgb.slice();
    // A stopped job's last messages may still come: only this job's count.
    worker.onmessage = (event) => {
      if (event.data.id !== job || job !== state.job) return;
      onConverterMessage(job, role, palette, wanted, event.data, results, palettes.size);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      converters.delete(role);  // the next conversion starts a new one
      running.delete(role);
      if (job !== state.job) return;
      finish();
      setProgress(0, "Not converted");
      showError("The converter could not be started.");
    };
    worker.postMessage({ id: job, rgb: rgb.buffer, palette: palette.name, paletteText: palette.text,
      adjustments: wanted.adjustments, control: control.buffer }, [rgb.buffer]);
  }
}

function finish() {
  state.running = false;
  ui.cancel.disabled = true;
}

// Stops the conversion in progress; the result shown stays, marked out of
// date, and its downloads stay off.
function cancel() {
  const waiting = settleTimer !== 0;
  clearTimeout(settleTimer);
  settleTimer = 0;
  if (!state.running && !waiting) return;
  stopConversions();
  state.job += 1;
  finish();
  setStatus("Conversion cancelled.");
  setProgress(0, "Cancelled");
  if (state.shown) ui.downloadsStale.textContent = "These settings were not converted: Convert makes their files.";
}

function onConverterMessage(job, role, palette, wanted, message, results, count) {
  const main = role === "main";
  if (message.type === "line") {
    if (main) setProgress(message.line, `Cell line ${message.line + 1} of ${CELL_LINES}`);
  } else if (message.type === "done") {
    results.set(role, message);
    running.delete(role);
    if (!main) showOther(palette, message.files);
    if (results.size < count && main) setProgress(CELL_LINES - 1, "Cell line 80 of 80");
    if (results.size < count) return;
    finish();
    const seconds = (performance.now() - state.startedAt) / 1000;
    const mine = results.get("main");
    setProgress(CELL_LINES, `All ${CELL_LINES} cell lines done`);
    setStatus(`Converted with ${wanted.palette.words} in ${seconds.toFixed(2)} s, on ${threadsText(mine.threads)}.`);
    ui.status.dataset.convertMs = mine.milliseconds.toFixed(1);
    ui.status.dataset.threads = String(mine.threads);
    showResult(job, wanted, mine.files, mine.expansionKb, mine.colours);
  } else if (message.type === "failed") {
    stopConversions();
    finish();
    setProgress(0, "Failed");
    if (message.palette) {
      showError(`The palette file cannot be used: ${message.reason}.${paletteLine(palette, message.line)}`);
    } else {
      showError(`The conversion failed: ${message.reason}.`);
    }
  }
}

// The words of a refused palette file's line, for its message.
function paletteLine(palette, line) {
  if (!palette.text || line < 1) return "";
  const words = (palette.text.split("\n")[line - 1] || "").trim();
  if (!words) return "";
  return ` Line ${line} reads “${words.length > 60 ? `${words.slice(0, 60)}…` : words}”.`;
}

// ---- The result ----

function previewRgb(files) {
  const preview = files["preview.ppm"];
  const header = `P6\n${PREVIEW_WIDTH} ${HEIGHT}\n255\n`.length;
  return preview.subarray(header);
}

function clearResult() {
  for (const canvas of [ui.preview, ui.other]) canvas.getContext("2d").clearRect(0, 0, PREVIEW_WIDTH, HEIGHT);
  ui.overlayLayer.getContext("2d").clearRect(0, 0, ui.overlayLayer.width, ui.overlayLayer.height);
  ui.previewNote.hidden = false;
  ui.groups.hidden = true;
  ui.downloadsEmpty.hidden = false;
  ui.downloadsStale.hidden = true;
  ui.otherFigure.hidden = true;
}

function showOther(palette, files) {
  const byName = Object.fromEntries(files.map((file) => [file.name, file.bytes]));
  drawRgb(ui.other, previewRgb(byName), PREVIEW_WIDTH, HEIGHT);
  ui.other.classList.remove("stale");
  ui.otherCaption.textContent = `${capitalised(palette.words)}, for comparison, the same settings`;
  ui.otherFigure.hidden = false;
}

function showResult(job, wanted, files, expansionKb, colours) {
  const byName = Object.fromEntries(files.map((file) => [file.name, file.bytes]));
  state.shown = { settings: wanted, files: byName, expansionKb, colours,
    name: `${state.source.name}-${wanted.palette.tag}` };
  document.body.dataset.resultCommand = commandLine(wanted);
  drawRgb(ui.preview, previewRgb(byName), PREVIEW_WIDTH, HEIGHT);
  const picture = byName["picture.ppm"];
  drawRgb(ui.picture, picture.subarray(picture.length - WIDTH * HEIGHT * 3), WIDTH, HEIGHT);
  ui.previewNote.hidden = true;
  ui.previewCaption.textContent = `${capitalised(wanted.palette.words)}: VIC-20 preview, with each cell ` +
    "line's background, border and auxiliary colour on the right";
  if (!ui.compare.checked) ui.otherFigure.hidden = true;
  for (const shown of [ui.preview, ui.overlayLayer]) shown.classList.remove("stale");
  drawOverlay();
  offerDownloads(job);
}

// Multicolour cells tinted, hires ones framed, and the cell lines marked,
// at eight times the preview's size.
function drawOverlay() {
  const context = ui.overlayLayer.getContext("2d");
  const k = ui.overlayLayer.width / PREVIEW_WIDTH;
  context.clearRect(0, 0, ui.overlayLayer.width, ui.overlayLayer.height);
  if (!state.shown) return;
  const colour = state.shown.files["colour.bin"];
  for (let line = 0; line < CELL_LINES; line++) {
    for (let cell = 0; cell < CELLS; cell++) {
      const multicolour = (colour[line * CELLS + cell] & 8) !== 0;
      const [x, y, w, h] = [cell * 8 * k, line * 2 * k, 8 * k, 2 * k];
      if (multicolour) {
        context.fillStyle = "rgba(255, 0, 200, 0.35)";
        context.fillRect(x, y, w, h);
      } else {
        context.strokeStyle = "rgba(0, 255, 160, 0.55)";
        context.lineWidth = 1;
        context.strokeRect(x + 0.5, y + 0.5, w - 1, h - 1);
      }
    }
    context.fillStyle = "rgba(255, 255, 255, 0.25)";
    context.fillRect(0, line * 2 * k, PREVIEW_WIDTH * k, 1);
  }
}

// A colour number as the read-outs give it: its name, and a swatch and the
// RGB value in the palette of the result shown.
function colourWords(n) {
  const rgb = state.shown.colours.subarray(3 * n, 3 * n + 3);
  const hex = `#${Array.from(rgb, (c) => c.toString(16).padStart(2, "0")).join("")}`;
  const swatch = document.createElement("span");
  swatch.className = "swatch";
  swatch.style.background = hex;
  return [swatch, `${n} (${COLOUR_NAMES[n]}, ${hex})`];
}

// The cell under the pointer: its mode and colour, and its cell line's registers.
function describeCell(event) {
  if (!state.shown) return;
  const box = ui.preview.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) / box.width) * PREVIEW_WIDTH);
  const y = Math.floor(((event.clientY - box.top) / box.height) * HEIGHT);
  if (x < 0 || y < 0 || x >= PREVIEW_WIDTH || y >= HEIGHT) return;
  const f = state.shown.files;
  const line = y >> 1;
  const e = f["900e.bin"][line];
  const r = f["900f.bin"][line];
  const hex = (n) => n.toString(16).padStart(2, "0").toUpperCase();
  const parts = [`Cell line ${line} (rows ${2 * line}–${2 * line + 1}): background `, ...colourWords(r >> 4),
    ", border ", ...colourWords(r & 7), ", auxiliary ", ...colourWords(e >> 4),
    `; $900E = $${hex(e)}, $900F = $${hex(r)}.`];
  if (x < WIDTH) {
    const cell = x >> 3;
    const value = f["colour.bin"][line * CELLS + cell];
    parts.push(` Cell ${cell}: ${value & 8 ? "multicolour" : "hires"}, character colour `,
      ...colourWords(value & 7), ".");
  }
  ui.cellInfo.replaceChildren(...parts);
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

async function offerDownloads(job) {
  const png = new Uint8Array(await (await previewPng(Number(ui.pngScale.value))).arrayBuffer());
  if (job !== state.job || !state.shown) return;
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
  for (const list of [ui.screenFiles, ui.pictureFiles, ui.programFiles, ui.allFiles])
    list.replaceChildren();
  const f = state.shown.files;
  const base = state.shown.name;
  const size = (bytes) => `(${bytes.length} bytes)`;
  for (const name of ["bitmap.bin", "colour.bin", "900e.bin", "900f.bin"])
    fileLink(ui.screenFiles, name, f[name], size(f[name]));
  fileLink(ui.pictureFiles, "preview.png", png, "the VIC-20 preview");
  fileLink(ui.pictureFiles, "picture.ppm", f["picture.ppm"], "the 168 × 160 picture converted");
  const programs = {};
  if (f["pal.prg"]) {
    programs[`${base}.prg`] = f["pal.prg"];
    programs[`${base}-ntsc.prg`] = f["ntsc.prg"];
    fileLink(ui.programFiles, `${base}.prg`, f["pal.prg"], "for a PAL VIC-20");
    fileLink(ui.programFiles, `${base}-ntsc.prg`, f["ntsc.prg"], "for an NTSC VIC-20");
    // A disk image, where the converter makes one.
    for (const [name, note] of [["pal.d64", "a 1541 disk image, PAL"], ["ntsc.d64", "a 1541 disk image, NTSC"]]) {
      if (!f[name]) continue;
      const file = name === "pal.d64" ? `${base}.d64` : `${base}-ntsc.d64`;
      programs[file] = f[name];
      fileLink(ui.programFiles, file, f[name], note);
    }
    ui.programNote.textContent = `Needs a +${state.shown.expansionKb}K RAM expansion. ` +
      `LOAD "${base.toUpperCase()}",8 then RUN; from the .d64, LOAD "*",8 then RUN. ` +
      "A key returns to BASIC, and RUN shows the picture again (see below).";
    ui.machineExpansion.textContent = `+${state.shown.expansionKb}K for this picture`;
  }
  const everything = {
    "bitmap.bin": f["bitmap.bin"], "colour.bin": f["colour.bin"], "900e.bin": f["900e.bin"],
    "900f.bin": f["900f.bin"], "preview.png": png, "picture.ppm": f["picture.ppm"], ...programs,
  };
  const zip = zipFiles(base, everything);
  fileLink(ui.allFiles, `${base}.zip`, zip, `every file, in a folder ${base}/`);
  ui.downloadsEmpty.hidden = true;
  ui.downloadsStale.hidden = true;
  ui.downloadsStale.textContent = "These files are the shown result's; new ones are on their way.";
  ui.groups.hidden = false;
  ui.groups.classList.remove("disabled");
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

// ---- The views: size, panning, the overlay ----

function applyViewSize() {
  const size = ui.viewSize.value;
  ui.results.dataset.size = size;
  const times = size === "fit" ? null : Number(size);
  for (const canvas of [ui.preview, ui.overlayLayer, ui.other]) {
    canvas.style.width = times ? `${PREVIEW_WIDTH * times}px` : "";
    canvas.style.height = times ? `${HEIGHT * times}px` : "";
  }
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

// The comparison's name follows the palette chosen.
function paletteChanged() {
  ui.compareName.textContent = comparedWith(chosenPalette()).words;
  showCommand();
  convert();
}
for (const radio of document.querySelectorAll('input[name="edition"]'))
  radio.addEventListener("change", paletteChanged);
// A palette file is read here and parsed by the converter, which names the
// line of any fault.
ui.paletteFile.addEventListener("change", async () => {
  const file = ui.paletteFile.files[0];
  ui.paletteFile.value = "";  // choosing the same file again reads it again
  if (!file) return;
  if (file.size > MAX_PALETTE_BYTES) {
    showError(`“${file.name}” is not a palette file: it is ${(file.size / 1048576).toFixed(1)} MB, ` +
      "and a palette file is a few lines of text (VICE .vpl, GIMP .gpl, or 16 lines of #rrggbb).");
    return;
  }
  state.paletteFile = { name: file.name, text: await file.text() };
  ui.paletteName.textContent = file.name;
  ui.paletteChoice.disabled = false;
  ui.paletteChoice.checked = true;
  paletteChanged();
});
ui.compare.addEventListener("change", convert);
ui.fit.addEventListener("change", () => {
  // Only a filled and cropped picture has a crop to zoom.
  ui.zoom.disabled = !state.source || ui.fit.value !== "crop";
  redraw();
  convert();
});
ui.convert.addEventListener("click", convert);
ui.cancel.addEventListener("click", () => cancel());
ui.pngScale.addEventListener("change", () => state.shown && !state.running && offerDownloads(state.job));
ui.zoom.addEventListener("input", () => {
  setZoom(Number(ui.zoom.value));
  convertSoon();
});
for (const name of ADJUSTMENTS) {
  ui[name].addEventListener("input", () => {
    const value = Number(ui[name].value);
    ui[`${name}Value`].textContent = name === "gamma" ? value.toFixed(2) : String(value);
    showCommand();
    convertSoon();
  });
}
ui.reset.addEventListener("click", () => {
  for (const name of ADJUSTMENTS) {
    ui[name].value = name === "gamma" ? "1" : "0";
    ui[`${name}Value`].textContent = name === "gamma" ? "1.00" : "0";
  }
  convert();
});
ui.viewSize.addEventListener("change", applyViewSize);
$("copy-command").addEventListener("click", async () => {
  try {
    await navigator.clipboard.writeText(ui.command.textContent);
    setStatus("The command line is copied.");
  } catch {
    getSelection().selectAllChildren(ui.command);  // the user copies it by hand
  }
});
ui.overlay.addEventListener("change", () => {
  ui.overlayLayer.hidden = !ui.overlay.checked;
  ui.overlayLegend.hidden = !ui.overlay.checked;
});
ui.preview.parentElement.addEventListener("pointermove", describeCell);

// Dragging the enlarged preview pans it.
let pan = null;
ui.viewport.addEventListener("pointerdown", (event) => {
  if (ui.viewSize.value === "fit") return;
  pan = { x: event.clientX, y: event.clientY, left: ui.viewport.scrollLeft, top: ui.viewport.scrollTop };
  ui.viewport.setPointerCapture(event.pointerId);
});
ui.viewport.addEventListener("pointermove", (event) => {
  if (!pan) return;
  ui.viewport.scrollLeft = pan.left - (event.clientX - pan.x);
  ui.viewport.scrollTop = pan.top - (event.clientY - pan.y);
});
for (const type of ["pointerup", "pointercancel"]) ui.viewport.addEventListener(type, () => (pan = null));

// Dragging the picture moves the crop, in steps of the 168 x 160 picture's
// pixels as the canvas shows them; dragging the frame on the whole picture
// moves it in that picture's pixels.
let drag = null;
function dragStart(canvas, event) {
  if (!state.source) return;
  drag = { canvas, x: event.clientX, y: event.clientY };
  canvas.setPointerCapture(event.pointerId);
  canvas.focus();
}
function dragMove(event) {
  if (!drag) return;
  const dx = event.clientX - drag.x;
  const dy = event.clientY - drag.y;
  drag.x = event.clientX;
  drag.y = event.clientY;
  if (drag.canvas === ui.picture) {
    const shown = ui.picture.clientWidth / WIDTH;
    moveCrop(dx / shown, dy / shown);
  } else {
    // On the whole picture the frame follows the pointer.
    const k = (state.source.width / ui.source.clientWidth) * scale();
    moveCrop(-dx * k, -dy * k);
  }
}
function dragEnd() {
  if (!drag) return;
  drag = null;
  convertSoon();
}
for (const canvas of [ui.picture, ui.source]) {
  canvas.addEventListener("pointerdown", (event) => dragStart(canvas, event));
  canvas.addEventListener("pointermove", dragMove);
  canvas.addEventListener("pointerup", dragEnd);
  canvas.addEventListener("pointercancel", dragEnd);
}
ui.source.addEventListener("wheel", (event) => {
  if (!state.source) return;
  event.preventDefault();
  state.moved = true;
  setZoom(state.zoom * (event.deltaY < 0 ? 1.1 : 1 / 1.1));
  convertSoon();
}, { passive: false });
ui.picture.addEventListener("keydown", (event) => {
  if (!state.source) return;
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

drawPictureSketch();
applyViewSize();
// A browser restoring the form may bring back a choice: the comparison's
// name follows it (a palette file is never brought back).
if (document.querySelector('input[name="edition"]:checked').value === "file")
  document.querySelector('input[name="edition"][value="A"]').checked = true;
ui.compareName.textContent = comparedWith(chosenPalette()).words;
startUp().then((ready) => {
  if (!ready) return;
  startReader();
  converter("main");  // started now, so that the first conversion starts at once
  document.body.dataset.ready = "1";
});
