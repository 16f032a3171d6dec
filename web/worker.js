// Runs conversions off the page's thread, one after another.  One message
// in, {id, rgb, palette, paletteText, adjustments: {brightness, contrast,
// saturation, gamma}, control}: palette a bundled palette's name ("a", "b",
// "vice-pal", "vice-ntsc"), or with paletteText a palette file's name.  Out
// come "line" messages as each of the 80 cell lines begins, then "done" with
// the files and the palette's colours, "failed" with the reason (and for a
// refused palette file, the line it names), or "stopped".
//
// control, where given, is a SharedArrayBuffer of one 32-bit word in which
// the page keeps the id of the conversion it wants (Atomics.store): when the
// word no longer holds this one's id, the conversion stops before its next
// cell line and the worker goes on to the next message.  The page so never
// ends a converting worker: ending one that runs threads can leave the
// browser stuck.
//
// The page names the threads it wants in this worker's address
// (worker.js?threads=4).  More than one needs shared memory, which only a
// cross-origin isolated page has; else the one-thread module runs, with the
// same bytes.  "done" says how many threads converted.
"use strict";

const asked = Math.max(1, Math.min(16, Number(new URL(self.location.href).searchParams.get("threads")) || 1));
const threads = asked > 1 && self.crossOriginIsolated && typeof SharedArrayBuffer === "function" ? asked : 1;
const script = threads > 1 ? "tessaline-web-threads.js" : "tessaline-web.js";
importScripts(script);

let current = 0;  // the id of the conversion in progress, for its progress messages
let control = null;  // its control word (an Int32Array), or null: never stopped
const wanted = () => !control || Atomics.load(control, 0) === current;
const ready = createTessaline({
  tessalineThreads: threads,
  mainScriptUrlOrBlob: script,  // for the module's own thread workers, which load it too
  // Before each cell line: false stops the conversion there.
  onCellLine: (line) => {
    if (!wanted()) return false;
    postMessage({ type: "line", id: current, line });
    return true;
  },
}).then((module) => {
  module._tessaline_set_threads(threads);
  return module;
});

// A string in the module's memory, released by the caller with _free.
function moduleString(module, text) {
  const size = module.lengthBytesUTF8(text) + 1;
  const at = module._malloc(size);
  module.stringToUTF8(text, at, size);
  return at;
}

function convertWith(module, palette, paletteText, a) {
  const name = moduleString(module, palette);
  const text = paletteText === undefined ? 0 : moduleString(module, paletteText);
  try {
    return module._tessaline_convert_with_palette(name, text, a.brightness, a.contrast,
      a.saturation, a.gamma);
  } finally {
    module._free(name);
    if (text) module._free(text);
  }
}

function outputs(module) {
  const files = [];
  const count = module._tessaline_output_count();
  for (let index = 0; index < count; index++) {
    const name = module.UTF8ToString(module._tessaline_output_name(index));
    const start = module._tessaline_output_data(index);
    const bytes = module.HEAPU8.slice(start, start + module._tessaline_output_size(index));
    files.push({ name, bytes });
  }
  return files;
}

onmessage = async (event) => {
  const { id, rgb, palette, paletteText, adjustments: a } = event.data;
  try {
    const module = await ready;
    current = id;
    control = event.data.control ? new Int32Array(event.data.control) : null;
    if (!wanted()) {
      postMessage({ type: "stopped", id });
      return;
    }
    module.HEAPU8.set(new Uint8Array(rgb), module._tessaline_input());
    const start = performance.now();
    const error = convertWith(module, palette, paletteText, a);
    const milliseconds = performance.now() - start;
    if (error !== 0 && !wanted()) {
      postMessage({ type: "stopped", id });
      return;
    }
    if (error !== 0) {
      const refused = module.UTF8ToString(module._tessaline_palette_message());
      postMessage({ type: "failed", id, palette: refused !== "",
        reason: refused || module.UTF8ToString(module._tessaline_error_text(error)),
        line: module._tessaline_palette_line() });
      return;
    }
    const files = outputs(module);
    const colours = module.HEAPU8.slice(module._tessaline_palette_rgb(), module._tessaline_palette_rgb() + 48);
    postMessage(
      { type: "done", id, files, milliseconds, threads, expansionKb: module._tessaline_program_expansion_kb(),
        colours }, files.map((file) => file.bytes.buffer));
  } catch (error) {
    postMessage({ type: "failed", id, reason: String(error && error.message ? error.message : error) });
  }
};
